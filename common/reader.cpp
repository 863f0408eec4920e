#include "reader.h"

#include "wide.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "tokenizer.h"

#if defined(__x86_64__) || defined(__i386__)
#define KVD_X86 1
#include <immintrin.h>
#endif

namespace {

bool is_digit(char c) { return data_byte_class(static_cast<unsigned char>(c)) == ByteClass::digit; }
// The first CR or LF in [from, end) of `base`, or `end`: sixteen bytes at a
// time, since lines are short and a library call per line end costs more.
std::size_t find_line_end(const char* base, std::size_t from, std::size_t end) {
  typedef unsigned char Bytes __attribute__((vector_size(16)));
  std::size_t at = from;
  if (std::endian::native == std::endian::little) {
    for (; at + 16 <= end; at += 16) {
      Bytes bytes;
      std::memcpy(&bytes, base + at, 16);
      Bytes ends = (bytes == '\r') | (bytes == '\n');
      std::uint64_t halves[2];
      std::memcpy(halves, &ends, 16);
      if (halves[0] != 0) return at + static_cast<std::size_t>(std::countr_zero(halves[0]) / 8);
      if (halves[1] != 0) return at + 8 + static_cast<std::size_t>(std::countr_zero(halves[1]) / 8);
    }
  }
  for (; at < end; ++at) {
    if (base[at] == '\r' || base[at] == '\n') return at;
  }
  return end;
}

// Makes the next line the current one; false when the data have ended.
bool next_line(Reader& reader) {
  std::size_t start = reader.next_line;
  std::size_t scan = start;
  for (;;) {
    char* base = reader.source.buffer.data();
    // Look for CR or LF in what is buffered: the first LF, then a CR before it.
    scan = find_line_end(base, scan, reader.source.data_end);
    if (scan < reader.source.data_end) {
      // A CR followed by LF is one line end; the LF may not be read yet.
      if (base[scan] == '\r' && scan + 1 == reader.source.data_end && !reader.source.file_done) {
        // fall through to refill, keeping the scan position
      } else {
        std::size_t after = scan + 1;
        if (base[scan] == '\r' && after < reader.source.data_end && base[after] == '\n') ++after;
        reader.line = std::string_view(base + start, scan - start);
        reader.next_line = after;
        ++reader.line_number;
        return true;
      }
    } else if (reader.source.file_done) {
      if (scan == start) {  // nothing after the last line end
        reader.data_ended = true;
        return false;
      }
      // A last line without its line end is still a line.
      reader.line = std::string_view(base + start, scan - start);
      reader.next_line = scan;
      ++reader.line_number;
      return true;
    }
    // A file read ahead: its next block taken whole, the partial line put
    // before it, when that can be done; else the partial line moved to the
    // front of the buffer and more read after it.
    const std::size_t old_start = start;
    if (!(reader.source.ahead && source_take_next_block(reader.source, start))) {
      source_drop_before(reader.source, start);
      start = 0;
      source_fill(reader.source);
    }
    scan = start + (scan - old_start);
    reader.next_line = start;
  }
}

// Steps over the separator that ended the previous field, the comma at
// the read position or the line end; false when the data have ended or a
// character other than a separator follows the field (the fault after a
// number, which the tokenizer found).
bool step_to_field(Reader& reader) {
  if (reader.position == ReadPosition::field_start) {
    reader.position = ReadPosition::in_line;
    return true;
  }
  if (at_case_boundary(reader) || reader.pos >= reader.line.size()) {
    if (!next_line(reader)) return false;
    reader.position = ReadPosition::in_line;
    reader.pos = 0;
    return true;
  }
  if (reader.line[reader.pos] != data_file_dialect.separator) return false;
  ++reader.pos;
  return true;
}

// Marks where the field ended: at the line end, the next field starts on
// the next line.
void end_field(Reader& reader, std::size_t pos) {
  reader.pos = pos;
  reader.position = pos >= reader.line.size() ? ReadPosition::line_end : ReadPosition::in_line;
}

}  // namespace

bool reader_open(Reader& reader, const char* path) {
  if (!source_open(reader.source, path)) return false;
  reader.next_line = 0;
  reader.line = {};
  reader.line_number = 0;
  reader.pos = 0;
  reader.position = ReadPosition::line_end;
  reader.data_ended = false;
  set_empty_value(reader, reader.empty_value);
  return true;
}

void set_empty_value(Reader& reader, double value) {
  reader.empty_value = value;
  for (int byte = 0; byte < 256; ++byte) {
    reader.field_values[byte] = byte >= '0' && byte <= '9' ? byte - '0' : value;
  }
}

void reader_close(Reader& reader) { source_close(reader.source); }

bool reader_at_end(Reader& reader) {
  if (!at_case_boundary(reader)) return false;
  // The next field would start on a new line: is there one?
  std::size_t scan = reader.next_line;
  if (scan < reader.source.data_end) return false;
  if (reader.source.file_done) return true;
  source_drop_before(reader.source, reader.next_line);
  reader.next_line = 0;
  source_fill(reader.source);
  return reader.next_line >= reader.source.data_end;
}

// The text of the field at the read position, by the tokenizer: the end
// of the line is the end of its bytes.
static bool text_field_here(Reader& reader, std::string_view& text) {
  const FieldScan scan = scan_text_field(data_file_dialect, reader.line, reader.pos, true);
  if (scan.status != Scan::ok) return false;
  text = field_text(reader.line, scan.span, reader.quoted);
  end_field(reader, scan.stop);
  return true;
}

bool read_text_field(Reader& reader, std::string_view& text) {
  return step_to_field(reader) && text_field_here(reader, text);
}

bool read_number_field(Reader& reader, double& value) {
  if (!step_to_field(reader)) return false;
  FieldSpan span;
  NumberText number;
  if (!number_at(reader.line, reader.pos, span, number)) return false;
  value = number.value;
  // What follows the number: a fault there is met by the next field.
  const FieldScan after = after_number(reader.line, span, true);
  if (after.status != Scan::ok) {
    reader.pos = after.stop;
    reader.position = ReadPosition::in_line;
  } else if (after.ended_by == FieldEnd::separator) {
    reader.pos = after.next;
    reader.position = ReadPosition::field_start;
  } else {
    end_field(reader, reader.line.size());
  }
  return true;
}

