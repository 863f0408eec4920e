// The analysis frame that every analysis program (and `transf`) runs in:
// the start of the run, the case count and header, the keyboard entries on
// the top rows, the restriction of the cases, the case loop with its
// progress line and the report's restriction line. Every failed check ends
// the run through error_handler (run_end.h, below the frame).
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "moments.h"
#include "reader.h"
#include "run_end.h"

struct Restriction {
  double variable = 0;   // r as typed (or rounded, see Numbers); 0: none
  double value = 0;      // v
  double mode = 0;       // m: 1 select, 0 exclude, anything else keeps all
};

struct Frame {
  double case_count = 0;
  int variable_count = 0;                   // N
  std::string names[max_variables + 1];     // 1 to N
  double row[max_variables + 1] = {};       // the current case, 1 to N
  signed char places[max_variables + 1] = {};  // its values' decimal places
  double lows[max_variables + 1] = {};         // and their texts' remainders
  // The columns the run uses (1 to N), once it has named them; until then
  // every column is converted.
  unsigned char used[max_variables + 1] = {};
  UsedFields used_fields;                   // of used[1 to N], once named

  Restriction restriction;
  Reader data;                              // datafile.tmp, at the next case
};

// First thing in every program after its options: sets the report's width,
// takes over the terminal and its signals (temporary files removed), loads
// the case count and the header. Returns the run's one frame.
Frame& start_run();

// Checked arithmetic: C++ does not trap these, so each failure is sent to
// the error handler (run_end.h) where a result depends on it.
double divide(double a, double b);
double square_root(double x);
double checked(double x);                   // not finite: error_handler

// A variable number as typed, used through its nearest whole number.
int variable_index(double typed);

void load_case_count(Frame& frame);
// Opens datafile.tmp (again, when it is open) and reads its count and names;
// the file stands at the first value.
void load_header(Frame& frame);

// The number syntax over a typed entry, the full-width digits, sign and
// point an input method gives ("０" to "９", "．", "－", "＋") taken as their
// half-width forms.
NumberText parse_typed_number(std::string_view typed);

// Keyboard entries at the cursor; a refused entry shows "# error ",
// "O error " or "$ error " at column 1 of the row below and starts again.
double ask_number(const char* prompt = "");
// The text a typed line gives: up to the matching quote when the line starts
// with a double quote or an apostrophe, else up to the first comma; nothing
// is dropped. False for a quote that is not closed.
bool text_entry_field(const std::string& line, std::string& text);
std::string ask_text(const char* prompt);
// The number of a text answer (a restriction's value and mode, transf's
// answers), full-width digits included; a text that is not a number ends
// the program.
double number_of_answer(std::string_view text);

struct Place {
  int row, column;
};

// How a dialog takes the variable numbers typed: as they stand, compared
// and kept as typed (the analyses, whose numbers are rounded only where a
// variable is used, and alpha, whose numbers name columns exactly), or
// rounded to whole numbers first (transf).
enum class Numbers { as_typed, rounded };

// The first variable prompt: the prompt text on row 1, the entry at (1,
// column). A number below 1 ends the program at once; above N asks again.
double ask_variable_number(const Frame& frame, const char* prompt, int column);

// A further variable prompt: `text` at `at`, the entry after it.
struct FurtherPrompt {
  Place at;
  const char* text;
  // A note shown at `note_at` before every entry (twoway's, which the entry
  // writes over).
  const char* note = nullptr;
  Place note_at{};
  // A refused entry is erased before the prompt is shown again; twoway's
  // prompts are written over it instead.
  bool erase_refused = true;
};

// Asks the prompt until the answer is a variable: returns 0 when the answer
// is below 1 (the dialog goes back a step); an answer above N, or equal as
// typed to one of the `refused` numbers (the variables chosen before),
// asks again at the same place.
double ask_second_variable(const Frame& frame, const FurtherPrompt& prompt,
                           std::initializer_list<double> refused = {});

// The first variable prompt and a further one after it, from the first
// again while the further answer is below 1; the two variables' columns.
// With `refuse_first`, the further answer may not be the first variable.
struct VariablePair {
  int first, second;
};
VariablePair ask_variable_pair(const Frame& frame, const char* prompt, int column,
                               const FurtherPrompt& further, bool refuse_first);

// The restriction questions at their three places: "限定変数 No. " (above N
// asks again there, the refused entry erased; below 1 means none), "値 = "
// and "1:選択/0:除外 = " (an empty answer to either cancels the
// restriction). Rounded, the variable's number is rounded first, so that
// one that rounds to 0 or below means none, and the row is erased before
// the first entry too: transf asks on a row that held its list prompt.
void ask_restriction(Frame& frame, Place variable, Place value, Place mode,
                     Numbers numbers = Numbers::as_typed);

