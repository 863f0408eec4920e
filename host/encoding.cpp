#include "encoding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <iconv.h>
#include <strings.h>

namespace {

bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail_byte(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

enum Direction { to_sjis, to_utf8 };

// One whole character through iconv; the size of its form, 0 when it has
// none in the target or the converter cannot be had.
std::size_t convert(Direction direction, const char* in, std::size_t in_size, char* out, std::size_t out_size) {
  // Opened once per direction and kept for the run.
  static const char* const names[2][2] = {{"CP932", "UTF-8"}, {"UTF-8", "CP932"}};
  static iconv_t states[2] = {nullptr, nullptr};
  static const iconv_t failed = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));
  iconv_t& state = states[direction];
  if (state == nullptr) state = iconv_open(names[direction][0], names[direction][1]);
  if (state == failed) return 0;
  char* in_at = const_cast<char*>(in);
  char* out_at = out;
  std::size_t in_left = in_size;
  std::size_t out_left = out_size;
  std::size_t result = iconv(state, &in_at, &in_left, &out_at, &out_left);
  iconv(state, nullptr, nullptr, nullptr, nullptr);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) return 0;
  return out_size - out_left;
}

// The Shift-JIS form of every character of the Basic Multilingual Plane
// met so far: 0 not yet looked up, 0xFFFF none, below 0x100 one byte,
// otherwise lead and trail byte. No character of code page 932 lies beyond
// that plane.
std::uint16_t sjis_forms[0x10000];
constexpr std::uint16_t no_form = 0xFFFF;

// The UTF-8 form of every double-byte code met so far; size 0 not yet
// converted.
struct Utf8Form {
  unsigned char size;
  char bytes[3];
};
Utf8Form utf8_forms[0x10000];

}  // namespace

int encode_utf8(char32_t code, char out[4]) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

int decode_utf8(std::string_view text, char32_t& code) {
  if (text.empty()) return -1;
  const unsigned char b = static_cast<unsigned char>(text[0]);
  if (b < 0x80) {
    code = b;
    return 1;
  }
  int length;
  char32_t value;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    value = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    value = b & 0x07;
  } else {
    return 0;
  }
  for (int k = 1; k < length; ++k) {
    if (static_cast<std::size_t>(k) >= text.size()) return -1;
    const unsigned char next = static_cast<unsigned char>(text[static_cast<std::size_t>(k)]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3F);
    // The second byte already tells an overlong form, a surrogate or a
    // code beyond U+10FFFF.
    if (k == 1 && ((length == 3 && value < 0x20) || (length == 3 && value >= 0x360 && value < 0x380) ||
                   (length == 4 && (value < 0x10 || value >= 0x110))))
      return 0;
  }
  code = value;
  return length;
}

int sjis_form(char32_t code, char out[2]) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code >= 0x10000) return 0;
  std::uint16_t& form = sjis_forms[code];
  if (form == 0) {
    char in[4];
    char converted[4];
    const int in_size = encode_utf8(code, in);
    const std::size_t size = convert(to_sjis, in, static_cast<std::size_t>(in_size), converted, sizeof converted);
    const unsigned char first = static_cast<unsigned char>(converted[0]);
    if (size == 1) {
      form = first;
    } else if (size == 2 && is_lead_byte(first)) {
      form = static_cast<std::uint16_t>(first << 8 | static_cast<unsigned char>(converted[1]));
    } else {
      form = no_form;
    }
  }
  if (form == no_form) return 0;
  if (form < 0x100) {
    out[0] = static_cast<char>(form);
    return 1;
  }
  out[0] = static_cast<char>(form >> 8);
  out[1] = static_cast<char>(form & 0xFF);
  return 2;
}

std::size_t append_utf8_of_sjis(std::string& out, std::string_view sjis, bool last) {
  std::size_t i = 0;
  const std::size_t size = sjis.size();
  while (i < size) {
    // A run of ASCII bytes goes over in one piece.
    std::size_t run = i;
    while (run < size && static_cast<unsigned char>(sjis[run]) < 0x80) ++run;
    out.append(sjis.data() + i, run - i);
    i = run;
    if (i == size) break;
    const unsigned char b = static_cast<unsigned char>(sjis[i]);
    if (b >= 0xA1 && b <= 0xDF) {
      // Half-width katakana: U+FF61 to U+FF9F.
      char bytes[4];
      out.append(bytes, static_cast<std::size_t>(encode_utf8(0xFF61 + (b - 0xA1u), bytes)));
      ++i;
      continue;
    }
    if (!is_lead_byte(b)) {
      out += '?';
      ++i;
      continue;
    }
    if (i + 1 == size) {
      if (!last) return i;
      out += '?';
      ++i;
      continue;
    }
    const unsigned char trail = static_cast<unsigned char>(sjis[i + 1]);
    if (!is_trail_byte(trail)) {
      // The byte after a lone lead byte is a character of its own.
      out += '?';
      ++i;
      continue;
    }
    Utf8Form& form = utf8_forms[b << 8 | trail];
    if (form.size == 0) {
      const std::size_t converted = convert(to_utf8, sjis.data() + i, 2, form.bytes, sizeof form.bytes);
      if (converted == 0) {
        std::memcpy(form.bytes, "??", 2);
        form.size = 2;
      } else {
        form.size = static_cast<unsigned char>(converted);
      }
    }
    out.append(form.bytes, form.size);
    i += 2;
  }
  return size;
}

FilesEncoding files_encoding() {
  struct Name {
    const char* name;
    FilesEncoding encoding;
  };
  static constexpr Name names[] = {
      {"", FilesEncoding::shift_jis},        {"UTF-8", FilesEncoding::utf8},
      {"UTF8", FilesEncoding::utf8},         {"Shift-JIS", FilesEncoding::shift_jis},
      {"Shift_JIS", FilesEncoding::shift_jis}, {"SJIS", FilesEncoding::shift_jis},
      {"CP932", FilesEncoding::shift_jis},
  };
  const char* setting = std::getenv("KVD_ENCODING");
  if (setting == nullptr) return FilesEncoding::shift_jis;
  for (const Name& name : names)
    if (strcasecmp(setting, name.name) == 0) return name.encoding;
  return FilesEncoding::unknown;
}

bool utf8_files_wanted() {
  static const bool wanted = files_encoding() == FilesEncoding::utf8;
  return wanted;
}
