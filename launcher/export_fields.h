// The fields of a survey export: rows of fields apart by one separator
// (comma, tab or semicolon), double quotes as services write them (a quoted
// field may hold the separator, line ends and a doubled quote), one row per
// respondent.
//
// A stand-in until the suite's tokenizer reads this dialect too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export_encoding.h"

// The separator of a header-row export, from its first lines (`head`, the
// start of the file as text): the one of comma, tab and semicolon, outside
// quotes, that splits the lines into the same number of fields, more than
// one; the comma when none does.
char export_separator(std::string_view head);

struct ExportRow {
  std::vector<std::string> fields;  // the first `count` hold this row's texts
  std::vector<char> quoted;         // whether each field was quoted
  std::size_t count = 0;
  std::uint64_t line = 0;           // the line of the file the row starts on
};

enum class RowRead { row, end, read_error, nul_byte };

struct ExportFields {
  ExportSource* source = nullptr;
  char separator = ',';
  std::string_view piece;
  std::size_t at = 0;
  std::uint64_t line = 1;
  bool after_cr = false;
  std::uint64_t nul_line = 0;  // the line of a NUL byte (RowRead::nul_byte)
};

void fields_start(ExportFields& fields, ExportSource& source, char separator);
// The next row that holds anything; an empty line is no row.
RowRead read_export_row(ExportFields& fields, ExportRow& row);
