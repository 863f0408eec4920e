// A shell's part in a terminal, for the tests: it leads the terminal's
// session (as a login shell does, so that the program it starts is not the
// one whose end hangs the terminal up), starts the program given on its
// command line in its own process group, passes SIGTERM on to it, and once
// the program has ended tells by its exit status whether anything the
// program started outlived it in the session: 0 when nothing did, 1 when
// something did (which it then kills). POSIX and Linux's /proc only.
//
//   kvd_shell PROGRAM [ARGUMENT...]   PROGRAM from the shell's own folder
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t program = 0;

void pass_on(int signal_number) {
  if (program > 0) kill(program, signal_number);
}

// The processes of this session other than the shell.
std::vector<pid_t> others_in_session() {
  std::vector<pid_t> others;
  const pid_t session = getsid(0);
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return others;
  while (dirent* entry = readdir(processes)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string state;
    long parent = 0, group = 0, sid = 0;
    fields >> state >> parent >> group >> sid;
    if (fields && sid == session && state != "Z") others.push_back(pid);
  }
  closedir(processes);
  return others;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 2;
  std::string path(self, static_cast<std::size_t>(length));
  path = path.substr(0, path.rfind('/') + 1) + argv[1];
  signal(SIGTERM, pass_on);
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGTERM, SIG_DFL);
    execv(path.c_str(), argv + 1);
    _exit(127);
  }
  program = child;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {}
  program = 0;
  // What the program started has a moment to end with it.
  for (int waited = 0; waited < 100 && !others_in_session().empty(); ++waited) usleep(10000);
  const std::vector<pid_t> left = others_in_session();
  for (pid_t pid : left) kill(pid, SIGKILL);
  return left.empty() ? 0 : 1;
}
