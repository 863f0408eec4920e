#include "run_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include "ambiguous_width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// After a process is seen blocked on the keyboard, the pty must stay silent
// this long, a margin for what the program wrote just before.
constexpr int quiet_ms = 5;
// A step the terminal itself takes (Ctrl-C when SIGINT is ignored, a line
// without its Enter) never ends the read it was typed into: after this long
// with the reader still in that read, the step counts as taken.
constexpr double absorbed_seconds = 0.3;
// The most output taken at once from a terminal: the screen is looked at
// between two pieces.
constexpr std::size_t output_piece = 1 << 14;
// The exit code of a program that a sanitizer ends; no program uses it.
constexpr int sanitizer_exit_code = 86;

// The program's path, arguments and environment, built before the fork so
// that the child only calls async-signal-safe functions.
struct Command {
  std::string path;
  // Where the sanitizers of a sanitized build write their reports, so that
  // a report from the program or from any process it starts fails the test
  // whatever the program's output and exit code.
  std::string report_folder;
  // The store of a full disk that the preloaded library shares between
  // the run's processes (RunConditions::disk_space); empty for none.
  std::string disk_file;
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

// The two counters of the store: the bytes the disk still takes, and the
// bytes written.
struct DiskStore {
  std::int64_t left;
  std::int64_t written;
};

std::string make_disk_store(long long space) {
  std::string path = (fs::temp_directory_path() / "kvd-disk-XXXXXX").string();
  int fd = mkstemp(path.data());
  DiskStore store{space, 0};
  if (fd < 0 || write(fd, &store, sizeof store) != static_cast<ssize_t>(sizeof store)) {
    ADD_FAILURE() << "cannot make the store of a full disk: " << std::strerror(errno);
    if (fd >= 0) close(fd);
    return "";
  }
  close(fd);
  return path;
}

long long disk_written(const Command& command) {
  DiskStore store{0, -1};
  std::ifstream in(command.disk_file, std::ios::binary);
  in.read(reinterpret_cast<char*>(&store), sizeof store);
  return in ? store.written : -1;
}

// Piped runs see a Shift-JIS locale (generated in the build tree), so that
// the screen stream holds the system's own bytes; terminal runs see UTF-8.
Command make_command(const std::string& program, const std::vector<std::string>& args, bool shift_jis,
                     const RunConditions& conditions) {
  Command command;
  command.path = std::string(KVD_BIN_DIR) + "/" + program;
  if (access(command.path.c_str(), X_OK) != 0) {
    ADD_FAILURE() << "no program " << command.path;
    command.path.clear();
    return command;
  }
  command.strings.push_back(command.path);
  command.strings.insert(command.strings.end(), args.begin(), args.end());
  std::size_t arg_count = command.strings.size();
  for (char** variable = environ; *variable; ++variable) {
    std::string_view text = *variable;
    // The caller's choice of report encoding does not reach the tests.
    if (!text.starts_with("LC_ALL=") && !text.starts_with("TERM=") && !text.starts_with("LOCPATH=") &&
        !text.starts_with("ASAN_OPTIONS=") && !text.starts_with("UBSAN_OPTIONS=") &&
        !text.starts_with("KVD_ENCODING=") && !text.starts_with("KVD_AMBIGUOUS_WIDTH=") &&
        !text.starts_with("KVD_TYPED_AHEAD=") && !text.starts_with("LD_PRELOAD="))
      command.strings.emplace_back(text);
  }
  command.strings.insert(command.strings.end(), conditions.environment.begin(), conditions.environment.end());
  if (!conditions.ambiguous_width_setting.empty())
    command.strings.push_back("KVD_AMBIGUOUS_WIDTH=" + conditions.ambiguous_width_setting);
  if (conditions.disk_space >= 0) {
    command.disk_file = make_disk_store(conditions.disk_space);
    command.strings.push_back("LD_PRELOAD=" KVD_FULL_DISK_LIBRARY);
    command.strings.push_back("KVD_DISK_FILE=" + command.disk_file);
  }
  command.report_folder = (fs::temp_directory_path() / "kvd-reports-XXXXXX").string();
  if (!mkdtemp(command.report_folder.data())) {
    ADD_FAILURE() << "cannot make a folder for sanitizer reports: " << std::strerror(errno);
    command.report_folder.clear();
  } else {
    // UndefinedBehaviorSanitizer combined with AddressSanitizer writes its
    // reports to standard error whatever the log path: its exit code tells.
    std::string log = "log_path=" + command.report_folder + "/report";
    // A library preloaded for a full disk comes before the sanitizer's.
    command.strings.push_back("ASAN_OPTIONS=exitcode=" + std::to_string(sanitizer_exit_code) + ":" + log +
                              ":verify_asan_link_order=0");
    command.strings.push_back("UBSAN_OPTIONS=print_stacktrace=1:exitcode=" + std::to_string(sanitizer_exit_code));
  }
  if (shift_jis) {
    command.strings.push_back("LOCPATH=" KVD_LOCALE_DIR);
    command.strings.push_back("LC_ALL=ja_JP.SJIS");
  } else {
    command.strings.push_back("LC_ALL=C.UTF-8");
  }
  command.strings.push_back("TERM=xterm");
  for (std::size_t i = 0; i < command.strings.size(); ++i)
    (i < arg_count ? command.argv : command.envp).push_back(command.strings[i].data());
  command.argv.push_back(nullptr);
  command.envp.push_back(nullptr);
  return command;
}

// Fails the test for every sanitizer report of the run, then removes them
// and the store of a full disk; `output` is what the program wrote to
// standard error, or its screen.
void check_reports(const std::string& program, const Command& command, int exit_code = 0,
                   const std::string& output = "") {
  if (!command.disk_file.empty()) unlink(command.disk_file.c_str());
  if (exit_code == sanitizer_exit_code)
    ADD_FAILURE() << program << ": ended by a sanitizer (exit code " << exit_code << "):\n" << output;
  if (command.report_folder.empty()) return;
  std::error_code error;
  for (fs::directory_iterator entry(command.report_folder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::ifstream in(entry->path(), std::ios::binary);
    std::string report((std::istreambuf_iterator<char>(in)), {});
    ADD_FAILURE() << program << ": sanitizer report " << entry->path().filename().string() << ":\n" << report;
  }
  fs::remove_all(command.report_folder, error);
}

// In the child. The descriptors are first moved above the standard three:
// when the test runs without a standard input, a pipe may have taken fd 0,
// and dup2 onto itself would keep its close-on-exec flag.
void set_standard_streams(int input, int output, int errors) {
  int moved[3] = {fcntl(input, F_DUPFD, 3), fcntl(output, F_DUPFD, 3), fcntl(errors, F_DUPFD, 3)};
  for (int fd = 0; fd < 3; ++fd) dup2(moved[fd], fd);
}

// In the child, after its standard streams are in place.
[[noreturn]] void exec_child(const Command& command, const std::string& folder, const RunConditions& conditions) {
  // Ignored signals stay ignored across exec (the harness ignores SIGPIPE);
  // the program must start with the default actions.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) signal(signal_number, SIG_DFL);
  if (conditions.file_size_limit >= 0) {
    rlimit limit{static_cast<rlim_t>(conditions.file_size_limit), static_cast<rlim_t>(conditions.file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
  }
  if (conditions.read_only_folder) {
    // Out of the bounding set, root does not get them back at exec; without
    // root nothing needs dropping and the calls fail harmlessly.
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Only the standard streams: nothing the test process inherited or opened.
  close_range(3, ~0U, 0);
  if (chdir(folder.c_str()) == 0) execve(command.path.c_str(), command.argv.data(), command.envp.data());
  const char message[] = "cannot start the program\n";
  [[maybe_unused]] ssize_t written = write(2, message, sizeof message - 1);
  _exit(127);
}

std::string make_scratch_folder(const Files& files, long long size_limit) {
  std::string folder = (fs::temp_directory_path() / "kvd-run-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    ADD_FAILURE() << "cannot make a scratch folder: " << std::strerror(errno);
    return "";
  }
  if (size_limit >= 0 &&
      mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
            ("size=" + std::to_string(size_limit) + ",mode=0700").c_str()) != 0)
    ADD_FAILURE() << "cannot mount a file system of " << size_limit << " bytes on " << folder << ": "
                  << std::strerror(errno) << " (the test needs root)";
  for (const auto& [name, bytes] : files) {
    if (name.ends_with('/')) {
      // A folder in place of a file.
      if (!fs::create_directory(fs::path(folder) / name)) ADD_FAILURE() << "cannot make " << name;
      continue;
    }
    std::ofstream out(fs::path(folder) / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) ADD_FAILURE() << "cannot write " << name << " in " << folder;
  }
  return folder;
}

// Reads back every file the folder holds, then removes the folder.
Files take_scratch_folder(const std::string& folder) {
  Files files;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    if (!entry->is_regular_file()) continue;
    std::ifstream in(entry->path(), std::ios::binary);
    files[entry->path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
  }
  // A small file system of the run's own, if there is one, goes first.
  umount2(folder.c_str(), MNT_DETACH);
  fs::remove_all(folder, error);
  if (error) ADD_FAILURE() << "cannot remove " << folder << ": " << error.message();
  return files;
}

// The names in a /proc folder (empty when the process is gone).
std::vector<std::string> folder_names(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* folder = opendir(path.c_str())) {
    while (dirent* entry = readdir(folder))
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    closedir(folder);
  }
  return names;
}

// The program and every process it started, still alive or not yet reaped.
std::vector<pid_t> process_tree(pid_t root) {
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    std::string tasks = "/proc/" + std::to_string(tree[i]) + "/task";
    for (const std::string& task : folder_names(tasks)) {
      std::ifstream children(tasks + "/" + task + "/children");
      for (pid_t child; children >> child;) tree.push_back(child);
    }
  }
  return tree;
}

// A thread blocked reading the keyboard, with its count of read calls: once
// the count moves, the thread has taken what was typed.
struct Reader {
  std::string task;  // its /proc folder
  long read_calls = 0;
};

long read_calls(const std::string& task) {
  std::ifstream io(task + "/io");
  std::string name;
  long count = -1;
  while (io >> name >> count && name != "syscr:") {}
  return count;
}

// True when the thread sleeps and is not exiting: one that a signal is
// ending still shows the read it was in.
bool asleep(const std::string& task) {
  constexpr unsigned long exiting = 0x4;  // the kernel's PF_EXITING
  std::ifstream in(task + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return false;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state, skipped;
  unsigned long flags = 0;
  fields >> state >> skipped >> skipped >> skipped >> skipped >> skipped >> flags;
  return fields && state == "S" && (flags & exiting) == 0;
}

// The threads of the tree blocked in read(0, ...).
std::vector<Reader> keyboard_readers(pid_t root) {
  std::vector<Reader> readers;
  for (pid_t pid : process_tree(root)) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const std::string& name : folder_names(tasks)) {
      Reader reader{tasks + "/" + name, 0};
      // The count first: read after the call is seen, it could already
      // include the call's end.
      reader.read_calls = read_calls(reader.task);
      std::ifstream in(reader.task + "/syscall");
      std::string number, first_argument;
      if (in >> number >> first_argument && number == std::to_string(SYS_read) && first_argument == "0x0" &&
          asleep(reader.task))
        readers.push_back(reader);
    }
  }
  return readers;
}

// True once one of the readers has returned from its read (or is gone).
bool input_taken(const std::vector<Reader>& readers) {
  for (const Reader& reader : readers)
    if (read_calls(reader.task) != reader.read_calls) return true;
  return readers.empty();
}

// True when a process of the tree holds `path` open.
bool tree_holds_open(pid_t root, const std::string& path) {
  for (pid_t pid : process_tree(root)) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : folder_names(fds)) {
      char target[4096];
      ssize_t length = readlink((fds + "/" + fd).c_str(), target, sizeof target);
      if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)) == path) return true;
    }
  }
  return false;
}

