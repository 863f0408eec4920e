// The data file reader: a Shift-JIS text read as one stream of fields.
//
// A comma ends a field and so does a line end (CR LF, LF or CR). The reader
// streams: lines are views into one large read buffer, no field allocates,
// and lines of any length are accepted. A NUL byte or the end of the file
// ends the data; a last line without its line end is still read.
//
// Every operation returns false on an error of the file (a malformed field,
// a quote left open, reading past the end of the data); what follows an
// error is up to the caller (the analysis frame ends the program). What a
// field is, the tokenizer decides (tokenizer.h); what a number is, the
// number syntax of numtext.h (parse_number). The quick ways for plain lines
// are specialisations of those, checked against them by the fuzz target.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "block_source.h"
#include "byte_masks.h"
#include "data_limits.h"
#include "numtext.h"

// Where the read position stands between two fields.
enum class ReadPosition : unsigned char {
  line_end,    // the last field ended at a line end (or none was read yet): the next one starts the next line
  in_line,     // the next field follows the separator at `pos` of the current line
  field_start, // the next field starts at `pos`: a line was read for it, or a number field's separator was taken
};

struct Reader {
  BlockSource source;          // the file's bytes and their masks
  std::size_t next_line = 0;   // where the next line starts in the source's buffer
  std::string_view line;       // the current line, without its line end
  std::size_t line_number = 0; // of the current line, 1-based (0 before the first)
  std::size_t pos = 0;         // read position in `line`
  ReadPosition position = ReadPosition::line_end;
  bool data_ended = false;     // a line was wanted after the last one
  std::string quoted;          // the text of the last quoted field
  std::string_view case_line;  // the last case read_texts read, when one plain line
  // What an empty value field gives: the missing marker -99, unless a
  // program must tell an empty field from a written -99 (alpha); set with
  // set_empty_value.
  double empty_value = -99;
  // What a field of one character gives, by its byte: a digit its value,
  // any other byte (a blank, or the comma or line end after an empty field)
  // empty_value.
  double field_values[256] = {};
  // The fields whose places read_values set last, to be set back to 0.
  std::vector<int> places_marked;
};

// The fields of a case that a run converts (the others are checked, not
// converted): a mark for each of `count` fields, and the last one marked,
// found when the marks are made, so that nothing is kept of them elsewhere.
struct UsedFields {
  const unsigned char* marks = nullptr;
  int count = 0;
  int last = -1;
};
inline UsedFields used_fields(const unsigned char* marks, int count) {
  UsedFields used{marks, count, count - 1};
  while (used.last >= 0 && !marks[used.last]) --used.last;
  return used;
}

// Opens `path` for reading; false when it cannot be opened.
bool reader_open(Reader& reader, const char* path);
// What an empty value field gives from now on.
void set_empty_value(Reader& reader, double value);
void reader_close(Reader& reader);

// No field of a line read is left: the next field starts a line not read
// yet, so that a case that is one line can be taken whole. The ways that
// take a case at once start only there.
inline bool at_case_boundary(const Reader& reader) { return reader.position == ReadPosition::line_end; }

// True when the data end before the next field (the last field ended at a
// line end and no line follows).
bool reader_at_end(Reader& reader);

bool read_number_field(Reader& reader, double& value);
// The view stays valid until the next operation on the reader.
bool read_text_field(Reader& reader, std::string_view& text);
// An empty text gives the reader's empty_value, the missing marker -99.
bool read_value_field(Reader& reader, double& value);

// `count` value fields in a row: the same as as many calls of
// read_value_field, with the plain fields of a line taken in one loop.
// With `places` (and `lows`), each field's decimal places and remainder as
// parse_number gives them (0 for an empty field); only the fields with places other than 0 are
// written, and the ones written by the call before, into the same array,
// are set back to 0, so a row of whole numbers costs nothing.
// With `used` (of `count` marks), a case that is one line of plain fields
// (digits, blanks and commas, as many fields as the case) has only the
// fields marked in `used` converted; the others are checked, not
// converted, and keep what they held. Any other case is read field by
// field, every field converted.
bool read_values(Reader& reader, double* values, int count, signed char* places = nullptr,
                 double* lows = nullptr, const UsedFields* used = nullptr);

// A line of `length` bytes shorter than 64 (`in_line`, a bit for each),
// with its commas as bits from its start, that is `count` one-digit fields,
// "d,d,…,d": every other byte a comma.
inline bool every_other_byte_a_comma(std::size_t length, int count, std::uint64_t commas, std::uint64_t in_line) {
  return length == 2 * static_cast<std::size_t>(count) - 1 && commas == (0xaaaaaaaaaaaaaaaaull & in_line);
}
inline bool every_other_byte_a_comma(std::size_t length, int count, std::uint64_t commas) {
  return every_other_byte_a_comma(length, count, commas, (std::uint64_t{1} << length) - 1);
}

