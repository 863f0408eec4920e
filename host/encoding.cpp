#include "encoding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <iconv.h>
#include <strings.h>

namespace {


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
  const int length = utf8_length(b);
  if (length <= 1) {
    code = b;
    return length;
  }
  // The bits of the first byte below its length marker.
  char32_t value = b & (0x7F >> length);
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

std::string_view utf8_of_double_byte(unsigned char lead, unsigned char trail) {
  Utf8Form& form = utf8_forms[lead << 8 | trail];
  if (form.size == 0) {
    const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    const std::size_t converted = convert(to_utf8, in, 2, form.bytes, sizeof form.bytes);
    if (converted == 0) {
      std::memcpy(form.bytes, "??", 2);
      form.size = 2;
    } else {
      form.size = static_cast<unsigned char>(converted);
    }
  }
  return std::string_view(form.bytes, form.size);
}

std::string_view utf8_of_katakana(unsigned char b) {
  // Three bytes each, from U+FF61; made once, as the double-byte forms are.
  static char forms[0xDF - 0xA1 + 1][3];
  char* form = forms[b - 0xA1];
  if (form[0] == 0) encode_utf8(0xFF61 + (b - 0xA1u), form);
  return std::string_view(form, 3);
}

std::string sjis_of_utf8(std::string_view utf8) {
  std::string sjis;
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t code = 0;
    const int length = decode_utf8(utf8.substr(i), code);
    char form[2];
    const int form_size = length > 0 ? sjis_form(code, form) : 0;
    if (form_size > 0) {
      sjis.append(form, static_cast<std::size_t>(form_size));
      i += static_cast<std::size_t>(length);
      continue;
    }
    sjis += missing_character;
    // A malformed sequence stands for one character up to the next byte
    // that can start one.
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return sjis;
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
    if (is_half_width_katakana(b)) {
      out.append(utf8_of_katakana(b));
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
    out.append(utf8_of_double_byte(b, trail));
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
