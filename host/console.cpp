#include "console.h"

#include <cerrno>
#include <cstdint>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include "ambiguous_width.h"
#include "console_internal.h"
#include "encoding.h"
#include "terminal_mode.h"

namespace {

// --- The terminal's encoding -------------------------------------------

bool encoding_known = false;
ScreenEncoding encoding = ScreenEncoding::utf8;

ScreenEncoding screen_encoding() {
  if (!encoding_known) {
    // Only asked here: the program itself keeps the "C" locale.
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    char kept[64] = "C";
    if (before != nullptr && std::strlen(before) < sizeof kept) std::strcpy(kept, before);
    if (std::setlocale(LC_CTYPE, "") != nullptr) encoding = encoding_for_codeset(nl_langinfo(CODESET));
    std::setlocale(LC_CTYPE, kept);
    encoding_known = true;
  }
  return encoding;
}

bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail_byte(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Shown for a byte or a pair of bytes that is no Shift-JIS character: one
// '?' per byte keeps the columns.
constexpr char bad_byte = '?';

// Typed characters that have no Shift-JIS form, and malformed typed bytes,
// become the geta mark "〓" (81h ACh), the customary stand-in for a missing
// character; it reads back as itself from every file.
constexpr char missing_character[] = "\x81\xAC";

struct Converter {
  iconv_t state;
  bool open;
};
Converter to_utf8{};
Converter to_sjis{};
bool converters_tried = false;

Converter open_converter(const char* to, const char* from) {
  iconv_t state = iconv_open(to, from);
  return Converter{state, state != reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))};
}

// Converts one whole character; false when it has no form in the target.
bool convert(Converter& converter, const char* in, std::size_t in_size, char* out, std::size_t& out_size) {
  if (!converters_tried) {
    converters_tried = true;
    to_utf8 = open_converter("UTF-8", "CP932");
    to_sjis = open_converter("CP932", "UTF-8");
  }
  if (!converter.open) return false;
  char* in_at = const_cast<char*>(in);
  char* out_at = out;
  std::size_t in_left = in_size;
  std::size_t out_left = out_size;
  std::size_t result = iconv(converter.state, &in_at, &in_left, &out_at, &out_left);
  iconv(converter.state, nullptr, nullptr, nullptr, nullptr);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) return false;
  out_size -= out_left;
  return true;
}

bool is_ambiguous_width(unsigned code) {
  for (const CodeRange& range : ambiguous_width_codes) {
    if (code < range.first) return false;
    if (code <= range.last) return true;
  }
  return false;
}

// --- Screen output -----------------------------------------------------

// A plain array, so that flushing at exit never meets a destroyed object.
char out_buffer[1 << 15];
std::size_t out_used = 0;
// A lead byte whose trail byte has not been written yet.
unsigned char pending_lead = 0;

void write_all(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = write(1, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the screen is gone; nothing to tell it
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void put(const char* bytes, std::size_t size) {
  if (out_used + size > sizeof out_buffer) console_flush();
  if (size > sizeof out_buffer) {
    write_all(bytes, size);
    return;
  }
  std::memcpy(out_buffer + out_used, bytes, size);
  out_used += size;
}

void put_byte(char b) { put(&b, 1); }

// The screen form of every double-byte code met so far, so that a
// character is converted once per run: the UTF-8 bytes and the space of an
// ambiguous-width character, or "??" for a pair that is no character.
struct ScreenForm {
  unsigned char size;  // 0: not yet converted
  char bytes[5];
};
ScreenForm double_byte_forms[0x10000];

const ScreenForm& screen_form(unsigned char lead, unsigned char trail) {
  unsigned code = static_cast<unsigned>(lead) << 8 | trail;
  ScreenForm& form = double_byte_forms[code];
  if (form.size != 0) return form;
  const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  std::size_t out_size = 4;
  if (!convert(to_utf8, in, 2, form.bytes, out_size)) {
    std::memcpy(form.bytes, "??", 2);
    out_size = 2;
  } else if (is_ambiguous_width(code)) {
    form.bytes[out_size++] = ' ';
  }
  form.size = static_cast<unsigned char>(out_size);
  return form;
}

void put_double_byte(unsigned char lead, unsigned char trail) {
  const ScreenForm& form = screen_form(lead, trail);
  put(form.bytes, form.size);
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
  } else if (b >= 0xA1 && b <= 0xDF) {
    // Half-width katakana: U+FF61 to U+FF9F.
    unsigned code = 0xFF61 + (b - 0xA1u);
    const char out[3] = {static_cast<char>(0xEF), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (code & 0x3F))};
    put(out, 3);
  } else if (is_lead_byte(b)) {
    pending_lead = b;
  } else {
    put_byte(bad_byte);
  }
}

