// transf: transformations of the working data file.
//
// One key chooses the operation: recoding into the codes 0 to 9 (or making
// one value missing), a*x + b, the sum of listed variables, keeping listed
// variables (optionally of restricted cases, optionally with a CSV copy),
// deleting one variable, and the ratio v1 / v2. The result is a complete
// data file, datafile.new, which the launcher puts in place of
// datafile.tmp. Leaving a dialog early writes nothing.
//
// Every file goes through the writer (writer.h), so a run that fails
// halfway leaves no datafile.new behind.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "console.h"
#include "encoding.h"
#include "frame.h"
#include "numtext.h"
#include "options.h"
#include "output.h"
#include "page.h"
#include "reader.h"
#include "tokenizer.h"
#include "writer.h"

namespace {

enum class Operation { none, recode, linear, sum, keep, remove, ratio };

constexpr int codes = 10;

// ---------------------------------------------------------------- values

// The value texts of the current case, 1 to N, as read (a missing value is
// the empty text); valid until the next case is read.
std::string_view value_texts[max_variables + 1];
std::string spilled_texts;

// With `needed`, a case that is one line of digits and commas gives only
// the texts of variables 1 to `needed` (every value is still checked).
void read_case_texts(Frame& frame, int needed = 0) {
  if (!read_texts(frame.data, value_texts + 1, frame.variable_count, spilled_texts, needed))
    error_handler(frame.data.data_ended ? "the data end before the last case"
                                        : "a value field cannot be read");
}

// The number of a text; a text that is not a number ends the program.
double number_of(std::string_view text) {
  NumberText number = parse_number(text);
  if (number.status != NumberStatus::ok) error_handler("a value field is not a number");
  return number.value;
}

// The numeric value of a value text: the empty text is the missing marker.
// Most value texts are a few digits, converted in place.
double value_of(std::string_view text) {
  double value;
  if (digits_value(text, value)) return value;
  return text.empty() ? missing_marker : number_of(text);
}

// An empty value text, or one whose number is the missing value (-99, or
// any other that rounds to it). A text that is not a number is not
// missing: keep copies it, as it takes numbers from no other text.
bool is_missing_text(std::string_view text) {
  if (text.empty()) return true;
  if (text[0] >= '0' && text[0] <= '9') return false;  // not negative
  const NumberText number = parse_number(text);
  return number.status == NumberStatus::ok && is_missing(number.value);
}

// Ends the program when a value text is not a number.
void check_value(std::string_view text) {
  double value;
  if (!digits_value(text, value)) value_of(text);
}

// ---------------------------------------------------------------- screen

// A prompt text whose tail starts at the 1-based `column` of its row, when
// the head starts at column `start`.
std::string padded(const char* head, int start, int column, const char* tail) {
  std::string text = head;
  int blanks = column - start - static_cast<int>(text.size());
  if (blanks > 0) text.append(static_cast<std::size_t>(blanks), ' ');
  return text + tail;
}

// The progress line of a pass over the data, for every 13th case number,
// and its last line, the case count over the progress line's number.
void show_progress_line(double case_number, double missing) {
  if (!progress_due(case_number)) return;
  show_count_line(case_number, missing, CountLayout::column_17, false, true);
}

void show_final_line(double case_count, double missing) {
  show_count_line(case_count, missing, CountLayout::column_17, true, true);
}

// ---------------------------------------------------------------- dialogs

Operation ask_operation(const Frame& frame) {
  place_cursor(1, 1);
  erase_to_line_end();
  print_text(screen, " 1/読み替え  2/ａ倍＋ｂ  3/足し上げ  4/指定保存  5/削除  6/v1÷v2");
  pad_screen_to(73);
  print_text(screen, "0/戻る");
  print_line_end(screen);
  if (frame.variable_count == max_variables) return Operation::keep;
  for (;;) {
    Key key = read_key();
    if (key.special || key.text.size() != 1) continue;
    switch (key.text[0]) {
      case '0': return Operation::none;
      case '1': return Operation::recode;
      case '2': return Operation::linear;
      case '3': return Operation::sum;
      case '4': return Operation::keep;
      case '5': return Operation::remove;
      case '6': return Operation::ratio;
      default: break;
    }
  }
}

// The source variable of recode and a*x + b; Enter alone ends the program.
int ask_source(const Frame& frame, const char* label) {
  std::string prompt = padded(label, 1, 17, "例：16[Enter]（[Enter]のみで中止）");
  return variable_index(ask_variable_number(frame, prompt.c_str(), 11));
}

// The variable list of sum and keep, of whole numbers.
int ask_list(const Frame& frame, const char* label, int (&list)[max_list]) {
  double numbers[max_list];
  const int length = ask_variable_list(frame, {1, 2}, label, Numbers::rounded, numbers);
  for (int p = 0; p < length; ++p) list[p] = static_cast<int>(numbers[p]);
  return length;
}

// The new variable's name; the empty text ends the program.
std::string ask_new_name(Frame& frame) {
  std::string name = ask_text("");
  if (name.empty()) end_run(frame);
  return name;
}

// The minimum and maximum of variable v over the cases, with a progress
// line; then the variable's name and range on rows 1 and 2.
void scan_range(Frame& frame, int v) {
  clear_screen();
  use_only_columns(frame, {v});
  double minimum = 9999, maximum = -9999, valid = 0;
  for (double i = 1; i <= frame.case_count; ++i) {
    // Every value of the case is checked as a number, so that a text that
    // is not one ends the run before anything is written.
    read_case(frame);
    const double x = frame.row[v];
    if (!is_missing(x)) {
      ++valid;
      if (x < minimum) minimum = x;
      if (x > maximum) maximum = x;
    }
    show_progress_line(i, i - valid);
  }
  reader_close(frame.data);
  place_cursor(1, 2);
  erase_to_line_end();
  print_text(screen, "[");
  print_name(screen, frame.names[v]);
  print_text(screen, "]");
  print_line_end(screen);
  print_spaces(screen, 8);
  print_text(screen, "最小：");
  print_free(screen, minimum);
  print_text(screen, "～ 最大：");
  print_free(screen, maximum);
  print_line_end(screen);
}

// What the writing pass computes for each case.
struct NewVariable {
  Operation operation = Operation::none;
  int source = 0;                          // recode, linear, ratio (v1)
  int divisor = 0;                         // ratio (v2)
  double bounds[codes][2] = {};            // recode: lower and upper per code
  bool to_missing = false;                 // the missing-value conversion
  double missing_value = 0;
  double a = 0, b = 0;                     // linear
  int list[max_list] = {};                 // sum
  int list_length = 0;
  std::string name;
};

enum class RangeEnd { complete, aborted, to_missing };

// The range table, code by code; an entry is stored first and then tested.
RangeEnd ask_ranges(NewVariable& variable, int& code_row) {
  place_cursor(3, 1);
  print_text(screen, "[範囲指定] 例：0[Enter]以上～ 10[Enter]未満（←「未満」に注意！）");
  print_line_end(screen);
  place_cursor(5, 40);
  print_text(screen, "[Enter]のみ→スキップ（0を指定）");
  place_cursor(6, 40);
  print_text(screen, " 999[Enter]→指定完了");
  place_cursor(7, 40);
  print_text(screen, "-999[Enter]→読替中止");
  place_cursor(8, 39);
  print_text(screen, "（-99[Enter]→欠測値化）");
  place_cursor(10, 38);
  print_text(screen, "※範囲外の値は「欠測」になります。");
  place_cursor(12, 38);
  print_text(screen, "※範囲が重なる場合は先の指定が有効。");
  place_cursor(13, 38);
  print_text(screen, "例：2以上3未満→0／1以上6未満→1");
  place_cursor(14, 42);
  print_text(screen, "で、1～5の値は2のみ0、他は1。");
  for (int k = 0; k < codes; ++k) {
    code_row = k + 5;
    place_cursor(code_row, 1);
    print_text(screen, string_form(k));
    print_text(screen, " に読替：     以上～      未満");
    print_line_end(screen);
    for (int bound = 0; bound < 2; ++bound) {
      place_cursor(code_row, bound == 0 ? 13 : 25);
      double entry = ask_number();
      variable.bounds[k][bound] = entry;
      double rounded = round_half_away(entry);
      if (rounded == 999) return RangeEnd::complete;
      if (rounded == -999) return RangeEnd::aborted;
      if (rounded == -99) return RangeEnd::to_missing;
    }
  }
  return RangeEnd::complete;
}

void recode_dialog(Frame& frame, NewVariable& variable) {
  variable.source = ask_source(frame, " 変数 No.");
  scan_range(frame, variable.source);
  int code_row = 0;
  RangeEnd end = ask_ranges(variable, code_row);
  if (end == RangeEnd::aborted) end_run(frame);
  std::string missing_text;
  if (end == RangeEnd::to_missing) {
    variable.to_missing = true;
    place_cursor(code_row + 2, 2);
    missing_text = ask_text("欠測にする値: ");
    if (missing_text.empty()) end_run(frame);
  }
  place_cursor(16, 1);
  print_text(screen, "[新変数名]：");
  print_line_end(screen);
  place_cursor(16, 14);
  variable.name = ask_new_name(frame);
  if (variable.to_missing) variable.missing_value = number_of_answer(missing_text);
}

void linear_dialog(Frame& frame, NewVariable& variable) {
  variable.source = ask_source(frame, " 変数 No.");
  scan_range(frame, variable.source);
  place_cursor(2, 3);
  print_text(screen, "↑");
  print_line_end(screen);
  place_cursor(3, 1);
  print_text(screen, "  をａ倍＋ｂしてｃ(c=ax+b)を合成します。");
  print_line_end(screen);
  place_cursor(5, 3);
  print_text(screen, padded("a =", 3, 17, "（例：-1[Enter]）[Enter]のみで a = 0"));
  print_line_end(screen);
  place_cursor(11, 17);
  print_text(screen, "※例は1～5を5～1に逆転する場合");
  print_line_end(screen);
  place_cursor(5, 7);
  variable.a = ask_number();
  place_cursor(7, 3);
  print_text(screen, padded("b =", 3, 17, "（例： 6[Enter]）[Enter]のみで b = 0"));
  print_line_end(screen);
  place_cursor(7, 7);
  variable.b = ask_number();
  place_cursor(9, 3);
  print_text(screen, padded("c ?", 3, 17, "（新変数名－例：逆転I1[Enter]）[Enter]のみで中止"));
  print_line_end(screen);
  place_cursor(9, 7);
  variable.name = ask_new_name(frame);
}

void sum_dialog(Frame& frame, NewVariable& variable) {
  variable.list_length = ask_list(frame, "足し上げ変数 No.", variable.list);
  if (variable.list_length == 0) end_run(frame);
  place_cursor(1, 1);
  erase_to_line_end();
  print_text(screen, padded("[新変数名]：", 1, 33, "（[Enter]のみ→中止）"));
  print_line_end(screen);
  place_cursor(1, 13);
  variable.name = ask_new_name(frame);
}

void ratio_dialog(Frame& frame, NewVariable& variable) {
  variable.source = ask_source(frame, " v1の No.");
  for (;;) {
    place_cursor(1, 15);
    erase_to_line_end();
    print_text(screen, "v2 〃");
    print_line_end(screen);
    place_cursor(1, 21);
    double typed = ask_number();
    if (typed < 1) end_run(frame);
    if (typed <= frame.variable_count) {
      variable.divisor = variable_index(typed);
      break;
    }
  }
  place_cursor(1, 25);
  print_text(screen, "[新変数名]：");
  print_line_end(screen);
  place_cursor(1, 38);
  variable.name = ask_new_name(frame);
}

// ---------------------------------------------------------------- writing

// The texts of the codes 0 to 9, made once.
std::string code_texts[codes];

// The new value of the current case as its line of text; `missing` counts
// the cases the operation counts as missing.
void new_value(const Frame& frame, const NewVariable& variable, double& missing,
               std::string& line) {
  line.clear();
  // An empty source text (not a written -99, which is computed like any
  // number) makes the new value missing and counts, for every operation of
  // one source.
  const std::string_view text = value_texts[variable.source];
  if (variable.operation != Operation::sum && text.empty()) {
    ++missing;
    return;
  }
  switch (variable.operation) {
    case Operation::recode: {
      double x = value_of(text);
      if (variable.to_missing) {
        if (x != variable.missing_value) append_field(line, text);
        return;
      }
      for (int k = 0; k < codes; ++k) {
        if (variable.bounds[k][0] <= x && x < variable.bounds[k][1]) {
          line = code_texts[k];
          return;
        }
      }
      return;
    }
    case Operation::linear: {
      line = string_form(checked(variable.a * value_of(text) + variable.b));
      line.push_back(' ');
      return;
    }
    case Operation::sum: {
      double sum = 0;
      for (int p = 0; p < variable.list_length; ++p) {
        double x = frame.row[variable.list[p]];
        if (is_missing(x)) {
          ++missing;
          return;
        }
        sum = checked(sum + x);
      }
      if (!is_missing(sum)) line = string_form(sum);
      return;
    }
    case Operation::ratio: {
      double x = value_of(text);
      std::string_view divisor_text = value_texts[variable.divisor];
      double t = divisor_text.empty() ? 0 : number_of(divisor_text);
      if (round_half_away(t) == 0) return;
      line = fixed_text(checked(divide(x, t)), 4, 3);
      return;
    }
    default:
      return;
  }
}

// datafile.new with one more variable: the header with the new name, every
// case's values and, on a line of its own, the case's new value.
void write_appended(Frame& frame, const NewVariable& variable) {
  const bool sum = variable.operation == Operation::sum;
  for (int k = 0; k < codes; ++k) code_texts[k] = string_form(k);
  place_cursor(1, 1);
  erase_to_line_end();
  // The sum goes on reading the file opened at the start.
  if (!sum) load_header(frame);
  Writer out;
  writer_create(out, "datafile.new");
  const int nv = frame.variable_count;
  std::string line = string_form(nv + 1);
  writer_line(out, line);
  for (int j = 1; j <= nv; ++j) writer_field_line(out, frame.names[j]);
  writer_field_line(out, variable.name);

  // For the sum, every value is taken as a number.
  bool summed[max_variables + 1] = {};
  for (int p = 0; p < variable.list_length; ++p) summed[variable.list[p]] = true;

  line.reserve(64);
  // A case that is one line of digits and commas is written from its line
  // as it stands, and gives only the texts the new value takes (the sum
  // takes every value).
  int needed = 0;
  if (!sum) needed = std::max(variable.source, variable.operation == Operation::ratio ? variable.divisor : 0);
  double missing = 0;
  for (double i = 1; i <= frame.case_count; ++i) {
    read_case_texts(frame, needed);
    for (int j = 1; sum && j <= nv; ++j) {
      if (summed[j]) {
        frame.row[j] = value_of(value_texts[j]);
      } else {
        check_value(value_texts[j]);
      }
    }
    if (!frame.data.case_line.empty()) {
      write_line_as_written(out, frame.data.case_line, nv, 0);
    } else {
      write_case(out, value_texts, nv, 0);
    }
    // The sum's line counts the case it follows.
    if (!sum) show_progress_line(i, missing);
    new_value(frame, variable, missing, line);
    writer_line(out, line);
    if (sum) show_progress_line(i, missing);
  }
  show_final_line(frame.case_count, missing);
  writer_commit(out);
}

// ---------------------------------------------------------------- keep

// Returns what changed, for the page.
std::string run_keep(Frame& frame) {
  int list[max_list];
  int length = ask_list(frame, "指定保存変数 No.", list);
  if (length == 0) end_run(frame);
  // The cases kept, by the restriction's questions all on row 1.
  ask_restriction(frame, {1, 2}, {1, 22}, {1, 32}, Numbers::rounded);
  const Restriction& restriction = frame.restriction;
  place_cursor(1, 53);
  const bool csv = ask_text("1:csv保存/0:しない = ") == "1";
  Writer csv_file;
  if (csv) {
    writer_create(csv_file, "datafile.csv");
    // For UTF-8 systems the same text in UTF-8, with the mark by which
    // spreadsheets know the encoding.
    if (utf8_files_wanted()) {
      writer_text(csv_file, utf8_mark);
      writer_flush(csv_file);
      csv_file.utf8 = true;
    }
  }

  place_cursor(1, 32);
  erase_to_line_end();
  Writer out;
  writer_create(out, "datafile.new");
  std::string line = string_form(length);
  writer_line(out, line);
  for (int p = 0; p < length; ++p) writer_field_line(out, frame.names[list[p]]);
  if (csv) {
    // The names in one line, broken after the name that takes it past 215
    // characters.
    line.clear();
    for (int p = 0; p < length; ++p) {
      append_field(line, frame.names[list[p]]);
      line.push_back(',');
      if (line.size() > 215) {
        line.pop_back();
        writer_line(csv_file, line);
        line.clear();
      }
    }
    if (!line.empty()) {
      line.pop_back();
      writer_line(csv_file, line);
    }
  }

  // The kept variables as runs of consecutive ones (1 to 10 is one run):
  // of a case that is one line of digits and commas, each run is copied as
  // the line holds it, commas and all; no text of such a line is missing
  // but an empty one, nor needs quotes.
  struct Run {
    int first, last;
  };
  Run runs[max_list];
  int run_count = 0;
  for (int p = 0; p < length; ++p) {
    if (run_count > 0 && list[p] == runs[run_count - 1].last + 1) runs[run_count - 1].last = list[p];
    else runs[run_count++] = {list[p], list[p]};
  }

  const int r = static_cast<int>(restriction.variable);
  // The texts the loop looks at: the kept variables' and the restriction's.
  int needed = r >= 1 ? r : 0;
  for (int p = 0; p < length; ++p) needed = std::max(needed, list[p]);
  double missing = 0, written = 0;
  for (double i = 1; i <= frame.case_count; ++i) {
    read_case_texts(frame, needed);
    if (r >= 1 && !value_passes_restriction(restriction, value_of(value_texts[r]))) continue;
    char* start;
    char* end;
    if (!frame.data.case_line.empty()) {
      start = end = writer_room(out, frame.data.case_line.size() + static_cast<std::size_t>(length));
      int empty = 0;
      for (int k = 0; k < run_count; ++k) {
        if (k > 0) *end++ = ',';
        const std::string_view first = value_texts[runs[k].first], last = value_texts[runs[k].last];
        const std::size_t size = static_cast<std::size_t>(last.data() + last.size() - first.data());
        std::memcpy(end, first.data(), size);
        end += size;
        for (int j = runs[k].first; j <= runs[k].last; ++j) empty += value_texts[j].empty() ? 1 : 0;
      }
      missing += empty;
    } else {
      // Room for the worst case: every text quoted with its quotes doubled
      // and a comma after each.
      std::size_t room = 0;
      for (int p = 0; p < length; ++p) room += 2 * value_texts[list[p]].size() + 3;
      start = end = writer_room(out, room);
      for (int p = 0; p < length; ++p) {
        if (p > 0) *end++ = ',';
        std::string_view text = value_texts[list[p]];
        if (is_missing_text(text)) {
          ++missing;
        } else if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
          *end++ = text[0];
        } else {
          end = put_field(end, text);
        }
      }
    }
    writer_wrote(out, end);
    ++written;
    // The same line goes to the CSV copy, taken before the line end may
    // write the buffer out.
    if (csv) writer_line(csv_file, std::string_view(start, static_cast<std::size_t>(end - start)));
    writer_line_end(out);
    // The progress line counts every case but shows only with a written one.
    if (progress_due(i)) {
      show_count_line(i, missing, CountLayout::column_17);
      pad_screen_to(33);
    }
  }