namespace {

// The value converter's way in place: a text of digits with at most one
// point and at most longest_exact_digits digits is the exact whole number
// over an exact power of ten, which is correctly rounded. False when the
// text needs the number syntax's general rules.
bool value_in_place(std::string_view text, double& value, int& places) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p == end || !is_digit(*p)) return false;
  std::uint64_t mantissa = 0;
  int digits = 0;
  int decimals = 0;
  p = add_digits(p, end, mantissa, digits);
  if (p < end && *p == '.') {
    const int whole_digits = digits;
    p = add_digits(p + 1, end, mantissa, digits);
    decimals = digits - whole_digits;
  }
  if (digits > longest_exact_digits || p != end) return false;
  value = static_cast<double>(mantissa) / exact_power_of_ten(decimals);
  places = decimals;
  return true;
}

// The value converter: a field's value, decimal places and remainder from
// its span in `line`. An empty field, quoted or not, gives `empty_value`;
// a field of plain digits, or of digits with a point, is converted in
// place; any other goes to the number syntax. False when the field is not
// a number.
bool convert_value(std::string_view line, const FieldSpan& span, double empty_value, std::string& scratch,
                   double& value, int& places, double& low) {
  places = 0;
  low = 0;
  if (span.kind == FieldKind::digits) {
    std::uint64_t whole = 0;
    int digits = 0;
    add_digits(line.data() + span.start, line.data() + span.end, whole, digits);
    value = static_cast<double>(whole);
    return true;
  }
  const std::string_view text = span.kind == FieldKind::empty ? std::string_view() : field_text(line, span, scratch);
  if (text.empty()) {
    value = empty_value;
    return true;
  }
  if (span.kind == FieldKind::number && value_in_place(text, value, places)) return true;
  const NumberText number = parse_number(text);
  if (number.status != NumberStatus::ok) return false;
  value = number.value;
  places = number.places;
  low = number.low;
  return true;
}

// read_value_field, with the value's decimal places: the field's span by
// the tokenizer, its value by the converter.
bool read_value_field_places(Reader& reader, double& value, int& places, double& low) {
  if (!step_to_field(reader)) return false;
  const FieldScan scan = scan_text_field(data_file_dialect, reader.line, reader.pos, true);
  if (scan.status != Scan::ok ||
      !convert_value(reader.line, scan.span, reader.empty_value, reader.quoted, value, places, low))
    return false;
  end_field(reader, scan.stop);
  return true;
}

}  // namespace

bool read_value_field(Reader& reader, double& value) {
  int places = 0;
  double low = 0;
  return read_value_field_places(reader, value, places, low);
}

namespace {

// The next line by the masks when it is 64 bytes or longer (or its masks
// do not reach 64 bytes on), chunk by chunk; false when the masks do not
// reach its end.
[[gnu::noinline]] bool look_long_line(Reader& reader, MaskedLine& found) {
  const std::size_t start = reader.next_line;
  found.start = start;
  if (!source_masks_cover(reader.source, start + 1)) return false;
  std::size_t chunk = start / 64;
  // The first chunk's bits from the line's start on.
  const std::uint64_t from_start = ~std::uint64_t{0} << (start % 64);
  ByteMasks bits = masks_of(reader.source, chunk);
  bits.ends &= from_start;
  bits.commas &= from_start;
  bits.odd &= from_start;
  std::uint64_t odd = 0;
  int commas = 0;
  while (bits.ends == 0) {
    odd |= bits.odd;
    commas += __builtin_popcountll(bits.commas);
    ++chunk;
    if (!source_masks_cover(reader.source, 64 * chunk + 1)) return false;
    bits = masks_of(reader.source, chunk);
  }
  // The bits before the line's end.
  const std::uint64_t in_line = (bits.ends & (~bits.ends + 1)) - 1;
  odd |= bits.odd & in_line;
  commas += __builtin_popcountll(bits.commas & in_line);
  found.end = 64 * chunk + static_cast<std::size_t>(std::countr_zero(bits.ends));
  found.commas = commas;
  found.plain = odd == 0;
  found.short_line = false;
  return true;
}

// The next line by the masks, short or long, the masks made as far as it
// needs; false, with nothing changed, when they do not reach its end. Inline, so that the builds for processors that
// count bits in one instruction have it too.
template <bool one_instruction>
[[gnu::always_inline]] inline bool look_line(Reader& reader, MaskedLine& found) {
  const std::size_t start = reader.next_line;
  if (start + 65 <= reader.source.masked_end || source_masks_cover(reader.source, start + 65)) {
    if (look_short_line(reader, found)) return true;
  }
  // Through a line of its own, so that `found` itself stays in registers.
  MaskedLine long_line;
  if (!look_long_line(reader, long_line)) return false;
  found = long_line;
  return true;
}

// Leaves a line that a quick way took but does not read as the current
// one, at its start, for the field-by-field way.
void leave_for_fields(Reader& reader) {
  reader.pos = 0;
  reader.position = ReadPosition::field_start;
}

#if defined(KVD_X86)
// The line's even bytes in a row (`even`, 32) and its odd bytes (`odd`):
// the fields of an every-other line are its even bytes.
[[gnu::always_inline]] inline void spread_bytes(const unsigned char* line, __m128i (&even)[2], __m128i (&odd)[2]) {
  const __m128i* bytes = reinterpret_cast<const __m128i*>(line);
  const __m128i low_bytes = _mm_set1_epi16(0x00ff);
  for (int half = 0; half < 2; ++half) {
    const __m128i first = _mm_loadu_si128(bytes + 2 * half), second = _mm_loadu_si128(bytes + 2 * half + 1);
    even[half] = _mm_packus_epi16(_mm_and_si128(first, low_bytes), _mm_and_si128(second, low_bytes));
    odd[half] = _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8));
  }
}
#endif

}  // namespace

// Notes a field's places and remainder when they are not 0, to be set back
// to 0 by the next row read into the same arrays.
struct PlacesNote {
  Reader& reader;
  signed char* places;
  double* lows;
  void operator()(int field, int field_places, double low = 0) const {
    if (!places || field_places == 0) return;
    places[field] = static_cast<signed char>(field_places);
    if (lows) lows[field] = low;
    reader.places_marked.push_back(field);
  }
};

