// The encoding of a survey export: the byte-order marks, UTF-16 read as
// UTF-8, and the choice between UTF-8 and Shift-JIS for a file without a
// mark, made on the evidence of the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How the bytes of the file stand: 8-bit text (UTF-8 or Shift-JIS) or
// UTF-16 of either byte order.
enum class Wire { bytes, utf16le, utf16be };

// The file read from its start (after its byte-order mark) as 8-bit text,
// UTF-16 turned into UTF-8 on the way, block by block.
struct ExportSource {
  int fd = -1;
  Wire wire = Wire::bytes;
  bool marked = false;          // a byte-order mark (UTF-8 or UTF-16)
  std::uint64_t start = 0;      // the first byte after the mark
  std::vector<char> raw;
  std::string text;             // the last block, converted
  std::size_t carried = 0;      // bytes of `raw` kept for the next block
  bool at_end = false;
};

// Looks at the file's first bytes for a mark and reads from after it; the
// file must be seekable (a file, a memfd), since the import reads it twice.
// False on a read error.
bool source_open(ExportSource& source, int fd);
// Back to the first byte after the mark.
bool source_rewind(ExportSource& source);
// The next piece of text, empty at the end; false on a read error.
bool source_next(ExportSource& source, std::string_view& piece);

// What the bytes of the fields say of their encoding, gathered over the
// whole file.
struct EncodingEvidence {
  bool utf8_valid = true;
  std::uint64_t utf8_fault_line = 0;  // the line of the first byte that is no UTF-8
  bool sjis_valid = true;
  std::uint64_t long_utf8 = 0;        // UTF-8 characters of 3 or 4 bytes
  std::uint64_t short_utf8 = 0;       // UTF-8 characters of 2 bytes
  std::uint64_t short_in_words = 0;   // of them, next to a Latin letter ("Café")
};

// Weighs the bytes of one field that starts on `line`.
void weigh_text(EncodingEvidence& evidence, std::string_view text, std::uint64_t line);

enum class TextEncoding { utf8, shift_jis, unreadable };

// The encoding of a file without a byte-order mark. UTF-8 when the file is
// valid UTF-8 and holds a character of three bytes or more (Japanese), or
// Latin letters of two bytes inside words; Shift-JIS when it is valid
// Shift-JIS and not such UTF-8 (half-width katakana such as "ﾎｼ" are also
// valid UTF-8, "μ"); unreadable when it is neither (UTF-8 cut in the
// middle of a character, "Caf\xE9", is no Shift-JIS either).
TextEncoding decide_encoding(const EncodingEvidence& evidence);

// `text` of the file's encoding as UTF-8, a no-break space as a blank and
// a byte-order mark inside the text dropped. Bytes that are no character
// become '?'.
void append_as_utf8(std::string& out, std::string_view text, TextEncoding encoding);

// Appends the UTF-8 form of one character.
void append_utf8(std::string& out, char32_t code);

// The first character of UTF-8 text that has no Shift-JIS form (a name
// cannot hold it), 0 when every one has.
char32_t first_without_sjis_form(std::string_view utf8);
