#include "reader.h"

#include "wide.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "tokenizer.h"

#if defined(__x86_64__) || defined(__i386__)
#define KVD_X86 1
#include <emmintrin.h>
#endif

namespace {

// The digits' values, looked up, not converted: conversions in a row stall
// on one another.
constexpr double digit_values[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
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
  if (reader.line[reader.pos] != ',') return false;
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

// The common case of a value field: plain digits with at most one point,
// ended by a comma or the line end. Up to 15 digits the value is an exact
// integer divided by an exact power of ten, which is correctly rounded.
// False when the field needs the general rules.
static bool read_plain_value(Reader& reader, double& value, int& places) {
  const char* start = reader.line.data();
  const char* end = start + reader.line.size();
  const char* p = start + reader.pos;
  while (p < end && is_blank(*p)) ++p;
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
  if (digits > longest_exact_digits || (p < end && *p != ',')) return false;
  value = static_cast<double>(mantissa) / exact_power_of_ten(decimals);
  places = decimals;
  end_field(reader, static_cast<std::size_t>(p - start));
  return true;
}

// read_value_field, with the value's decimal places.
// The value converter: a field's value, decimal places and remainder from
// its span in `line`. An empty field, quoted or not, gives `empty_value`;
// a field of digits is converted in place; any other goes to the number
// syntax. False when the field is not a number.
static bool convert_value(std::string_view line, const FieldSpan& span, double empty_value, std::string& scratch,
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
  const NumberText number = parse_number(text);
  if (number.status != NumberStatus::ok) return false;
  value = number.value;
  places = number.places;
  low = number.low;
  return true;
}

static bool read_value_field_places(Reader& reader, double& value, int& places, double& low) {
  low = 0;
  if (!step_to_field(reader)) return false;
  const std::size_t field_start = reader.pos;
  if (read_plain_value(reader, value, places)) return true;
  const FieldScan scan = scan_text_field(data_file_dialect, reader.line, field_start, true);
  if (scan.status != Scan::ok ||
      !convert_value(reader.line, scan.span, reader.empty_value, reader.quoted, value, places, low))
    return false;
  end_field(reader, scan.stop);
  return true;
}

bool read_value_field(Reader& reader, double& value) {
  int places = 0;
  double low = 0;
  return read_value_field_places(reader, value, places, low);
}

namespace {

// A line found by the masks: where it starts and ends in the buffer, the
// commas in it, and whether every byte is a digit, a blank or a comma. A
// line shorter than 64 bytes also has its commas as bits from its start.
struct MaskedLine {
  std::size_t start, end;
  int commas;
  bool plain;
  bool short_line;
  std::uint64_t comma_bits;
};

// The end, commas and kind of a line of 64 bytes or more, chunk by chunk;
// false when the masks do not reach its end.
[[gnu::noinline]] bool masked_long_line(Reader& reader, std::size_t start, MaskedLine& found) {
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

// Makes the next line the current one as next_line does, by the masks;
// false, with nothing changed, when the masks do not reach its end.
// Inline, so that read_values's build for processors that count bits in
// one instruction has it too.
[[gnu::always_inline]] inline bool next_line_masked(Reader& reader, MaskedLine& found) {
  const std::size_t start = reader.next_line;
  found.start = start;
  bool short_line = false;
  if (start + 65 <= reader.source.masked_end || source_masks_cover(reader.source, start + 65)) {
    // The bytes from the line's start, from the masks' planes.
    const std::uint64_t ends = bits_at(reader.source.end_bits, start);
    if (ends != 0) {
      const unsigned length = static_cast<unsigned>(std::countr_zero(ends));
      const std::uint64_t in_line = (std::uint64_t{1} << length) - 1;
      found.comma_bits = bits_at(reader.source.comma_bits, start) & in_line;
      found.commas = count_bits(found.comma_bits);
      found.plain = (bits_at(reader.source.odd_bits, start) & in_line) == 0;
      found.end = start + length;
      found.short_line = short_line = true;
    }
  }
  if (!short_line) {
    // Through a line of its own, so that `found` itself stays in registers.
    MaskedLine long_line;
    if (!masked_long_line(reader, start, long_line)) return false;
    found = long_line;
  }
  const std::size_t end = found.end;
  const char* base = reader.source.buffer.data();
  std::size_t after = end + 1;
  if (base[end] == '\r') {
    if (after == reader.source.data_end && !reader.source.file_done) return false;  // its LF may follow
    if (after < reader.source.data_end && base[after] == '\n') ++after;
  }
  reader.line = std::string_view(base + start, end - start);
  reader.next_line = after;
  ++reader.line_number;
  return true;
}

// The end of every field of a masked line in turn, each comma's position
// and then the line's end, given to `each` until it returns false: the
// commas of a chunk in one tight loop.
template <typename Each>
[[gnu::always_inline]] inline void for_each_field_end(const Reader& reader, const MaskedLine& line, Each each) {
  if (line.short_line) {
    for (std::uint64_t commas = line.comma_bits; commas != 0; commas &= commas - 1) {
      if (!each(line.start + static_cast<std::size_t>(std::countr_zero(commas)))) return;
    }
    each(line.end);
    return;
  }
  const std::uint64_t* comma_bits = reader.source.comma_bits.data();
  std::size_t chunk = line.start / 64;
  const std::size_t last_chunk = line.end / 64;
  std::uint64_t commas = comma_bits[chunk] & (~std::uint64_t{0} << (line.start % 64));
  for (;;) {
    if (chunk == last_chunk) commas &= (std::uint64_t{1} << (line.end % 64)) - 1;
    for (; commas != 0; commas &= commas - 1) {
      if (!each(64 * chunk + static_cast<std::size_t>(std::countr_zero(commas)))) return;
    }
    if (chunk == last_chunk) break;
    commas = comma_bits[++chunk];
  }
  each(line.end);
}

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


// The value of a field of digits and blanks (a number or empty) that is
// not one character: up to 15 digits by hand, more by the general
// conversion, with the places and remainder of a long whole number.
[[gnu::noinline]] static double plain_field_value(Reader& reader, std::string_view field, int i, signed char* places,
                                                   double* lows) {
  std::size_t p = 0;
  const std::size_t end = field.size();
  while (p < end && field[p] == ' ') ++p;
  if (p == end) return reader.empty_value;
  std::uint64_t mantissa = 0;
  int digits = 0;
  const char* const last = field.data() + end;
  const char* const stop = add_digits(field.data() + p, last, mantissa, digits);
  if (digits <= longest_exact_digits && (stop == last || !is_digit(*stop))) return static_cast<double>(mantissa);
  const NumberText number = parse_number(field.substr(p));
  PlacesNote{reader, places, lows}(i, number.places, number.low);
  return number.value;
}

// A case that is one whole line of plain fields, as many as the case has:
// every field is then a number or empty, so only the fields that `used`
// marks are converted (the others keep what they held). False, with the
// line left for the field-by-field way, otherwise.
[[gnu::always_inline]] static inline bool read_plain_row(Reader& reader, double* values, int count,
                                                         const UsedFields& used_fields, signed char* places,
                                                         double* lows) {
  if (!at_case_boundary(reader)) return false;
  MaskedLine found;
  const bool masked = next_line_masked(reader, found);
  if (!masked && !next_line(reader)) return false;
  if (!masked || !found.plain || found.commas + 1 != count) {
    // The line is the current one, at its start, for the field-by-field way.
    reader.pos = 0;
    reader.position = ReadPosition::field_start;
    return false;
  }
  const unsigned char* const used = used_fields.marks;
  const int last_used = used_fields.last;
  const std::string_view line = reader.line;
  const char* base = reader.source.buffer.data();
  if (found.short_line) {
    // A line whose fields are one character or none (no two bytes side by
    // side other than commas), as a survey of one-digit answers has them:
    // a field is a digit, or empty (a blank, or its comma alone).
    const std::uint64_t others = ((std::uint64_t{1} << line.size()) - 1) & ~found.comma_bits;
#if defined(KVD_X86)
    // Commonest of all: every field one digit, "d,d,…,d": the digits are the
    // even bytes, taken sixteen at a step (the 64 bytes from the line's
    // start are in the buffer, as the masks cover them), when the run uses
    // enough of them to pay for it.
    if (last_used >= 8 && every_other_byte_a_comma(line.size(), count, found.comma_bits)) {
      const __m128i* bytes = reinterpret_cast<const __m128i*>(line.data());
      const __m128i low_bytes = _mm_set1_epi16(0x00ff), zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
      alignas(16) unsigned char digit[32];
      for (int half = 0; half < 2; ++half) {
        const __m128i first = _mm_and_si128(_mm_loadu_si128(bytes + 2 * half), low_bytes);
        const __m128i second = _mm_and_si128(_mm_loadu_si128(bytes + 2 * half + 1), low_bytes);
        _mm_store_si128(reinterpret_cast<__m128i*>(digit + 16 * half),
                        _mm_sub_epi8(_mm_packus_epi16(first, second), zero));
      }
      const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(digit));
      const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(digit + 16));
      const std::uint32_t digits =
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(low, nine), low))) |
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(high, nine), high))) << 16;
      const std::uint32_t wanted = count == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << count) - 1;
      if ((digits & wanted) == wanted) {
        for (int i = 0; i <= last_used; ++i) {
          if (used[i]) values[i] = digit_values[digit[i]];
        }
        end_field(reader, line.size());
        return true;
      }
    }