// The value converter over a span of a plain line longer than one byte:
// its kind as the tokenizer tags it, then the converter.
[[gnu::noinline]] static double plain_span_value(Reader& reader, std::size_t start, std::size_t end, int i,
                                                 const PlacesNote& note) {
  const std::string_view field(reader.source.buffer.data() + start, end - start);
  double value = 0, low = 0;
  int places = 0;
  // A plain field is a number or empty: the converter cannot refuse it.
  convert_value(field, unquoted_span(data_file_dialect, field, 0, field.size()), reader.empty_value, reader.quoted,
                value, places, low);
  note(i, places, low);
  return value;
}

// The value converter over any span of a plain line: the commonest fields
// of all, one digit or empty (one blank, or no byte before the comma or
// line end), looked up by their byte; a longer one converted.
[[gnu::always_inline]] static inline double plain_field_value(Reader& reader, const unsigned char* bytes,
                                                              std::size_t start, std::size_t end, int i,
                                                              const PlacesNote& note) {
  return end - start <= 1 ? reader.field_values[bytes[start]] : plain_span_value(reader, start, end, i, note);
}

// A case that is one whole line but not plain, as many fields as the case
// has by its commas: the walk with the value converter over every field, a
// field of digits (with a point or not) in place, any other tagged by the
// tokenizer. False when a field is not a number or starts as a quoted one
// (whose quotes may hold commas that the walk took for separators): the
// field-by-field way then reads the line again and finds what it is.
// The fields are values[first] on, noted as such.
[[gnu::noinline]] static bool read_unquoted_row(Reader& reader, const MaskedLine& found, double* values, int count,
                                                const PlacesNote& note, int first = 0) {
  const char* base = reader.source.buffer.data();
  bool ok = true;
  for_each_field(reader, found, count - 1, [&](int in_line, std::size_t start, std::size_t end) {
    if (!ok) return;
    const int i = first + in_line;
    const std::string_view field(base + start, end - start);
    int places = 0;
    double low = 0;
    if (field.empty()) {
      values[i] = reader.empty_value;
    } else if (field.size() == 1 && is_digit(field[0])) {
      values[i] = reader.field_values[static_cast<unsigned char>(field[0])];
    } else if (is_digit(field[0]) && value_in_place(field, values[i], places)) {
      note(i, places);
    } else {
      const FieldSpan span = unquoted_span(data_file_dialect, field, 0, field.size());
      ok = (span.start == field.size() || !opens_quote(data_file_dialect, field[span.start])) &&
           convert_value(field, span, reader.empty_value, reader.quoted, values[i], places, low);
      note(i, places, low);
    }
  });
  return ok;
}

// A case that is one whole plain line, as many fields as the case has:
// the walk with the value converter over the fields that `used` marks
// (the others keep what they held); one not plain but whose fields the
// commas tell, read_unquoted_row. False, with the line left for the
// field-by-field way, otherwise.
template <bool one_instruction>
[[gnu::always_inline]] static inline bool read_plain_row(Reader& reader, double* values, int count,
                                                         const UsedFields& used_fields, const PlacesNote& note) {
  if (!at_case_boundary(reader)) return false;
  MaskedLine found;
  const bool looked = look_line<one_instruction>(reader, found);
  // A line of other field counts is left as it is, for read_values_by_field.
  if (looked && !has_fields<one_instruction>(found, count)) return false;
  if (!looked || !take_masked_line(reader, found)) {
    if (next_line(reader)) leave_for_fields(reader);
    return false;
  }
  if (!found.plain && !read_unquoted_row(reader, found, values, count, note)) {
    leave_for_fields(reader);
    return false;
  }
  if (!found.plain) return true;
  const unsigned char* const used = used_fields.marks;
  const int last_used = used_fields.last;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(reader.source.buffer.data());
  std::uint64_t wide = 0;
  const LineShape shape = found.short_line ? shape_of(found, wide) : LineShape::wider;
#if defined(KVD_X86)
  // The walk specialised for an every-other line, when the run uses
  // enough of its fields to pay for it: the fields' bytes are the line's
  // even bytes, sixteen at a step (the 64 bytes from the line's start are
  // in the buffer, as the masks cover them).
  if (shape == LineShape::every_other && last_used >= 8) {
    __m128i even[2], odd[2];
    spread_bytes(bytes + found.start, even, odd);
    alignas(16) unsigned char fields[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(fields), even[0]);
    _mm_store_si128(reinterpret_cast<__m128i*>(fields + 16), even[1]);
    for (int i = 0; i <= last_used; ++i) {
      if (used[i]) values[i] = reader.field_values[fields[i]];
    }
    return true;
  }
#endif
  if (shape != LineShape::wider) {
    // One character or none a field: its value is looked up by its first
    // byte (a digit, a space, or the comma or line end after an empty one).
    for_each_field(reader, found, last_used, [&](int i, std::size_t start, std::size_t) {
      if (used[i]) values[i] = reader.field_values[bytes[start]];
    });
    return true;
  }
  for_each_field(reader, found, last_used, [&](int i, std::size_t start, std::size_t end) {
    if (used[i]) values[i] = plain_field_value(reader, bytes, start, end, i, note);
  });
  return true;
}

// read_values for any case that is not one whole line: each line that
// starts within it and ends before its last field is walked whole, its
// fields told by its commas (read_unquoted_row); any other field, the
// tokenizer's span and the value converter, field after field.
template <bool one_instruction>
[[gnu::noinline]] static bool read_values_by_field(Reader& reader, double* values, int count,
                                                   const PlacesNote& note_places) {
  int i = 0;
  while (i < count) {
    MaskedLine found;
    if (at_case_boundary(reader) && look_line<one_instruction>(reader, found) &&
        fields_of<one_instruction>(found) <= count - i && take_masked_line(reader, found)) {
      const int fields = fields_of<one_instruction>(found);
      if (found.plain) {
        // A plain line of the case (one of a case written over several
        // lines): every field a number or empty.
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(reader.source.buffer.data());
        for_each_field(reader, found, fields - 1, [&](int k, std::size_t start, std::size_t end) {
          values[i + k] = plain_field_value(reader, bytes, start, end, i + k, note_places);
        });
        i += fields;
        continue;
      }
      if (read_unquoted_row(reader, found, values, fields, note_places, i)) {
        i += fields;
        continue;
      }
      leave_for_fields(reader);
    }
    int field_places = 0;
    double low = 0;
    if (!read_value_field_places(reader, values[i], field_places, low)) return false;
    note_places(i, field_places, low);
    ++i;
  }
  return true;
}

