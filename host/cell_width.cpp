// How wide the terminal draws the characters of East Asian ambiguous width:
// told through KVD_AMBIGUOUS_WIDTH, or asked of the terminal once.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "console.h"
#include "console_internal.h"
#include "escape_sequence.h"
#include "keystroke.h"
#include "terminal_mode.h"
#include "typed_ahead.h"

namespace {

constexpr int position_answer_wait_ms = 200;

// The terminal has not yet answered the question: its answer, when it
// comes, is no key. (A key that sends the same form, Shift-F3 on some
// terminals, is taken for the answer meanwhile.)
bool position_answer_awaited = false;

// "ESC [ row ; column R", the answer to "ESC [ 6 n", whole; its column.
bool is_position_report(std::string_view bytes, int& column) {
  if (bytes.size() < 6 || bytes.substr(0, 2) != "\x1b[" || bytes.back() != 'R' ||
      escape_sequence_length(bytes) != bytes.size())
    return false;
  std::string_view numbers = bytes.substr(2, bytes.size() - 3);
  std::size_t semicolon = numbers.find(';');
  if (semicolon == std::string_view::npos || semicolon == 0 || semicolon + 1 == numbers.size()) return false;
  column = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i == semicolon) continue;
    if (numbers[i] < '0' || numbers[i] > '9') return false;
    if (i > semicolon && column < 10000) column = column * 10 + (numbers[i] - '0');
  }
  return true;
}

double now_ms() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<double>(time.tv_sec) * 1000 + static_cast<double>(time.tv_nsec) / 1e6;
}

// Writes an ambiguous-width character at the top-left corner, which the
// program is about to clear, and asks the terminal where the cursor went.
// Every other byte that comes before the answer was typed ahead and stays,
// in order, for the keyboard reads. True when the character took two cells.
bool ask_ambiguous_width() {
  terminal_use(TerminalMode::key);
  console_write("\x1b" "7\x1b[1;1H");
  screen_put("\xE2\x96\xA0", 3);  // "■" in UTF-8
  console_write("\x1b[6n");
  console_flush();
  std::string& typed_ahead = keys_typed_ahead();
  const std::size_t from = typed_ahead.size();
  const double deadline = now_ms() + position_answer_wait_ms;
  int column = 0;
  bool answered = false;
  while (!answered) {
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) break;
    pollfd keyboard{0, POLLIN, 0};
    int ready = poll(&keyboard, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    unsigned char b;
    if (ready <= 0 || !read_byte(b)) break;
    typed_ahead += static_cast<char>(b);
    std::size_t escape = typed_ahead.rfind('\x1b');
    if (b == 'R' && escape != std::string::npos && escape >= from &&
        is_position_report(std::string_view(typed_ahead).substr(escape), column)) {
      typed_ahead.resize(escape);
      answered = true;
    }
  }
  position_answer_awaited = !answered;
  console_write("\x1b[1;1H  \x1b" "8");
  console_flush();
  return answered && column == 3;
}

}  // namespace

bool is_late_position_answer(std::string_view sequence) {
  int column;
  if (!position_answer_awaited || !is_position_report(sequence, column)) return false;
  position_answer_awaited = false;
  return true;
}

void console_find_ambiguous_width() {
  const char* setting = std::getenv("KVD_AMBIGUOUS_WIDTH");
  if (setting != nullptr && (std::strcmp(setting, "1") == 0 || std::strcmp(setting, "2") == 0)) {
    screen_draw_ambiguous_wide(setting[0] == '2');
    return;
  }
  // A Shift-JIS terminal draws every double-byte character two cells wide,
  // and its bytes pass unchanged.
  if (!keyboard_is_terminal() || isatty(1) != 1 || screen_encoding() != ScreenEncoding::utf8) return;
  const bool wide = ask_ambiguous_width();
  screen_draw_ambiguous_wide(wide);
  setenv("KVD_AMBIGUOUS_WIDTH", wide ? "2" : "1", 1);
}
