// A small program that behaves as the suite's programs do towards their
// terminal, for testing the harness that runs them: it draws with escape
// sequences, reads a key without echo, reads a line, lets a child process
// read a key, and writes files. POSIX only.
//
//   kvd_probe session   the whole dialog above, ends with exit code 3
//   kvd_probe raw       leaves the terminal without echo, non-canonical
//   kvd_probe hang      never reads and never ends, nor does its child
//   kvd_probe ignore    ignores SIGINT and reads one key
//   kvd_probe files     writes 100 bytes to big.txt, creates new.txt, reads
//                       pipe.txt twice, and tells how each went
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void put(const std::string& text) {
  for (std::size_t written = 0; written < text.size();) {
    ssize_t count = write(1, text.data() + written, text.size() - written);
    if (count <= 0) std::exit(10);
    written += static_cast<std::size_t>(count);
  }
}

void pause_ms(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

void set_key_mode(termios& saved) {
  termios mode = saved;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &mode);
}

// One byte, without echo and without Enter on a terminal.
std::string read_key() {
  termios saved{};
  bool terminal = tcgetattr(0, &saved) == 0;
  if (terminal) set_key_mode(saved);
  char key = 0;
  std::string text = read(0, &key, 1) == 1 ? std::string(1, key) : "";
  if (terminal) tcsetattr(0, TCSANOW, &saved);
  return text;
}

std::string read_line() {
  std::string line;
  for (char byte = 0; read(0, &byte, 1) == 1 && byte != '\n';) line += byte;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Descriptors open besides the standard three: a harness must leak none.
int extra_descriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(folder)) {
      int fd = std::atoi(entry->d_name);
      if (entry->d_name[0] != '.' && fd > 2 && fd != dirfd(folder)) ++count;
    }
    closedir(folder);
  }
  return count;
}

// Signals the program starts with ignored: it should find none.
int ignored_signals() {
  int count = 0;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction action {};
    if (sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) ++count;
  }
  return count;
}

bool write_file(const char* name, const std::string& bytes) {
  std::FILE* file = std::fopen(name, "wb");
  if (!file) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

int session() {
  // Late output: a harness that looked too early would miss it.
  pause_ms(100);
  const char* locale = std::getenv("LC_ALL");
  const char* term = std::getenv("TERM");
  put(std::string("\x1b[2J\x1b[H") + "LC_ALL=" + (locale ? locale : "") + " TERM=" + (term ? term : "") +
      " fds=" + std::to_string(extra_descriptors()) + " ignored=" + std::to_string(ignored_signals()));
  put("\x1b[5;10Hat 5,10");
  put("\x1b[7;1H\xe4\xbb\xb6\xe6\x95\xb0" "ab");  // two wide characters, in UTF-8
  put("\x1b[10;1H" + std::string(80, '-') + "\r\nbelow");
  put("\x1b[12;1Hkey?");
  std::string key = read_key();
  pause_ms(100);
  put("\x1b[13;1Hkey=" + key + "\x1b[14;1Hline?");
  std::string line = read_line();
  put("\x1b[15;1Hline=" + line);

  pid_t child = fork();
  if (child == 0) {
    pause_ms(100);
    put("\x1b[16;1Hchild key?");
    std::string child_key = read_key();
    put("\x1b[17;1Hchild key=" + child_key);
    _exit(write_file("child.txt", "child=" + child_key) ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || status != 0) return 1;

  char folder[4096];
  if (!getcwd(folder, sizeof folder) || !write_file("cwd.txt", folder)) return 1;
  if (!write_file("out.txt", "key=" + key + " line=" + line + "\r\n")) return 1;
  put("\x1b[18;1H");
  const char ending[] = "probe ends\r\n";
  if (write(2, ending, sizeof ending - 1) < 0) return 1;
  return 3;
}

int raw() {
  termios saved{};
  if (tcgetattr(0, &saved) == 0) set_key_mode(saved);
  put("raw");
  return 0;
}

int hang() {
  put("hang");
  pid_t child = fork();
  if (child == 0) {
    write_file("child.pid", std::to_string(getpid()));
    for (;;) pause();
  }
  for (;;) pause();
}

int ignore() {
  signal(SIGINT, SIG_IGN);
  put("key?");
  std::string key = read_key();
  put("\r\nkey=" + key);
  return 0;
}

// "ok" or the error's name.
std::string outcome(bool ok) { return ok ? "ok" : errno == EFBIG ? "EFBIG" : errno == EACCES ? "EACCES" : errno == ENOENT ? "ENOENT" : errno == ENOSPC ? "ENOSPC" : "other"; }

std::string read_whole(const char* name) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return outcome(false);
  std::string text;
  char buffer[4096];
  for (ssize_t count; (count = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(count));
  close(fd);
  return std::to_string(text.size());
}

int files() {
  std::string report;
  int big = open("big.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string bytes(100, 'x');
  std::size_t written = 0;
  for (ssize_t count = 0; big >= 0 && written < bytes.size(); written += static_cast<std::size_t>(count))
    if ((count = write(big, bytes.data() + written, bytes.size() - written)) < 0) break;
  report += "big=" + outcome(big >= 0 && written == bytes.size());
  if (big >= 0) close(big);
  int created = open("new.txt", O_WRONLY | O_CREAT, 0644);
  report += " new=" + outcome(created >= 0);
  if (created >= 0) close(created);
  report += " pipe=" + read_whole("pipe.txt");
  report += "," + read_whole("pipe.txt");
  put(report);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "session") return session();
  if (mode == "raw") return raw();
  if (mode == "hang") return hang();
  if (mode == "ignore") return ignore();
  if (mode == "files") return files();
  put("usage: kvd_probe session|raw|hang|ignore|files\r\n");
  return 2;
}