#endif
    if ((others & (others >> 1)) == 0) {
      convert_short_fields(reinterpret_cast<const unsigned char*>(line.data()), found.comma_bits,
                           static_cast<unsigned>(line.size()), reader.field_values, values, used, last_used);
      end_field(reader, line.size());
      return true;
    }
  }
  // The fields one by one from comma to comma, positions in the buffer.
  std::size_t start = found.start;
  int i = 0;
  for_each_field_end(reader, found, [&](std::size_t end) {
    if (used[i]) {
      // The commonest field of all: one digit, or one blank (an empty one).
      if (end - start == 1) {
        values[i] = reader.field_values[static_cast<unsigned char>(base[start])];
      } else {
        values[i] = plain_field_value(reader, std::string_view(base + start, end - start), i, places, lows);
      }
    }
    start = end + 1;
    return ++i <= last_used;
  });
  end_field(reader, line.size());
  return true;
}

// read_values field by field, for any case that is not one plain line: a
// function of its own, so that the plain line's way keeps few registers.
[[gnu::noinline]] static bool read_values_by_field(Reader& reader, double* values, int count,
                                                   const PlacesNote& note_places) {
  int i = 0;
  while (i < count) {
    // The fields after the first of a line, while they are plain, are taken
    // in this loop; every other field goes through read_value_field.
    if (reader.position == ReadPosition::in_line) {
      const char* base = reader.line.data();
      const char* end = base + reader.line.size();
      const char* p = base + reader.pos;
      for (; i < count && p < end && *p == ','; ++i) {
        // The commonest fields of all, a comma and one digit, four at a time
        // while they last, then one by one.
        while (std::endian::native == std::endian::little && count - i >= 4 &&
               (end - p == 8 || (end - p > 8 && p[8] == ','))) {
          std::uint64_t word;
          std::memcpy(&word, p, 8);
          constexpr std::uint64_t lanes = 0x00ff00ff00ff00ffull, bit8 = 0x0100010001000100ull;
          std::uint64_t digits = (word >> 8) & lanes;
          // Each 16-bit lane holds one byte, so no sum carries into the next lane.
          bool commas = (word & lanes) == 0x002c002c002c002cull;
          bool at_least_0 = ((digits + 0x00d000d000d000d0ull) & bit8) == bit8;
          bool at_most_9 = ((digits + 0x00c600c600c600c6ull) & bit8) == 0;
          if (!(commas && at_least_0 && at_most_9)) break;
          digits -= 0x0030003000300030ull;
          values[i] = digit_values[digits & 0xff];
          values[i + 1] = digit_values[(digits >> 16) & 0xff];
          values[i + 2] = digit_values[(digits >> 32) & 0xff];
          values[i + 3] = digit_values[digits >> 48];
          i += 4;
          p += 8;
        }
        while (i < count && end - p >= 2 && p[0] == ',') {
          unsigned digit = static_cast<unsigned char>(p[1]) - '0';
          if (digit > 9 || (end - p > 2 && p[2] != ',')) break;
          values[i++] = digit_values[digit];
          p += 2;
        }
        if (i == count || p == end || *p != ',') break;
        const char* q = p + 1;
        while (q < end && is_blank(*q)) ++q;
        if (q == end || *q == ',') {
          values[i] = reader.empty_value;
        } else {
          std::uint64_t mantissa = 0;
          int digits = 0, decimals = 0;
          q = add_digits(q, end, mantissa, digits);
          if (q < end && *q == '.') {
            const int whole_digits = digits;
            q = add_digits(q + 1, end, mantissa, digits);
            decimals = digits - whole_digits;
          }
          if (digits == 0 || digits > longest_exact_digits || (q < end && *q != ',')) break;
          values[i] = static_cast<double>(mantissa) / exact_power_of_ten(decimals);
          note_places(i, decimals);
        }
        p = q;
      }
      end_field(reader, static_cast<std::size_t>(p - base));
      if (i == count) break;
    }
    if (at_case_boundary(reader)) {
      // The first field of the next line, when it is one digit, is taken here.
      if (!next_line(reader)) return false;
      reader.pos = 0;
      reader.position = ReadPosition::field_start;
      std::string_view line = reader.line;
      if (!line.empty() && is_digit(line[0]) && (line.size() == 1 || line[1] == ',')) {
        values[i++] = line[0] - '0';
        end_field(reader, 1);
        continue;
      }
    }
    int field_places = 0;
    double low = 0;
    if (!read_value_field_places(reader, values[i], field_places, low)) return false;
    note_places(i, field_places, low);
    ++i;
  }
  return true;
}

