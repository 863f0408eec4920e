#include "console.h"

#include <cerrno>
#include <cstdint>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <limits.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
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
  if (!encoding_known && locale_name_says_utf8(locale_name_in_environment())) {
    // The common case without asking the system: loading the locale took
    // about 0.3 ms of every program's start.
    encoding = ScreenEncoding::utf8;
    encoding_known = true;
  }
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

void write_all(const char* data, std::size_t size, int fd = 1) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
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

// How the terminal draws the East Asian ambiguous-width characters: one
// cell, which their blank then fills up to the two columns of their
// Shift-JIS bytes, or two cells, which need no blank.
bool ambiguous_drawn_wide = false;

// The screen form of every double-byte code met so far, so that a
// character is converted once per run: the UTF-8 bytes and the blank of an
// ambiguous-width character, or "??" for a pair that is no character.
struct ScreenForm {
  unsigned char size;  // 0: not yet converted
  bool padded;         // the last byte is the blank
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
    form.padded = true;
  }
  form.size = static_cast<unsigned char>(out_size);
  return form;
}

void put_double_byte(unsigned char lead, unsigned char trail) {
  const ScreenForm& form = screen_form(lead, trail);
  put(form.bytes, form.size - (form.padded && ambiguous_drawn_wide ? 1 : 0));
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
constexpr std::size_t longest_typed = 4096;    // kept of one piped line
constexpr int sequence_wait_ms = 50;           // between bytes of one key
constexpr int screen_width = 80;               // where the entry's echo breaks its line

// Bytes read from the keyboard and not yet used, oldest first: every key
// read and every line entry takes from here before it reads the terminal.
std::string typed_ahead;

// One byte, unbuffered: programs started one after another share the input.
bool read_byte(unsigned char& b) {
  for (;;) {
    ssize_t got = read(0, &b, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

// The next byte typed: what was typed ahead first, then the keyboard.
bool next_byte(unsigned char& b) {
  if (typed_ahead.empty()) return read_byte(b);
  b = static_cast<unsigned char>(typed_ahead.front());
  typed_ahead.erase(0, 1);
  return true;
}

// The next byte if one comes within `wait_ms`.
bool next_byte_soon(unsigned char& b, int wait_ms) {
  if (!typed_ahead.empty()) return next_byte(b);
  pollfd keyboard{0, POLLIN, 0};
  for (;;) {
    int ready = poll(&keyboard, 1, wait_ms);
    if (ready > 0) return read_byte(b);
    if (ready < 0 && errno == EINTR) continue;
    return false;
  }
}

// A byte read too far goes back to be the next one.
void give_back(unsigned char b) { typed_ahead.insert(typed_ahead.begin(), static_cast<char>(b)); }

// --- Keys typed ahead, handed between kvd and the programs it starts -----

// The variable that hands them over: the descriptor on which the program
// gives back what it leaves, ":", and the bytes in hexadecimal.
constexpr char typed_ahead_variable[] = "KVD_TYPED_AHEAD";
int typed_ahead_return = -1;

void return_typed_ahead() {
  if (typed_ahead_return < 0) return;
  // Never waiting: kvd reads the pipe only once the program has ended. A
  // pipe holds PIPE_BUF bytes in any case.
  fcntl(typed_ahead_return, F_SETFL, O_NONBLOCK);
  std::size_t size = typed_ahead.size() < PIPE_BUF ? typed_ahead.size() : PIPE_BUF;
  if (size > 0 && write(typed_ahead_return, typed_ahead.data(), size) < 0) {
    // kvd has gone; the keys go with it
  }
  close(typed_ahead_return);
  typed_ahead_return = -1;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Before main: the keys kvd handed over come before anything read here.
bool receive_typed_ahead() {
  const char* value = std::getenv(typed_ahead_variable);
  if (value == nullptr) return false;
  std::string text = value;
  unsetenv(typed_ahead_variable);  // for this program only
  std::size_t colon = text.find(':');
  int fd = colon == std::string::npos ? -1 : std::atoi(text.substr(0, colon).c_str());
  struct stat pipe_status;
  if (fd < 3 || fstat(fd, &pipe_status) != 0 || !S_ISFIFO(pipe_status.st_mode)) return false;
  std::string bytes;
  for (std::size_t i = colon + 1; i + 1 < text.size(); i += 2) {
    int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) break;
    bytes += static_cast<char>(high << 4 | low);
  }
  typed_ahead = bytes + typed_ahead;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  typed_ahead_return = fd;
  std::atexit(return_typed_ahead);
  return true;
}

[[maybe_unused]] const bool typed_ahead_received = receive_typed_ahead();

// --- Asking the terminal where the cursor stands -------------------------

constexpr int position_answer_wait_ms = 200;

// The terminal has not yet answered a question: its answer, when it comes,
// is no key. (A key that sends the same form, Shift-F3 on some terminals,
// is taken for the answer meanwhile.)
bool position_answer_awaited = false;

// "ESC [ row ; column R", the answer to "ESC [ 6 n"; its column.
bool is_position_report(std::string_view bytes, int& column) {
  if (bytes.size() < 6 || bytes.substr(0, 2) != "\x1b[" || bytes.back() != 'R') return false;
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
  put("\xE2\x96\xA0", 3);  // "■" in UTF-8
  console_write("\x1b[6n");
  console_flush();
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
  if (!next_byte_soon(b, sequence_wait_ms)) return;
  sequence += static_cast<char>(b);
  if (b == 0x1B) {  // ESC ESC [ A and the like: Alt with a cursor key
    read_escape_rest(sequence);
    return;
  }
  if (b == 'O') {
    if (next_byte_soon(b, sequence_wait_ms)) sequence += static_cast<char>(b);
    return;
  }
  if (b != '[') return;
  bool first = true;
  while (sequence.size() < 32 && next_byte_soon(b, sequence_wait_ms)) {
    sequence += static_cast<char>(b);
    // ESC [ [ A: the Linux console's function keys.
    if (first && b == '[') {
      if (next_byte_soon(b, sequence_wait_ms)) sequence += static_cast<char>(b);
      return;
    }
    first = false;
    if (b >= 0x40 && b <= 0x7E) return;  // the final byte
  }
}

// The bytes of one keystroke as the terminal sent them: an escape sequence
// whole, one character whole in the terminal's encoding, or one byte. Empty
// at the end of input.
std::string next_keystroke() {
  unsigned char b;
  if (!next_byte(b)) return {};
  std::string typed(1, static_cast<char>(b));
  if (b == 0x1B) {
    read_escape_rest(typed);
    int column;
    if (position_answer_awaited && is_position_report(typed, column)) {
      position_answer_awaited = false;  // a late answer
      return next_keystroke();
    }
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

// A control character of its own: one of C0, DEL, or (in UTF-8) C1.
bool is_control(const std::string& typed) {
  unsigned char b = static_cast<unsigned char>(typed[0]);
  if (typed.size() == 1) return b < 0x20 || b == 0x7F;
  return screen_encoding() == ScreenEncoding::utf8 && typed.size() == 2 && b == 0xC2 &&
         static_cast<unsigned char>(typed[1]) < 0xA0;
}

// The Shift-JIS character of a printable keystroke; a malformed one, or
// one without a Shift-JIS form, is the stand-in character.
std::string sjis_of_keystroke(const std::string& typed) {
  if (screen_encoding() == ScreenEncoding::utf8) return sjis_from_typed(typed);
  unsigned char b = static_cast<unsigned char>(typed[0]);
  bool whole = typed.size() == 2 || b < 0x80 || (b >= 0xA1 && b <= 0xDF);
  return whole ? typed : std::string(missing_character);
}

// --- Line entry on a terminal --------------------------------------------

// The echo of an entry is laid out as all screen output is: the line ends
// after column 80, and a double-byte character never starts in the last
// column. Each character keeps where it stands, so that Backspace can
// place the cursor on it and blank it whole wherever it is, even on the
// row above.
struct EntryCharacter {
  std::size_t size;              // Shift-JIS bytes, and columns
  int row, column;               // its first column; rows from the entry's first
  int row_before, column_before; // the cursor before it was echoed
};

struct LineEntry {
  std::string text;
  std::vector<EntryCharacter> characters;
  int row = 0;
  int column = 0;  // 0 to 79: a full row has already been ended
};

void move_entry_cursor(LineEntry& entry, int row, int column) {
  std::string sequence;
  if (entry.row > row) sequence += "\x1b[" + std::to_string(entry.row - row) + "A";
  sequence += "\x1b[" + std::to_string(column + 1) + "G";
  console_write(sequence);
  entry.row = row;
  entry.column = column;
}

void new_entry_row(LineEntry& entry) {
  console_write("\r\n");
  ++entry.row;
  entry.column = 0;
}

void echo_character(LineEntry& entry, const std::string& sjis) {
  EntryCharacter character{sjis.size(), 0, 0, entry.row, entry.column};
  if (sjis.size() == 2 && entry.column == screen_width - 1) new_entry_row(entry);
  character.row = entry.row;
  character.column = entry.column;
  console_write(sjis);
  entry.column += static_cast<int>(sjis.size());
  if (entry.column >= screen_width) new_entry_row(entry);
  entry.text += sjis;
  entry.characters.push_back(character);
}

void erase_last_character(LineEntry& entry) {
  EntryCharacter character = entry.characters.back();
  entry.characters.pop_back();
  entry.text.resize(entry.text.size() - character.size);
  move_entry_cursor(entry, character.row, character.column);
  console_write(std::string(character.size, ' '));
  // Placing the cursor again also ends the terminal's wait to wrap after
  // a blank in the last column.
  move_entry_cursor(entry, character.row_before, character.column_before);
}

std::string line_from_terminal(int column) {
  terminal_use(TerminalMode::key);
  LineEntry entry;
  entry.column = column < 0 || column >= screen_width ? 0 : column;
  for (;;) {
    console_flush();
    std::string typed = next_keystroke();
    if (typed.empty() || typed == "\r" || typed == "\n") break;  // the end of input ends it as Enter
    if (typed == "\x7f" || typed == "\b") {
      if (!entry.characters.empty()) erase_last_character(entry);
    } else if (typed == "\x15") {  // Ctrl-U
      while (!entry.characters.empty()) erase_last_character(entry);
    } else if (!is_escape_sequence(typed) && !is_control(typed)) {
      std::string sjis = sjis_of_keystroke(typed);
      // A character that would pass the limit is not taken.
      if (entry.text.size() + sjis.size() <= longest_line) echo_character(entry, sjis);
    }
  }
  // After a full last row the cursor already stands on the next one.
  if (entry.row == 0 || entry.column != 0) console_write("\r\n");
  console_flush();
  return entry.text;
}

// Escape sequences and control bytes typed into a piped line, which no
// text may carry into a file.
std::string without_control_bytes(const std::string& typed) {
  std::string kept;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(typed[i]);
    if (b == 0x1B && i + 1 < typed.size()) {
      unsigned char next = static_cast<unsigned char>(typed[i + 1]);
      if (next == '[') {
        // Parameter and intermediate bytes, then the final byte.
        ++i;
        while (i + 1 < typed.size() && typed[i + 1] >= 0x20 && typed[i + 1] <= 0x3F) ++i;
        if (i + 1 < typed.size() && typed[i + 1] >= 0x40 && typed[i + 1] <= 0x7E) ++i;
      } else if (next >= 0x20 && next < 0x7F) {
        ++i;  // SS3 and its byte, or a key with Alt
        if (next == 'O' && i + 1 < typed.size()) ++i;
      }
      continue;
    }
    if (b >= 0x20 && b != 0x7F) kept += static_cast<char>(b);
  }
  return kept;
}

std::string line_from_stream() {
  std::string typed;
  unsigned char b;
  while (read_byte(b) && b != '\n') {
    if (typed.size() < longest_typed) typed += static_cast<char>(b);
  }
  std::string line = sjis_from_typed(without_control_bytes(typed));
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

const char* locale_name_in_environment() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

bool locale_name_says_utf8(const char* name) {
  // No name, "C" and "POSIX" are the C locale, which has no Shift-JIS; a
  // name whose codeset is UTF-8 ("ja_JP.UTF-8", "C.utf8@euro") says so.
  if (*name == '\0' || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return true;
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return false;
  std::string codeset(dot + 1, std::strcspn(dot + 1, "@"));
  return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "UTF8") == 0;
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
  put(screen_form.data(), screen_form.size());
}

void console_write_error(std::string_view sjis) {
  console_flush();
  console_write(sjis);
  write_all(out_buffer, out_used, 2);
  out_used = 0;
}

bool keyboard_is_terminal() { return isatty(0) == 1; }

void console_find_ambiguous_width() {
  const char* setting = std::getenv("KVD_AMBIGUOUS_WIDTH");
  if (setting != nullptr && (std::strcmp(setting, "1") == 0 || std::strcmp(setting, "2") == 0)) {
    ambiguous_drawn_wide = setting[0] == '2';
    return;
  }
  // A Shift-JIS terminal draws every double-byte character two cells wide,
  // and its bytes pass unchanged.
  if (!keyboard_is_terminal() || isatty(1) != 1 || screen_encoding() != ScreenEncoding::utf8) return;
  ambiguous_drawn_wide = ask_ambiguous_width();
  setenv("KVD_AMBIGUOUS_WIDTH", ambiguous_drawn_wide ? "2" : "1", 1);
}

TypedAheadHandOver typed_ahead_hand_over() {
  TypedAheadHandOver hand_over;
  if (typed_ahead.empty()) return hand_over;
  int ends[2];
  if (pipe(ends) != 0) return hand_over;
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);  // the write end goes to the program
  static const char digits[] = "0123456789abcdef";
  std::string value = std::to_string(ends[1]) + ":";
  for (char c : typed_ahead) {
    value += digits[static_cast<unsigned char>(c) >> 4];
    value += digits[static_cast<unsigned char>(c) & 15];
  }
  setenv(typed_ahead_variable, value.c_str(), 1);
  hand_over.kept = typed_ahead;
  typed_ahead.clear();
  hand_over.from = ends[0];
  hand_over.to = ends[1];
  return hand_over;
}

void typed_ahead_take_back(TypedAheadHandOver& hand_over, bool started) {
  if (hand_over.from < 0) return;
  unsetenv(typed_ahead_variable);
  close(hand_over.to);
  std::string left;
  char chunk[512];
  for (;;) {
    ssize_t got = read(hand_over.from, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    left.append(chunk, static_cast<std::size_t>(got));
  }
  close(hand_over.from);
  typed_ahead = (started ? left : hand_over.kept) + typed_ahead;
  hand_over = TypedAheadHandOver{};
}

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

std::string read_line(int column) {
  console_flush();
  if (!keyboard_is_terminal()) return line_from_stream();
  return line_from_terminal(column);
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