template <bool one_instruction>
[[gnu::always_inline]] inline bool read_values_body(Reader& reader, double* values, int count, signed char* places,
                                                    double* lows, const UsedFields* used) {
  if (places && !reader.places_marked.empty()) {
    for (int field : reader.places_marked) {
      places[field] = 0;
      if (lows) lows[field] = 0;
    }
    reader.places_marked.clear();
  }
  // A field with places other than 0 is noted, to be set back next time.
  const PlacesNote note{reader, places, lows};
  if (used && used->count == count && read_plain_row<one_instruction>(reader, values, count, *used, note)) return true;
  return read_values_by_field<one_instruction>(reader, values, count, note);
}

// Built twice, the second time for processors that count bits in one
// instruction (every one with AVX2): the way of the byte masks in use
// chooses, so that a test can run either.
[[gnu::noinline]] static bool read_values_counting_by_hand(Reader& reader, double* values, int count,
                                                           signed char* places, double* lows, const UsedFields* used) {
  return read_values_body<false>(reader, values, count, places, lows, used);
}
#if defined(KVD_X86)
__attribute__((target("popcnt"), noinline)) static bool read_values_counting_in_one(Reader& reader, double* values,
                                                                                   int count, signed char* places,
                                                                                   double* lows,
                                                                                   const UsedFields* used) {
  return read_values_body<true>(reader, values, count, places, lows, used);
}
#endif

bool read_values(Reader& reader, double* values, int count, signed char* places, double* lows,
                 const UsedFields* used) {
#if defined(KVD_X86)
  if (byte_scan_in_use() == ByteScan::avx2)
    return read_values_counting_in_one(reader, values, count, places, lows, used);
#endif
  return read_values_counting_by_hand(reader, values, count, places, lows, used);
}

// The bytes converter: the first byte of each of the `count` fields of a
// plain short line whose fields are one character but the wide one, if
// any, into `fields` (room for 64): a digit, or for an empty field a
// space, a comma or a line end. The walk, but where a processor's way
// gathers them at once (below).
[[gnu::always_inline]] static inline void field_bytes_by_walk(const Reader& reader, const MaskedLine& line, int count,
                                                              unsigned char* fields) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(reader.source.buffer.data());
  for_each_field(reader, line, count - 1, [&](int i, std::size_t start, std::size_t) { fields[i] = bytes[start]; });
}

#if defined(KVD_X86)
// The walk specialised for the commonest shapes, which both gathers below
// take first: an every-other line (or one but its last field), its fields
// the even bytes; or a line of one-character fields but one empty, the
// fields after it the odd bytes.
// False for any other line.
[[gnu::always_inline]] inline bool gather_commonest_fields(const Reader& reader, const MaskedLine& line,
                                                           LineShape shape, int count, unsigned char* fields) {
  const unsigned length = static_cast<unsigned>(line.end - line.start);
  const bool one_empty =
      (shape == LineShape::one_character && length == 2 * static_cast<unsigned>(count) - 2 && count >= 2) ||
      shape == LineShape::one_empty_then_wide;
  const bool even_bytes = shape == LineShape::every_other || shape == LineShape::every_other_then_wide;
  if (!even_bytes && !one_empty) return false;
  __m128i even[2], odd[2];
  spread_bytes(reinterpret_cast<const unsigned char*>(reader.source.buffer.data()) + line.start, even, odd);
  if (even_bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(fields), even[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(fields + 16), even[1]);
    return true;
  }
  // The empty field: the first, the last, or the one between the first
  // two commas side by side. Field i after it is byte 2i - 1, odd byte
  // i - 1.
  const std::uint64_t commas = line.comma_bits;
  int empty;
  if (commas & 1) {
    empty = 0;
  } else if (commas >> (length - 1) & 1) {
    empty = count - 1;
  } else {
    empty = std::countr_zero(commas & (commas >> 1)) / 2 + 1;
  }
  const __m128i after[2] = {_mm_slli_si128(odd[0], 1),
                            _mm_or_si128(_mm_slli_si128(odd[1], 1), _mm_srli_si128(odd[0], 15))};
  const __m128i before_empty = _mm_set1_epi8(static_cast<char>(empty));
  for (int half = 0; half < 2; ++half) {
    const __m128i index = _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                       _mm_set1_epi8(static_cast<char>(16 * half)));
    const __m128i before = _mm_cmplt_epi8(index, before_empty);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(fields + 16 * half),
                     _mm_or_si128(_mm_and_si128(before, even[half]), _mm_andnot_si128(before, after[half])));
  }
  fields[empty] = ',';
  return true;
}

// The fields that end a run of one-character fields: those whose first
// byte is a comma or the line's end, or is followed by another byte of the
// field. A bit for each such field's first byte.
[[gnu::always_inline]] inline std::uint64_t run_breaks(const MaskedLine& line, unsigned length) {
  const std::uint64_t others = ((std::uint64_t{1} << length) - 1) & ~line.comma_bits;
  return (line.comma_bits << 1 | 1) & ~(others & ~(others >> 1));
}

// One break of gather_broken_fields_avx2, the next of `breaks`: the places
// of the fields after the one it ends moved on to where the next run
// starts, `field` and `at` (the run's first field and its byte) to there.
__attribute__((target("avx2,popcnt"), always_inline)) inline void take_break(__m256i& place, __m256i lane,
                                                                          std::uint64_t& breaks, std::uint64_t ends,
                                                                          int& field, unsigned& at) {
  const bool live = breaks != 0;
  const unsigned d = static_cast<unsigned>(std::countr_zero(breaks)) & 63;
  breaks &= breaks - 1;
  const int ending = field + static_cast<int>((d - at) / 2);
  const unsigned next = d + static_cast<unsigned>(std::countr_zero(ends >> d)) + 1;
  const int move = live ? static_cast<int>(next - at) - 2 * (ending + 1 - field) : 0;
  place = _mm256_add_epi8(place, _mm256_and_si256(_mm256_cmpgt_epi8(lane, _mm256_set1_epi8(static_cast<char>(ending))),
                                                  _mm256_set1_epi8(static_cast<char>(move))));
  field = live ? ending + 1 : field;
  at = live ? next : at;
}

