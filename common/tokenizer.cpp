#include "tokenizer.h"

#include "numtext.h"

namespace {

ByteClass class_of(char c) { return data_byte_class(static_cast<unsigned char>(c)); }
bool is_line_end(char c) { return class_of(c) == ByteClass::line_end; }
bool is_digit(char c) { return class_of(c) == ByteClass::digit; }
// The blanks of the number syntax and of a field's start.
bool is_space_or_tab(char c) { return class_of(c) == ByteClass::space || class_of(c) == ByteClass::tab; }
// A blank after a closing quote: a space, or a tab where the tab does not
// separate fields.
bool is_blank(const Dialect& dialect, char c) { return c == ' ' || (c == '\t' && dialect.separator != '\t'); }
bool is_quote(const Dialect& dialect, char c) {
  return c == '"' || (class_of(c) == ByteClass::quote && dialect.apostrophe_quotes);
}

FieldScan need_more() {
  FieldScan scan;
  scan.status = Scan::need_more;
  return scan;
}

FieldScan malformed(std::size_t at) {
  FieldScan scan;
  scan.status = Scan::malformed;
  scan.stop = at;
  return scan;
}

// The end of a field at `at`, where a separator, a line end or the end of
// the bytes must stand: how the field ended and where the next one starts.
FieldScan end_at(const Dialect& dialect, std::string_view bytes, std::size_t at, bool complete, FieldSpan span) {
  FieldScan scan;
  scan.span = span;
  scan.stop = at;
  if (at == bytes.size()) {
    if (!complete) return need_more();
    scan.ended_by = FieldEnd::data_end;
    scan.next = at;
    return scan;
  }
  const char c = bytes[at];
  if (c == dialect.separator) {
    scan.ended_by = FieldEnd::separator;
    scan.next = at + 1;
    return scan;
  }
  if (!is_line_end(c)) return malformed(at);
  // CR LF is one line end; at the end of the bytes its LF may still come.
  scan.ended_by = FieldEnd::line_end;
  scan.next = at + 1;
  if (c == '\r') {
    if (scan.next == bytes.size() && !complete) return need_more();
    if (scan.next < bytes.size() && bytes[scan.next] == '\n') ++scan.next;
  }
  return scan;
}

// A quoted field whose opening quote stands at `open`.
FieldScan scan_quoted(const Dialect& dialect, std::string_view bytes, std::size_t open, bool complete) {
  const char quote = bytes[open];
  std::size_t at = open + 1;
  for (;;) {
    if (at == bytes.size()) return complete ? malformed(at) : need_more();
    const char c = bytes[at];
    if (is_line_end(c) && !dialect.quotes_span_line_ends) return malformed(at);
    if (c != quote) {
      ++at;
      continue;
    }
    // A quote written twice is one quote of the text, so that a closing
    // quote is known only from the byte after it.
    if (at + 1 == bytes.size() && !complete) return need_more();
    if (at + 1 < bytes.size() && bytes[at + 1] == quote) {
      at += 2;
      continue;
    }
    break;
  }
  const FieldSpan span{open + 1, at, FieldKind::quoted};
  ++at;
  while (at < bytes.size() && is_blank(dialect, bytes[at])) ++at;
  return end_at(dialect, bytes, at, complete, span);
}

}  // namespace

FieldKind kind_of_text(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_space_or_tab(text[at])) ++at;
  if (at == text.size()) return FieldKind::empty;
  if (at == 0 && text.size() <= static_cast<std::size_t>(longest_exact_digits)) {
    std::size_t digits = 0;
    while (digits < text.size() && is_digit(text[digits])) ++digits;
    if (digits == text.size()) return FieldKind::digits;
  }
  const char c = text[at];
  return is_digit(c) || class_of(c) == ByteClass::sign_or_point ? FieldKind::number : FieldKind::text;
}

std::size_t text_start(const Dialect& dialect, std::string_view bytes, std::size_t start, std::size_t end) {
  if (dialect.blanks_first_dropped) {
    while (start < end && is_space_or_tab(bytes[start])) ++start;
  }
  return start;
}

