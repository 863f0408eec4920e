// The working copy of the user's data file. The user's file is only read:
// what is converted is the copy.
//
// A data file comes as the suite writes it (Shift-JIS) or as today's
// editors and spreadsheets save it: UTF-8, with or without a byte-order
// mark, and often a first row of names with no count line before it. The
// working copy is always Shift-JIS with its variable count first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "files.h"
#include "workbook.h"

// The outcomes of an import beyond those of a plain copy (CopyResult).
enum ImportResult : int {
  copy_empty = 3,        // a data file of zero bytes (or only a byte-order mark)
  copy_no_sjis_form = 4, // a UTF-8 character that Shift-JIS cannot hold
  copy_not_utf8 = 5,     // a file marked as UTF-8 that is not
  copy_not_a_sheet = 13, // a workbook whose sheet cannot be had (workbook.fault says why)
};

struct Import {
  int result = copy_done;
  bool from_utf8 = false;
  int counted_names = 0;     // the count put before a row of names; 0: none
  // Where a copy_no_sjis_form or copy_not_utf8 fault stands.
  std::size_t line = 0;      // 1-based line of the user's file
  std::string character;     // the character without a Shift-JIS form, UTF-8
  char32_t code = 0;
  Workbook workbook;         // found: the file was a workbook, read as its sheet's CSV
};

// Makes `to` (the working file) from the user's file `from`, whole or not
// at all: an existing `to` stays as it was on every failure. A workbook is
// read as the CSV of its sheet `sheet` (empty: the sheet its content shows).
Import import_data_file(const std::string& from, const std::string& to, const std::string& sheet = {});

// The count of names that a first line of names gives, when `text` (the
// start of the file, at least `complete` when it is the whole file) begins
// with one: a first field that is not a number, some names, and a next line
// that begins with a value. 0 when it does not begin so (or with more than
// 168 names), -1 when more of the file is needed to tell.
int count_of_names_row(std::string_view text, bool complete);

// The import as the menu script's `import` command runs it: the working
// file made, or the fault shown on row 3 (the data file named as the user
// typed it). `notice` gets the line for the start screen, if any. Returns
// the errorlevel.
int run_import(const std::string& from, const std::string& to, std::string& notice, const std::string& sheet = {});
