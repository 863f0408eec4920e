// The batch host: runs a script of the batch language in-process, with no
// shell. It knows the constructs the menu script uses and nothing more:
// `echo`, `echo:`, `cls`, `if "a"=="b"`, `if [not] exist`, `if errorlevel`,
// `goto` and labels, `copy` (with the `*.ext` destination and `>nul`), `del`,
// `ren` (with the `*.ext` form), `pause`, its own key reader `bu @keynum`,
// and a bare program name, which starts that program and waits for it.
// Two commands of its own: `import` makes the working copy of the data
// file (import.h) and `notice` shows, once, what the import had to tell.
// No line is echoed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct BatchHost {
  std::string argument;                      // %1, as the user gave it
  std::vector<std::string> program_folders;  // searched in this order
  int errorlevel = 0;                        // what `if errorlevel` tests
  int exit_code = 0;                         // of the last program run
  std::string notice;                        // from `import`, for `notice`
  std::string sheet;                         // the workbook's sheet `import` reads; empty: by content
};

// Runs the script from its first line to its end (or to a `goto` whose
// label is missing). Returns the exit code of the last program it ran.
int run_batch(BatchHost& host, std::string_view script);