// The used fields up to `last_used` of a line whose fields are one
// character or none, from its first byte, with its commas as bits from
// there (`commas`, and the line's end at bit `length`): a field is a digit,
// or empty (a blank, or its comma or the line's end alone), and its value
// is looked up by its byte. Each field's position comes from the commas'
// bits, not from the field before it, so that the loads do not wait on one
// another.
inline void convert_short_fields(const unsigned char* bytes, std::uint64_t commas, unsigned length,
                                 const double* field_values, double* values, const unsigned char* used,
                                 int last_used) {
  std::uint64_t ends = commas | std::uint64_t{1} << length;
  unsigned at = 0;
  for (int i = 0; i <= last_used; ++i) {
    if (used[i]) values[i] = field_values[bytes[at]];
    at = static_cast<unsigned>(__builtin_ctzll(ends)) + 1;
    ends &= ends - 1;
  }
}

// The next line, when it is a whole case of `count` fields of one
// character or none and shorter than 64 bytes, already sorted by the masks,
// and no field of the case before had places: the reader is moved past it
// and `line` tells where it is. False, with nothing changed, for any other
// case. Inline, as a case loop takes it for every case.
struct ShortLine {
  const unsigned char* bytes;  // its first byte, with 64 bytes readable from it
  std::uint64_t commas;        // bit i: byte i is a comma
  unsigned length;             // its bytes, without the line end
  bool every_other;            // "d,d,…,d": every other byte a comma
};
inline bool take_short_line(Reader& reader, int count, ShortLine& line) {
  if (!at_case_boundary(reader) || !reader.places_marked.empty()) return false;
  const std::size_t start = reader.next_line;
  if (start + 65 > reader.source.masked_end) return false;
  const std::uint64_t ends = bits_at(reader.source.end_bits, start);
  if (ends == 0) return false;
  const unsigned length = static_cast<unsigned>(__builtin_ctzll(ends));
  const std::uint64_t in_line = (std::uint64_t{1} << length) - 1;
  const std::uint64_t commas = bits_at(reader.source.comma_bits, start) & in_line;
  const std::uint64_t others = in_line & ~commas;
  // Plain, and no two bytes side by side other than commas.
  if ((bits_at(reader.source.odd_bits, start) & in_line) != 0 || (others & (others >> 1)) != 0) return false;
  // As many fields as the case has: every other byte a comma, "d,d,…,d";
  // else the commas counted by shifts and adds, which any processor does
  // fast.
  const bool every_other = every_other_byte_a_comma(length, count, commas, in_line);
  if (!every_other) {
    std::uint64_t bits = commas - ((commas >> 1) & 0x5555555555555555ull);
    bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0full;
    if (static_cast<int>((bits * 0x0101010101010101ull) >> 56) + 1 != count) return false;
  }
  const char* base = reader.source.buffer.data();
  const unsigned char* byte = reinterpret_cast<const unsigned char*>(base + start);
  std::size_t after = start + length + 1;
  if (byte[length] == '\r') {
    if (after == reader.source.data_end && !reader.source.file_done) return false;  // its LF may follow
    if (after < reader.source.data_end && base[after] == '\n') ++after;
  }
  reader.line = std::string_view(base + start, length);
  reader.next_line = after;
  ++reader.line_number;
  reader.pos = length;
  reader.position = ReadPosition::line_end;
  line = {byte, commas, length, every_other};
  return true;
}

// The commonest case of read_values with `used`, inline so that a case
// loop takes it without a call: a short line of one-character fields (see
// take_short_line) when the run uses a few of the first fields. False,
// with nothing changed, for any other case, which read_values then reads (a
// run of many fields is faster there, sixteen digits a step).
inline bool read_short_fields(Reader& reader, double* values, int count, const UsedFields& used) {
  if (used.last >= 8 || used.count != count) return false;
  ShortLine line;
  if (!take_short_line(reader, count, line)) return false;
  convert_short_fields(line.bytes, line.commas, line.length, reader.field_values, values, used.marks, used.last);
  return true;
}

// A case that is a short line of one-character fields (see
// take_short_line) as the bytes of its `count` fields, side by side in
// `fields` (room for 64): a digit, or for an empty field a blank, a comma
// or a line end. False, with nothing changed, for any other case. For a
// program that sums the digits themselves, many to a case.
bool read_short_line_fields(Reader& reader, int count, unsigned char* fields);

// `count` text fields in a row: the same texts as as many calls of
// read_text_field, with the plain fields of a line taken in one loop. The
// views stay valid until the next operation on the reader; the texts of a
// case that runs over several lines, and quoted ones, are copied into
// `spill` for that.
// A case that is one line of digits and commas only is also given whole in
// the reader's `case_line`, its texts being the bytes between the commas;
// for any other case `case_line` is empty. With `needed`, only the first
// `needed` texts of such a line are given (the case is still checked
// whole); any other case gives them all.
bool read_texts(Reader& reader, std::string_view* texts, int count, std::string& spill, int needed = 0);

constexpr double missing_marker = -99;
// A value that rounds (halves away from zero) to -99 is missing.
inline bool is_missing(double x) { return x > -99.5 && x <= -98.5; }

// Counts the value fields from the read position to the end of the data,
// each checked as read_value_field checks it, in one fast pass; false at the
// first field that read_value_field would refuse. The reader is at the end
// afterwards.
bool count_value_fields(Reader& reader, double& count);
