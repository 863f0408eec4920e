/*
 * Runs the dialogue and bookkeeping around an analysis: it opens the input, asks for variables and
 * a restriction, shows the running count and ends the program. start_run comes first and fills the
 * one Frame that the other functions read or change. Typed answers pass through
 * parse_typed_number, and most prompts ask again until the answer fits. use_only_columns must
 * follow ask_restriction, since it also marks the restriction's variable. Failed arithmetic and
 * unreadable data go to error_handler, while end_run closes the report, adds the page section if
 * there is one, and exits.
 */
#include "frame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "console.h"
#include "encoding.h"
#include "files.h"
#include "numtext.h"
#include "output.h"
#include "page.h"
#include "terminal.h"

namespace {

// After a line entry the cursor stands at column 1 of the next row.
std::string read_entry_line() {
  // read_line is given the column where the prompt ended. Without the reset after it, the next
  // entry or print would count on from the old column.
  std::string line = read_line(channel(screen).column);
  channel(screen).column = 0;
  return line;
}

}  // namespace

// Unlike ask_number, this does not ask again: an answer that is no number, or is out of range,
// goes to error_handler.
double number_of_answer(std::string_view text) {
  NumberText number = parse_typed_number(text);
  if (number.status != NumberStatus::ok) error_handler("a typed answer is not a number");
  return number.value;
}

// Rewrites full-width digits, point and signs as ASCII before parse_number sees them: 0x8250 is
// 0x824F + 1 and becomes '1'. Double-byte characters are consumed in pairs, so that a second byte
// is never taken for a character of its own. Any other pair is kept whole, and a lead byte at the
// very end is copied alone, which leaves parse_number to judge them.
NumberText parse_typed_number(std::string_view typed) {
  std::string text;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(typed[i]);
    if (!is_lead_byte(b) || i + 1 == typed.size()) {
      text += typed[i];
      continue;
    }
    unsigned code = b << 8 | static_cast<unsigned char>(typed[++i]);
    if (code >= 0x824F && code <= 0x8258) text += static_cast<char>('0' + (code - 0x824F));  // ０ to ９
    else if (code == 0x8144) text += '.';  // ．
    else if (code == 0x817C) text += '-';  // －
    else if (code == 0x817B) text += '+';  // ＋
    else text.append(typed.substr(i - 1, 2));
  }
  return parse_number(text);
}

// Takes the first field of a typed line. A line "a,b",c gives a,b and whatever follows the closing
// quote is dropped; 12,5 without quotes gives 12. An empty line is a valid empty answer, but an
// unclosed quote is refused. Searching byte by byte is right for Shift-JIS too, as second bytes
// start at 0x40, above both quotes and the comma.
bool text_entry_field(const std::string& line, std::string& text) {
  if (!line.empty() && (line[0] == '"' || line[0] == '\'')) {
    std::size_t close = line.find(line[0], 1);
    if (close == std::string::npos) return false;
    text = line.substr(1, close - 1);
    return true;
  }
  text = line.substr(0, line.find(','));
  return true;
}

// The Frame is static, so the reference stays valid until the program exits, and each call would
// return the same object. Temporary files are registered for removal on a signal before any input
// is opened.
Frame& start_run() {
  set_width(report, 160);
  terminal_start();
  terminal_on_signal(temp_files_remove_all);
  console_find_ambiguous_width();
  static Frame frame;
  load_case_count(frame);
  load_header(frame);
  return frame;
}

// The zero test comes first so that 1/0 and 0/0 are reported as a division by zero and not as an
// overflow. A NaN divisor passes it and is caught by checked, as is a quotient too large for a
// double, such as 1e300 / 1e-300.
double divide(double a, double b) {
  if (b == 0) error_handler("division by zero");
  return checked(a / b);
}

// Written as a negated test so that NaN is refused as well. A difference that rounding has left
// just below zero, such as -1e-17, is refused too, so callers must clamp it first if they mean
// zero.
double square_root(double x) {
  if (!(x >= 0)) error_handler("square root of a negative number");
  return std::sqrt(x);
}

double checked(double x) {
  if (!std::isfinite(x)) error_handler("arithmetic overflow");
  return x;
}

int variable_index(double typed) {
  double whole = round_half_away(typed);
  if (!(whole >= 0 && whole <= max_variables)) error_handler("variable number out of range");
  return static_cast<int>(whole);
}