[[gnu::always_inline]] inline bool read_values_body(Reader& reader, double* values, int count, signed char* places,
                                                    double* lows, const UsedFields* used) {
  if (places && !reader.places_marked.empty()) {
    for (int field : reader.places_marked) {
      places[field] = 0;
      if (lows) lows[field] = 0;
    }
    reader.places_marked.clear();
  }
  if (used && used->count == count && read_plain_row(reader, values, count, *used, places, lows)) return true;
  // A field with places other than 0 is noted, to be set back next time.
  return read_values_by_field(reader, values, count, PlacesNote{reader, places, lows});
}

// Built twice, the second time for processors that count bits in one
// instruction (every one with AVX2): the way of the byte masks in use
// chooses, so that a test can run either.
[[gnu::noinline]] static bool read_values_counting_by_hand(Reader& reader, double* values, int count, signed char* places,
                                         double* lows, const UsedFields* used) {
  return read_values_body(reader, values, count, places, lows, used);
}
#if defined(KVD_X86)
__attribute__((target("popcnt"), noinline)) static bool read_values_counting_in_one(Reader& reader, double* values, int count,
                                                                          signed char* places, double* lows,
                                                                          const UsedFields* used) {
  return read_values_body(reader, values, count, places, lows, used);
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

bool read_short_line_fields(Reader& reader, int count, unsigned char* fields) {
  // The masks of the line's 64 bytes, when they can come without moving
  // the buffer (else read_values takes the case).
  if (reader.next_line + 65 > reader.source.masked_end) source_masks_cover(reader.source, reader.next_line + 65);
  ShortLine line;
  if (!take_short_line(reader, count, line)) return false;
#if defined(KVD_X86)
  // The commonest lines: every field one character, "d,d,…,d", its fields
  // the even bytes; or one field empty, the fields after it the odd bytes.
  const bool one_empty = line.length == 2 * static_cast<unsigned>(count) - 2 && count >= 2;
  if (line.every_other || one_empty) {
    const __m128i* bytes = reinterpret_cast<const __m128i*>(line.bytes);
    const __m128i low_bytes = _mm_set1_epi16(0x00ff);
    __m128i even[2], odd[2];
    for (int half = 0; half < 2; ++half) {
      const __m128i first = _mm_loadu_si128(bytes + 2 * half), second = _mm_loadu_si128(bytes + 2 * half + 1);
      even[half] = _mm_packus_epi16(_mm_and_si128(first, low_bytes), _mm_and_si128(second, low_bytes));
      odd[half] = _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8));
    }
    if (line.every_other) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(fields), even[0]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(fields + 16), even[1]);
      return true;
    }
    // The empty field: the first, the last, or the one between the first
    // two commas side by side. Field i after it is byte 2i - 1, odd byte
    // i - 1.
    int empty;
    if (line.commas & 1) {
      empty = 0;
    } else if (line.commas >> (line.length - 1) & 1) {
      empty = count - 1;
    } else {
      empty = std::countr_zero(line.commas & (line.commas >> 1)) / 2 + 1;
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
#endif
  // Each field's first byte, after the comma before it.
  std::uint64_t ends = line.commas | std::uint64_t{1} << line.length;
  unsigned at = 0;
  for (int i = 0; i < count; ++i) {
    fields[i] = line.bytes[at];
    at = static_cast<unsigned>(__builtin_ctzll(ends)) + 1;
    ends &= ends - 1;
  }
  return true;
}

