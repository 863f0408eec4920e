// What a field is: the one place that turns bytes into fields, for the
// suite's data file and for the survey exports the import reads.
//
// A field comes back as a span, offsets into the caller's bytes, tagged by
// its kind; nothing is copied until a field's text is asked for with its
// quotes undone. Where a number ends and what it is worth is the number
// syntax's to say (numtext.h): the tokenizer's "digits" kind is only a
// quick sorting that agrees with it.
//
// The calls work on a buffer that is being filled: where the bytes end
// inside a field or a record and more may come (`complete` false), they
// answer need_more and the caller reads on and asks again from the same
// place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data_limits.h"
#include "numtext.h"

// What each byte is to the fields of the data file, stated once: the
// tokenizer's rules below and the byte masks (byte_masks.h) that the quick
// ways read both sort bytes by it, so that what a field and a plain line
// are cannot drift apart.
enum class ByteClass : unsigned char {
  digit,          // 0 to 9
  separator,      // the comma
  space,          // the blank a plain line may hold
  tab,            // a blank too, but one that makes a line not plain
  line_end,       // CR or LF
  quote,          // " or '
  sign_or_point,  // + - . : a number may start with one
  other,
};
constexpr ByteClass data_byte_class(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return ByteClass::digit;
  switch (byte) {
    case ',': return ByteClass::separator;
    case ' ': return ByteClass::space;
    case '\t': return ByteClass::tab;
    case '\r': case '\n': return ByteClass::line_end;
    case '"': case '\'': return ByteClass::quote;
    case '+': case '-': case '.': return ByteClass::sign_or_point;
    default: return ByteClass::other;
  }
}
// A plain line holds only digits, commas and spaces before its line end:
// each of its fields is then a number or empty, read without the number
// syntax's general rules (but for a run of digits too long to be sure of,
// which the masks mark as they mark any other byte).
constexpr bool is_plain_byte(unsigned char byte) {
  const ByteClass c = data_byte_class(byte);
  return c == ByteClass::digit || c == ByteClass::separator || c == ByteClass::space || c == ByteClass::line_end;
}

// How a file writes its fields.
struct Dialect {
  char separator;                // ends a field, as a line end does
  bool apostrophe_quotes;        // ' quotes a field as " does
  bool blanks_first_dropped;     // spaces and tabs at a field's start are not its text
  bool quotes_span_line_ends;    // a quoted field may hold line ends (else they are a fault)
};

// The suite's data file: comma or line end; blanks first dropped; " or '
// quote, and a quote left open at the line end is a fault.
constexpr Dialect data_file_dialect{',', true, true, false};
// A survey export (CSV, TSV, semicolon): the chosen separator; a field is
// its bytes as they stand; only " quotes, and a quoted field may hold line
// ends (free comments do).
constexpr Dialect export_dialect(char separator) { return {separator, false, false, true}; }

enum class FieldKind : unsigned char {
  empty,   // nothing but blanks
  digits,  // only digits, 1 to longest_exact_digits of them: a whole number exact as a double
  number,  // starts as a number may (a digit, a sign or a point): the number syntax decides
  quoted,  // written in quotes; the span is what is inside them, doubled quotes still doubled
  text,    // anything else: surely not a number
};

struct FieldSpan {
  std::size_t start = 0;  // after the blanks a dialect drops; inside the quotes
  std::size_t end = 0;
  FieldKind kind = FieldKind::empty;
};

enum class Scan : unsigned char {
  ok,
  need_more,  // the bytes end inside it and the data are not complete
  malformed,  // a quote left open, or something other than a separator after a field
  no_data,    // the data end before it
};

enum class FieldEnd : unsigned char { separator, line_end, data_end };

struct FieldScan {
  Scan status = Scan::ok;
  FieldSpan span;
  FieldEnd ended_by = FieldEnd::separator;
  std::size_t stop = 0;  // where its separator or line end stands (the data's end, or a fault)
  std::size_t next = 0;  // after them: where the next field or line starts
};

// A text or value field from `from`: it runs to the separator or the line
// end and keeps the blanks at its end ("A " stays "A "; "1 2" is one field).
FieldScan scan_text_field(const Dialect& dialect, std::string_view bytes, std::size_t from, bool complete);

// Where the text of a field from `start` begins: after the blanks a
// dialect drops at a field's start (not beyond `end`). A quote there opens
// a quoted field.
std::size_t text_start(const Dialect& dialect, std::string_view bytes, std::size_t start, std::size_t end);
// Whether `c` opens a quoted field of the dialect.
bool opens_quote(const Dialect& dialect, char c);

// The span of an unquoted field whose bytes are `start` to `end` of
// `bytes`, as scan_text_field gives it: the blanks a dialect drops at its
// start dropped, and its kind. For a quick way that found the field's end
// by the byte masks.
FieldSpan unquoted_span(const Dialect& dialect, std::string_view bytes, std::size_t start, std::size_t end);

// A number field of the data file (its variable count, a case count) from
// `from`: blanks first dropped, then as long as the number syntax takes,
// so that, unlike a text field, it also ends at a blank ("3 A" is the
// number 3 and then the field A). After it: a comma or a tab is the
// separator; spaces are, with one comma after them if there is one; the
// line end ends it; anything else is malformed. A text that the number
// syntax refuses is malformed too.
FieldScan scan_number_field(std::string_view bytes, std::size_t from, bool complete);
// The same in two steps, for a reader that gives the number before it
// meets a fault after it: the number from `from` of `line` (its bytes up
// to the line end) and its value, false when the number syntax refuses it;
// then what follows it.
bool number_at(std::string_view line, std::size_t from, FieldSpan& span, NumberText& number);
FieldScan after_number(std::string_view bytes, const FieldSpan& span, bool complete);

enum class FirstField : unsigned char { text, number };

struct Record {
  Scan status = Scan::ok;
  std::size_t end = 0;      // where its line end starts (or the data's end)
  std::size_t next = 0;     // after its line end: where the next record starts
  bool line_ended = false;  // false: it ran to the end of complete data
  std::size_t fault = 0;    // malformed: the byte at which
};

// The fields of the record (line) from `from` into `fields` (cleared
// first). A record of the data file is one line; one of an export runs on
// over line ends inside quotes. `first` says whether its first field is a
// number field (the data file's count line). On a fault, `fields` holds
// the fields before the one at fault.
Record scan_record(const Dialect& dialect, std::string_view bytes, std::size_t from, bool complete,
                   std::vector<FieldSpan>& fields, FirstField first = FirstField::text);

// The kind of an unquoted field's text.
FieldKind kind_of_text(std::string_view text);

// The value of a text of the digits kind, converted in place (a whole
// number exact as a double); false for a text of any other kind.
inline bool digits_value(std::string_view text, double& value) {
  std::uint64_t whole = 0;
  int digits = 0;
  const char* const end = text.data() + text.size();
  if (text.empty() || add_digits(text.data(), end, whole, digits) != end || digits > longest_exact_digits) return false;
  value = static_cast<double>(whole);
  return true;
}

// A field's text: a view into `bytes`, or, for a quoted field with doubled
// quotes, the text with each pair made one quote, in `scratch`.
std::string_view field_text(std::string_view bytes, const FieldSpan& span, std::string& scratch);

