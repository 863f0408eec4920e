/*
 * Reads the code book into rows, looks up one question's codes in them, and writes rows back as
 * CSV bytes. Reading takes two passes, because the encoding is decided from the fields of the
 * whole file: raw fields are gathered and weighed first, then decoded and picked by column.
 * Writing quotes fields so that commas, quotes and line ends survive.
 */
#include "codebook.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "column_kinds.h"
#include "encoding.h"
#include "export_encoding.h"
#include "export_fields.h"

namespace {

std::string_view text_of(const char8_t* text) { return reinterpret_cast<const char*>(text); }

}  // namespace

BookRead read_code_book(const std::string& path, std::vector<BookRow>& rows) {
  // Cleared first and filled only after the whole file was read, so a caller gets no rows with
  // absent or unreadable.
  rows.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? BookRead::absent : BookRead::unreadable;
  ExportSource source;
  ExportFields fields;
  std::vector<std::vector<std::string>> raw;
  EncodingEvidence evidence;
  bool readable = source_open(source, fd);
  if (readable) {
    fields_start(fields, source, ',');
    ExportRow row;
    for (RowRead got; readable && (got = read_export_row(fields, row)) != RowRead::end;) {
      if (got != RowRead::row) {
        readable = false;
        break;
      }
      // The row object is reused by the next read, so its first `count` fields are copied out.
      raw.emplace_back(row.fields.begin(), row.fields.begin() + static_cast<std::ptrdiff_t>(row.count));
      for (const std::string& field : raw.back()) weigh_text(evidence, field, row.line);
    }
  }
  close(fd);
  if (!readable) return BookRead::unreadable;
  const TextEncoding encoding = source.marked ? TextEncoding::utf8 : decide_encoding(evidence);
  const TextEncoding read_as = encoding == TextEncoding::unreadable ? TextEncoding::utf8 : encoding;
  // The columns by their headers, in the order written when not found; a
  // first row that names none is a row of codes (the user took the header
  // row away).
  std::size_t at[3] = {0, 1, 2};
  bool header = false;
  if (!raw.empty()) {
    const std::string_view names[3] = {text_of(u8"質問"), text_of(u8"値"), text_of(u8"回答")};
    for (std::size_t i = 0; i < raw[0].size(); ++i)
      for (std::size_t k = 0; k < 3; ++k)
        if (answer_text(raw[0][i], read_as) == names[k]) {
          at[k] = i;
          header = true;
        }
  }
  for (std::size_t r = header ? 1 : 0; r < raw.size(); ++r) {
    const auto& fields_of_row = raw[r];
    auto field = [&](std::size_t k) {
      // A row too short for the column gives an empty text.
      return at[k] < fields_of_row.size() ? answer_text(fields_of_row[at[k]], read_as) : std::string();
    };
    BookRow row{field(0), field(1), field(2)};
    std::string number;
    // The number replaces the text as written, so a full-width "１２" is stored as "12".
    if (row.question.empty() || !number_of(row.value, false, number)) continue;
    row.value = number;
    rows.push_back(std::move(row));
  }
  return BookRead::read;
}

std::vector<BookCode> book_codes(const std::vector<BookRow>& rows, std::string_view question) {
  std::vector<BookCode> codes;
  for (const BookRow& row : rows)
    if (row.question == question) codes.push_back({row.answer, row.value});
  return codes;
}

void append_quoted(std::string& out, std::string_view text, bool quote) {
  if (!quote) {
    out.append(text);
    return;
  }
  out += '"';
  // With `quote`, a "b" becomes "a ""b""".
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_csv_field(std::string& out, std::string_view text) {
  append_quoted(out, text,
                text.find_first_of(",\"\r\n") != std::string_view::npos ||
                    (!text.empty() && (text.front() == ' ' || text.back() == ' ')));
}

std::string code_book_bytes(const std::vector<BookRow>& rows) {
  std::string bytes(utf8_mark);
  // The same column order as the reader's defaults, so the book still reads right without this
  // row.
  bytes += text_of(u8"質問,値,回答\r\n");
  for (const BookRow& row : rows) {
    append_csv_field(bytes, row.question);
    bytes += ',';
    append_csv_field(bytes, row.value);
    bytes += ',';
    append_csv_field(bytes, row.answer);
    bytes += "\r\n";
  }
  return bytes;
}
