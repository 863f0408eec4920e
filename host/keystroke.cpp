#include "keystroke.h"

#include <unistd.h>

#include "console.h"
#include "console_internal.h"
#include "encoding.h"
#include "escape_sequence.h"
#include "terminal_mode.h"
#include "typed_ahead.h"

namespace {

constexpr int sequence_wait_ms = 50;  // between bytes of one key

// The rest of an escape sequence after its ESC, as long as its bytes come
// one soon after the other.
void read_escape_rest(std::string& sequence) {
  EscapeScan scan;
  unsigned char b;
  while (next_byte_soon(b, sequence_wait_ms)) {
    const EscapeStep step = escape_step(scan, b);
    if (step == EscapeStep::outside) {
      give_back(b);  // a key of its own
      return;
    }
    sequence += static_cast<char>(b);
    if (step == EscapeStep::done) return;
  }
}

}  // namespace

std::string next_keystroke() {
  unsigned char b;
  if (!next_byte(b)) return {};
  std::string typed(1, static_cast<char>(b));
  if (b == 0x1B) {
    read_escape_rest(typed);
    if (is_late_position_answer(typed)) return next_keystroke();
    return typed;
  }
  if (screen_encoding() == ScreenEncoding::shift_jis) {
    if (is_lead_byte(b) && next_byte_soon(b, sequence_wait_ms)) {
      if (is_trail_byte(b)) typed += static_cast<char>(b);
      else give_back(b);
    }
    return typed;
  }
  int length = utf8_length(b);
  for (int k = 1; k < length && next_byte_soon(b, sequence_wait_ms); ++k) {
    if ((b & 0xC0) != 0x80) {
      give_back(b);  // the start of the next keystroke
      break;
    }
    typed += static_cast<char>(b);
  }
  return typed;
}

bool is_escape_sequence(const std::string& typed) { return typed.size() > 1 && typed[0] == 0x1B; }

bool is_control(const std::string& typed) {
  unsigned char b = static_cast<unsigned char>(typed[0]);
  if (typed.size() == 1) return b < 0x20 || b == 0x7F;
  return screen_encoding() == ScreenEncoding::utf8 && typed.size() == 2 && b == 0xC2 &&
         static_cast<unsigned char>(typed[1]) < 0xA0;
}

std::string sjis_from_typed(const std::string& typed) {
  if (screen_encoding() == ScreenEncoding::shift_jis) return typed;
  return sjis_of_utf8(typed);
}

std::string sjis_of_keystroke(const std::string& typed) {
  if (screen_encoding() == ScreenEncoding::utf8) return sjis_from_typed(typed);
  unsigned char b = static_cast<unsigned char>(typed[0]);
  bool whole = typed.size() == 2 || b < 0x80 || is_half_width_katakana(b);
  return whole ? typed : std::string(missing_character);
}

bool keyboard_is_terminal() { return isatty(0) == 1; }

Key read_key() {
  console_flush();
  Key key;
  if (!keyboard_is_terminal()) {
    unsigned char b;
    key.text = read_byte(b) ? std::string(1, static_cast<char>(b)) : std::string("0");
    return key;
  }
  terminal_use(TerminalMode::key);
  std::string typed = next_keystroke();
  if (typed.empty()) {
    key.text.assign(1, '0');  // the end of input (not = "0": GCC 12 warns falsely at -O3)
    return key;
  }
  key.special = is_escape_sequence(typed);
  key.text = key.special || is_control(typed) ? typed : sjis_of_keystroke(typed);
  return key;
}
