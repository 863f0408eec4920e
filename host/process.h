// Programs of the suite started from kvd: looked up in a list of folders,
// run as a child process (never through a shell) and waited for.
#pragma once

#include <string>
#include <vector>

// The folders kvd searches for the programs its script names: the folder
// that holds kvd itself, then ../libexec/kvd beside it. Neither the current
// folder nor PATH, so that neither a data folder nor another program of
// the same name can take the place of one of the suite's.
std::vector<std::string> launcher_program_folders();

// The path of `name` in the first of `folders` that holds it as an
// executable regular file; empty when none does or the name holds a slash.
std::string find_program(const std::vector<std::string>& folders, const std::string& name);

struct ProgramRun {
  bool started = false;  // false: no process, or the program could not be executed
  // Its exit status, 128 + the signal for one a signal ended, 127 for one
  // that could not be executed (as a shell has it); -1 when no process
  // could be made.
  int exit_code = -1;
  // What it wrote to standard error (the error handler's reason), up to a
  // few KiB: kept off the screen the program draws, for kvd to show.
  std::string errors;
};

// Runs the program at `path` with `words` as its argument list (words[0]
// its name) and waits for it. What is buffered for the screen goes out
// first. The child gets the default handling of Ctrl-C back. The program
// starts with the terminal in the mode kvd keeps, so that keys typed while
// it starts are neither echoed nor lost; whatever mode it leaves (it may
// have been killed) is undone after it.
// The program's standard error is a file of kvd's own (ProgramRun::errors).
// It ends when kvd ends, whichever way: by the signal kvd forwards
// (end_running_program) or, when kvd is killed outright, by SIGTERM.
ProgramRun run_program(const std::string& path, const std::vector<std::string>& words);

// Ends the program run_program is waiting for, if any: SIGTERM, and SIGKILL
// when it has not ended two seconds later. Async-signal-safe: kvd's signal
// handler calls it, so that a program never outlives kvd on the terminal.
void end_running_program();
