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
#include <vector>
#include <cstdint>

#include "files.h"
#include "workbook.h"

// The outcomes of an import beyond those of a plain copy (CopyResult).
enum ImportResult : int {
  copy_empty = 3,        // a data file of zero bytes (or only a byte-order mark)
  copy_no_sjis_form = 4, // a character that Shift-JIS cannot hold (in a name)
  copy_not_utf8 = 5,     // UTF-8 that is not (marked, or cut in a character)
  copy_nul_byte = 6,     // a NUL byte, which would end the data unseen
  copy_too_many_columns = 7,    // an export of more than 168 columns
  copy_too_many_variables = 8,  // more than 168 variables once split
  copy_too_many_values = 9,     // a row with more values than the header
  copy_book_unreadable = 10,    // a codebook.csv that cannot be read
  copy_book_unwritable = 11,    // codebook.csv or comments.csv cannot be written
  copy_bad_quote = 12,          // a quote left open, or text after a closing quote
  copy_not_a_sheet = 13,        // a workbook whose sheet cannot be had (workbook.fault says why)
  copy_own_file = 14,           // an export that is the codebook.csv or comments.csv its import writes
};

struct Import {
  int result = copy_done;
  bool from_utf8 = false;
  int counted_names = 0;     // the count of an export's header row; 0: none
  // Where a fault stands.
  std::size_t line = 0;      // 1-based line of the user's file
  std::string character;     // the character without a Shift-JIS form, UTF-8
  char32_t code = 0;
  std::size_t columns = 0;   // copy_too_many_columns: the export's columns
  std::string question;      // copy_too_many_variables: where 168 is passed (UTF-8)
  std::string file;          // copy_book_*: the file
  // What an export's import did, for the start screen.
  int coded_questions = 0;   // questions whose text answers became codes
  std::vector<std::string> first_appearance;  // of them, coded in order of first appearance (UTF-8)
  bool free_text = false;    // comments.csv written
  std::uint64_t cases = 0;   // an export's rows
  Workbook workbook;         // found: the file was a workbook, read as its sheet's CSV
};

// Makes `to` (the working file) from the user's file `from`, whole or not
// at all: an existing `to` stays as it was on every failure. A workbook is
// read as the CSV of its sheet `sheet` (empty: the sheet its content shows).
Import import_data_file(const std::string& from, const std::string& to, const std::string& sheet = {});

// What the start of a file (`text`, at least `complete` when it is the
// whole file) says it is: a data file of the suite, which begins with its
// count line ("3", "3,A,B,C", "3 A,B,C"; a count that is wrong is the
// check's to explain), or an export with a header row of questions
// (also a header of question numbers, "1,2,3", over rows of as many
// values); more_needed when the first line (or the second) is not whole.
enum class FileShape { data_file, export_rows, more_needed };
FileShape file_shape(std::string_view text, bool complete);

// The import as the menu script's `import` command runs it: the working
// file made, or the fault shown on row 3 (the data file named as the user
// typed it). `notice` gets the line for the start screen, if any. Returns
// the errorlevel.
int run_import(const std::string& from, const std::string& to, std::string& notice, const std::string& sheet = {});