// The run's named pipe, made before the program starts.
void make_pipe(const std::string& folder, const RunConditions& conditions) {
  if (conditions.pipe_name.empty()) return;
  std::string path = (fs::path(folder) / conditions.pipe_name).string();
  unlink(path.c_str());
  if (mkfifo(path.c_str(), 0644) != 0)
    ADD_FAILURE() << "cannot make the named pipe " << path << ": " << std::strerror(errno);
}

// Starts the process that feeds the named pipe to the program; -1 when
// there is none.
pid_t start_feeder(const std::string& folder, const RunConditions& conditions, pid_t program) {
  if (conditions.pipe_name.empty()) return -1;
  std::string path = fs::canonical(fs::path(folder)).string() + "/" + conditions.pipe_name;
  pid_t feeder = fork();
  if (feeder != 0) return feeder;
  signal(SIGPIPE, SIG_IGN);
  close_range(3, ~0U, 0);
  for (std::size_t i = 0; i < conditions.pipe_openings.size(); ++i) {
    // The next opening waits until the program has closed the last one:
    // opened while the program still reads, it would join that stream.
    while (i > 0 && tree_holds_open(program, path)) usleep(1000);
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) _exit(1);
    const std::string& text = conditions.pipe_openings[i];
    for (std::size_t done = 0; done < text.size();) {
      ssize_t count = write(fd, text.data() + done, text.size() - done);
      if (count > 0) done += static_cast<std::size_t>(count);
      else if (!(count < 0 && errno == EINTR)) break;
    }
    // Gone before the program sees this opening's end.
    if (i + 1 == conditions.pipe_openings.size()) unlink(path.c_str());
    close(fd);
  }
  _exit(0);
}

