#include "batch_host.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "console.h"
#include "files.h"
#include "import.h"
#include "terminal.h"

namespace {

enum class Flow { next, jump, stop };

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  return text.substr(i);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Commands, labels and `nul` are matched without regard to case.
bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The text up to the first blank or one of `ends`. Every delimiter is below
// 40h, so no Shift-JIS trail byte is taken for one.
std::string_view first_word(std::string_view text, std::string_view ends = "") {
  std::size_t i = 0;
  while (i < text.size() && !is_blank(text[i]) && ends.find(text[i]) == std::string_view::npos) ++i;
  return text.substr(0, i);
}

// %1 stands for the argument as one value: the script's line has been split
// into words before the argument is put in, so the argument can neither add
// words nor choose the command.
std::string expand(std::string_view word, const std::string& argument) {
  std::string text;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '1') {
      text += argument;
      ++i;
    } else {
      text += word[i];
    }
  }
  return text;
}

void message(std::string_view text) {
  console_write(text);
  console_write("\r\n");
}

// The words of a command's operands, with a trailing `>nul` taken off.
struct Operands {
  std::vector<std::string> words;
  bool discard = false;     // `>nul`: the command's own messages are dropped
  bool unsupported = false; // a redirection to anything but `nul`
};

Operands split_operands(std::string_view text, const std::string& argument) {
  Operands operands;
  bool redirect_pending = false;
  while (!(text = skip_blanks(text)).empty()) {
    std::string_view word = first_word(text);
    text.remove_prefix(word.size());
    while (!word.empty()) {
      std::size_t arrow = word.find('>');
      std::string_view part = word.substr(0, arrow);
      if (!part.empty()) {
        if (redirect_pending) {
          if (same_word(part, "nul"))
            operands.discard = true;
          else
            operands.unsupported = true;
          redirect_pending = false;
        } else {
          operands.words.push_back(expand(part, argument));
        }
      }
      if (arrow == std::string_view::npos) break;
      redirect_pending = true;
      word.remove_prefix(arrow + 1);
    }
  }
  if (redirect_pending) operands.unsupported = true;
  return operands;
}

std::string base_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_part(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "*.bak" with the source "kekka.txt" names "kekka.bak".
std::string star_name(const std::string& pattern, const std::string& source) {
  if (pattern.size() < 2 || pattern[0] != '*' || pattern[1] != '.') return pattern;
  std::string stem = base_name(source);
  std::size_t dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  return stem + pattern.substr(1);
}

// The copy is written under a temporary name and renamed into place, so a
// failure leaves the destination as it was. It is not synced to the disk:
// its source stays, and the wait would double the launcher's start-up. A
// copy onto the source itself fails, and so does one from anything but a
// regular file (a folder, or a pipe, which would leave the launcher
// waiting). The result is what `if errorlevel` tests after it (CopyResult).
int copy_file(const std::string& from, const std::string& to) {
  int in = open_copy_source(from, to);
  if (in < 0) return copy_unreadable;
  TempFile out;
  if (!temp_file_create(out, to.c_str())) {
    close(in);
    return copy_unwritable;
  }
  int result = copy_rest(in, out);
  close(in);
  if (result == copy_done && !temp_file_commit_unsynced(out)) result = copy_unwritable;
  if (result != copy_done) temp_file_abandon(out);
  return result;
}

std::string find_program(const BatchHost& host, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  for (const std::string& folder : host.program_folders) {
    std::string path = folder + "/" + name;
    struct stat file;
    if (stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) && access(path.c_str(), X_OK) == 0)
      return path;
  }
  return {};
}