void load_case_count(Frame& frame) {
  Reader flag;
  double count = 0;
  if (!reader_open(flag, "ok-ns.kv$") || !read_number_field(flag, count))
    error_handler("no case count in ok-ns.kv$");
  reader_close(flag);
  frame.case_count = count;
}

// Leaves frame.data open just after the last name, where the cases begin. The count is checked
// before the loop, because it bounds the writes into names, which are numbered from 1.
void load_header(Frame& frame) {
  double count = 0;
  if (!reader_open(frame.data, "datafile.tmp") || !read_number_field(frame.data, count))
    error_handler("no variable count in datafile.tmp");
  double whole = round_half_away(count);
  if (!(whole >= 1 && whole <= max_variables)) error_handler("variable count out of range");
  frame.variable_count = static_cast<int>(whole);
  for (int i = 1; i <= frame.variable_count; ++i) {
    std::string_view name;
    if (!read_text_field(frame.data, name)) error_handler("a variable name cannot be read");
    frame.names[i] = name;
  }
}

// Asks until a number is read. The mark before the repeated prompt tells the two failures apart: O
// for a number out of range, # for text that is no number.
double ask_number(const char* prompt) {
  print_text(screen, prompt);
  for (;;) {
    NumberText number = parse_typed_number(read_entry_line());
    if (number.status == NumberStatus::ok) return number.value;
    print_text(screen, number.status == NumberStatus::range ? "O error " : "# error ");
    print_text(screen, prompt);
  }
}

std::string ask_text(const char* prompt) {
  print_text(screen, prompt);
  for (;;) {
    std::string text;
    if (text_entry_field(read_entry_line(), text)) return text;
    print_text(screen, "$ error ");
    print_text(screen, prompt);
  }
}

// Returns the number as typed, fractions included. As variable_count is whole, a typed value no
// larger than it cannot round above it: with 5 variables 4.6 is accepted and becomes 5 in
// variable_index, while 5.2 is asked for again.
double ask_variable_number(const Frame& frame, const char* prompt, int column) {
  for (;;) {
    place_cursor(1, 1);
    erase_to_line_end();
    print_text(screen, prompt);
    print_line_end(screen);
    place_cursor(1, column);
    double typed = ask_number();
    if (typed < 1) {
      // Ends at once: nothing in the report, the screen as it is.
      console_flush();
      std::exit(0);
    }
    if (typed <= frame.variable_count) return typed;
  }
}

// Returns 0 when the user wants to go back, which no accepted answer can be, as those are at least
// 1. The note and the cursor position are set anew on every round, and the refused entry is erased
// only if the prompt asks for it.
double ask_second_variable(const Frame& frame, const FurtherPrompt& prompt,
                           std::initializer_list<double> refused) {
  for (bool again = false;; again = true) {
    if (prompt.note) {
      place_cursor(prompt.note_at.row, prompt.note_at.column);
      print_text(screen, prompt.note);
    }
    place_cursor(prompt.at.row, prompt.at.column);
    if (again && prompt.erase_refused) erase_to_line_end();
    const double typed = ask_number(prompt.text);
    if (typed < 1) return 0;
    if (typed > frame.variable_count) continue;
    if (std::find(refused.begin(), refused.end(), typed) != refused.end()) continue;
    return typed;
  }
}

// Giving up the second variable leads back to the first question; giving up the first ends the
// program inside ask_variable_number.
VariablePair ask_variable_pair(const Frame& frame, const char* prompt, int column,
                               const FurtherPrompt& further, bool refuse_first) {
  for (;;) {
    const double first = ask_variable_number(frame, prompt, column);
    const double second = refuse_first ? ask_second_variable(frame, further, {first})
                                       : ask_second_variable(frame, further);
    if (second != 0) return {variable_index(first), variable_index(second)};
  }
}