void make_read_only(const std::string& folder) {
  if (chmod(folder.c_str(), 0555) != 0)
    ADD_FAILURE() << "cannot make " << folder << " read-only: " << std::strerror(errno);
}

void release_conditions(const std::string& folder, const RunConditions& conditions, pid_t feeder) {
  if (feeder > 0) {
    kill(feeder, SIGKILL);
    while (waitpid(feeder, nullptr, 0) < 0 && errno == EINTR) {}
  }
  if (conditions.read_only_folder) chmod(folder.c_str(), 0700);
}

bool has_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Seconds on the monotonic clock.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::size_t occurrences_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

int remaining_ms(double deadline) {
  double left = deadline - now();
  return left > 0 ? static_cast<int>(left * 1000) + 1 : 0;
}

void kill_all(pid_t root) {
  for (pid_t pid : process_tree(root)) kill(pid, SIGKILL);
}

// Waits until the program has ended (at most until the deadline, then kills
// it), kills whatever is left of its process group and reaps it. The leader
// is reaped last so that its group id cannot be taken by another process.
int finish(pid_t pid, double deadline, bool& timed_out) {
  while (!timed_out && !has_ended(pid)) {
    if (now() >= deadline) timed_out = true;
    else usleep(2000);
  }
  if (timed_out) kill_all(pid);
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return status;
}