// The walk specialised for AVX2, for the lines that gather_commonest_fields
// does not take: lane i of a vector holds the place of field i's first
// byte, 2i while the fields are one character each and moved on by each
// field that is not (whose own first byte is where the run before it would
// have its next field); the bytes are then looked up by their places
// sixteen at a step, from the line itself.
__attribute__((target("avx2,popcnt"), always_inline)) inline void gather_broken_fields_avx2(const Reader& reader,
                                                                                      const MaskedLine& line,
                                                                                      unsigned char* fields) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(reader.source.buffer.data()) + line.start;
  const unsigned length = static_cast<unsigned>(line.end - line.start);
  const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                        22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  __m256i place = _mm256_add_epi8(lane, lane);
  // The last field moves none after it: its break is left out.
  const std::uint64_t before_last =
      line.comma_bits == 0 ? 0 : (std::uint64_t{2} << (63 - __builtin_clzll(line.comma_bits))) - 1;
  std::uint64_t breaks = run_breaks(line, length) & before_last;
  const std::uint64_t ends = line.comma_bits | std::uint64_t{1} << length;
  int field = 0;
  unsigned at = 0;
  // A step for each break; the first is taken whether there is one or not
  // (a step without one moves nothing), which measured faster than a loop
  // alone and than two such steps on a survey of a scale (5 % of its items
  // empty).
  take_break(place, lane, breaks, ends, field, at);
  while (breaks != 0) take_break(place, lane, breaks, ends, field, at);
  __m256i gathered = _mm256_setzero_si256();
  for (int part = 0; part < 4; ++part) {
    const __m256i from =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part)));
    __m256i index = _mm256_sub_epi8(place, _mm256_set1_epi8(static_cast<char>(16 * part)));
    // A place outside this part gives 0: an index below 0 or above 15 with its high bit set.
    index = _mm256_or_si256(index, _mm256_cmpgt_epi8(index, _mm256_set1_epi8(15)));
    gathered = _mm256_or_si256(gathered, _mm256_shuffle_epi8(from, index));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(fields), gathered);
}

// The walk specialised for SSE2, for the lines that gather_commonest_fields
// does not take: the line's even bytes in a row, and its odd bytes; a run
// of one-character fields from byte b is then row b % 2 from b / 2, and so
// is the first byte of the field that ends the run (an empty one, or a
// wide one). The fields are copied run by run, 32 at a time, each run over
// the tail of the one before.
[[gnu::always_inline]] inline void gather_broken_fields_sse2(const Reader& reader, const MaskedLine& line, int count,
                                                             unsigned char* fields) {
  const unsigned length = static_cast<unsigned>(line.end - line.start);
  alignas(16) unsigned char spread[2][64];
  __m128i even[2], odd[2];
  spread_bytes(reinterpret_cast<const unsigned char*>(reader.source.buffer.data()) + line.start, even, odd);
  for (int half = 0; half < 2; ++half) {
    _mm_store_si128(reinterpret_cast<__m128i*>(spread[0] + 16 * half), even[half]);
    _mm_store_si128(reinterpret_cast<__m128i*>(spread[1] + 16 * half), odd[half]);
    _mm_store_si128(reinterpret_cast<__m128i*>(spread[0] + 32 + 16 * half), _mm_setzero_si128());
    _mm_store_si128(reinterpret_cast<__m128i*>(spread[1] + 32 + 16 * half), _mm_setzero_si128());
  }
  const auto copy_run = [&](int field, unsigned at) {
    const unsigned char* from = spread[at & 1] + at / 2;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(fields + field), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(fields + field + 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)));
  };
  std::uint64_t breaks = run_breaks(line, length);
  const std::uint64_t ends = line.comma_bits | std::uint64_t{1} << length;
  int field = 0;
  unsigned at = 0;
  while (breaks != 0) {
    const unsigned d = static_cast<unsigned>(__builtin_ctzll(breaks));
    breaks &= breaks - 1;
    const int ending = field + static_cast<int>((d - at) / 2);
    copy_run(field, at);
    field = ending + 1;
    at = d + static_cast<unsigned>(__builtin_ctzll(ends >> d)) + 1;
  }
  if (field < count) copy_run(field, at);
}
#endif

// The bytes converter for the ways of the byte masks but AVX2: the
// commonest shapes and then SSE2's gather, or the walk for the portable
// way.
[[gnu::always_inline]] static inline void gather_field_bytes(const Reader& reader, const MaskedLine& line,
                                                             LineShape shape, int count, unsigned char* fields) {
#if defined(KVD_X86)
  if (gather_commonest_fields(reader, line, shape, count, fields)) return;
  if (byte_scan_in_use() == ByteScan::sse2) {
    gather_broken_fields_sse2(reader, line, count, fields);
    return;
  }
#endif
  field_bytes_by_walk(reader, line, count, fields);
}

// The value converter's way in place for a short line's wide field:
// bytes `start` to `end` of the line, digits only (a blank among them goes
// the plain way) and worth at most `largest`; false for any other.
[[gnu::always_inline]] static inline bool digits_number(const unsigned char* bytes, unsigned start, unsigned end,
                                                        double largest, double& number) {
  std::uint64_t whole = 0;
  if (end - start == 2) {
    // The commonest, two digits, without a loop.
    const unsigned tens = bytes[start] - static_cast<unsigned>('0');
    const unsigned units = bytes[start + 1] - static_cast<unsigned>('0');
    if (tens > 9 || units > 9) return false;
    whole = 10 * tens + units;
  } else {
    const char* digits_start = reinterpret_cast<const char*>(bytes) + start;
    const char* digits_end = reinterpret_cast<const char*>(bytes) + end;
    int digits = 0;
    if (add_digits(digits_start, digits_end, whole, digits) != digits_end || digits > longest_exact_digits)
      return false;
  }
  if (static_cast<double>(whole) > largest) return false;
  number = static_cast<double>(whole);
  return true;
}

