// Screen output: a buffer flushed before every keyboard read and at exit,
// in the terminal's encoding.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "ambiguous_width.h"
#include "console.h"
#include "console_internal.h"
#include "encoding.h"
#include "files.h"

namespace {

// Shown for a byte or a pair of bytes that is no Shift-JIS character: one
// '?' per byte keeps the columns.
constexpr char bad_byte = '?';

// A plain array, so that flushing at exit never meets a destroyed object.
char out_buffer[1 << 15];
std::size_t out_used = 0;
// A lead byte whose trail byte has not been written yet.
unsigned char pending_lead = 0;
// How the terminal draws the East Asian ambiguous-width characters: one
// cell, which their blank then fills up to the two columns of their
// Shift-JIS bytes, or two cells, which need no blank.
bool ambiguous_drawn_wide = false;
bool exit_flush_registered = false;

bool is_ambiguous_width(unsigned code) {
  for (const CodeRange& range : ambiguous_width_codes) {
    if (code < range.first) return false;
    if (code <= range.last) return true;
  }
  return false;
}

void put_byte(char b) { screen_put(&b, 1); }

void flush_at_exit() {
  if (pending_lead != 0) {
    pending_lead = 0;
    put_byte(bad_byte);
  }
  console_flush();
}

void put_double_byte(unsigned char lead, unsigned char trail) {
  const std::string_view form = utf8_of_double_byte(lead, trail);
  screen_put(form.data(), form.size());
  // A pair that is no character keeps its two columns as "??".
  if (!ambiguous_drawn_wide && form != "??" && is_ambiguous_width(static_cast<unsigned>(lead) << 8 | trail))
    put_byte(' ');
}

void put_converted(unsigned char b) {
  if (pending_lead != 0) {
    unsigned char lead = pending_lead;
    pending_lead = 0;
    if (is_trail_byte(b)) {
      put_double_byte(lead, b);
      return;
    }
    // A lead byte without its trail; the byte after it (an escape, a line
    // end) is a character of its own.
    put_byte(bad_byte);
  }
  if (b < 0x80) {
    put_byte(static_cast<char>(b));
  } else if (is_half_width_katakana(b)) {
    const std::string_view form = utf8_of_katakana(b);
    screen_put(form.data(), form.size());
  } else if (is_lead_byte(b)) {
    pending_lead = b;
  } else {
    put_byte(bad_byte);
  }
}

}  // namespace

void screen_put(const char* bytes, std::size_t size) {
  // At the first output rather than before main; the exit actions that
  // are registered earlier write nothing to the screen.
  if (!exit_flush_registered) exit_flush_registered = std::atexit(flush_at_exit) == 0;
  if (out_used + size > sizeof out_buffer) console_flush();
  if (size > sizeof out_buffer) {
    write_whole(1, bytes, size);
    return;
  }
  std::memcpy(out_buffer + out_used, bytes, size);
  out_used += size;
}

void screen_draw_ambiguous_wide(bool wide) { ambiguous_drawn_wide = wide; }

void console_write(std::string_view sjis) {
  if (screen_encoding() == ScreenEncoding::shift_jis) {
    screen_put(sjis.data(), sjis.size());
    return;
  }
  std::size_t i = 0;
  while (i < sjis.size()) {
    // A run of ASCII bytes (escape sequences included) passes unchanged.
    std::size_t run = i;
    if (pending_lead == 0) {
      while (run < sjis.size() && static_cast<unsigned char>(sjis[run]) < 0x80) ++run;
    }
    if (run > i) {
      screen_put(sjis.data() + i, run - i);
      i = run;
    } else {
      put_converted(static_cast<unsigned char>(sjis[i++]));
    }
  }
}

void console_flush() {
  // A failed write is not told: the screen is gone, there is nothing to
  // tell it.
  write_whole(1, out_buffer, out_used);
  out_used = 0;
}

std::string console_screen_form(std::string_view sjis) {
  // Written into the buffer as usual, then taken back out of it.
  const std::size_t most = 4 * sjis.size();
  if (most > sizeof out_buffer) {
    // Too long for the buffer at once: character by character.
    std::string form;
    for (std::size_t i = 0; i < sjis.size();) {
      const std::size_t length = is_lead_byte(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
      form += console_screen_form(sjis.substr(i, length));
      i += length;
    }
    return form;
  }
  if (out_used + most > sizeof out_buffer) console_flush();
  const std::size_t from = out_used;
  const unsigned char lead_before = pending_lead;
  pending_lead = 0;
  console_write(sjis);
  std::string form(out_buffer + from, out_used - from);
  out_used = from;
  pending_lead = lead_before;
  return form;
}

void console_write_screen_form(std::string_view sjis, std::string_view screen_form) {
  // A lead byte left waiting joins the first byte: the form does not hold.
  if (pending_lead != 0 || screen_encoding() == ScreenEncoding::shift_jis) {
    console_write(sjis);
    return;
  }
  screen_put(screen_form.data(), screen_form.size());
}

void console_write_error(std::string_view sjis) {
  console_flush();
  console_write(sjis);
  write_whole(2, out_buffer, out_used);
  out_used = 0;
}

void console_write_as_typed(std::string_view text) {
  if (pending_lead != 0) {
    pending_lead = 0;
    put_byte(bad_byte);
  }
  for (char c : text) put_byte(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? bad_byte : c);
}

void console_write_utf8(std::string_view utf8) {
  if (screen_encoding() == ScreenEncoding::utf8) {
    // The C1 controls (U+0080 to U+009F, CSI among them) are obeyed by a
    // UTF-8 terminal as ESC is: shown as '?' too.
    std::string shown;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      const bool c1 = utf8[i] == '\xC2' && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0 &&
                      static_cast<unsigned char>(utf8[i + 1]) >= 0x80;
      shown += c1 ? '?' : utf8[i];
      i += c1 ? 1 : 0;
    }
    console_write_as_typed(shown);
    return;
  }
  console_write(sjis_of_utf8(utf8));
}