  // Every file is complete before the first is renamed into place; the
  // case count follows the data file it belongs to.
  Writer count_file;
  if (r >= 1) {
    writer_create(count_file, "ok-ns.kv$");
    line = count_text(written);  // every digit, whatever the count
    line.push_back(' ');
    writer_line(count_file, line);
  }
  show_final_line(frame.case_count, missing);
  // Written out in full first: a file that does not fit (a full disk) must
  // not leave the others renamed into place without it.
  if (csv) writer_flush(csv_file);
  writer_flush(out);
  if (r >= 1) writer_flush(count_file);
  if (csv) writer_commit(csv_file);
  writer_commit(out);
  if (r >= 1) writer_commit(count_file);
  std::string change = "指定保存：";
  for (int p = 0; p < length; ++p) change += (p > 0 ? "、[" : "[") + frame.names[list[p]] + "]";
  change += "（" + plain_number(count_text(written)) + " 件";
  if (r >= 1) change += "、" + restriction_text(frame, "");
  change += csv ? "、datafile.csv に書き出し）" : "）";
  return change;
}

// ---------------------------------------------------------------- delete

// Returns what changed, for the page.
std::string run_delete(Frame& frame) {
  reader_close(frame.data);
  place_cursor(1, 1);
  erase_to_line_end();
  print_spaces(screen, 25);
  print_text(screen, "例：16[Enter]（[Enter]のみで中止）");
  print_line_end(screen);
  place_cursor(1, 2);
  std::string answer = ask_text("削除する変数 No. ");
  if (answer.empty()) end_run(frame);
  const double d = number_of_answer(answer);
  if (d < 1 || d > frame.variable_count) end_run(frame);
  const int removed = variable_index(d);

  place_cursor(1, 1);
  erase_to_line_end();
  load_header(frame);
  Writer out;
  writer_create(out, "datafile.new");
  const int nv = frame.variable_count;
  std::string line = string_form(nv - 1);
  writer_line(out, line);
  for (int j = 1; j <= nv; ++j) {
    if (j != removed) writer_field_line(out, frame.names[j]);
  }

  // The cases run to the end of the data; the missing count counts values.
  double missing = 0, cases = 0;
  while (!reader_at_end(frame.data)) {
    read_case_texts(frame);
    for (int j = 1; j <= nv; ++j) {
      if (value_texts[j].empty()) ++missing;
    }
    write_case(out, value_texts, nv, removed, !frame.data.case_line.empty());
    ++cases;
    show_progress_line(cases, missing);
  }
  show_final_line(frame.case_count, missing);
  writer_commit(out);
  return "削除：[" + frame.names[removed] + "]";
}