// The span of a short line's wide field (the only field longer than one
// character, bit i of `wide` set where bytes i and i + 1 are both in it):
// from the byte after the comma before its first wide byte to the comma
// (or line end) after.
[[gnu::always_inline]] static inline void wide_span(const MaskedLine& line, std::uint64_t wide, unsigned& start,
                                                    unsigned& end) {
  const unsigned length = static_cast<unsigned>(line.end - line.start);
  const unsigned first = static_cast<unsigned>(__builtin_ctzll(wide));
  const std::uint64_t before = line.comma_bits & ((std::uint64_t{1} << first) - 1);
  start = before == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(before));
  const std::uint64_t after = (line.comma_bits | std::uint64_t{1} << length) >> first;
  end = first + static_cast<unsigned>(__builtin_ctzll(after));
}

// Whether the line's shape has a wide field, whose value the number is.
constexpr bool has_wide_field(LineShape shape) {
  return shape == LineShape::wider || shape == LineShape::every_other_then_wide ||
         shape == LineShape::one_empty_then_wide;
}

// The next case when it is a plain short line of `count` fields, each one
// character or none but field `number_field` (0-based, or -1 for none),
// which may be a run of digits worth at most `largest` (its value in
// `number`), and no field of the case before had places: the line taken
// and its shape. False, with nothing changed, for any other case. The
// masks of the line's 64 bytes are made when they can come without moving
// the buffer (else read_values takes the case).
template <bool one_instruction>
[[gnu::always_inline]] inline bool take_short_line(Reader& reader, int count, int number_field, double largest,
                                                   double& number, MaskedLine& line, LineShape& shape) {
  if (!at_case_boundary(reader) || !reader.places_marked.empty()) return false;
  if (reader.next_line + 65 > reader.source.masked_end) source_masks_cover(reader.source, reader.next_line + 65);
  if (!look_short_line(reader, line) || !line.plain) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(reader.source.buffer.data()) + line.start;
  const unsigned length = static_cast<unsigned>(line.end - line.start);
  const std::uint64_t commas = line.comma_bits;
  if (number_field == count - 1 && count >= 2) {
    // The commonest cases of items and their total, told by their commas
    // alone: every other byte a comma up to the total, which runs from
    // byte 2(count - 1) to the line's end; or the same with one item
    // empty, the commas at the odd bytes before it and at the even bytes
    // from it on, the total from byte 2(count - 1) - 1.
    const std::uint64_t odd_bytes = 0xaaaaaaaaaaaaaaaaull, even_bytes = 0x5555555555555555ull;
    const unsigned before_last = 2 * static_cast<unsigned>(count) - 2;
    const std::uint64_t below_last = (std::uint64_t{1} << before_last) - 1;
    if (length >= before_last + 2 && commas == (odd_bytes & below_last)) {
      if (!digits_number(bytes, before_last, length, largest, number)) return false;
      shape = LineShape::every_other_then_wide;
      return take_masked_line(reader, line);
    }
    const std::uint64_t pair = commas & (commas >> 1);
    const unsigned empty = commas & 1 ? 0 : static_cast<unsigned>(__builtin_ctzll(pair | std::uint64_t{1} << 60)) / 2 + 1;
    const std::uint64_t below_empty = (std::uint64_t{1} << (2 * empty)) - 1;
    if (length >= before_last + 1 &&
        commas == ((odd_bytes & below_empty) | (even_bytes & ~below_empty & (below_last >> 1)))) {
      if (!digits_number(bytes, before_last - 1, length, largest, number)) return false;
      shape = LineShape::one_empty_then_wide;
      return take_masked_line(reader, line);
    }
  }
  if (!has_fields<one_instruction>(line, count)) return false;
  std::uint64_t wide;
  shape = shape_of(line, wide);
  if (shape == LineShape::wider) {
    // No two bytes side by side other than commas but in the number
    // field: the commas before its first and its last such byte are as
    // many as the fields before it.
    if (number_field < 0) return false;
    const std::uint64_t below_first = (wide & (~wide + 1)) - 1;
    const std::uint64_t below_last_wide = (std::uint64_t{1} << (63 - __builtin_clzll(wide))) - 1;
    if ((commas & below_last_wide & ~below_first) != 0 ||
        commas_in<one_instruction>(commas & below_first) != number_field)
      return false;
    unsigned start, end;
    wide_span(line, wide, start, end);
    if (!digits_number(bytes, start, end, largest, number)) return false;
  }
  return take_masked_line(reader, line);
}

// Built twice, as read_values is, the second time with the fields
// gathered by AVX2. A number field of one character is valued by its byte.
bool short_line_fields_by_hand(Reader& reader, int count, unsigned char* fields, int number_field, double largest,
                               double& number) {
  MaskedLine line;
  LineShape shape;
  if (!take_short_line<false>(reader, count, number_field, largest, number, line, shape)) return false;
  gather_field_bytes(reader, line, shape, count, fields);
  if (!has_wide_field(shape)) number = reader.field_values[fields[number_field]];
  return true;
}
#if defined(KVD_X86)
__attribute__((target("avx2,popcnt"))) bool short_line_fields_in_one(Reader& reader, int count, unsigned char* fields,
                                                                     int number_field, double largest,
                                                                     double& number) {
  MaskedLine line;
  LineShape shape;
  if (!take_short_line<true>(reader, count, number_field, largest, number, line, shape)) return false;
  if (!gather_commonest_fields(reader, line, shape, count, fields)) gather_broken_fields_avx2(reader, line, fields);
  if (!has_wide_field(shape)) number = reader.field_values[fields[number_field]];
  return true;
}
#endif

bool read_short_line_fields(Reader& reader, int count, unsigned char* fields) {
  MaskedLine line;
  LineShape shape;
  double unused = 0;
  if (!take_short_line<false>(reader, count, -1, 0, unused, line, shape)) return false;
  gather_field_bytes(reader, line, shape, count, fields);
  return true;
}

