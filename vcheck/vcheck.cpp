// vcheck: checks the variable-count line of the working file and lists its
// numbered variables below the menu bar. When there is no working file (the
// case-count check has renamed it datafile.err), it shows the usual mistakes
// and then the rejected file case by case.
#include <string_view>

#include "console.h"
#include "files.h"
#include "numtext.h"
#include "options.h"
#include "output.h"
#include "reader.h"
#include "terminal.h"

namespace {

constexpr int max_variables = 168;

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

bool count_is_valid(double variable_count) {
  return variable_count >= 1 && round_half_away(variable_count) <= max_variables;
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
  print_text(screen, text);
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

void show_common_mistakes() {
  write_rows({
      "■datafileが正しくありません。提示されるdataをチェックしましょう。",
      "",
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

// One page per key: the names first, then the next variable-count fields,
// which is one case when the file is well formed. Row 1 stays; every page is
// drawn over the previous one. The viewer ends on "0" or when the file ends
// while a page is being drawn.
void view_rejected_file() {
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
  clear_screen();
  print_text(screen, "※値と変数のズレは「誤り」のサイン！     0/終了  他key/次");
  print_line_end(screen);
  for (;;) {
    for (int i = 1; i <= variable_count; ++i) {
      std::string_view text;
      if (!read_text_field(data, text)) {
        reader_close(data);
        return;
      }
      write_entry(grid, i, text, true);
    }
    Key key = wait_for_key();
    if (!key.special && key.text == "0") break;
  }
  reader_close(data);
}

}  // namespace

int main(int argc, char** argv) {
  answer_help_or_version(argc, argv, "vcheck", "データファイルの変数の個数を調べ、変数の一覧を表示します。kvd が起動します。");
  terminal_start();
  console_find_ambiguous_width();
  Reader data;
  if (!reader_open(data, "datafile.tmp")) {
    show_common_mistakes();
    wait_for_key();
    view_rejected_file();
    flush_output();
    return faulty_data;
  }
  // The count is the numeric value of the first field, read as text so that
  // a count that is no number at all gets the explanation too.
  std::string_view first;
  NumberText count;
  if (!read_text_field(data, first) || (count = parse_number(first)).status != NumberStatus::ok ||
      !count_is_valid(count.value)) {
    show_variable_count_error();
    flush_output();
    return faulty_data;
  }
  Grid grid = grid_for(count.value);
  for (int i = 1; i <= count.value; ++i) {
    std::string_view name;
    if (!read_text_field(data, name)) {
      show_variable_count_error();
      flush_output();
      return faulty_data;
    }
    write_entry(grid, i, name, false);
  }
  reader_close(data);
  flush_output();
  return 0;
}