// Only the variable number is asked again when too large; a value or mode that is no number ends
// in number_of_answer's error. The restriction is gathered in a local and stored at the end, so
// the frame never holds one half answered.
void ask_restriction(Frame& frame, Place variable, Place value, Place mode, Numbers numbers) {
  Restriction restriction;
  for (bool again = false;; again = true) {
    place_cursor(variable.row, variable.column);
    if (again || numbers == Numbers::rounded) erase_to_line_end();
    restriction.variable = ask_number("限定変数 No. ");
    if (restriction.variable <= frame.variable_count) break;
  }
  // Rounding comes before the test for none: 0.5 becomes variable 1 here, but without rounding it
  // is below 1 and means no restriction.
  if (numbers == Numbers::rounded) restriction.variable = round_half_away(restriction.variable);
  if (restriction.variable < 1) {
    frame.restriction = Restriction{};
    return;
  }
  bool cancelled = false;
  place_cursor(value.row, value.column);
  std::string text = ask_text("値 = ");
  if (text.empty()) {
    // An empty value cancels the restriction, yet the mode is still asked, so the dialogue has the
    // same steps either way.
    cancelled = true;
  } else {
    restriction.value = number_of_answer(text);
  }
  place_cursor(mode.row, mode.column);
  text = ask_text("1:選択/0:除外 = ");
  if (text.empty()) {
    cancelled = true;
  } else {
    restriction.mode = number_of_answer(text);
  }
  frame.restriction = cancelled ? Restriction{} : restriction;
}

// Only adds marks, so columns marked earlier stay marked. Numbers outside 1 to variable_count,
// such as a 0 for a variable not chosen, are passed over.
void use_only_columns(Frame& frame, const int* columns, int count) {
  for (int i = 0; i < count; ++i)
    if (columns[i] >= 1 && columns[i] <= frame.variable_count) frame.used[columns[i]] = 1;
  if (frame.restriction.variable >= 1) frame.used[variable_index(frame.restriction.variable)] = 1;
  // The marks are numbered from 1, so used + 1 hands over variable 1 as the first field. This must
  // come after the last mark is set.
  frame.used_fields = used_fields(frame.used + 1, frame.variable_count);
}

void use_only_columns(Frame& frame, std::initializer_list<int> columns) {
  use_only_columns(frame, columns.begin(), static_cast<int>(columns.size()));
}

// Returns how many numbers were stored, 0 if the user ended at once; a full list ends the asking
// by itself. Without rounding the list keeps the numbers as typed, so a 2.4 stays 2.4 until
// variable_index is applied.
int ask_variable_list(const Frame& frame, Place at, const char* label, Numbers numbers,
                      double (&list)[max_list], double refused) {
  const bool rounded = numbers == Numbers::rounded;
  place_cursor(at.row, at.column);
  print_text(screen, label);
  pad_screen_to(25);
  print_text(screen, "例：6[Enter]（指定終了後に[Enter]のみ／18個指定で実行）");
  if (rounded) print_line_end(screen);
  place_cursor(2, 2);
  erase_to_line_end();
  print_text(screen, "一覧:");
  if (rounded) print_line_end(screen);
  int length = 0;
  while (length < max_list) {
    place_cursor(1, 19);
    const double typed = ask_number();
    const double number = rounded ? round_half_away(typed) : typed;
    bool taken = true;
    // The end is judged on the rounded number but the upper limit on the typed one: with 5
    // variables, 0.4 ends the list, 0.5 is taken as 1, and 5.3 is refused although it rounds to 5.
    if (rounded) {
      if (number == 0) break;
      taken = number > 0 && typed <= frame.variable_count;
    } else {
      if (typed > frame.variable_count || typed == refused) continue;
      if (round_half_away(typed) == 0) break;
    }
    if (taken) {
      list[length++] = number;
      // Each entry has four columns: the first stands at column 9, the second at 13.
      place_cursor(2, 4 * (length - 1) + 9);
      print_free(screen, number);
    }
    place_cursor(1, 19);
    print_spaces(screen, 4);
  }
  return length;
}

void case_unreadable(const Frame& frame) {
  error_handler(frame.data.data_ended ? "the data end before the last case" : "a value field is not a number");
}