namespace {

// The count converter over one line that the masks did not take as plain:
// the tokenizer's spans, each one checked by the value converter; false
// on a field that is not a number.
bool count_fields_by_tokenizer(Reader& reader, double& fields) {
  const std::string_view line = reader.line;
  for (std::size_t at = 0;;) {
    const FieldScan scan = scan_text_field(data_file_dialect, line, at, true);
    double value, low;
    int places;
    if (scan.status != Scan::ok || !convert_value(line, scan.span, 0, reader.quoted, value, places, low))
      return false;
    fields += 1;
    if (scan.ended_by != FieldEnd::separator) break;
    at = scan.next;
  }
  reader.pos = line.size();
  reader.position = ReadPosition::line_end;
  return true;
}

// The count converter over the next line: a plain line's fields are its
// spans, the commas plus one, every one a number or empty; any other line
// goes to the tokenizer. False at a field that is not a number or when the
// data have ended (`ended`).
bool count_line_fields(Reader& reader, double& fields, bool& ended) {
  MaskedLine found;
  if (look_line<false>(reader, found) && take_masked_line(reader, found)) {
    if (found.plain) {
      fields += fields_of(found);
      return true;
    }
  } else if (!next_line(reader)) {
    ended = true;
    return false;
  }
  return count_fields_by_tokenizer(reader, fields);
}

// The whole lines that the masks cover from the reader's next line on, up
// to the last line end among them: their commas, their lines (a CR LF one
// line end) and whether all of them are plain. `stop` is after that line
// end; false when the masks hold no whole line after the next line's
// start.
struct PlainLines {
  bool plain = true;
  std::size_t stop = 0;
  std::size_t commas = 0;
  std::size_t lines = 0;
};
bool masked_lines(Reader& reader, PlainLines& found) {
  BlockSource& source = reader.source;
  // The masks of every whole chunk buffered (a file read ahead has them
  // made by its thread), and of the last bytes once the file has ended.
  source_masks_cover(source, source.file_done ? source.data_end : source.data_end & ~std::size_t{63});
  const std::size_t start = reader.next_line;
  const std::size_t limit = std::min(source.masked_end, source.data_end);
  if (start >= limit) return false;
  const char* base = source.buffer.data();
  // The last line end before the limit, from the end bits backwards; a CR
  // at the limit whose LF follows there or may still come is left for
  // the next time.
  std::size_t chunk = (limit - 1) / 64;
  std::uint64_t ends =
      source.end_bits[chunk] & (limit % 64 == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (limit % 64)) - 1);
  for (;;) {
    if (ends != 0) {
      const std::size_t at = 64 * chunk + 63 - static_cast<std::size_t>(__builtin_clzll(ends));
      if (at < start) return false;
      const bool open_cr = base[at] == '\r' && at + 1 == limit &&
                           (at + 1 < source.data_end ? base[at + 1] == '\n' : !source.file_done);
      if (!open_cr) {
        found.stop = at + 1;
        break;
      }
      ends &= ~(std::uint64_t{1} << (at % 64));
      continue;
    }
    if (64 * chunk <= start) return false;
    ends = source.end_bits[--chunk];
  }
  const std::size_t first = start / 64, last = (found.stop - 1) / 64;
  std::uint64_t odd = 0;
  std::size_t commas = 0, line_ends = 0, pairs = 0;
  for (std::size_t c = first; c <= last; ++c) {
    std::uint64_t range = ~std::uint64_t{0};
    if (c == first) range &= ~std::uint64_t{0} << (start % 64);
    if (c == last && found.stop % 64 != 0) range &= (std::uint64_t{1} << (found.stop % 64)) - 1;
    odd |= source.odd_bits[c] & range;
    commas += static_cast<std::size_t>(count_bits(source.comma_bits[c] & range));
    const std::uint64_t chunk_ends = source.end_bits[c] & range;
    line_ends += static_cast<std::size_t>(count_bits(chunk_ends));
    // Two line ends side by side are one when they are CR LF (both before
    // `stop`: a line end at its last byte has no next one in range).
    const std::uint64_t next_ends = c < last ? source.end_bits[c + 1] << 63 : 0;
    for (std::uint64_t side = chunk_ends & ((chunk_ends >> 1) | next_ends); side != 0; side &= side - 1) {
      const std::size_t at = 64 * c + static_cast<std::size_t>(__builtin_ctzll(side));
      pairs += base[at] == '\r' && base[at + 1] == '\n';
    }
  }
  found.plain = odd == 0;
  found.commas = commas;
  found.lines = line_ends - pairs;
  return true;
}

}  // namespace

bool count_value_fields(Reader& reader, double& count) {
  double fields = 0;
  double value = 0;
  // What is left of the current line goes the ordinary way.
  while (!at_case_boundary(reader)) {
    if (!read_value_field(reader, value)) return false;
    fields += 1;
  }
  bool ended = false;
  for (;;) {
    // The count converter specialised for whole runs of plain lines: the
    // masks' commas and line ends, the fields of each line being its commas
    // and one.
    PlainLines plain;
    if (masked_lines(reader, plain)) {
      if (plain.plain) {
        fields += static_cast<double>(plain.commas + plain.lines);
        reader.line_number += plain.lines;
        reader.next_line = plain.stop;
        reader.position = ReadPosition::line_end;
        reader.line = {};
        continue;
      }
      // Line by line; every line before `stop` is whole in the buffer.
      while (reader.next_line < plain.stop) {
        if (!count_line_fields(reader, fields, ended)) {
          if (ended) break;
          return false;
        }
      }
      if (ended) break;
      continue;
    }
    // No whole line masked: reading the next one brings more.
    if (!count_line_fields(reader, fields, ended)) {
      if (ended) break;
      return false;
    }
  }
  count = fields;
  return true;
}

namespace {

// Whether a masked line holds a space: a short line's 64 bytes compared
// sixteen at a step (they are in the buffer, as the masks cover them).
[[gnu::always_inline]] inline bool has_blank(const MaskedLine& found, std::string_view line) {
#if defined(KVD_X86)
  if (found.short_line) {
    const __m128i* bytes = reinterpret_cast<const __m128i*>(line.data());
    const __m128i blank = _mm_set1_epi8(' ');
    std::uint64_t blanks = 0;
    for (int part = 0; part < 4; ++part) {
      blanks |= std::uint64_t{static_cast<std::uint16_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(bytes + part), blank)))}
                << (16 * part);
    }
    return (blanks & ((std::uint64_t{1} << line.size()) - 1)) != 0;
  }
