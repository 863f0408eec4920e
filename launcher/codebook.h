// The code book `codebook.csv` beside the working copy: one row per code,
// 質問 (the export's header), 値 (the code), 回答 (the answer); a check-box
// option is a row whose 値 is 1. UTF-8 with a byte-order mark and CR LF,
// so that spreadsheets open it right. The user may edit it; the next
// import follows it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "answer_codes.h"

struct BookRow {
  std::string question;
  std::string value;
  std::string answer;
};

enum class BookRead { absent, read, unreadable };

// The rows of the code book at `path` (UTF-8, or Shift-JIS as a spreadsheet
// may save it again), its header row left out (a first row that names no
// column is a row of codes); rows whose 値 is no number are left out too.
BookRead read_code_book(const std::string& path, std::vector<BookRow>& rows);

// The codes the book gives one question, in its order.
std::vector<BookCode> book_codes(const std::vector<BookRow>& rows, std::string_view question);

// The file's bytes: the mark, the header row, then `rows`.
std::string code_book_bytes(const std::vector<BookRow>& rows);

// `text` in double quotes, a quote inside written twice, when `quote`;
// else as it stands. (The reader of the data file takes quotes alike.)
void append_quoted(std::string& out, std::string_view text, bool quote);

// A field of a UTF-8 CSV file, quoted when it holds a comma, a quote, a
// line end or blanks at its ends.
void append_csv_field(std::string& out, std::string_view text);
