// vcheck: checks the variable-count line of the working file and lists its
// numbered variables below the menu bar. When there is no working file (the
// case-count check has renamed it datafile.err), it shows the usual mistakes
// and then the rejected file case by case.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "files.h"
#include "numtext.h"
#include "options.h"
#include "output.h"
#include "reader.h"
#include "terminal.h"

namespace {

// The exit status after an explanation of a faulty data file: the last
// status of a run that ends there, which kvd passes on.
constexpr int faulty_data = 1;

struct Grid {
  int per_row;
  int width;
};

// More variables, narrower entries: at most 21 rows of them fit rows 3 to 23.
Grid grid_for(double variable_count) {
  double rounded = round_half_away(variable_count);
  if (rounded >= 127) return {8, 10};
  if (rounded >= 85) return {6, 13};
  return {4, 20};
}

// A whole number of names: a count of 2.5 would list two names while the
// analyses, which round it, read three.
bool count_is_valid(double variable_count) {
  return variable_count >= 1 && variable_count <= max_variables && variable_count == std::floor(variable_count);
}

void erase_row(int row) {
  place_cursor(row, 1);
  erase_to_line_end();
}

// Entry i: its number in free format, a colon and the field's text. The two
// rows below are erased, which also removes what a long name spilled there.
void write_entry(const Grid& grid, int i, std::string_view text, bool line_end) {
  int grid_row = (i - 1) / grid.per_row;
  int grid_column = (i - 1) % grid.per_row;
  place_cursor(grid_row + 3, grid_column * grid.width + 1);
  erase_to_line_end();
  print_text(screen, string_form(i));
  print_text(screen, ":");
  print_name(screen, text);
  if (line_end) print_line_end(screen);
  erase_row(grid_row + 4);
  erase_row(grid_row + 5);
}

void write_rows(std::initializer_list<const char*> rows) {
  clear_screen();
  for (const char* row : rows) {
    print_text(screen, row);
    print_line_end(screen);
  }
}

void show_variable_count_error() {
  write_rows({
      "",
      "",
      "■変数の個数（1～168）が指定されていないか、正しくありません。",
      "",
      "■csv fileは、下記の修正を加えれば読み込めます。",
      "1.第１行に変数の個数(1～168)を半角数字で追加して[改行]",
      "2.変数名の行は 125バイト（全角換算で約60文字）以内ごとに[改行]",
      "3.数値の行は 250バイト（半角 250文字）以内ごとに[改行]",
      "※[改行]の追加で不要となる ,の削除をお忘れなく！",
  });
  // The launcher stops on this flag; its existence is all that counts.
  TempFile flag;
  if (temp_file_create(flag, "nv-er.kv$")) temp_file_commit(flag);
}

// The first place where the rejected file's values do not form whole
// cases of numbers, as the case-count check met it.
struct Fault {
  enum Kind { none, not_number, too_large, bad_quotes, short_case } kind = none;
  std::uint64_t line = 0;        // of the value, or where the last case starts
  std::uint64_t case_number = 0; // 1-based
  int position = 0;              // of the value in its case, 1-based
  std::string text;              // the value's text
  std::string name;              // its variable's name
  int values = 0;                // short case: the values it has
  int needed = 0;                // and the variable count
};

// Reads the values of `path` field by field from the start. Line numbers
// are those of the user's file: the working copy keeps its lines (a count
// put before a row of names stands on the names' line).
Fault find_first_fault(const char* path) {
  Fault fault;
  Reader data;
  double count = 0;
  if (!reader_open(data, path) || !read_number_field(data, count) || !count_is_valid(count)) return fault;
  const int variable_count = static_cast<int>(round_half_away(count));
  std::vector<std::string> names(static_cast<std::size_t>(variable_count));
  for (std::string& name : names) {
    std::string_view text;
    if (!read_text_field(data, text)) return fault;
    name.assign(text);
  }
  std::uint64_t case_number = 1;
  std::uint64_t case_line = 0;
  int position = 1;
  while (!reader_at_end(data)) {
    std::string_view text;
    const bool read = read_text_field(data, text);
    if (position == 1) case_line = data.line_number;
    Fault::Kind kind = Fault::none;
    if (!read) {
      kind = Fault::bad_quotes;
    } else if (NumberStatus status = parse_number(text).status; status != NumberStatus::ok) {
      kind = status == NumberStatus::range ? Fault::too_large : Fault::not_number;
    }
    if (kind != Fault::none) {
      fault.kind = kind;
      fault.line = data.line_number;
      fault.case_number = case_number;
      fault.position = position;
      if (read) fault.text.assign(text);
      fault.name = names[static_cast<std::size_t>(position - 1)];
      return fault;
    }
    if (++position > variable_count) {
      position = 1;
      ++case_number;
    }
  }
  if (position != 1) {
    fault.kind = Fault::short_case;
    fault.line = case_line;
    fault.case_number = case_number;
    fault.values = position - 1;
    fault.needed = variable_count;
  }
  return fault;
}

// The row that says where the fault is, at most 78 bytes so that it keeps
// to its own row; empty when no fault was found.
std::string fault_row(const Fault& fault) {
  constexpr std::size_t row_size = 78;
  const std::string indent = "  ";
  if (fault.kind == Fault::none) return "";
  if (fault.kind == Fault::short_case)
    return indent + "最後のケース(ケース" + std::to_string(fault.case_number) + "、" +
           std::to_string(fault.line) + "行目から)の値は" + std::to_string(fault.values) + "個で、" +
           std::to_string(fault.needed) + "個必要です。";
  const std::string place = indent + std::to_string(fault.line) + "行目(ケース" + std::to_string(fault.case_number) +
                            ")の" + std::to_string(fault.position) + "番目の値";
  const char* what = fault.kind == Fault::not_number ? "は数値ではありません。"
                     : fault.kind == Fault::too_large ? "は大きすぎます。"
                                                      : "の引用符が正しくありません。";
  const bool with_text = fault.kind != Fault::bad_quotes;
  const std::size_t fixed = place.size() + std::string_view(what).size() + (with_text ? 4 : 0) + 2;
  const std::size_t room = row_size > fixed ? row_size - fixed : 0;
  // The text found first; the name gets the rest, and at least half.
  std::size_t text_room = with_text ? std::min(fault.text.size(), room - std::min(room / 2, fault.name.size())) : 0;
  std::string text = with_text ? text_on_screen(fault.text, text_room) : "";
  std::string name = text_on_screen(fault.name, room - text.size());
  return place + (with_text ? "「" + text + "」" : "") + "(" + name + ")" + what;
}

void show_common_mistakes(const Fault& fault) {
  const std::string where = fault_row(fault);
  write_rows({
      "■datafileが正しくありません。提示されるdataをチェックしましょう。",
      where.c_str(),
      "■下記は“ありがちなミス”：(^^;",
      "",
      "1.半角 ,と半角 .や全角，の混同",
      "2.[改行]前の不要な ,（kvd では[改行]=,）",
      "3.file末尾の不要な[改行]（最終行[改行]で終了）",
      "",
      "■参考：kvdのdatafile書式 （rei.kvd参照）",
      "1.第１行に半角数字で変数の個数（1～168）を記入して[改行]",
      "2.続いて変数名を半角 ,か[改行]で区切って個数分記入",
      "3.数値を半角 ,か[改行]で区切って変数順に件数分記入（欠測は space）",
      "★１行79文字以内で改行し、桁を揃え、適度に余白を挿入すると楽です。",
      "",
      "何かキーを押す毎に、dataを１件分提示します。",
  });
}

Key wait_for_key() {
  flush_output();
  return read_key();
}

// Row 2 of a page: which case it shows (and from which line), or that it
// shows the names.
void write_page_label(std::uint64_t case_number, std::uint64_t line) {
  erase_row(2);
  if (case_number == 0) {
    print_text(screen, "変数名");
  } else {
    print_text(screen, "ケース" + std::to_string(case_number) + "（" + std::to_string(line) + "行目から）");
  }
  print_line_end(screen);
}

// One page per key: the names first, then the next variable-count fields,
// which is one case when the file is well formed. Row 1 stays; every page is
// drawn over the previous one, with its case number on row 2. The first
// page is that of `first_case` (0: the names). The viewer ends on "0" or
// when the file ends while a page is being drawn.
void view_rejected_file(std::uint64_t first_case) {
  Reader data;
  double variable_count = 0;
  if (!reader_open(data, "datafile.err") || !read_number_field(data, variable_count) ||
      !count_is_valid(variable_count)) {
    reader_close(data);
    clear_screen();
    print_text(screen, "■datafile.errを読み込めません。");
    print_line_end(screen);
    return;
  }
  Grid grid = grid_for(variable_count);
  // The pages before the first one shown are read and passed over.
  std::uint64_t case_number = 0;
  for (; case_number < first_case; ++case_number) {
    for (int i = 1; i <= variable_count; ++i) {
      std::string_view text;
      if (!read_text_field(data, text)) break;
    }
  }
  clear_screen();
  print_text(screen, "※値と変数のズレは「誤り」のサイン！     0/終了  他key/次");
  print_line_end(screen);
  for (;; ++case_number) {
    for (int i = 1; i <= variable_count; ++i) {
      std::string_view text;
      if (!read_text_field(data, text)) {
        reader_close(data);
        return;
      }
      if (i == 1) write_page_label(case_number, data.line_number);
      write_entry(grid, i, text, true);
    }
    Key key = wait_for_key();
    if (!key.special && key.text == "0") break;
  }
  reader_close(data);
}

}  // namespace

