// Runs a built program of the suite in a scratch folder and returns what it
// left: the screen, the files, the exit status.
//
// Two ways to run it:
// - through a pipe (`run_piped`): standard input is the given key bytes and
//   the screen is the raw byte stream the program wrote (Shift-JIS, escape
//   sequences included); fast, for byte-exact checks of what was printed;
// - in a pseudo-terminal (`run_in_terminal`), under the C locale set to
//   UTF-8, read through libvterm as an 80 x 25 screen; each step of input
//   is typed only once the program waits for the keyboard, so that what a
//   user sees at each step can be checked by row and column.
#pragma once

#include <map>
#include <string>
#include <vector>

// The files of a scratch folder: name -> exact bytes. A name ending in "/"
// stands for an empty folder.
using Files = std::map<std::string, std::string>;

// How the terminal answers the question where the cursor stands (ESC [ 6 n):
// at once, never, or only once the first step has been typed (a user
// quicker than the terminal).
enum class PositionAnswer { at_once, never, after_first_step };

// Conditions a run can be put under besides its files and keys, for the
// ways a run meets a failing disk, a changing file or a signal, and the
// kind of terminal it meets.
struct RunConditions {
  // The program's file size limit in bytes (RLIMIT_FSIZE), with SIGXFSZ
  // ignored, so that a write beyond it fails with EFBIG as on a full disk;
  // -1 for none. Processes the program starts inherit both.
  long long file_size_limit = -1;
  // The scratch folder as a file system of its own of this many bytes (a
  // tmpfs, counted in whole pages of 4096 bytes), for a disk that fills up
  // between two files; -1 for none (0 would mean no limit at all). Needs
  // root.
  long long folder_size_limit = -1;
  // The disk takes only this many more bytes: the writes to files of all
  // the run's processes share them; the write that passes them writes what
  // still fits and the next fails with ENOSPC, as on a full disk (a
  // library preloaded into the program does it). -1 for no bound.
  long long disk_space = -1;
  // The scratch folder is made read-only, and the program runs without the
  // capabilities that would let root write there all the same.
  bool read_only_folder = false;
  // A file of the folder given as a named pipe: each opening for reading
  // gets the next text of `pipe_openings`, and the name is gone once the
  // last one has been written, so a reader that opens it again fails.
  std::string pipe_name;
  std::vector<std::string> pipe_openings;
  // Terminal runs only: `signal` is sent to the program once
  // `signal_after_steps` steps have been typed and the program waits for the
  // keyboard again, or, when `signal_when_shown` (UTF-8) is set, as soon as
  // the screen shows that text. The signal counts as a step of its own in
  // the snapshots; the steps after it are typed as usual.
  int signal = 0;
  std::size_t signal_after_steps = 0;
  std::string signal_when_shown;
  // Variables added to the program's environment ("KVD_ENCODING=UTF-8").
  std::vector<std::string> environment;
  // Another session in the same folder: this program of the suite with
  // these arguments (the first word its name) starts first, on a keyboard
  // of its own (a pipe, no screen), and the run starts once it waits for a
  // key; after the run its keyboard ends, which ends it. Empty for none.
  std::vector<std::string> session_beside;
  // Terminal runs only: the terminal's size.
  int terminal_rows = 25;
  int terminal_columns = 80;
  // Terminal runs only: the terminal draws the characters of East Asian
  // ambiguous width two cells wide, and answers the position question so.
  bool ambiguous_wide = false;
  PositionAnswer position_answer = PositionAnswer::at_once;
  // KVD_AMBIGUOUS_WIDTH for the program; "" leaves it unset.
  std::string ambiguous_width_setting;
};

struct PipedRun {
  std::string screen;   // every byte written to standard output
  std::string errors;   // every byte written to standard error, kept apart
  Files files;          // the folder's files afterwards
  int exit_code = -1;   // -1 when killed by a signal
  int signal = 0;
  bool timed_out = false;  // killed at the timeout (the test has failed)
  long long disk_written = -1;  // bytes written to files, under a disk_space
};

// `program` is a name in the build's bin folder ("tally"); `args` follow it.
// The program runs in a fresh scratch folder holding `files`, under a
// Shift-JIS locale and TERM=xterm, in a process group of its own, with only
// the three standard streams open. When it (or a child still holding its
// output) has not ended after `timeout_seconds`, the group is killed and the
// test fails.
PipedRun run_piped(const std::string& program, const Files& files,
                   const std::string& keys, const std::vector<std::string>& args = {},
                   double timeout_seconds = 20, const RunConditions& conditions = {});

struct TerminalRun {
  // The screen after each step: snapshots[0] when the program first waits
  // for input, snapshots[i] after step i was typed and the program waits
  // again or has ended. Each snapshot is 25 rows of 80 cells (or the size
  // the conditions give), as UTF-8 text, trailing blanks removed.
  std::vector<std::vector<std::string>> snapshots;
  std::string output;  // every byte the terminal received, in order
  int position_queries = 0;  // ESC [ 6 n in the output
  Files files;
  int exit_code = -1;
  int signal = 0;
  // The terminal's mode (termios flags) before and after the run, to check
  // that the program put it back.
  bool mode_restored = false;
  bool timed_out = false;  // killed at the timeout (the test has failed)
  long long disk_written = -1;  // bytes written to files, under a disk_space
  int beside_exit_code = -1;    // of the session beside, when there is one
  // A process the program started still held the terminal once the program
  // had ended (it was killed at the end of the run).
  bool terminal_left_open = false;
};

// Steps are typed one after another (a step may be several bytes, for
// instance "12\r" for a line entry), each once a process of the program's
// session is blocked reading the keyboard and its output has been read. A
// step "\x03" sends Ctrl-C, which the terminal turns into SIGINT. The run
// ends when the program has ended, or after `timeout_seconds`, when it is
// killed and the test fails. A program that ends before every step was
// typed, or still waits for the keyboard after the last one, fails the test
// too (and is killed at once). With PositionAnswer::after_first_step the
// first step is typed when the program asks the terminal, just before the
// answer, and snapshots[0] is the screen then. The terminal starts in the usual canonical
// mode with echo, as a UTF-8 terminal sets it (IUTF8).
TerminalRun run_in_terminal(const std::string& program, const Files& files,
                            const std::vector<std::string>& steps,
                            const std::vector<std::string>& args = {},
                            double timeout_seconds = 20, const RunConditions& conditions = {});

// The cells a UTF-8 text takes on the terminal: two for a double-width
// character, two or one for one of ambiguous width.
int cells_of(const std::string& utf8_text, bool ambiguous_wide);

// A snapshot of the 25-row terminal, blank but for `rows` (0-based).
std::vector<std::string> screen_of(const std::map<int, std::string>& rows = {});

// Shift-JIS <-> UTF-8, for writing expectations in readable form.
std::string sjis_to_utf8(const std::string& sjis);
std::string utf8_to_sjis(const std::string& utf8);

// Lines of a text split at CR LF (the last line without a line end kept).
std::vector<std::string> crlf_lines(const std::string& text);

// A UTF-8 literal as bytes: u8"件数" stays UTF-8 whatever the execution
// character set, for comparing with terminal snapshots.
std::string utf8(const char8_t* text);
