// The analysis frame that every analysis program (and `transf`) runs in:
// the start of the run, the case count and header, the keyboard entries on
// the top rows, the restriction of the cases, the case loop with its
// progress line and the report's restriction line. Every failed check ends
// the run through error_handler (run_end.h, below the frame).
#pragma once

#include <string>
#include <string_view>

#include "moments.h"
#include "reader.h"
#include "run_end.h"

struct Restriction {
  double variable = 0;   // r as typed; 0 when there is none
  double value = 0;      // v
  double mode = 0;       // m: 1 select, 0 exclude, anything else keeps all
};

struct Frame {
  double case_count = 0;
  int variable_count = 0;                   // N
  std::string names[max_variables + 1];     // 1 to N
  double row[max_variables + 1] = {};       // the current case, 1 to N
  signed char places[max_variables + 1] = {};  // its values' decimal places
  Restriction restriction;
  Reader data;                              // datafile.tmp, at the next case
};

// Sets the report's width and installs the error handler; first thing in
// every program.
void start_run();

// Checked arithmetic: C++ does not trap these, so each failure is sent to
// the error handler (run_end.h) where a result depends on it.
double divide(double a, double b);
double square_root(double x);
double checked(double x);                   // not finite: error_handler

// A variable number as typed, used through its nearest whole number.
int variable_index(double typed);

void load_case_count(Frame& frame);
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

// The first variable prompt: the prompt text on row 1, the entry at (1,
// column). A number below 1 ends the program at once; above N asks again.
double ask_variable_number(const Frame& frame, const char* prompt, int column);

// A further variable prompt at (row, column). Returns 0 when the answer is
// below 1 (the caller goes back to the first prompt); above N asks again;
// with `refuse` set, an answer equal to `refuse` asks again.
double ask_second_variable(const Frame& frame, int row, int column,
                           const char* prompt, double refuse = 0);

struct Place {
  int row, column;
};
void ask_restriction(Frame& frame, Place variable, Place value, Place mode);

void read_case(Frame& frame);
// No value of the current case has decimal places (nor more digits than a
// double holds): every value is the whole number it reads as.
inline bool case_is_whole(const Frame& frame) { return frame.data.places_marked.empty(); }
// A value of the current case as its text gives it, for the accumulators.
inline Value value_of(const Frame& frame, int column) {
  return {frame.row[column], frame.places[column]};
}
bool case_passes_restriction(const Frame& frame);
// The mode's rule for the restriction variable's value of a case: 1 keeps
// the value v only, 0 every other value, any other mode every value. Inline,
// as transf's case loop asks it for every case it keeps or drops.
inline bool value_passes_restriction(const Restriction& restriction, double value) {
  if (restriction.mode == 1) return value == restriction.value;
  if (restriction.mode == 0) return value != restriction.value;
  return true;
}

// Progress and final count lines at (1, 2).
void show_progress(double case_number, double second_count);
void show_final_count(double case_count, double second_count);
// The no-case message at (3, 1) with a line end.
void show_no_case(const char* message);

// The restriction line on the screen and in the report, when r is at least
// 1; `label_other` is the mode label for a mode other than 0 and 1. Then
// the report's empty line.
void print_restriction_line(const Frame& frame, const char* label_other);

// Closes the data file and the report; the normal end.
void end_run(Frame& frame);