// Starts the program as a child process (never through a shell) and waits
// for it. The child gets the default handling of Ctrl-C back.
void run_program(BatchHost& host, const std::vector<std::string>& words) {
  std::string path = find_program(host, words[0]);
  if (path.empty()) {
    message(words[0] + ": プログラムが見つかりません。");
    return;
  }
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  console_flush();
  // The program starts with the terminal in the mode kvd keeps, so that
  // keys typed while it starts are neither echoed nor lost; whatever mode it
  // leaves (it may have been killed) is undone after it.
  termios before{};
  bool terminal = isatty(0) && tcgetattr(0, &before) == 0;
  TypedAheadHandOver hand_over = typed_ahead_hand_over();
  pid_t child = fork();
  if (child < 0) {
    typed_ahead_take_back(hand_over, false);
    message(words[0] + ": プログラムを起動できません。");
    return;
  }
  if (child == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    execv(path.c_str(), argv.data());
    message(words[0] + ": プログラムを起動できません。");
    console_flush();
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      status = 0;
      break;
    }
  }
  typed_ahead_take_back(hand_over, true);
  termios after{};
  if (terminal && (tcgetattr(0, &after) != 0 || after.c_iflag != before.c_iflag ||
                   after.c_oflag != before.c_oflag || after.c_lflag != before.c_lflag ||
                   after.c_cc[VMIN] != before.c_cc[VMIN] || after.c_cc[VTIME] != before.c_cc[VTIME]))
    tcsetattr(0, TCSANOW, &before);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
  host.exit_code = code;
  host.errorlevel = code;
}

void wait_for_digit(BatchHost& host) {
  for (;;) {
    Key key = read_key();
    if (!key.special && key.text.size() == 1 && key.text[0] >= '0' && key.text[0] <= '9') {
      host.errorlevel = key.text[0] - '0';
      return;
    }
  }
}

bool find_label(const std::vector<std::string_view>& lines, std::string_view label, std::size_t& line) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view text = skip_blanks(lines[i]);
    if (!text.empty() && text[0] == ':' && same_word(first_word(text.substr(1)), label)) {
      line = i + 1;
      return true;
    }
  }
  return false;
}

// One operand of `if a==b`: a quoted text (its quotes dropped) or a word.
bool take_operand(std::string_view& text, std::string_view& operand) {
  if (!text.empty() && text[0] == '"') {
    std::size_t close = text.find('"', 1);
    if (close == std::string_view::npos) return false;
    operand = text.substr(1, close - 1);
    text.remove_prefix(close + 1);
    return true;
  }
  std::size_t end = 0;
  while (end < text.size() && !is_blank(text[end]) && text.substr(end, 2) != "==") ++end;
  operand = text.substr(0, end);
  text.remove_prefix(end);
  return end > 0;
}

Flow run_command(BatchHost& host, std::string_view text, const std::vector<std::string_view>& lines,
                 std::size_t& next_line);

Flow run_if(BatchHost& host, std::string_view line, std::string_view text,
            const std::vector<std::string_view>& lines, std::size_t& next_line) {
  text = skip_blanks(text);
  bool negate = same_word(first_word(text), "not");
  if (negate) text = skip_blanks(text.substr(3));
  std::string_view word = first_word(text);
  bool holds = false;
  if (same_word(word, "exist") || same_word(word, "errorlevel")) {
    text = skip_blanks(text.substr(word.size()));
    std::string_view operand = first_word(text);
    text.remove_prefix(operand.size());
    if (operand.empty()) {
      message("実行できない行です: " + std::string(line));
      return Flow::next;
    }
    if (same_word(word, "exist")) {
      holds = file_exists(expand(operand, host.argument).c_str());
    } else {
      int level = 0;
      for (char c : operand) {
        if (c < '0' || c > '9' || level > 255) {
          message("実行できない行です: " + std::string(line));
          return Flow::next;
        }
        level = level * 10 + (c - '0');
      }
      holds = host.errorlevel >= level;
    }
  } else {
    std::string_view left;
    std::string_view right;
    bool parsed = take_operand(text, left) && text.substr(0, 2) == "==";
    if (parsed) {
      text.remove_prefix(2);
      parsed = take_operand(text, right);
    }
    if (!parsed) {
      message("実行できない行です: " + std::string(line));
      return Flow::next;
    }
    holds = expand(left, host.argument) == expand(right, host.argument);
  }
  if (holds == negate) return Flow::next;
  return run_command(host, skip_blanks(text), lines, next_line);
}