#endif
  return std::memchr(line.data(), ' ', line.size()) != nullptr;
}

// A case that is one whole line whose fields its commas tell, not plain
// or holding blanks: the walk with the text converter, each text from
// where the tokenizer starts it to the comma. False when a field starts as
// a quoted one (its quotes may hold commas the walk took for separators).
[[gnu::noinline]] static bool texts_of_unquoted_line(const Reader& reader, const MaskedLine& found,
                                                     std::string_view* texts, int count) {
  const std::string_view bytes(reader.source.buffer.data(), reader.source.data_end);
  bool ok = true;
  for_each_field(reader, found, count - 1, [&](int i, std::size_t start, std::size_t end) {
    const std::size_t text = text_start(data_file_dialect, bytes, start, end);
    if (text < end && opens_quote(data_file_dialect, bytes[text])) ok = false;
    texts[i] = bytes.substr(text, end - text);
  });
  return ok;
}

// A case that is one plain line without spaces, read by the walk with the
// text converter: its texts are the bytes of its spans, and the line is
// the case as written; one whose fields its commas tell otherwise,
// texts_of_unquoted_line. False when the case is not such a line (a line
// found and not such stays the current one, at its start).
template <bool one_instruction>
[[gnu::always_inline]] inline bool read_texts_as_line(Reader& reader, std::string_view* texts, int count,
                                                      int needed) {
  if (!at_case_boundary(reader)) return false;
  MaskedLine found;
  // A line of other field counts is left as it is, for read_texts' loop.
  if (!look_line<one_instruction>(reader, found) || !has_fields<one_instruction>(found, count) ||
      count > max_variables || !take_masked_line(reader, found))
    return false;
  const std::string_view line = reader.line;
  if (!found.plain || has_blank(found, line)) {
    if (texts_of_unquoted_line(reader, found, texts, count)) return true;
    leave_for_fields(reader);
    return false;
  }
  const char* base = reader.source.buffer.data();
  std::uint64_t wide;
  if (found.short_line && shape_of(found, wide) == LineShape::every_other) {
    // The walk specialised for an every-other line: field i at byte 2i.
    for (int i = 0; i < needed; ++i) texts[i] = std::string_view(line.data() + 2 * i, 1);
  } else {
    for_each_field(reader, found, needed - 1, [&](int i, std::size_t start, std::size_t end) {
      texts[i] = std::string_view(base + start, end - start);
    });
  }
  reader.case_line = line;
  return true;
}

}  // namespace

// Built twice, as read_values is.
[[gnu::noinline]] static bool texts_as_line_counting_by_hand(Reader& reader, std::string_view* texts, int count,
                                                            int needed) {
  return read_texts_as_line<false>(reader, texts, count, needed);
}
#if defined(KVD_X86)
__attribute__((target("popcnt"), noinline)) static bool texts_as_line_counting_in_one(Reader& reader,
                                                                                     std::string_view* texts,
                                                                                     int count, int needed) {
  return read_texts_as_line<true>(reader, texts, count, needed);
}
#endif

bool read_texts(Reader& reader, std::string_view* texts, int count, std::string& spill, int needed) {
  reader.case_line = {};
  needed = needed >= 1 && needed < count ? needed : count;
#if defined(KVD_X86)
  if (byte_scan_in_use() == ByteScan::avx2 ? texts_as_line_counting_in_one(reader, texts, count, needed)
                                           : texts_as_line_counting_by_hand(reader, texts, count, needed))
    return true;
#else
  if (texts_as_line_counting_by_hand(reader, texts, count, needed)) return true;
#endif
  // A case holds at most as many fields as a data file has variables.
  constexpr int max_fields_spilled = max_variables;
  // Where each text copied into `spill` starts; the views are made when
  // `spill` has stopped growing.
  std::size_t spilled_at[max_fields_spilled];
  if (count > max_fields_spilled) return false;
  spill.clear();
  int spilled = 0;  // texts[0 .. spilled) are in `spill`
  int i = 0;
  while (i < count) {
    // Each line that starts within the case and ends before its last field
    // is walked whole, its fields told by its commas; the texts before it
    // are copied first, as a line read may move the buffer.
    if (at_case_boundary(reader)) {
      for (; spilled < i; ++spilled) {
        spilled_at[spilled] = spill.size();
        spill.append(texts[spilled]);
      }
      MaskedLine found;
      if (look_line<false>(reader, found) && fields_of(found) <= count - i && take_masked_line(reader, found)) {
        if (texts_of_unquoted_line(reader, found, texts + i, fields_of(found))) {
          i += fields_of(found);
          continue;
        }
        leave_for_fields(reader);
      }
    }
    // The fields after a comma on the current line, by the tokenizer, as
    // views into the line while they are not quoted (a quoted one may need
    // its quotes undone into a copy).
    if (reader.position == ReadPosition::in_line) {
      const std::string_view line = reader.line;
      while (i < count && reader.pos < line.size() && line[reader.pos] == data_file_dialect.separator) {
        const FieldScan scan = scan_text_field(data_file_dialect, line, reader.pos + 1, true);
        if (scan.status != Scan::ok || scan.span.kind == FieldKind::quoted) break;
        texts[i++] = line.substr(scan.span.start, scan.span.end - scan.span.start);
        end_field(reader, scan.stop);
      }
      if (i == count) break;
    }
    // Any other field may move to the next line or reuse the quoted text:
    // what has been read so far is copied first.
    for (; spilled < i; ++spilled) {
      spilled_at[spilled] = spill.size();
      spill.append(texts[spilled]);
    }
    if (!read_text_field(reader, texts[i])) return false;
    ++i;
  }
  if (spilled > 0) {
    for (int k = 0; k < spilled; ++k) texts[k] = std::string_view(spill.data() + spilled_at[k], texts[k].size());
  }
  return true;
}
