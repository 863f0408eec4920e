#include "process.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "console.h"
#include "files.h"

namespace {

// Only the mode flags, VMIN and VTIME count; a change to another control character alone goes
// unnoticed.
bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// The program being waited for, for the signal handler; 0 when none.
volatile sig_atomic_t running_child = 0;

// The ending signals, held back while the child is made and noted, so that
// the handler never misses one that runs.
sigset_t ending_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

// What the program wrote to its standard error, from the start of the file.
std::string read_errors(int fd) {
  constexpr std::size_t most = std::size_t(1) << 20;
  std::string errors;
  if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) return errors;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || errors.size() >= most) break;
    errors.append(buffer, static_cast<std::size_t>(got));
  }
  return errors;
}

}  // namespace

void end_running_program() {
  const pid_t child = running_child;
  if (child <= 0) return;
  kill(child, SIGTERM);
  for (int waited = 0; waited < 200; ++waited) {
    if (waitpid(child, nullptr, WNOHANG) != 0) return;
    const timespec step{0, 10'000'000};
    nanosleep(&step, nullptr);
  }
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
}

std::vector<std::string> launcher_program_folders() {
  std::vector<std::string> folders;
  char exe[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length > 0) {
    std::string path(exe, std::size_t(length));
    std::string folder = path.substr(0, path.rfind('/'));
    // The order matters, as find_program takes the first match: /opt/bin/kvd gives /opt/bin, then
    // /opt/bin/../libexec/kvd.
    folders.push_back(folder);
    folders.push_back(folder + "/../libexec/kvd");
  }
  return folders;
}

std::string find_program(const std::vector<std::string>& folders, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  for (const std::string& folder : folders) {
    std::string path = folder + "/" + name;
    struct stat file;
    if (stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) && access(path.c_str(), X_OK) == 0)
      return path;
  }
  return {};
}

ProgramRun run_program(const std::string& path, const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  console_flush();
  termios before{};
  bool terminal = isatty(0) && tcgetattr(0, &before) == 0;
  // The child tells a failed exec through this pipe, which a successful
  // one closes unwritten.
  int exec_failed[2] = {-1, -1};
  bool told = pipe2(exec_failed, O_CLOEXEC) == 0;
  // Keys kvd has read and not used go to the program, and what it leaves
  // comes back.
  TypedAheadHandOver hand_over = typed_ahead_hand_over();
  // Its standard error goes to a file of memory, read after it ends: the
  // screen stays the program's, and the reason it gives can be shown.
  int errors = memfd_create("kvd-errors", MFD_CLOEXEC);
  const pid_t parent = getpid();
  const sigset_t ending = ending_signals();
  sigset_t before_fork;
  sigprocmask(SIG_BLOCK, &ending, &before_fork);
  pid_t child = fork();
  if (child > 0) running_child = child;
  if (child < 0) {
    sigprocmask(SIG_SETMASK, &before_fork, nullptr);
    typed_ahead_take_back(hand_over, false);
    if (told) {
      close(exec_failed[0]);
      close(exec_failed[1]);
    }
    if (errors >= 0) close(errors);
    return {};
  }
  if (child == 0) {
    // kvd killed outright (it cannot forward SIGKILL) ends the program too.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(128 + SIGTERM);
    if (errors >= 0) dup2(errors, STDERR_FILENO);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    sigprocmask(SIG_SETMASK, &before_fork, nullptr);
    execv(path.c_str(), argv.data());
    if (told) {
      const char failed = 1;
      [[maybe_unused]] ssize_t written = write(exec_failed[1], &failed, 1);
    }
    _exit(127);
  }
  sigprocmask(SIG_SETMASK, &before_fork, nullptr);
  bool started = true;
  if (told) {
    close(exec_failed[1]);
    char failed = 0;
    ssize_t got;
    while ((got = read(exec_failed[0], &failed, 1)) < 0 && errno == EINTR) {}
    started = got <= 0;
    close(exec_failed[0]);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      status = 0;
      break;
    }
  }
  running_child = 0;
  typed_ahead_take_back(hand_over, started);
  termios after{};
  if (terminal && (tcgetattr(0, &after) != 0 || !same_mode(before, after))) tcsetattr(0, TCSANOW, &before);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
  ProgramRun run{started, code, read_errors(errors)};
  if (errors >= 0) close(errors);
  // Where standard error is not the screen (a script, a test), what the
  // program wrote there reaches it as before.
  if (!run.errors.empty() && isatty(STDERR_FILENO) != 1)
    write_whole(STDERR_FILENO, run.errors.data(), run.errors.size());
  return run;
}
