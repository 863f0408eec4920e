// The rows of a survey export, read through the tokenizer's export dialect:
// rows of fields apart by one separator (comma, tab or semicolon), double
// quotes as services write them (a quoted field may hold the separator,
// line ends and a doubled quote), one row per respondent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export_encoding.h"
#include "tokenizer.h"

// The separator of a header-row export, from its first lines (`head`, the
// start of the file as text): the one of comma, tab and semicolon that
// splits the lines into the same number of fields, more than one (a row
// may end with one more, empty field); the comma when none does.
char export_separator(std::string_view head);

// A row's fields stay valid until the next row is read.
struct ExportRow {
  std::vector<std::string_view> fields;  // the first `count` hold this row's texts
  std::vector<std::string> unquoted;     // the texts of quoted fields with doubled quotes
  std::vector<char> quoted;         // whether each field was quoted
  std::size_t count = 0;
  std::uint64_t line = 0;           // the line of the file the row starts on
};

enum class RowRead { row, end, read_error, nul_byte, malformed };

struct ExportFields {
  ExportSource* source = nullptr;
  Dialect dialect = export_dialect(',');
  std::string bytes;        // read and not yet taken, from `at`
  std::size_t at = 0;
  std::uint64_t offset = 0; // the place of bytes[0] in the source's text
  bool complete = false;    // the source has no more
  std::uint64_t line = 1;   // the line at `at`
  std::vector<FieldSpan> spans;
  std::uint64_t fault_line = 0;  // the line of a NUL byte, or where a row with a malformed quote starts
};

void fields_start(ExportFields& fields, ExportSource& source, char separator);
// The next row that holds anything; an empty line is no row.
RowRead read_export_row(ExportFields& fields, ExportRow& row);
