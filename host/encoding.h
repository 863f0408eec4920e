// Text in the encodings users' files come in, against the system's own
// Shift-JIS (code page 932): UTF-8 data files read in, UTF-8 reports and
// exports written out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