template <typename Run>
void take_status(Run& run, int status) {
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reads what is there now; false at the end of the stream.
// At most about `limit` bytes, so that a caller that watches the output
// sees it in pieces however fast the program writes.
bool read_available(int fd, std::string& into, std::size_t limit = SIZE_MAX) {
  char buffer[4096];
  for (;;) {
    if (into.size() >= limit) return true;
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) into.append(buffer, static_cast<std::size_t>(count));
    else if (count < 0 && errno == EINTR) continue;
    else return count < 0 && errno == EAGAIN;
  }
}

// The terminal side: the pty's master and the emulator reading it.
struct Terminal {
  int master = -1;
  bool closed = false;  // every process has closed its side
  int rows = 25;
  int columns = 80;
  VTerm* vterm = nullptr;
  VTermScreen* screen = nullptr;
  std::string* output = nullptr;  // every byte the program wrote
  bool ambiguous_wide = false;
  std::string unfinished;         // the first bytes of a UTF-8 character
  PositionAnswer answering = PositionAnswer::at_once;
  std::string answers;            // what the emulator answered, not yet sent
};

// The Unicode characters of East Asian ambiguous width, as the programs
// know them from their Shift-JIS codes, in ascending order.
const std::vector<uint32_t>& ambiguous_characters() {
  static const std::vector<uint32_t> characters = [] {
    std::vector<uint32_t> found;
    iconv_t converter = iconv_open("UTF-32LE", "CP932");
    for (const CodeRange& range : ambiguous_width_codes) {
      for (unsigned code = range.first; code <= range.last; ++code) {
        char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        unsigned char out[8];
        char* in_at = in;
        char* out_at = reinterpret_cast<char*>(out);
        std::size_t in_left = 2, out_left = sizeof out;
        if (iconv(converter, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1) &&
            out_left == 4)
          found.push_back(out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24);
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
      }
    }
    iconv_close(converter);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
  }();
  return characters;
}

// A terminal that draws the ambiguous-width characters two cells wide is
// played by libvterm, which draws them one cell wide, with each of them
// given as a wide stand-in from the CJK ideographs of plane 2, which the
// snapshots turn back.
constexpr uint32_t wide_stand_in = 0x20000;

uint32_t drawn_character(uint32_t code) {
  if (code >= wide_stand_in && code < wide_stand_in + ambiguous_characters().size())
    return ambiguous_characters()[code - wide_stand_in];
  return code;
}

void append_utf8(std::string& text, uint32_t code);

