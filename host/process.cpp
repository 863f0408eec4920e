/*
 * Finds a helper program beside the running executable and runs it to its end as a child process.
 * The folder list feeds the lookup, whose path goes to the run. Around the fork the run passes
 * unread keys over, takes them back, and restores the terminal mode.
 */
#include "process.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console.h"

namespace {

// Only the mode flags, VMIN and VTIME count; a change to another control character alone goes
// unnoticed.
bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace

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
  pid_t child = fork();
  if (child < 0) {
    typed_ahead_take_back(hand_over, false);
    if (told) {
      close(exec_failed[0]);
      close(exec_failed[1]);
    }
    return {};
  }
  if (child == 0) {
    // An ignored signal would stay ignored across execv, so both go back to their defaults first.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    execv(path.c_str(), argv.data());
    if (told) {
      const char failed = 1;
      [[maybe_unused]] ssize_t written = write(exec_failed[1], &failed, 1);
    }
    // _exit skips the exit handlers inherited from the parent.
    _exit(127);
  }
  bool started = true;
  if (told) {
    // While the parent held this end open, the read below would never see the end of the pipe.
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
  typed_ahead_take_back(hand_over, started);
  termios after{};
  if (terminal && (tcgetattr(0, &after) != 0 || !same_mode(before, after))) tcsetattr(0, TCSANOW, &before);
  // A program ended by SIGTERM (15) gives 143.
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
  return {started, code};
}