namespace {

// The string forms of a progress line's two numbers, kept from one line to
// the next.
struct CountTexts {
  // A count is never -1, so the first call finds no held number that matches.
  double case_number = -1, second_count = -1;
  std::string case_text, second_text;
};

// Adds `amount` to the digits of a string form (" 1234") in place; returns
// the first place that changed.
std::size_t add_to_digits(std::string& text, unsigned amount) {
  // Adds from the last digit leftwards, the carry joining what is left of the amount. " 1234" plus
  // 13 becomes " 1247" and gives 3; adding 0 gives the size, so nothing is copied. The text must
  // be a sign position followed by digits only.
  std::size_t i = text.size();
  for (; amount > 0; --i) {
    // The digits are used up, so the rest goes in front: " 95" plus 13 becomes " 08", then " 108".
    // The 0 returned tells the caller that the text grew.
    if (i == 1) {
      text.insert(1, std::to_string(amount));
      return 0;
    }
    const unsigned digit = static_cast<unsigned>(text[i - 1] - '0') + amount % 10;
    text[i - 1] = static_cast<char>('0' + digit % 10);
    amount = amount / 10 + digit / 10;
  }
  return i;
}

// The string form of `value`, formed again only when it is not the one the
// text holds.
const std::string& form_of(double value, double& held, std::string& text) {
  if (value != held || text.empty()) text = string_form(value);
  held = value;
  return text;
}

// The count line last shown, kept to be shown again with its numbers
// changed in place.
struct Shape {
  CountLayout layout;
  bool from_number, line_end;
  bool operator==(const Shape&) const = default;
};
CountTexts texts;
PreparedText shown;
Shape shown_shape{CountLayout::tab_stop, false, false};
// Where the case number stands in the text, in its bytes and in its form.
std::size_t shown_case_at = 0, shown_case_form_at = 0;

}  // namespace

void show_count_line(double case_number, double second_count, CountLayout layout,
                     bool from_number, bool line_end) {
  // Written in one piece, in the screen's form, as it is shown for every
  // 13th case: the labels' forms are made once, and 13 cases on the
  // numbers, digits in every form, are counted up where they stand. The
  // two numbers always fit the line, so the free format's fitting rule
  // never moves them.
  const double more_second = second_count - texts.second_count;
  // Counting up in place needs the same shape and whole, small steps. The held second count must
  // not be the initial -1, and the range tests stand before the cast to unsigned, which is
  // undefined for a negative or huge double.
  if (!shown.bytes.empty() && Shape{layout, from_number, line_end} == shown_shape &&
      case_number == texts.case_number + 13 && case_number < 1e8 && texts.second_count >= 0 &&
      more_second >= 0 && more_second <= 13 &&
      more_second == static_cast<double>(static_cast<unsigned>(more_second)) && second_count < 1e8) {
    // Below 10^8 the string form is the sign position and the digits: each
    // number's last digits counted up, unless one grows a digit (then the
    // line is made anew from the texts counted up).
    texts.case_number = case_number;
    texts.second_count = second_count;
    const std::size_t case_from = add_to_digits(texts.case_text, 13);
    const std::size_t second_size = texts.second_text.size();
    const std::size_t second_from = add_to_digits(texts.second_text, static_cast<unsigned>(more_second));
    // When either number grew, every later position shifts, so control falls through to the full
    // path. The held numbers and texts are already up to date there, and form_of reuses them.
    if (case_from != 0 && second_from != 0) {
      // Only the digits that changed, mostly the last one or two, copied by
      // hand: a library call would cost more.
      const auto put = [](std::size_t text_at, std::size_t form_at, const std::string& digits, std::size_t from) {
        // The prepared line keeps the characters three times, and all three must agree: the plain
        // text, the bytes with a prefix of text_at, and the screen form. The form has its own
        // offset because a label may differ in length there.
        for (std::size_t k = from; k < digits.size(); ++k) {
          shown.text[text_at + k] = shown.bytes[shown.text_at + text_at + k] =
              shown.form[shown.text_at + form_at + k] = digits[k];
        }
      };
      put(shown_case_at, shown_case_form_at, texts.case_text, case_from);
      // The second count ends the line, before its blank.
      const std::size_t second_at = shown.text.size() - 1 - second_size;
      // The form may end in a two-byte line end, which is left out first. text_at is subtracted
      // because put adds it again.
      const std::size_t second_form_at = shown.form.size() - (line_end ? 2 : 0) - shown.text_at - 1 - second_size;
      put(second_at, second_form_at, texts.second_text, second_from);
      show_prepared(shown);
      return;
    }
  }
  static const std::string count_label = "件数:", missing_after_tab = "  欠測:", missing_at_17 = "欠測:";
  static const std::string count_form = screen_form(count_label);
  static const std::string missing_after_tab_form = screen_form(missing_after_tab);
  static const std::string missing_at_17_form = screen_form(missing_at_17);
  const std::string& number = form_of(case_number, texts.case_number, texts.case_text);
  const std::string& second = form_of(second_count, texts.second_count, texts.second_text);
  const std::size_t case_at = from_number ? 0 : count_label.size();
  const std::size_t case_form_at = from_number ? 0 : count_form.size();
  std::string line(from_number ? "" : count_label), form(from_number ? "" : count_form);
  line.append(number).push_back(' ');
  form.append(number).push_back(' ');
  const int start = from_number ? 7 : 2;
  // Bytes count as columns here. From column 7, " 13" and its blank end at 10, so both layouts add
  // 6 blanks. They differ from 16 on: at exactly 16 the tab layout goes a full 16 further, while
  // the other adds none.
  const int end = start - 1 + static_cast<int>(line.size());  // the column after, from 0
  const std::size_t blanks = layout == CountLayout::tab_stop ? static_cast<std::size_t>(16 - end % 16)
                             : end < 16                      ? static_cast<std::size_t>(16 - end)
                                                             : 0;
  line.append(blanks, ' ');
  form.append(blanks, ' ');
  const bool after_tab = layout == CountLayout::tab_stop;
  line.append(after_tab ? missing_after_tab : missing_at_17);
  form.append(after_tab ? missing_after_tab_form : missing_at_17_form);
  line.append(second).push_back(' ');
  form.append(second).push_back(' ');
  prepare_text(shown, 1, start, line, form, line_end);
  shown_shape = {layout, from_number, line_end};
  shown_case_at = case_at;
  shown_case_form_at = case_form_at;
  show_prepared(shown);
}