std::string with_wide_stand_ins(Terminal& terminal, const std::string& output) {
  std::string bytes = terminal.unfinished + output;
  terminal.unfinished.clear();
  std::string result;
  const std::vector<uint32_t>& ambiguous = ambiguous_characters();
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    std::size_t length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + length > bytes.size()) {
      terminal.unfinished = bytes.substr(i);
      break;
    }
    uint32_t code = length == 1 ? b : b & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    auto at = std::lower_bound(ambiguous.begin(), ambiguous.end(), code);
    if (length > 1 && at != ambiguous.end() && *at == code)
      append_utf8(result, wide_stand_in + static_cast<uint32_t>(at - ambiguous.begin()));
    else
      result.append(bytes, i, length);
    i += length;
  }
  return result;
}

void keep_answer(const char* bytes, std::size_t size, void* terminal) {
  static_cast<Terminal*>(terminal)->answers.append(bytes, size);
}

// Types bytes into the terminal; false when it cannot take them.
bool send(int master, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t count = write(master, bytes.data() + done, bytes.size() - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
    } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd ready{master, POLLOUT, 0};
      poll(&ready, 1, 10);
    } else {
      return false;
    }
  }
  return true;
}

// Feeds the output there is to the emulator, waiting up to `wait_ms` for
// some when there is none; the number of bytes, or -1 once every process has
// closed its side of the pty. The read comes first: on the master side, it
// also takes what the program wrote a moment ago and the kernel still holds.
int take_output(Terminal& terminal, int wait_ms) {
  if (terminal.closed) {
    usleep(static_cast<useconds_t>(wait_ms) * 1000);
    return -1;
  }
  std::string output;
  terminal.closed = !read_available(terminal.master, output, output_piece);
  if (output.empty() && !terminal.closed && wait_ms > 0) {
    pollfd ready{terminal.master, POLLIN, 0};
    if (poll(&ready, 1, wait_ms) > 0) terminal.closed = !read_available(terminal.master, output, output_piece);
  }
  if (!output.empty()) {
    std::string drawn = terminal.ambiguous_wide ? with_wide_stand_ins(terminal, output) : output;
    vterm_input_write(terminal.vterm, drawn.data(), drawn.size());
    terminal.output->append(output);
  }
  // The emulator's answers to the program's questions; one held back is
  // sent by the caller.
  if (!terminal.answers.empty() && terminal.answering != PositionAnswer::after_first_step) {
    if (terminal.answering == PositionAnswer::at_once) send(terminal.master, terminal.answers);
    terminal.answers.clear();
  }
  return terminal.closed && output.empty() ? -1 : static_cast<int>(output.size());
}

void append_utf8(std::string& text, uint32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code >> 18));
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::vector<std::string> snapshot(const Terminal& terminal) {
  std::vector<std::string> rows;
  for (int row = 0; row < terminal.rows; ++row) {
    std::string text;
    // A wide character takes two cells; the second one holds nothing.
    for (int column = 0; column < terminal.columns;) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(terminal.screen, VTermPos{row, column}, &cell);
      if (cell.chars[0] == 0) text += ' ';
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        append_utf8(text, drawn_character(cell.chars[i]));
      column += cell.width > 1 ? cell.width : 1;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

std::string screen_text(const std::vector<std::string>& rows) {
  std::string text;
  for (std::size_t row = 0; row < rows.size(); ++row) text += std::to_string(row + 1) + "|" + rows[row] + "\n";
  return text;
}

enum class Waited { keyboard, end, timeout, shown, asked };

bool screen_shows(const Terminal& terminal, const std::string& text) {
  for (const std::string& row : snapshot(terminal))
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// Follows the program's output until a process of its tree waits for the
// keyboard with nothing left to show (and has taken the last step typed, so
// that the wait seen is not the one that step ended), or the program has ended,
// or (when `watched` is set) the screen shows that text.
Waited wait_for_keyboard(Terminal& terminal, pid_t pid, double deadline, std::vector<Reader>& readers,
                         const std::string& watched = {}) {
  double typed_at = now();
  bool taken = false;
  for (;;) {
    if (now() >= deadline) return Waited::timeout;
    if (has_ended(pid)) return Waited::end;
    taken = taken || input_taken(readers) || now() - typed_at > absorbed_seconds;
    std::vector<Reader> now_reading = taken ? keyboard_readers(pid) : std::vector<Reader>{};
    int output = take_output(terminal, now_reading.empty() ? 5 : quiet_ms);
    if (!terminal.answers.empty()) return Waited::asked;
    if (!watched.empty() && output > 0 && screen_shows(terminal, watched)) return Waited::shown;
    if (!now_reading.empty() && output == 0) {
      readers = now_reading;
      return Waited::keyboard;
    }
  }
}

// Everything the program wrote before it ended, until its side of the pty
// is closed (or nothing came for a second: a stray child may hold it open;
// one that is ending, as a signal ends it, gets that long to close it).
void take_last_output(Terminal& terminal, double deadline) {
  double last_output = now();
  while (now() < deadline) {
    int output = take_output(terminal, 200);
    if (output < 0) return;
    if (output > 0) last_output = now();
    else if (now() - last_output > 1.0) return;
  }
}

bool same_mode(const termios& before, const termios& after) {
  return before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
         before.c_cflag == after.c_cflag && before.c_lflag == after.c_lflag &&
         std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
}

std::string convert(const char* to, const char* from, const std::string& text) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "no conversion from " << from << " to " << to;
    return "";
  }
  std::string result(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* out = result.data();
  std::size_t out_left = result.size();
  if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1))
    ADD_FAILURE() << "cannot convert from " << from << " to " << to << " at byte " << text.size() - in_left
                  << " of \"" << text << "\"";
  iconv_close(converter);
  result.resize(result.size() - out_left);
  return result;
}

