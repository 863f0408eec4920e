#include "batch_host.h"

#include <cerrno>

#include "console.h"
#include "encoding.h"
#include "files.h"
#include "import.h"
#include "process.h"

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

// Starts a program of the suite and waits for it; its exit code is what
// `if errorlevel` tests after it.
void start_program(BatchHost& host, const std::vector<std::string>& words) {
  host.errors.clear();
  std::string path = find_program(host.program_folders, words[0]);
  if (path.empty()) {
    message(words[0] + ": プログラムが見つかりません。");
    return;
  }
  ProgramRun run = run_program(path, words);
  if (!run.started) message(words[0] + ": プログラムを起動できません。");
  host.errors = run.errors;
  if (run.exit_code >= 0) {
    host.exit_code = run.exit_code;
    host.errorlevel = run.exit_code;
  }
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

// A message of the commands that keep files, at row 2 as the script's own.
void file_message(const std::string& text) { message("\x1b[2;2H" + text); }

// Why a file operation failed, in the user's words.
std::string cause_of(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? "ディスクに空きがないため、" : "";
}

// `keep`: room made at `name`; what moved is told on the menu screen.
int keep_name(BatchHost& host, const std::string& name) {
  const bool there = file_exists(name.c_str());
  if (!make_room(name)) {
    file_message(cause_of(errno) + name + "を" + name + ".1に移せません。");
    return 1;
  }
  if (there) host.kept.push_back(name + "→" + name + ".1");
  return 0;
}

// `hold`: the working file put aside before the import replaces it.
int hold_file(BatchHost& host, const std::string& file) {
  const std::string hold = star_name("*.old", file), backup = star_name("*.bak", file);
  // A start that never ended left its hold: it is kept, not put back over
  // what has happened since.
  if (file_exists(hold.c_str())) {
    if (keep_name(host, backup) != 0) return 1;
    if (!rename_file(hold.c_str(), backup.c_str())) {
      file_message(cause_of(errno) + hold + "を" + backup + "に移せません。");
      return 1;
    }
    host.kept.push_back(hold + "→" + backup);
  }
  if (!file_exists(file.c_str())) return 0;
  if (link_or_copy(file, hold) != copy_done) {
    file_message(cause_of(errno) + "作業ファイル(" + file + ")を作成できません。");
    return 1;
  }
  host.held = true;
  return 0;
}

// `settle`: the held working file kept as the backup when the new one
// differs from it.
int settle_file(BatchHost& host, const std::string& file) {
  const std::string hold = star_name("*.old", file), backup = star_name("*.bak", file);
  if (!host.held) return 0;
  if (same_content(hold, file)) {
    remove_file(hold.c_str());
    host.held = false;
    return 0;
  }
  if (keep_name(host, backup) != 0) return 1;
  if (!rename_file(hold.c_str(), backup.c_str())) {
    file_message(cause_of(errno) + file + "を" + backup + "に残せません。");
    return 1;
  }
  host.held = false;
  host.kept.push_back(file + "→" + backup);
  return 0;
}

// `restore`: the held working file back in its place after a failed start.
void restore_file(BatchHost& host, const std::string& file) {
  if (!host.held) return;
  const std::string hold = star_name("*.old", file);
  // A rename between two names of one file (the import failed before it
  // replaced the working file) does nothing: the hold's name goes then.
  if (rename_file(hold.c_str(), file.c_str()) && file_exists(hold.c_str())) remove_file(hold.c_str());
  host.held = false;
}

// `reason`: the last line the last program wrote to its standard error,
// on row 2 under the error handler's message, as text only.
void show_reason(const BatchHost& host) {
  std::string_view errors = host.errors;
  while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.remove_suffix(1);
  if (errors.empty()) return;
  std::string_view last = errors.substr(errors.rfind('\n') + 1);
  std::string shown = "理由：";
  for (char c : last.substr(0, 72))
    if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) shown += c;
  console_write("\x1b[2;1H");
  message(shown);
}

// A Shift-JIS line cut, at a character's end, to what a row holds.
std::string within_row(const std::string& line) {
  constexpr std::size_t row = 79;
  std::size_t end = 0;
  while (end < line.size()) {
    const unsigned char b = static_cast<unsigned char>(line[end]);
    const std::size_t step = is_lead_byte(b) ? 2 : 1;
    if (end + step > row) break;
    end += step;
  }
  return line.substr(0, end);
}

void show_notices(BatchHost& host) {
  std::vector<std::string> lines;
  // The import's notice may have a second line (the questions coded in
  // order of first appearance), which gives way to what the start kept.
  const std::size_t second = host.notice.find('\n');
  if (!host.notice.empty()) lines.push_back(host.notice.substr(0, second));
  if (!host.kept.empty()) {
    std::string line = "残したファイル：";
    for (std::size_t i = 0; i < host.kept.size(); ++i) line += (i > 0 ? "、" : "") + host.kept[i];
    lines.push_back(line);
  }
  if (second != std::string::npos && lines.size() < 2) lines.push_back(host.notice.substr(second + 1));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    console_write("\x1b[" + std::to_string(24 + i) + ";1H");
    console_write(within_row(lines[i]));
    if (i == 0) console_write("\r\n");
  }
  host.notice.clear();
  host.kept.clear();
}