// The most numbers of a variable list: the items of a scale, the variables
// that transf adds up or keeps.
constexpr int max_list = 18;

// The variable list: `label` at `at`, the example from column 25, "一覧:" at
// (2, 2); then up to 18 numbers typed at (1, 19), each one taken shown in
// free format at row 2, column 9 + 4 × (its place − 1), and its answer
// blanked with four spaces. A number that rounds to 0 ends the list.
// As typed (alpha's items), a number above N or equal to `refused` is asked
// again over its answer; any other is taken as typed. Rounded (transf's sum
// and keep), a number that rounds below 0 or is above N is passed over,
// its answer blanked; a number taken is the whole number; and both prompt
// rows end with a line end. Returns how many numbers were taken.
int ask_variable_list(const Frame& frame, Place at, const char* label, Numbers numbers,
                      double (&list)[max_list], double refused = 0);

// Only these columns (and the restriction variable's) of a case need to be
// converted: every value of a case is still checked, and a value that is
// not a number ends the run as before.
void use_only_columns(Frame& frame, std::initializer_list<int> columns);
void use_only_columns(Frame& frame, const int* columns, int count);
// The next case into the frame's row; a case that cannot be read ends the
// run. Inline, as every case is read so.
[[noreturn]] void case_unreadable(const Frame& frame);
inline void read_case(Frame& frame) {
  const bool some_used = frame.used_fields.marks != nullptr;
  if (some_used && read_short_fields(frame.data, frame.row + 1, frame.variable_count, frame.used_fields)) return;
  if (!read_values(frame.data, frame.row + 1, frame.variable_count, frame.places + 1, frame.lows + 1,
                   some_used ? &frame.used_fields : nullptr))
    case_unreadable(frame);
}
// No value of the current case has decimal places (nor more digits than a
// double holds): every value is the whole number it reads as.
inline bool case_is_whole(const Frame& frame) { return frame.data.places_marked.empty(); }
// A value of the current case as its text gives it, for the accumulators.
inline Value value_of(const Frame& frame, int column) {
  return {frame.row[column], frame.places[column], frame.lows[column]};
}
// Inline too: every case asks it.
inline bool case_passes_restriction(const Frame& frame);
// The mode's rule for the restriction variable's value of a case: 1 keeps
// the value v only, 0 every other value, any other mode every value. Inline,
// as transf's case loop asks it for every case it keeps or drops.
inline bool value_passes_restriction(const Restriction& restriction, double value) {
  if (restriction.mode == 1) return value == restriction.value;
  if (restriction.mode == 0) return value != restriction.value;
  return true;
}
inline bool case_passes_restriction(const Frame& frame) {
  const Restriction& r = frame.restriction;
  if (r.variable < 1) return true;
  return value_passes_restriction(r, frame.row[variable_index(r.variable)]);
}

// Every 13th case number shows the progress line. Inline, as every case
// asks it.
inline bool progress_due(double case_number) {
  // Case numbers are whole; below 2^53 the remainder is taken exactly and fast.
  return case_number < 9007199254740992.0 ? static_cast<std::uint64_t>(case_number) % 13 == 0
                                          : std::fmod(case_number, 13) == 0;
}

// Where a count line puts its second count: "  欠測:" at the next tab stop
// of 16, column 17 or 33 (the analyses), or "欠測:" from column 17, or right
// after a case number too long for that (transf).
enum class CountLayout { tab_stop, column_17 };

// A count line on row 1: "件数:" from column 2 and a case number in free
// format, then "欠測:" and a second count in free format, without a line
// end unless `line_end`. From the number, only the part from column 7 on
// is written, over the number of an earlier line (transf's last line).
void show_count_line(double case_number, double second_count, CountLayout layout,
                     bool from_number = false, bool line_end = false);

// The analyses' final count line, and their progress line for every 13th
// case number.
void show_final_count(double case_count, double second_count);
inline void show_progress(double case_number, double second_count) {
  if (progress_due(case_number)) show_final_count(case_number, second_count);
}

// The restriction line's text, "限定（選択）：性別 = 1"; "" when r is below 1.
std::string restriction_text(const Frame& frame, const char* label_other);
// The restriction line on the screen and in the report, when r is at least
// 1; `label_other` is the mode label for a mode other than 0 and 1. Then
// the report's empty line.
void print_restriction_line(const Frame& frame, const char* label_other);

// The normal end: the data file and the report closed (a report that cannot
// be written ends through the error handler), exit status 0.
[[noreturn]] void end_run(Frame& frame);
// The same, and then the run's section appended to the page kekka.html
// (page.h); a page that cannot be written ends through the error handler.
struct PageSection;
[[noreturn]] void end_run(Frame& frame, const PageSection& section);
// No case was counted: the program's message at (3, 1) with a line end and
// the normal end; the report receives nothing.
[[noreturn]] void end_with_no_case(Frame& frame, const char* message);