// The scratch folder of a run, under its conditions; "" when it cannot be
// made (the test has failed).
std::string prepare_folder(const std::string& program, const Command& command, const Files& files,
                           const RunConditions& conditions) {
  std::string folder = make_scratch_folder(files, conditions.folder_size_limit);
  if (folder.empty()) {
    check_reports(program, command);
    return folder;
  }
  make_pipe(folder, conditions);
  if (conditions.read_only_folder) make_read_only(folder);
  return folder;
}

// The session beside the run, started in the folder with a keyboard of its
// own and waited for until it reads from it; -1 when there is none.
struct Beside {
  pid_t pid = -1;
  int keyboard = -1;  // the pipe's writing end
  Command command;
};

Beside start_session_beside(const std::string& folder, const RunConditions& conditions, double deadline) {
  Beside beside;
  if (conditions.session_beside.empty()) return beside;
  const std::vector<std::string> args(conditions.session_beside.begin() + 1, conditions.session_beside.end());
  beside.command = make_command(conditions.session_beside[0], args, true, RunConditions{});
  if (beside.command.path.empty()) return beside;
  int keyboard[2];
  if (pipe2(keyboard, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make the keyboard of the session beside";
    return beside;
  }
  beside.pid = fork();
  if (beside.pid == 0) {
    setpgid(0, 0);
    int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    set_standard_streams(keyboard[0], nowhere, nowhere);
    exec_child(beside.command, folder, RunConditions{});
  }
  close(keyboard[0]);
  beside.keyboard = keyboard[1];
  while (beside.pid > 0 && keyboard_readers(beside.pid).empty() && !has_ended(beside.pid) && now() < deadline)
    usleep(2000);
  return beside;
}

// Ends the session beside through the end of its keyboard; its exit code.
int end_session_beside(Beside& beside, double deadline) {
  if (beside.pid <= 0) return -1;
  close(beside.keyboard);
  bool timed_out = false;
  int status = finish(beside.pid, deadline, timed_out);
  if (timed_out) ADD_FAILURE() << "the session beside did not end";
  check_reports(beside.command.path, beside.command, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// After the run (or a failed start, with `run` as it was): the conditions
// lifted, the sanitizer reports checked, the folder read back and removed.
template <typename Run>
void end_run(Run& run, const std::string& program, const Command& command, const std::string& folder,
             const RunConditions& conditions, pid_t feeder, const std::string& output = "") {
  release_conditions(folder, conditions, feeder);
  run.disk_written = disk_written(command);
  check_reports(program, command, run.exit_code, output);
  run.files = take_scratch_folder(folder);
}

}  // namespace

PipedRun run_piped(const std::string& program, const Files& files, const std::string& keys,
                   const std::vector<std::string>& args, double timeout_seconds,
                   const RunConditions& conditions) {
  PipedRun run;
  Command command = make_command(program, args, true, conditions);
  if (command.path.empty()) return run;
  std::string folder = prepare_folder(program, command, files, conditions);
  if (folder.empty()) return run;
  // A program that ends without reading all its keys closes the pipe: the
  // write must fail with EPIPE instead of killing the test.
  signal(SIGPIPE, SIG_IGN);
  pid_t feeder = -1;

  int input[2] = {-1, -1}, output[2] = {-1, -1}, errors[2] = {-1, -1};
  pid_t pid = -1;
  if (pipe2(input, O_CLOEXEC) == 0 && pipe2(output, O_CLOEXEC) == 0 && pipe2(errors, O_CLOEXEC) == 0)
    pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    set_standard_streams(input[0], output[1], errors[1]);
    exec_child(command, folder, conditions);
  }
  close_fd(input[0]);
  close_fd(output[1]);
  close_fd(errors[1]);
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(errno);
    for (int* fd : {&input[1], &output[0], &errors[0]}) close_fd(*fd);
    end_run(run, program, command, folder, conditions, feeder);
    return run;
  }
  setpgid(pid, pid);
  feeder = start_feeder(folder, conditions, pid);
  for (int fd : {input[1], output[0], errors[0]}) fcntl(fd, F_SETFL, O_NONBLOCK);

  double deadline = now() + timeout_seconds;
  std::size_t fed = 0;
  if (keys.empty()) close_fd(input[1]);
  while (output[0] >= 0 || errors[0] >= 0) {
    int wait_ms = remaining_ms(deadline);
    if (wait_ms == 0) {
      run.timed_out = true;
      break;
    }
    pollfd ready[3] = {{input[1], POLLOUT, 0}, {output[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
    if (poll(ready, 3, wait_ms) < 0 && errno != EINTR) break;
    if (ready[0].revents) {
      ssize_t count = write(input[1], keys.data() + fed, keys.size() - fed);
      if (count > 0) fed += static_cast<std::size_t>(count);
      if (fed == keys.size() || (count < 0 && errno != EAGAIN && errno != EINTR)) close_fd(input[1]);
    }
    if (ready[1].revents && !read_available(output[0], run.screen)) close_fd(output[0]);
    if (ready[2].revents && !read_available(errors[0], run.errors)) close_fd(errors[0]);
  }
  for (int* fd : {&input[1], &output[0], &errors[0]}) close_fd(*fd);

  take_status(run, finish(pid, deadline, run.timed_out));
  if (run.timed_out)
    ADD_FAILURE() << program << " did not end within " << timeout_seconds << " s and was killed; screen so far:\n"
                  << run.screen;
  end_run(run, program, command, folder, conditions, feeder, run.errors);
  return run;
}

TerminalRun run_in_terminal(const std::string& program, const Files& files, const std::vector<std::string>& steps,
                            const std::vector<std::string>& args, double timeout_seconds,
                            const RunConditions& conditions) {
  TerminalRun run;
  Command command = make_command(program, args, false, conditions);
  if (command.path.empty()) return run;
  std::string folder = prepare_folder(program, command, files, conditions);
  if (folder.empty()) return run;
  pid_t feeder = -1;

  Beside beside = start_session_beside(folder, conditions, now() + timeout_seconds);
  Terminal terminal;
  int slave = -1;
  winsize size{};
  terminal.rows = conditions.terminal_rows;
  terminal.columns = conditions.terminal_columns;
  terminal.output = &run.output;
  size.ws_row = static_cast<unsigned short>(terminal.rows);
  size.ws_col = static_cast<unsigned short>(terminal.columns);
  termios before{};
  pid_t pid = -1;
  if (openpty(&terminal.master, &slave, nullptr, nullptr, &size) == 0) {
    fcntl(terminal.master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // As a terminal under a UTF-8 locale is set: its line editing erases
    // a whole multi-byte character.
    tcgetattr(terminal.master, &before);
    before.c_iflag |= IUTF8;
    tcsetattr(terminal.master, TCSANOW, &before);
    tcgetattr(terminal.master, &before);
    pid = fork();
  }
  if (pid == 0) {
    // A session of its own with the pty as controlling terminal, so that
    // Ctrl-C reaches its foreground group.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    set_standard_streams(slave, slave, slave);
    exec_child(command, folder, conditions);
  }
  close_fd(slave);
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << program << " in a terminal: " << std::strerror(errno);
    close_fd(terminal.master);
    end_run(run, program, command, folder, conditions, feeder);
    return run;
  }
  feeder = start_feeder(folder, conditions, pid);
  fcntl(terminal.master, F_SETFL, O_NONBLOCK);
  terminal.vterm = vterm_new(terminal.rows, terminal.columns);
  vterm_set_utf8(terminal.vterm, 1);
  terminal.ambiguous_wide = conditions.ambiguous_wide;
  terminal.answering = conditions.position_answer;
  vterm_output_set_callback(terminal.vterm, keep_answer, &terminal);
  terminal.screen = vterm_obtain_screen(terminal.vterm);
  vterm_screen_reset(terminal.screen, 1);

  double deadline = now() + timeout_seconds;
  std::size_t typed = 0;
  bool failed_step = false;
  std::vector<Reader> readers;
  bool signal_due = conditions.signal != 0;
  for (;;) {
    bool watching = signal_due && typed == conditions.signal_after_steps;
    Waited waited = wait_for_keyboard(terminal, pid, deadline, readers,
                                      watching ? conditions.signal_when_shown : std::string());
    if (waited == Waited::shown || (waited == Waited::keyboard && watching && conditions.signal_when_shown.empty())) {
      run.snapshots.push_back(snapshot(terminal));
      kill(pid, conditions.signal);
      signal_due = false;
      continue;
    }
    if (waited == Waited::asked) {
      // The first step is typed before the held answer, as if the user had
      // been quicker than the terminal; later questions are answered at once.
      run.snapshots.push_back(snapshot(terminal));
      if (typed < steps.size()) send(terminal.master, steps[typed++]);
      send(terminal.master, terminal.answers);
      terminal.answers.clear();
      terminal.answering = PositionAnswer::at_once;
      continue;
    }
    if (waited == Waited::timeout) {
      run.timed_out = true;
      break;
    }
    if (waited == Waited::end) {
      termios after{};
      run.mode_restored = tcgetattr(terminal.master, &after) == 0 && same_mode(before, after);
      take_last_output(terminal, deadline);
      run.terminal_left_open = !terminal.closed;
      run.snapshots.push_back(snapshot(terminal));
      break;
    }
    run.snapshots.push_back(snapshot(terminal));
    if (typed == steps.size()) {
      ADD_FAILURE() << program << " waits for the keyboard after the last step; screen:\n"
                    << screen_text(run.snapshots.back());
      failed_step = true;
      break;
    }
    if (!send(terminal.master, steps[typed++])) {
      ADD_FAILURE() << "cannot type step " << typed << " into the terminal";
      failed_step = true;
      break;
    }
  }
  if (failed_step) kill_all(pid);
  take_status(run, finish(pid, deadline, run.timed_out));
  if (signal_due && !run.timed_out && !failed_step)
    ADD_FAILURE() << program << " ended before signal " << conditions.signal << " was sent";
  if (run.timed_out)
    ADD_FAILURE() << program << " did not end within " << timeout_seconds << " s and was killed; screen:\n"
                  << screen_text(snapshot(terminal));
  else if (!failed_step && typed < steps.size())
    ADD_FAILURE() << program << " ended before step " << typed + 1 << " of " << steps.size()
                  << " was typed; screen:\n"
                  << screen_text(run.snapshots.back());
  run.position_queries = occurrences_of(run.output, "\x1b[6n");
  std::string last_screen = screen_text(snapshot(terminal));
  close_fd(terminal.master);
  vterm_free(terminal.vterm);
  run.beside_exit_code = end_session_beside(beside, now() + timeout_seconds);
  end_run(run, program, command, folder, conditions, feeder, last_screen);
  return run;
}

int cells_of(const std::string& text, bool ambiguous_wide) {
  const std::vector<uint32_t>& ambiguous = ambiguous_characters();
  int cells = 0;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    std::size_t length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t code = length == 1 ? b : b & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    bool half_width = code < 0x1100 || (code >= 0xFF61 && code <= 0xFF9F);
    bool is_ambiguous = std::binary_search(ambiguous.begin(), ambiguous.end(), code);
    cells += half_width && !is_ambiguous ? 1 : is_ambiguous && !ambiguous_wide ? 1 : 2;
    i += length;
  }
  return cells;
}

std::vector<std::string> screen_of(const std::map<int, std::string>& rows) {
  std::vector<std::string> screen(25);
  for (const auto& [row, text] : rows) screen.at(static_cast<std::size_t>(row)) = text;
  return screen;
}

std::string sjis_to_utf8(const std::string& sjis) { return convert("UTF-8", "CP932", sjis); }

std::string utf8_to_sjis(const std::string& utf8) { return convert("CP932", "UTF-8", utf8); }

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