Flow run_command(BatchHost& host, std::string_view text, const std::vector<std::string_view>& lines,
                 std::size_t& next_line) {
  std::string_view line = text;
  std::string_view word = first_word(text, ":>");
  std::string_view rest = text.substr(word.size());
  if (word.empty()) {
    if (!rest.empty()) message("実行できない行です: " + std::string(line));
    return Flow::next;
  }

  if (same_word(word, "echo")) {
    // The text starts after the one character that follows the word:
    // `echo:` writes an empty line, `echo off` switches off an echo that
    // this host never does.
    std::string_view echoed = rest.empty() ? rest : rest.substr(1);
    if (!rest.empty() && is_blank(rest[0]) &&
        (same_word(echoed, "off") || same_word(echoed, "on")))
      return Flow::next;
    console_write(echoed);
    console_write("\r\n");
    return Flow::next;
  }
  if (same_word(word, "if")) return run_if(host, line, rest, lines, next_line);
  if (same_word(word, "goto")) {
    std::string_view label = first_word(skip_blanks(rest));
    if (!label.empty() && label[0] == ':') label.remove_prefix(1);
    if (!find_label(lines, label, next_line)) {
      message("ラベル " + std::string(label) + " がありません。");
      return Flow::stop;
    }
    return Flow::jump;
  }

  Operands operands = split_operands(rest, host.argument);
  const std::vector<std::string>& words = operands.words;
  std::size_t wanted = same_word(word, "cls") || same_word(word, "pause") || same_word(word, "notice") ? 0
                       : same_word(word, "del") || same_word(word, "bu")                                 ? 1
                       : same_word(word, "copy") || same_word(word, "ren") || same_word(word, "import")  ? 2
                                                                                                          : words.size();
  if (operands.unsupported || words.size() != wanted ||
      (same_word(word, "bu") && !same_word(words[0], "@keynum"))) {
    message("実行できない行です: " + std::string(line));
    return Flow::next;
  }

  if (same_word(word, "cls")) {
    console_write("\x1b[2J\x1b[H");
  } else if (same_word(word, "pause")) {
    read_key();
  } else if (same_word(word, "bu")) {
    wait_for_digit(host);
  } else if (same_word(word, "del")) {
    remove_file(words[0].c_str());
  } else if (same_word(word, "ren")) {
    std::string to = folder_part(words[0]) + star_name(words[1], words[0]);
    rename_file(words[0].c_str(), to.c_str());
  } else if (same_word(word, "copy")) {
    // The copy's result is what `if errorlevel 1` after it tests.
    host.errorlevel = copy_file(words[0], star_name(words[1], words[0]));
    if (host.errorlevel != 0 && !operands.discard) message(words[0] + ": コピーできません。");
  } else if (same_word(word, "import")) {
    // The working copy of the data file; the import shows its own faults.
    host.errorlevel = run_import(words[0], words[1], host.notice);
  } else if (same_word(word, "notice")) {
    // What the import had to tell, on row 24 of the first menu screen only.
    if (!host.notice.empty()) {
      console_write("\x1b[24;1H");
      message(host.notice);
      host.notice.clear();
    }
  } else {
    std::vector<std::string> program{std::string(word)};
    program.insert(program.end(), words.begin(), words.end());
    run_program(host, program);
  }
  return Flow::next;
}

}  // namespace

std::vector<std::string> launcher_program_folders() {
  std::vector<std::string> folders;
  char exe[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length > 0) {
    std::string path(exe, std::size_t(length));
    std::string folder = path.substr(0, path.rfind('/'));
    folders.push_back(folder);
    folders.push_back(folder + "/../libexec/kvd");
  }
  return folders;
}

int run_batch(BatchHost& host, std::string_view script) {
  std::vector<std::string_view> lines;
  while (!script.empty()) {
    std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
  }
  std::size_t next_line = 0;
  while (next_line < lines.size()) {
    std::string_view text = skip_blanks(lines[next_line]);
    ++next_line;
    if (text.empty() || text[0] == ':') continue;
    if (run_command(host, text, lines, next_line) == Flow::stop) break;
  }
  console_flush();
  return host.exit_code;
}
