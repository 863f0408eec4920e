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
// are one walk over the spans the byte masks find (below, at "Stage 2"),
// with converters that take their rules from those two, checked against
// them by the fuzz target.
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

// Stage 2 of the quick ways: the next line as the byte masks find it, and
// the spans of its fields. A plain line (only bytes that is_plain_byte of
// tokenizer.h takes) holds fields that are each a number or empty, so that
// a converter needs no field rules of its own: values convert a span of
// digits in place and give any other to the number syntax, texts are the
// bytes of a span, counts are the spans' number. Every quick way is
// the walk below with one of those converters; where a way gathers many
// fields at once, it says which shape of line it specialises.

// The bits set: by the processor's instruction in code built for one that
// has it (`one_instruction`), else by shifts and adds, which any processor
// does fast (a library call costs more).
template <bool one_instruction = false>
[[gnu::always_inline]] inline int commas_in(std::uint64_t bits) {
  if constexpr (one_instruction) return __builtin_popcountll(bits);
  bits = bits - ((bits >> 1) & 0x5555555555555555ull);
  bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<int>((bits * 0x0101010101010101ull) >> 56);
}

// A line the masks found, not yet taken: where it starts and ends in the
// buffer, its commas, and whether it is plain. A short line (shorter than
// 64 bytes, with 64 bytes readable from its start) has its commas as bits
// from its first byte, counted only when asked (fields_of); a long one has
// them counted.
struct MaskedLine {
  std::size_t start = 0, end = 0;
  int commas = 0;  // a long line's
  bool plain = false;
  bool short_line = false;
  std::uint64_t comma_bits = 0;
  std::uint64_t in_line = 0;  // a short line's bytes, a bit each
};

// The fields of a line the masks found: its commas and one.
template <bool one_instruction = false>
[[gnu::always_inline]] inline int fields_of(const MaskedLine& line) {
  return (line.short_line ? commas_in<one_instruction>(line.comma_bits) : line.commas) + 1;
}

// Whether a short line is "d,d,…,d", every other byte a comma: then every
// field is one character, field i at byte 2i.
// (The tests are one comparison, without a branch between them: a length
// that fits while the commas do not is common, and that branch would be
// mispredicted.)
[[gnu::always_inline]] inline bool every_other_byte_a_comma(const MaskedLine& line, std::size_t length) {
  return ((line.comma_bits ^ (0xaaaaaaaaaaaaaaaaull & line.in_line)) | ((line.end - line.start) ^ length)) == 0;
}
[[gnu::always_inline]] inline bool every_other_byte_a_comma(const MaskedLine& line) {
  return every_other_byte_a_comma(line, (line.end - line.start) | 1);
}

// Whether a line the masks found has `count` fields: for a short line,
// whether it is every other byte a comma before its commas are counted.
// `wide_seen` for a line whose fields may be longer than one character:
// its length may then fit where its commas do not, which the one
// comparison takes without a branch; else the length is tested first.
template <bool one_instruction = false, bool wide_seen = true>
[[gnu::always_inline]] inline bool has_fields(const MaskedLine& line, int count) {
  const std::size_t every_other_length = 2 * static_cast<std::size_t>(count) - 1;
  if constexpr (wide_seen) {
    if (line.short_line && every_other_byte_a_comma(line, every_other_length)) return true;
  } else {
    if (line.short_line && line.end - line.start == every_other_length && every_other_byte_a_comma(line)) return true;
  }
  return fields_of<one_instruction>(line) == count;
}

// Where the line after a line end at `end` starts: a CR followed by LF is
// one line end. False when the LF may still come (the bytes end after the
// CR and the file does not).
[[gnu::always_inline]] inline bool line_after(const Reader& reader, std::size_t end, std::size_t& after) {
  const char* base = reader.source.buffer.data();
  after = end + 1;
  if (base[end] == '\r') {
    if (after == reader.source.data_end && !reader.source.file_done) return false;
    if (after < reader.source.data_end && base[after] == '\n') ++after;
  }
  return true;
}

// The next line, when it is short and already masked; false, with
// nothing found, for any other. Inline: every case's quick way starts here.
[[gnu::always_inline]] inline bool look_short_line(const Reader& reader, MaskedLine& line) {
  const std::size_t start = reader.next_line;
  if (start + 65 > reader.source.masked_end) return false;
  const std::uint64_t ends = bits_at(reader.source.end_bits, start);
  if (ends == 0) return false;
  const unsigned length = static_cast<unsigned>(__builtin_ctzll(ends));
  const std::uint64_t in_line = (std::uint64_t{1} << length) - 1;
  line.start = start;
  line.end = start + length;
  line.short_line = true;
  line.in_line = in_line;
  line.comma_bits = bits_at(reader.source.comma_bits, start) & in_line;
  line.plain = (bits_at(reader.source.odd_bits, start) & in_line) == 0;
  return true;
}

// Moves the reader past a line that was looked at: it is the current line,
// read to its end. False, with nothing changed, when its line end is a CR
// whose LF may still follow.
[[gnu::always_inline]] inline bool take_masked_line(Reader& reader, const MaskedLine& line) {
  std::size_t after;
  if (!line_after(reader, line.end, after)) return false;
  reader.line = std::string_view(reader.source.buffer.data() + line.start, line.end - line.start);
  reader.next_line = after;
  ++reader.line_number;
  reader.pos = reader.line.size();
  reader.position = ReadPosition::line_end;
  return true;
}

