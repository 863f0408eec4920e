// What each column of a survey export holds, decided over the whole column:
// numbers, coded answers, check-box answers (joined in one field or spread
// over columns) or free text. The first pass over the export tallies each
// column's distinct answers (memory grows with them, not with the rows);
// the decision comes after it, once the file's encoding is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export_encoding.h"

// A column keeps at most this many distinct answers; one with more is free
// text.
constexpr std::size_t most_kept_answers = 2000;
// A coded column or a check-box question has at most this many answers or
// options.
constexpr std::size_t most_codes = 40;

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TextIndex = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;

// One column as the first pass saw it: its distinct answers as their bytes
// stand (blanks at the ends taken off), in order of first appearance.
struct ColumnTally {
  std::uint64_t answered = 0;
  bool ascii_numbers = true;        // every answer of ASCII only is a number
  bool wide_numbers_utf8 = true;    // every other answer is one, read as UTF-8
  bool wide_numbers_sjis = true;    // ... read as Shift-JIS
  bool overflow = false;            // more distinct answers than are kept
  bool decimal_comma = false;       // the export's comma is the decimal mark ("1,82")
  TextIndex index;
  std::vector<std::string> answers;
  std::vector<std::uint64_t> counts;  // how many rows gave each answer
};

// The field's text without blanks (spaces, tabs) at its ends.
std::string_view trim_blanks(std::string_view text);

// Counts one field of the column (`quoted`: it was in double quotes).
void tally_answer(ColumnTally& tally, std::string_view field, bool quoted);

// The half-width number a field stands for, into `number`: the number
// syntax over the whole text once full-width digits, point and signs are
// taken as half-width ("１２．５"), or a quoted whole number with
// thousands separators ("1,234" is 1234); with `decimal_comma` (an
// export apart by semicolons, from a locale whose decimal mark is the
// comma), one comma is the decimal point instead ("1,82" is 1.82). False
// for any other text: "2026/12/08", "3年", "1e".
bool number_of(std::string_view utf8, bool quoted, std::string& number, bool decimal_comma = false);

enum class Kind { numbers, coded, check_box, spread_option, free_text };

// A column's kind and what it needs to write its values.
struct ColumnKind {
  Kind kind = Kind::numbers;
  std::vector<std::string> texts;    // coded: the distinct answers (UTF-8), first appearance first
  std::vector<std::size_t> text_of;  // for each kept answer of the tally, its text
  // check_box: the options (UTF-8), first appearance first, and for each
  // text the options it holds.
  std::vector<std::string> options;
  std::vector<std::vector<std::size_t>> options_of;
  std::string separator;             // check_box: "; " or ", " as met
  // spread_option: the columns of its question (first, last) and its option.
  std::size_t group_first = 0;
  std::size_t group_last = 0;
};

// The kind of one column from its tally in the file's encoding.
ColumnKind decide_kind(const ColumnTally& tally, TextEncoding encoding);

// Columns of a check-box question spread over columns: a header followed
// by empty headers, every column of them holding at most one distinct
// answer, become options of that question (`headers` UTF-8).
void find_spread_options(const std::vector<std::string>& headers, const std::vector<ColumnTally>& tallies,
                         std::vector<ColumnKind>& kinds, TextEncoding encoding);

// The UTF-8 text of a kept answer, blanks of every width taken off its ends.
std::string answer_text(std::string_view raw, TextEncoding encoding);