// What a new variable is made of, for the page.
std::string new_variable_text(const Frame& frame, const NewVariable& variable) {
  const auto name = [&](int column) { return "[" + frame.names[column] + "]"; };
  std::string text = "新変数 [" + variable.name + "] ＝ ";
  switch (variable.operation) {
    case Operation::recode:
      text += name(variable.source) + " の読替（0～9）";
      break;
    case Operation::linear:
      text += plain_number(string_form(variable.a)) + " × " + name(variable.source) + " + " +
              plain_number(string_form(variable.b));
      break;
    case Operation::sum:
      for (int p = 0; p < variable.list_length; ++p) text += (p > 0 ? " + " : "") + name(variable.list[p]);
      break;
    case Operation::ratio:
      text += name(variable.source) + " ÷ " + name(variable.divisor);
      break;
    default:
      break;
  }
  return text;
}

[[noreturn]] void end_with_change(Frame& frame, const std::string& change) {
  PageSection section;
  section_begin(section, "transf", "変換");
  section_paragraph(section, html_escaped(change));
  end_run(frame, section);
}

}  // namespace

int main(int argc, char** argv) {
  read_options(argc, argv, "transf", "変数の読み替え、合成、指定保存、削除と CSV の書き出し。kvd のメニューのキー6 で起動します。");
  Frame& frame = start_run();

  NewVariable variable;
  variable.operation = ask_operation(frame);
  switch (variable.operation) {
    case Operation::none:
      end_run(frame);
    case Operation::recode:
      recode_dialog(frame, variable);
      break;
    case Operation::linear:
      linear_dialog(frame, variable);
      break;
    case Operation::sum:
      sum_dialog(frame, variable);
      break;
    case Operation::ratio:
      ratio_dialog(frame, variable);
      break;
    case Operation::keep:
      end_with_change(frame, run_keep(frame));
    case Operation::remove:
      end_with_change(frame, run_delete(frame));
  }
  write_appended(frame, variable);
  end_with_change(frame, new_variable_text(frame, variable));
}