Flow refuse(std::string_view line) {
  message("実行できない行です: " + std::string(line));
  return Flow::next;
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
    if (operand.empty()) return refuse(line);
    if (same_word(word, "exist")) {
      holds = file_exists(expand(operand, host.argument).c_str());
    } else {
      int level = 0;
      for (char c : operand) {
        if (c < '0' || c > '9' || level > 255) return refuse(line);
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
    if (!parsed) return refuse(line);
    holds = expand(left, host.argument) == expand(right, host.argument);
  }
  if (holds == negate) return Flow::next;
  return run_command(host, skip_blanks(text), lines, next_line);
}

// The text starts after the one character that follows the word: `echo:`
// writes an empty line, `echo off` switches off an echo that this host
// never does.
void run_echo(std::string_view rest) {
  std::string_view echoed = rest.empty() ? rest : rest.substr(1);
  if (!rest.empty() && is_blank(rest[0]) && (same_word(echoed, "off") || same_word(echoed, "on"))) return;
  console_write(echoed);
  console_write("\r\n");
}

Flow run_goto(std::string_view rest, const std::vector<std::string_view>& lines, std::size_t& next_line) {
  std::string_view label = first_word(skip_blanks(rest));
  if (!label.empty() && label[0] == ':') label.remove_prefix(1);
  if (!find_label(lines, label, next_line)) {
    message("ラベル " + std::string(label) + " がありません。");
    return Flow::stop;
  }
  return Flow::jump;
}

// The commands the host knows, by name and operand count. `echo`, `if` and
// `goto` read the rest of their line themselves; the others take that many
// words (and a trailing `>nul`). Any other word names a program, which
// takes any number of words.
enum class Verb {
  echo, condition, jump, clear, pause, notice, reason, remove, key, copy, rename, import, keep, hold, settle, restore,
  program
};
constexpr int rest_of_line = -1;

struct Command {
  std::string_view name;
  int operands;  // a count of words, or rest_of_line
  Verb verb;
};

constexpr Command commands[] = {
    {"echo", rest_of_line, Verb::echo},
    {"if", rest_of_line, Verb::condition},
    {"goto", rest_of_line, Verb::jump},
    {"cls", 0, Verb::clear},
    {"pause", 0, Verb::pause},
    {"notice", 0, Verb::notice},
    {"del", 1, Verb::remove},
    {"bu", 1, Verb::key},  // only as `bu @keynum`
    {"copy", 2, Verb::copy},
    {"ren", 2, Verb::rename},
    {"import", 2, Verb::import},
    {"reason", 0, Verb::reason},
    {"keep", 1, Verb::keep},
    {"hold", 1, Verb::hold},
    {"settle", 1, Verb::settle},
    {"restore", 1, Verb::restore},
};

const Command* find_command(std::string_view word) {
  for (const Command& command : commands)
    if (same_word(word, command.name)) return &command;
  return nullptr;
}

Flow run_command(BatchHost& host, std::string_view text, const std::vector<std::string_view>& lines,
                 std::size_t& next_line) {
  std::string_view line = text;
  std::string_view word = first_word(text, ":>");
  std::string_view rest = text.substr(word.size());
  if (word.empty()) return rest.empty() ? Flow::next : refuse(line);

  const Command* command = find_command(word);
  const Verb verb = command ? command->verb : Verb::program;
  if (verb == Verb::echo) {
    run_echo(rest);
    return Flow::next;
  }
  if (verb == Verb::condition) return run_if(host, line, rest, lines, next_line);
  if (verb == Verb::jump) return run_goto(rest, lines, next_line);

  Operands operands = split_operands(rest, host.argument);
  const std::vector<std::string>& words = operands.words;
  if (operands.unsupported || (command && words.size() != std::size_t(command->operands)) ||
      (verb == Verb::key && !same_word(words[0], "@keynum")))
    return refuse(line);

  switch (verb) {
    case Verb::clear:
      console_write("\x1b[2J\x1b[H");
      break;
    case Verb::pause:
      read_key();
      break;
    case Verb::key:
      wait_for_digit(host);
      break;
    case Verb::remove:
      remove_file(words[0].c_str());
      break;
    case Verb::rename:
      rename_file(words[0].c_str(), (folder_part(words[0]) + star_name(words[1], words[0])).c_str());
      break;
    case Verb::copy:
      // The copy's result is what `if errorlevel 1` after it tests.
      host.errorlevel = copy_file(words[0], star_name(words[1], words[0]));
      if (host.errorlevel != 0 && !operands.discard) message(words[0] + ": コピーできません。");
      break;
    case Verb::import:
      // The working copy of the data file; the import shows its own faults.
      host.errorlevel = run_import(words[0], words[1], host.notice, host.sheet);
      break;
    case Verb::notice:
      // What the import had to tell and what the start kept, from row 24 of
      // the first menu screen only (row 25 without a line end, which would
      // scroll the screen).
      show_notices(host);
      break;
    case Verb::reason:
      show_reason(host);
      break;
    case Verb::keep:
      host.errorlevel = keep_name(host, words[0]);
      break;
    case Verb::hold:
      host.errorlevel = hold_file(host, words[0]);
      break;
    case Verb::settle:
      host.errorlevel = settle_file(host, words[0]);
      break;
    case Verb::restore:
      restore_file(host, words[0]);
      break;
    case Verb::program: {
      std::vector<std::string> program{std::string(word)};
      program.insert(program.end(), words.begin(), words.end());
      start_program(host, program);
      break;
    }
    case Verb::echo:
    case Verb::condition:
    case Verb::jump:
      break;  // run above, on the line as it stands
  }
  return Flow::next;
}

}  // namespace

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
