// Tables of runs. A Row runs a program of the suite through a pipe on its
// files and keys, a Dialog in a terminal on its steps; each says what the
// run must show and leave, and one loop (expect_rows, expect_dialogs) runs
// and checks a whole table.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"

// How a run ends.
enum class End {
  normally,       // exit status 0, and not through the error handler
  error_handler,  // the error handler's screen last, exit status 1
  failure,        // exit status 1 with a message of the program's own
};

// The page that every analysis appends its section to beside the report;
// a Row or a Dialog checks it only when it names it (its files or the
// files it changes), as its own tests do.
inline constexpr const char* page_file = "kekka.html";

struct Row {
  std::string name;   // what the row shows, in its failure messages
  Files files;        // the scratch folder before the run
  std::string keys;   // piped to standard input
  // Files the run makes or rewrites, byte for byte; every other file of
  // the folder stays as it was.
  Files changed = {};
  End end = End::normally;
  // The last bytes of the screen ("" checks nothing), or the whole screen.
  std::string screen_end = {};
  std::optional<std::string> screen = {};
  std::vector<std::string> removed = {};  // files the run removes
  std::vector<std::string> args = {};
  RunConditions conditions = {};
};

// Runs `program` for each row and checks what it left against the row.
void expect_rows(const std::string& program, const std::vector<Row>& rows);

// A row in a failure message: its name.
inline void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// A dialog in the terminal: a program run in a pseudo-terminal on its files,
// its steps typed one by one, and what the screen shows on the way.
struct Shown {
  std::size_t snapshot;  // 0: before the first step, i: after step i
  int row;               // 0-based
  std::string text;      // the whole row, UTF-8, trailing blanks removed
};

struct Dialog {
  std::string name;
  Files files;
  std::vector<std::string> steps;
  std::vector<Shown> shown = {};
  // As in a Row: what the run makes or rewrites, and what it removes.
  Files changed = {};
  std::vector<std::string> removed = {};
  int exit_code = 0;
  std::vector<std::string> args = {};
};

// Runs `program` for each dialog and checks every snapshot row it names,
// the files, the exit status and the terminal's mode afterwards.
void expect_dialogs(const std::string& program, const std::vector<Dialog>& dialogs);

// A dialog in a failure message: its name.
inline void PrintTo(const Dialog& dialog, std::ostream* out) { *out << dialog.name; }

// The end of the screen after an analysis that appended `section` to the
// report: its lines, without the empty line that ends it in the report.
std::string section_on_screen(const std::string& section);

// The two ways out of an analysis at its first prompt, Enter alone and 0:
// the prompt (which ends where the entry starts) and what was typed are the
// whole screen, and no file changes.
std::vector<Row> first_prompt_ends(const Files& files, const std::string& prompt);

// An analysis that appends `section` to the report (to the kekka.txt of
// `files`, if any) and shows it on the screen last.
Row report_row(std::string name, Files files, std::string keys, const std::string& section);

// An analysis that the error handler ends once `written` is appended to
// the report.
Row error_row(std::string name, Files files, std::string keys, const std::string& written);
