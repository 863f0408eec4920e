// Spreadsheet workbooks (.xlsx) as data files: the sheet of the survey
// written out as a UTF-8 CSV export (a row of names, then one row per
// respondent), which the import then takes as any header-row export.
//
// A workbook is told by its content, whatever the file's name: a zip that
// holds xl/workbook.xml. The zip is read with libzip and its XML with expat;
// the sheet itself is streamed, so that memory stays flat in the rows (the
// shared strings, which every cell may point to, are held whole).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class WorkbookFault {
  none,
  damaged,        // a cut file, not a zip, not well-formed, a cell out of place
  encrypted,      // a password-protected workbook (an OLE file with EncryptionInfo)
  old_format,     // the old binary workbook (.xls), an OLE file
  no_sheet,       // no worksheet at all
  no_such_sheet,  // the sheet asked for is not there
  empty,          // no cell of any sheet holds a value
  unwritable,     // the converted sheet could not be written
};

struct Workbook {
  bool found = false;  // the file is a workbook (or an old or encrypted one)
  WorkbookFault fault = WorkbookFault::none;
  std::string sheet;                // the sheet taken, UTF-8
  std::vector<std::string> sheets;  // every worksheet's name, in order
  std::size_t uncached_formulas = 0;  // formula cells without a value, taken as missing
  int csv = -1;  // the sheet as CSV (UTF-8 with the mark, CR LF), an unlinked file read from its start
};

// Reads the file open at `in` (not moved) when its content makes it a
// workbook; `name` is the file's name as given (a name ending in .xlsx
// makes a file that is no zip a damaged workbook) and `wanted_sheet` the
// sheet the user named, empty for the choice by content. The temporary CSV
// is made in `folder` where it can be, else in memory. Not found: the file
// is none, and the caller reads it as text.
Workbook read_workbook(int in, std::string_view name, const std::string& wanted_sheet, const std::string& folder);

// What a number format shows of a cell's number: the number itself, or the
// date, the time of day, both, or a span of hours ([h]:mm:ss), that it
// stands for as a serial day count.
enum class DateKind { none, date, time, date_time, duration };
DateKind date_kind_of_format(std::string_view format_code);

// A serial day count as the date text services write ("2026/12/08",
// "10:37:34", "2026/12/08 10:37:34"), to the nearest second; empty when
// the count is out of the range spreadsheets show as dates.
std::string date_text(double serial, DateKind kind, bool from_1904);

// The shortest text that reads back to the same double, never in the
// exponent form ("2.3", "0.0001", "-5").
std::string number_text(double value);
