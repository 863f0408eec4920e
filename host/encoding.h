// Text in the encodings users' files come in, against the system's own
// Shift-JIS (code page 932): UTF-8 data files read in, UTF-8 reports and
// exports written out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The two bytes of a double-byte Shift-JIS character: the lead byte says a
// trail byte follows.
constexpr bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool is_trail_byte(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
// A half-width katakana (U+FF61 to U+FF9F), one byte of its own.
constexpr bool is_half_width_katakana(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }

// Typed characters that have no Shift-JIS form, and malformed typed bytes,
// become the geta mark "〓" (81h ACh), the customary stand-in for a missing
// character; it reads back as itself from every file.
constexpr std::string_view missing_character = "\x81\xAC";

// The bytes of a UTF-8 character from its first byte: 1 to 4, or 0 for a
// byte that cannot start one.
constexpr int utf8_length(unsigned char first) {
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

// One UTF-8 character at the start of `text`: its length (1 to 4) and code,
// 0 for bytes that are no UTF-8 (an overlong form, a surrogate, a code above
// U+10FFFF, a stray continuation byte), or -1 when `text` ends inside a
// character that may still be whole once more bytes come.
int decode_utf8(std::string_view text, char32_t& code);

// The UTF-8 form of a character: 1 to 4 bytes written to `out`.
int encode_utf8(char32_t code, char out[4]);

// The Shift-JIS form of a character: 1 or 2 bytes written to `out`, or 0
// when it has none (an emoji, most characters outside Japanese).
int sjis_form(char32_t code, char out[2]);

// The UTF-8 form of one double-byte character, "??" for a pair that is
// no character (so that it keeps its two columns); made once per code.
std::string_view utf8_of_double_byte(unsigned char lead, unsigned char trail);
// The UTF-8 form of a half-width katakana byte.
std::string_view utf8_of_katakana(unsigned char b);

// Typed or read UTF-8 text as Shift-JIS: a character without a Shift-JIS
// form, and a malformed sequence up to the next byte that can start a
// character, become missing_character.
std::string sjis_of_utf8(std::string_view utf8);

// Appends the UTF-8 form of Shift-JIS bytes to `out`, every byte that
// is no Shift-JIS character as '?', and returns how many bytes of `sjis`
// it took: all of them, except a lead byte at the very end whose trail
// byte comes with the next piece (unless `last`).
std::size_t append_utf8_of_sjis(std::string& out, std::string_view sjis, bool last);

// The UTF-8 byte-order mark that spreadsheets look for in a CSV file.
constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

// The encoding the setting KVD_ENCODING asks for reports and exports:
// "UTF-8" or "UTF8" UTF-8, "Shift-JIS", "Shift_JIS", "SJIS" or "CP932" (in
// any mix of capitals), an empty value or none at all Shift-JIS; any other
// value is unknown (the programs refuse it). kvd --utf-8 sets it for the
// programs it runs.
enum class FilesEncoding { shift_jis, utf8, unknown };
FilesEncoding files_encoding();
// True when KVD_ENCODING asks for UTF-8.
bool utf8_files_wanted();
