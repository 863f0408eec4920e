// The data file writer, the reader's inverse: fields quoted where the
// reader would split or change them, CR LF line ends, and a file that
// becomes the real one only by a rename once it is complete (files.h's
// TempFile), so that a failed run never leaves half a file in place.
//
// Bytes are collected in a buffer and written out in large blocks, always
// after a complete line. Every failure ends the program through the error
// handler, which removes the temporary file.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"

struct Writer {
  TempFile file;
  std::vector<char> bytes;
  std::size_t used = 0;
  bool utf8 = false;  // written out converted from the Shift-JIS it is made in
};

// What is buffered is written out once a line end brings it to this size.
constexpr std::size_t writer_block = 1 << 16;

void writer_create(Writer& out, const char* path);
// Writes out what is buffered (at a line end, so that no character is split).
void writer_flush(Writer& out);
// Writes out the rest and renames the file into place.
void writer_commit(Writer& out);

// The buffer made large enough for `more` bytes after what it holds.
void writer_grow(Writer& out, std::size_t more);

// The small steps are inline: a case loop takes them for every case.

// Room for `more` bytes at the end of what is buffered, to be written in
// place and then counted with writer_wrote; the buffer grows only for a
// line longer than it.
inline char* writer_room(Writer& out, std::size_t more) {
  if (out.used + more > out.bytes.size()) writer_grow(out, more);
  return out.bytes.data() + out.used;
}
// The bytes from writer_room's place up to `end` are taken.
inline void writer_wrote(Writer& out, const char* end) {
  out.used = static_cast<std::size_t>(end - out.bytes.data());
}

inline void writer_text(Writer& out, std::string_view text) {
  std::memcpy(writer_room(out, text.size()), text.data(), text.size());
  out.used += text.size();
}
inline void writer_line_end(Writer& out) {
  writer_text(out, "\r\n");
  if (out.used >= writer_block) writer_flush(out);
}
inline void writer_line(Writer& out, std::string_view text) {
  writer_text(out, text);
  writer_line_end(out);
}
// One field, quoted as it needs to be, on a line of its own (a name).
void writer_field_line(Writer& out, std::string_view text);

// A text that holds a comma, or starts with a quote character, would split
// or change when read back; such a text is written in double quotes with
// any inner double quote doubled. Every other text is written as it stands.
// Writes at `to`, which has room for twice the text and two quotes; returns
// the end.
char* put_field(char* to, std::string_view text);
void append_field(std::string& line, std::string_view text);

// One case's value texts, 1 to `count`, leaving out variable `skip` (0:
// none): a line ends after every 15th variable and as soon as it has grown
// past 69 characters, and the last variable ends the case's last line. The
// left out variable still counts for these rules, and a line that would
// hold no value is not written.
// With `as_written`, the texts are the fields of one line as the reader
// found it (each right after the comma that follows the one before, none
// that needs quotes): the same bytes are then copied in runs.
void write_case(Writer& out, const std::string_view* texts, int count, int skip, bool as_written = false);
// The same for a case that is one line of digits and commas (the reader's
// `case_line`) of `count` fields, taken from the line itself: its texts are
// the bytes between the commas.
void write_line_as_written(Writer& out, std::string_view line, int count, int skip);