int main(int argc, char** argv) {
  read_options(argc, argv, "vcheck", "データファイルの変数の個数を調べ、変数の一覧を表示します。kvd が起動します。");
  terminal_start();
  console_find_ambiguous_width();
  Reader data;
  if (!reader_open(data, "datafile.tmp")) {
    const Fault fault = find_first_fault("datafile.err");
    show_common_mistakes(fault);
    wait_for_key();
    view_rejected_file(fault.case_number);
    flush_output();
    return faulty_data;
  }
  // The count is read as every program reads it, a number field that ends
  // at a blank ("3 A,B,C" is the count 3 and the names A, B and C); a count
  // that is no number at all gets the explanation too.
  double count = 0;
  if (!read_number_field(data, count) || !count_is_valid(count)) {
    show_variable_count_error();
    flush_output();
    return faulty_data;
  }
  Grid grid = grid_for(count);
  for (int i = 1; i <= count; ++i) {
    std::string_view name;
    if (!read_text_field(data, name)) {
      show_variable_count_error();
      flush_output();
      return faulty_data;
    }
    write_entry(grid, i, name, false);
  }
  reader_close(data);
  // On the row below the list's last possible row (row 24 holds kvd's
  // notice), without a line end: the row is the screen's last.
  if (names_cut_on_screen()) {
    erase_row(25);
    print_text(screen, names_cut_note);
  }
  flush_output();
  return 0;
}