namespace {

// Whether read_value_field takes a field: an empty one (a missing value)
// or a number.
bool is_value_field(std::string_view line, const FieldSpan& span, std::string& scratch) {
  double value, low;
  int places;
  return convert_value(line, span, 0, scratch, value, places, low);
}

struct PlainLine {
  bool plain = false;   // only digits, spaces and commas
  unsigned commas = 0;
  unsigned digits = 0;
};

// One pass without branches (the compiler makes it a vector loop); a line
// too long for its counters is left to the field by field way.
PlainLine classify_line(std::string_view line) {
  PlainLine result;
  if (line.size() >= (1u << 31)) return result;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(line.data());
  unsigned size = static_cast<unsigned>(line.size());
  unsigned other = 0;
  for (unsigned i = 0; i < size; ++i) {
    unsigned byte = bytes[i];
    unsigned digit = byte - '0' < 10u ? 1u : 0u;
    unsigned comma = byte == ',' ? 1u : 0u;
    unsigned space = byte == ' ' ? 1u : 0u;
    result.digits += digit;
    result.commas += comma;
    other |= digit | comma | space ? 0u : 1u;
  }
  result.plain = other == 0;
  return result;
}

}  // namespace

namespace {

// The fields of one line, the line held in the reader; false on a field
// that is not a number.
bool count_line_fields(Reader& reader, double& fields) {
  std::string_view line = reader.line;
  // Most lines hold only digits, spaces and commas: every field of such a
  // line is a number or a missing value, unless a run of digits is long
  // enough to leave the range.
  PlainLine plain = classify_line(line);
  if (plain.plain && plain.digits > static_cast<unsigned>(longest_sure_digits)) {
    unsigned run = 0;
    for (char c : line) {
      run = is_digit(c) ? run + 1 : 0;
      if (run > static_cast<unsigned>(longest_sure_digits)) plain.plain = false;
    }
  }
  if (plain.plain) {
    fields += plain.commas + 1;
  } else {
    for (std::size_t at = 0;;) {
      const FieldScan scan = scan_text_field(data_file_dialect, line, at, true);
      if (scan.status != Scan::ok || !is_value_field(line, scan.span, reader.quoted)) return false;
      fields += 1;
      if (scan.ended_by != FieldEnd::separator) break;
      at = scan.next;
    }
  }
  reader.pos = line.size();
  reader.position = ReadPosition::line_end;
  return true;
}

// Whole lines of digits, spaces, commas and line ends: their fields are the
// commas plus one per line, and every one is a number or a missing value.
struct PlainLines {
  bool plain = false;
  std::size_t commas = 0;
  std::size_t line_ends = 0;
};

// Sixteen bytes at a time, over `size` bytes that end with a LF. Not plain
// as soon as one byte is of another kind, or a run of digits may be long
// enough to leave the range: a run that holds no whole block of 16 has at
// most 30 digits (as the byte masks' odd bits also rely on).
static_assert(2 * 15 <= longest_sure_digits);
PlainLines classify_lines(const char* text, std::size_t size) {
  typedef unsigned char Bytes __attribute__((vector_size(16)));
  PlainLines result;
  std::size_t commas = 0, line_ends = 0, pairs = 0;
  std::size_t i = 0;
  // Counts per lane, added up before they can wrap (every 255 blocks).
  Bytes comma_count = {}, end_count = {}, pair_count = {}, odd = {};
  int blocks = 0;
  auto add_up = [&]() {
    unsigned char lanes[3][16];
    std::memcpy(lanes[0], &comma_count, 16);
    std::memcpy(lanes[1], &end_count, 16);
    std::memcpy(lanes[2], &pair_count, 16);
    for (int k = 0; k < 16; ++k) {
      commas += lanes[0][k];
      line_ends += lanes[1][k];
      pairs += lanes[2][k];
    }
    comma_count = end_count = pair_count = Bytes{};
    blocks = 0;
  };
  for (; i + 17 <= size; i += 16) {
    Bytes bytes, next;
    std::memcpy(&bytes, text + i, 16);
    std::memcpy(&next, text + i + 1, 16);
    Bytes digit = (bytes - '0') < 10;
    Bytes comma = bytes == ',';
    Bytes cr = bytes == '\r';
    Bytes end = (bytes == '\n') | cr;
    odd |= ~(digit | comma | end | (bytes == ' '));
    std::uint64_t digit_halves[2];
    std::memcpy(digit_halves, &digit, 16);
    if ((digit_halves[0] & digit_halves[1]) == ~0ull) return result;
    // Lanes are 0 or 255: subtracting them counts one.
    comma_count -= comma;
    end_count -= end;
    pair_count -= cr & (next == '\n');
    if (++blocks == 255) add_up();
  }
  add_up();
  std::uint64_t odd_halves[2];
  std::memcpy(odd_halves, &odd, 16);
  if ((odd_halves[0] | odd_halves[1]) != 0) return result;
  unsigned run = 0;
  for (; i < size; ++i) {
    char c = text[i];
    bool digit = is_digit(c);
    if (!digit && c != ',' && c != ' ' && c != '\n' && c != '\r') return result;
    run = digit ? run + 1 : 0;
    if (run > 15) return result;  // with the block before, possibly more than 30
    commas += c == ',';
    line_ends += c == '\n' || c == '\r';
    pairs += c == '\r' && i + 1 < size && text[i + 1] == '\n';
  }
  result.plain = true;
  result.commas = commas;
  result.line_ends = line_ends - pairs;
  return result;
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
  for (;;) {
    // The whole lines buffered, up to the last LF, in one pass when plain.
    const char* from = reader.source.buffer.data() + reader.next_line;
    std::size_t buffered = reader.source.data_end - reader.next_line;
    const void* last_lf = buffered ? memrchr(from, '\n', buffered) : nullptr;
    if (last_lf) {
      std::size_t part = static_cast<std::size_t>(static_cast<const char*>(last_lf) - from) + 1;
      std::size_t stop = reader.next_line + part;
      PlainLines plain = classify_lines(from, part);
      if (plain.plain) {
        fields += static_cast<double>(plain.commas + plain.line_ends);
        reader.line_number += plain.line_ends;
        reader.next_line = stop;
        reader.position = ReadPosition::line_end;
        reader.line = {};
        continue;
      }
      // Line by line; every line before `stop` is whole in the buffer.
      while (reader.next_line < stop && next_line(reader)) {
        if (!count_line_fields(reader, fields)) return false;
      }
      continue;
    }
    // No whole line buffered: reading the next one brings more.
    if (!next_line(reader)) break;
    if (!count_line_fields(reader, fields)) return false;
  }
  count = fields;
  return true;
}

// Whether a masked line holds a blank: a short line's 64 bytes compared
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

// A case that is one line of digits and commas, read by its masks: its
// texts are the bytes between the commas, and the line is the case as
// written. False when the case is not such a line (a line found and not
// such stays the current one, at its start).
[[gnu::always_inline]] inline bool read_texts_as_line(Reader& reader, std::string_view* texts, int count,
                                                      int needed) {
  if (at_case_boundary(reader)) {
    MaskedLine found;
    if (next_line_masked(reader, found)) {
      reader.pos = 0;
      reader.position = ReadPosition::field_start;  // for the field-by-field way, when not
      const std::string_view line = reader.line;
      if (found.plain && found.commas + 1 == count && count <= max_variables && !has_blank(found, line)) {
        if (found.short_line && every_other_byte_a_comma(line.size(), count, found.comma_bits)) {
          // Every field one digit: at the even bytes.
          for (int i = 0; i < needed; ++i) texts[i] = std::string_view(line.data() + 2 * i, 1);
        } else if (found.short_line) {
          // Each field from the comma before it to the next one (or the
          // line's end), as the commas' bits give them: no field's place
          // waits on the one before.
          std::uint64_t ends = found.comma_bits | std::uint64_t{1} << line.size();
          unsigned at = 0;
          for (int i = 0; i < needed; ++i) {
            const unsigned end = static_cast<unsigned>(std::countr_zero(ends));
            texts[i] = std::string_view(line.data() + at, end - at);
            at = end + 1;
            ends &= ends - 1;
          }
        } else {
          const char* base = reader.source.buffer.data();
          std::size_t start = found.start;
          std::string_view* text = texts;
          std::string_view* const last = texts + needed;
          for_each_field_end(reader, found, [&](std::size_t end) {
            *text++ = std::string_view(base + start, end - start);
            start = end + 1;
            return text != last;
          });
        }
        end_field(reader, line.size());
        reader.case_line = line;
        return true;
      }
    }
  }
  return false;
}

// Built twice, as read_values is.
[[gnu::noinline]] static bool texts_as_line_counting_by_hand(Reader& reader, std::string_view* texts, int count,
                                                            int needed) {
  return read_texts_as_line(reader, texts, count, needed);
}
#if defined(KVD_X86)
__attribute__((target("popcnt"), noinline)) static bool texts_as_line_counting_in_one(Reader& reader, std::string_view* texts,
                                                                            int count, int needed) {
  return read_texts_as_line(reader, texts, count, needed);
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
    // The plain fields after a comma on the current line: up to the next
    // comma, nothing to skip, no quote.
    if (reader.position == ReadPosition::in_line) {
      const char* base = reader.line.data();
      const std::size_t size = reader.line.size();
      std::size_t pos = reader.pos;
      while (i < count && pos + 1 < size && base[pos] == ',') {
        // Blanks, quotes and a few rare characters sort before the comma
        // and go the ordinary way.
        const char first = base[pos + 1];
        if (static_cast<unsigned char>(first) <= '\'') break;
        // The commonest field of all: one character.
        if (first != ',' && (pos + 2 == size || base[pos + 2] == ',')) {
          texts[i++] = std::string_view(base + pos + 1, 1);
          pos += 2;
          continue;
        }
        std::size_t end = pos + 1;
        while (end < size && base[end] != ',') ++end;
        texts[i++] = std::string_view(base + pos + 1, end - pos - 1);
        pos = end;
      }
      end_field(reader, pos);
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