void flush_at_exit() {
  if (pending_lead != 0) {
    pending_lead = 0;
    put_byte(bad_byte);
  }
  console_flush();
}

// Registered before main, so that it runs after every exit action that the
// program registers itself and may still write to the screen.
[[maybe_unused]] const bool exit_flush_registered = std::atexit(flush_at_exit) == 0;

// --- Keyboard input ----------------------------------------------------

constexpr std::size_t longest_line = 127;      // Shift-JIS bytes
constexpr std::size_t longest_typed = 4096;    // kept of one typed line
constexpr int sequence_wait_ms = 50;           // between bytes of one key

// One byte, unbuffered: programs started one after another share the input.
bool read_byte(unsigned char& b) {
  for (;;) {
    ssize_t got = read(0, &b, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

// The next byte if one comes within `wait_ms`.
bool read_byte_soon(unsigned char& b, int wait_ms) {
  pollfd keyboard{0, POLLIN, 0};
  for (;;) {
    int ready = poll(&keyboard, 1, wait_ms);
    if (ready > 0) return read_byte(b);
    if (ready < 0 && errno == EINTR) continue;
    return false;
  }
}

// Number of bytes of a UTF-8 character from its first byte; 0 when it
// cannot start one.
int utf8_length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Text typed in the terminal's encoding, as Shift-JIS.
std::string sjis_from_typed(const std::string& typed) {
  if (screen_encoding() == ScreenEncoding::shift_jis) return typed;
  std::string sjis;
  std::size_t i = 0;
  while (i < typed.size()) {
    unsigned char b = static_cast<unsigned char>(typed[i]);
    int length = utf8_length(b);
    if (length == 1) {
      sjis += static_cast<char>(b);
      ++i;
      continue;
    }
    char out[4];
    std::size_t out_size = sizeof out;
    if (length == 0 || i + length > typed.size() ||
        !convert(to_sjis, typed.data() + i, static_cast<std::size_t>(length), out, out_size)) {
      sjis += missing_character;
      // A malformed sequence stands for one character up to the next byte
      // that can start one.
      ++i;
      while (i < typed.size() && (static_cast<unsigned char>(typed[i]) & 0xC0) == 0x80) ++i;
      continue;
    }
    sjis.append(out, out_size);
    i += static_cast<std::size_t>(length);
  }
  return sjis;
}

// Cuts a Shift-JIS text to at most `size` bytes without splitting a
// double-byte character.
void cut_to(std::string& sjis, std::size_t size) {
  std::size_t i = 0;
  while (i < sjis.size()) {
    std::size_t step = is_lead_byte(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
    if (i + step > size) break;
    i += step;
  }
  sjis.resize(i);
}

// The rest of an escape sequence after ESC: CSI (ESC [ ... final byte),
// SS3 (ESC O and one byte), or ESC and one byte (a key with Alt).
void read_escape_rest(std::string& sequence) {
  unsigned char b;
  if (!read_byte_soon(b, sequence_wait_ms)) return;
  sequence += static_cast<char>(b);
  if (b == 0x1B) {  // ESC ESC [ A and the like: Alt with a cursor key
    read_escape_rest(sequence);
    return;
  }
  if (b == 'O') {
    if (read_byte_soon(b, sequence_wait_ms)) sequence += static_cast<char>(b);
    return;
  }
  if (b != '[') return;
  bool first = true;
  while (sequence.size() < 32 && read_byte_soon(b, sequence_wait_ms)) {
    sequence += static_cast<char>(b);
    // ESC [ [ A: the Linux console's function keys.
    if (first && b == '[') {
      if (read_byte_soon(b, sequence_wait_ms)) sequence += static_cast<char>(b);
      return;
    }
    first = false;
    if (b >= 0x40 && b <= 0x7E) return;  // the final byte
  }
}

Key key_from_terminal() {
  Key key;
  unsigned char b;
  if (!read_byte(b)) {
    key.text.assign(1, '0');  // the end of input (not = "0": GCC 12 warns falsely at -O3)
    return key;
  }
  std::string typed(1, static_cast<char>(b));
  if (b == 0x1B) {
    read_escape_rest(typed);
    key.special = typed.size() > 1;  // a lone ESC is the Escape key itself
    key.text = typed;
    return key;
  }
  if (screen_encoding() == ScreenEncoding::shift_jis) {
    if (is_lead_byte(b) && read_byte_soon(b, sequence_wait_ms)) typed += static_cast<char>(b);
    key.text = typed;
    return key;
  }
  int length = utf8_length(b);
  for (int k = 1; k < length && read_byte_soon(b, sequence_wait_ms); ++k) typed += static_cast<char>(b);
  key.text = sjis_from_typed(typed);
  return key;
}

std::string line_from_terminal() {
  std::string typed;
  bool ended = false;
  if (terminal_current() == TerminalMode::key) {
    // What was typed while keys were read sits in the input unechoed, where
    // the line editing cannot reach it: take it up to a line end and echo
    // it, so that nothing typed ahead is lost or hidden.
    unsigned char b;
    while (!ended && read_byte_soon(b, 0)) {
      if (b == '\n' || b == '\r') ended = true;
      else if (typed.size() < longest_typed) typed += static_cast<char>(b);
    }
    put(typed.data(), typed.size());
    if (ended) put("\r\n", 2);
    console_flush();
  }
  terminal_use(TerminalMode::line, screen_encoding() == ScreenEncoding::utf8);
  char chunk[256];
  while (!ended) {
    ssize_t got = read(0, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of input (Ctrl-D, or the terminal hung up): the cursor still
      // goes to the next row, as after Enter.
      put("\r\n", 2);
      break;
    }
    for (ssize_t k = 0; k < got && !ended; ++k) {
      if (chunk[k] == '\n') ended = true;
      else if (typed.size() < longest_typed) typed += chunk[k];
    }
  }
  if (!typed.empty() && typed.back() == '\r') typed.pop_back();
  std::string line = sjis_from_typed(typed);
  cut_to(line, longest_line);
  return line;
}

std::string line_from_stream() {
  std::string typed;
  unsigned char b;
  while (read_byte(b) && b != '\n') {
    if (typed.size() < longest_typed) typed += static_cast<char>(b);
  }
  if (!typed.empty() && typed.back() == '\r') typed.pop_back();
  std::string line = sjis_from_typed(typed);
  cut_to(line, longest_line);
  // The echo a terminal would have shown.
  console_write(line);
  console_write("\r\n");
  return line;
}

}  // namespace

ScreenEncoding encoding_for_codeset(const char* codeset) {
  static const char* const shift_jis_names[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J"};
  if (codeset == nullptr) return ScreenEncoding::utf8;
  for (const char* name : shift_jis_names) {
    if (strcasecmp(codeset, name) == 0) return ScreenEncoding::shift_jis;
  }
  return ScreenEncoding::utf8;
}

void console_use_encoding(ScreenEncoding chosen) {
  encoding = chosen;
  encoding_known = true;
}

void console_write(std::string_view sjis) {
  if (screen_encoding() == ScreenEncoding::shift_jis) {
    put(sjis.data(), sjis.size());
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
      put(sjis.data() + i, run - i);
      i = run;
    } else {
      put_converted(static_cast<unsigned char>(sjis[i++]));
    }
  }
}

void console_flush() {
  write_all(out_buffer, out_used);
  out_used = 0;
}

bool keyboard_is_terminal() { return isatty(0) == 1; }

Key read_key() {
  console_flush();
  if (!keyboard_is_terminal()) {
    unsigned char b;
    Key key;
    key.text = read_byte(b) ? std::string(1, static_cast<char>(b)) : std::string("0");
    return key;
  }
  terminal_use(TerminalMode::key, screen_encoding() == ScreenEncoding::utf8);
  return key_from_terminal();
}

std::string read_line() {
  console_flush();
  if (!keyboard_is_terminal()) return line_from_stream();
  return line_from_terminal();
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
    console_write_as_typed(utf8);
    return;
  }
  std::string sjis;
  while (!utf8.empty()) {
    char32_t code = 0;
    int length = decode_utf8(utf8, code);
    char form[2];
    int form_size = length > 0 ? sjis_form(code, form) : 0;
    if (form_size > 0) {
      sjis.append(form, static_cast<std::size_t>(form_size));
    } else {
      sjis += missing_character;
    }
    utf8.remove_prefix(length > 0 ? static_cast<std::size_t>(length) : 1);
  }
  console_write(sjis);
}