// How the fields of a plain short line lie, by its commas alone.
enum class LineShape : unsigned char {
  every_other,    // "d,d,…,d": every field one character, field i at byte 2i
  one_character,  // every field one character or none
  wider,          // some field longer
  // "d,d,…,d,nn…": every field one character, field i at byte 2i, but the
  // last, which is longer: a case of items and their total, as the one
  // wide number field of read_short_line_number finds it.
  every_other_then_wide,
  // "d,,d,…,d,nn…": the same with one field before the last empty, the
  // fields after it at the odd bytes.
  one_empty_then_wide,
};
// With `wide` the bytes whose next byte belongs to the same field (bit i:
// bytes i and i + 1 are neither commas).
[[gnu::always_inline]] inline std::uint64_t wide_bytes(const MaskedLine& line) {
  const std::uint64_t others = line.in_line & ~line.comma_bits;
  return others & (others >> 1);
}
[[gnu::always_inline]] inline LineShape shape_of(const MaskedLine& line, std::uint64_t& wide) {
  wide = 0;
  if (every_other_byte_a_comma(line)) return LineShape::every_other;
  wide = wide_bytes(line);
  return wide == 0 ? LineShape::one_character : LineShape::wider;
}

// The walk: the span of each field from the first to `last` of a line the
// masks found, in the buffer, given to `each(i, start, end)` in turn. A
// short line's spans come from its commas' bits, each field's place from
// the bits and not from the field before it, so that the loads do not
// wait on one another; a long line's from its chunks' masks. On a plain
// line a span of one byte or none is a digit or empty (a space, or no
// byte), which a converter looks up by its first byte; a longer one the
// tokenizer tags (unquoted_span) for the converter.
template <typename Each>
[[gnu::always_inline]] inline void for_each_field(const Reader& reader, const MaskedLine& line, int last, Each each) {
  if (line.short_line) {
    std::uint64_t ends = line.comma_bits | (line.in_line + 1);
    unsigned at = 0;
    for (int i = 0; i <= last; ++i) {
      const unsigned end = static_cast<unsigned>(__builtin_ctzll(ends));
      each(i, line.start + at, line.start + end);
      at = end + 1;
      ends &= ends - 1;
    }
    return;
  }
  const std::uint64_t* comma_plane = reader.source.comma_bits.data();
  std::size_t chunk = line.start / 64;
  const std::size_t last_chunk = line.end / 64;
  std::uint64_t commas = comma_plane[chunk] & (~std::uint64_t{0} << (line.start % 64));
  std::size_t start = line.start;
  int i = 0;
  for (;;) {
    if (chunk == last_chunk) commas &= (std::uint64_t{1} << (line.end % 64)) - 1;
    for (; commas != 0; commas &= commas - 1) {
      const std::size_t end = 64 * chunk + static_cast<std::size_t>(__builtin_ctzll(commas));
      each(i, start, end);
      if (++i > last) return;
      start = end + 1;
    }
    if (chunk == last_chunk) break;
    commas = comma_plane[++chunk];
  }
  each(i, start, line.end);
}

// The commonest case of read_values with `used`, inline so that a case
// loop takes it without a call: a short plain line of one-character fields
// (or none), as many as the case has, when the run uses a few of the first
// fields and no field of the case before had places. The walk with the
// value converter's one-character way: a field's value is looked up by
// its first byte (a digit, a space, or the comma or line end after an
// empty field). False, with nothing changed, for any other case, which
// read_values then reads (a run of many fields is faster there).
[[gnu::always_inline]] inline bool read_short_fields(Reader& reader, double* values, int count, const UsedFields& used) {
  // Kept apart, so that the compiler knows the walk's bound below.
  const int last = used.last;
  const unsigned char* const marks = used.marks;
  if (last >= 8 || used.count != count || !at_case_boundary(reader) || !reader.places_marked.empty())
    return false;
  MaskedLine line;
  if (!look_short_line(reader, line) || (!line.plain | (wide_bytes(line) != 0)) ||
      !has_fields<false, false>(line, count))
    return false;
  if (!take_masked_line(reader, line)) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(reader.source.buffer.data());
  for_each_field(reader, line, last, [&](int i, std::size_t start, std::size_t) {
    if (marks[i]) values[i] = reader.field_values[bytes[start]];
  });
  return true;
}

// A case that is a short plain line of one-character fields (or none) as
// the bytes of its `count` fields, side by side in `fields` (room for 64):
// a digit, or for an empty field a blank, a comma or a line end. False,
// with nothing changed, for any other case. For a program that sums the
// digits themselves, many to a case.
bool read_short_line_fields(Reader& reader, int count, unsigned char* fields);

// The same, but field `number_field` (0-based) may also be a run of up to
// longest_exact_digits digits worth at most `largest`; its value, as
// read_value_field gives it, is put in `number`. False, with the reader
// unchanged, for any other case. For the digits summed against one number
// (a scale's total); a case that read_short_line_fields takes costs less
// there.
bool short_line_fields_by_hand(Reader& reader, int count, unsigned char* fields, int number_field, double largest,
                               double& number);
bool short_line_fields_in_one(Reader& reader, int count, unsigned char* fields, int number_field, double largest,
                              double& number);
// Inline, so that a case loop calls the build for the way in use at once.
inline bool read_short_line_number(Reader& reader, int count, unsigned char* fields, int number_field,
                                   double largest, double& number) {
#if defined(__x86_64__) || defined(__i386__)
  if (byte_scan_in_use() == ByteScan::avx2)
    return short_line_fields_in_one(reader, count, fields, number_field, largest, number);
#endif
  return short_line_fields_by_hand(reader, count, fields, number_field, largest, number);
}

// `count` text fields in a row: the same texts as as many calls of
// read_text_field, the unquoted fields of a line taken by the tokenizer in
// one loop. The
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
