// The batch host: runs a script of the batch language in-process, with no
// shell. It knows the constructs the menu script uses and nothing more:
// `echo`, `echo:`, `cls`, `if "a"=="b"`, `if [not] exist`, `if errorlevel`,
// `goto` and labels, `copy` (with the `*.ext` destination and `>nul`), `del`,
// `ren` (with the `*.ext` form), `pause`, its own key reader `bu @keynum`,
// and a bare program name, which starts that program and waits for it.
// Commands of its own: `import` makes the working copy of the data file
// (import.h); `keep`, `hold`, `settle` and `restore` keep the files a start
// replaces (below); `notice` shows, once, what the import had to tell and
// what was kept; `reason` shows why the last program failed. No line is
// echoed.
//
// Nothing a start replaces is lost. `keep NAME` makes room at NAME by the
// numbered names (NAME.1 the newest, NAME.2 the one before, ...), before
// the script copies a new NAME. `hold FILE` puts the working file aside
// (FILE's name with .old, as a second name of the same file where the file
// system has them) before the import replaces it; `settle FILE`, once the
// checks have passed, keeps it as FILE's .bak (room made the same way) when
// the new one differs and drops it when not; `restore FILE` puts it back
// after a start that failed. A .old left by a start that never ended is
// kept as .bak by the next `hold`.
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
  std::vector<std::string> kept;             // "from→to" of what was kept, for `notice`
  bool held = false;                         // `hold` has put the working file aside
  std::string errors;                        // the last program's standard error
};

// Runs the script from its first line to its end (or to a `goto` whose
// label is missing). Returns the exit code of the last program it ran.
int run_batch(BatchHost& host, std::string_view script);