bool opens_quote(const Dialect& dialect, char c) { return is_quote(dialect, c); }

FieldSpan unquoted_span(const Dialect& dialect, std::string_view bytes, std::size_t start, std::size_t end) {
  start = text_start(dialect, bytes, start, end);
  return {start, end, kind_of_text(bytes.substr(start, end - start))};
}

FieldScan scan_text_field(const Dialect& dialect, std::string_view bytes, std::size_t from, bool complete) {
  const std::size_t start = text_start(dialect, bytes, from, bytes.size());
  if (start < bytes.size() && is_quote(dialect, bytes[start])) return scan_quoted(dialect, bytes, start, complete);
  std::size_t at = start;
  while (at < bytes.size() && bytes[at] != dialect.separator && !is_line_end(bytes[at])) ++at;
  return end_at(dialect, bytes, at, complete, unquoted_span(dialect, bytes, start, at));
}

FieldScan scan_number_field(std::string_view bytes, std::size_t from, bool complete) {
  // The number syntax needs the rest of the line to know where the number
  // ends.
  std::size_t line_end = from;
  while (line_end < bytes.size() && !is_line_end(bytes[line_end])) ++line_end;
  if (line_end == bytes.size() && !complete) return need_more();
  FieldSpan span;
  NumberText number;
  if (!number_at(bytes.substr(0, line_end), from, span, number)) return malformed(span.start);
  return after_number(bytes, span, complete);
}

bool number_at(std::string_view line, std::size_t from, FieldSpan& span, NumberText& number) {
  std::size_t start = from;
  while (start < line.size() && is_space_or_tab(line[start])) ++start;
  span.start = start;
  number = parse_number(line.substr(start));
  if (number.status != NumberStatus::ok) return false;
  span.end = start + number.length;
  span.kind = kind_of_text(line.substr(start, number.length));
  return true;
}

FieldScan after_number(std::string_view bytes, const FieldSpan& span, bool complete) {
  std::size_t at = span.end;
  FieldScan scan;
  scan.span = span;
  if (at < bytes.size() && bytes[at] == '\t') {
    scan.stop = at;
    scan.next = at + 1;
    return scan;
  }
  if (at < bytes.size() && bytes[at] == ' ') {
    while (at < bytes.size() && bytes[at] == ' ') ++at;
    if (at < bytes.size() && bytes[at] != ',' && !is_line_end(bytes[at])) {
      // The spaces were the separator: the next field starts here.
      scan.stop = at;
      scan.next = at;
      return scan;
    }
  }
  return end_at(data_file_dialect, bytes, at, complete, span);
}

Record scan_record(const Dialect& dialect, std::string_view bytes, std::size_t from, bool complete,
                   std::vector<FieldSpan>& fields, FirstField first) {
  fields.clear();
  Record record;
  if (from >= bytes.size()) {
    record.status = complete ? Scan::no_data : Scan::need_more;
    return record;
  }
  std::size_t at = from;
  bool number = first == FirstField::number;
  for (;;) {
    const FieldScan scan = number ? scan_number_field(bytes, at, complete) : scan_text_field(dialect, bytes, at, complete);
    number = false;
    if (scan.status != Scan::ok) {
      record.status = scan.status;
      record.fault = scan.stop;
      return record;
    }
    fields.push_back(scan.span);
    if (scan.ended_by != FieldEnd::separator) {
      record.end = scan.stop;
      record.next = scan.next;
      record.line_ended = scan.ended_by == FieldEnd::line_end;
      return record;
    }
    at = scan.next;
  }
}

std::string_view field_text(std::string_view bytes, const FieldSpan& span, std::string& scratch) {
  const std::string_view text = bytes.substr(span.start, span.end - span.start);
  if (span.kind != FieldKind::quoted) return text;
  const char quote = bytes[span.start - 1];
  if (text.find(quote) == std::string_view::npos) return text;
  scratch.clear();
  for (std::size_t at = 0; at < text.size(); ++at) {
    scratch += text[at];
    if (text[at] == quote) ++at;  // the second of the pair
  }
  return scratch;
}