// The line end makes its shape differ from a running line without one, so such a line is not
// counted up but made anew.
void show_final_count(double case_count, double second_count) {
  show_count_line(case_count, second_count, CountLayout::tab_stop, false, true);
}

namespace {

// ask_restriction stores whatever number was typed as the mode, so anything but 1 and 0 gets the
// caller's label.
const char* restriction_label(const Restriction& r, const char* label_other) {
  return r.mode == 1 ? "選択" : r.mode == 0 ? "除外" : label_other;
}

}  // namespace

std::string restriction_text(const Frame& frame, const char* label_other) {
  const Restriction& r = frame.restriction;
  if (r.variable < 1) return {};
  return "限定（" + std::string(restriction_label(r, label_other)) + "）：" + frame.names[variable_index(r.variable)] +
         " =" + string_form(r.value);
}

void print_restriction_line(const Frame& frame, const char* label_other) {
  const Restriction& r = frame.restriction;
  if (r.variable >= 1) {
    print_text(both, "限定（");
    print_text(both, restriction_label(r, label_other));
    print_text(both, "）：");
    print_name(both, frame.names[variable_index(r.variable)]);
    print_text(both, " =");
    print_text(both, string_form(r.value));
    print_line_end(both);
  }
  // The report gets this line end with or without a restriction; the screen does not.
  print_line_end(report);
}

namespace {

// The normal end; the page's section, when there is one, is appended once
// the report is whole.
[[noreturn]] void finish_run(Frame& frame, const PageSection* section) {
  // The report is closed and checked before the page is touched, so a report that fails adds no
  // section to the page.
  reader_close(frame.data);
  if (!close_report()) error_handler("kekka.txt cannot be written");
  if (section != nullptr && !page_append(*section)) error_handler("kekka.html cannot be written");
  // Once, below what the run showed.
  if (names_cut_on_screen()) {
    // Ends a line still open on the screen, so that the note starts on its own row.
    if (channel(screen).column != 0) print_line_end(screen);
    print_text(screen, names_cut_note);
    print_line_end(screen);
  }
  console_flush();
  std::exit(0);
}

}  // namespace

void end_run(Frame& frame) { finish_run(frame, nullptr); }

void end_run(Frame& frame, const PageSection& section) { finish_run(frame, &section); }

// Ends the run normally with the message on the screen only: the report is still closed, but no
// section goes to the page.
void end_with_no_case(Frame& frame, const char* message) {
  place_cursor(3, 1);
  print_text(screen, message);
  print_line_end(screen);
  end_run(frame);
}
