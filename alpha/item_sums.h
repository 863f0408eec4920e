// alpha's sums of a scale: per item the moments of the pair (x, t), the
// total's own sums kept once, over the one accumulator of moments.h. A case
// of whole values near the centres takes one plain loop over the items; a
// case of one-character items is summed from the fields' bytes, valued as
// the reader values such fields, with its total as read (one character or
// several digits); the items' counts are brought up to date
// block by block (settle), and finish leaves every item a whole pair.
// Beside the sums, how the cases answered each item, for the page.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame.h"
#include "moments.h"

// A scale's items are one variable list.
constexpr int max_items = max_list;
struct ItemsAgainstTotal {
  int count = 0;               // items
  // The first item's column when the items are the columns after it in
  // order (their values then lie side by side in a row), else 0: see
  // items_in_columns.
  int first_column = 0;
  Moments total;
  Moments items[max_items];
  bool quick = false;          // every item takes the quick sums
  int pending = 0;             // quick cases not yet in the items' moments
  // The quick sums of the pending cases, item by item side by side for the
  // plain loop, and the items' centres; the lanes past the last item stay 0,
  // so that the loop takes whole fours.
  static constexpr int lanes = (max_items + 3) / 4 * 4;
  double centre[lanes] = {};
  double sum[lanes] = {};
  double squares[lanes] = {};
  double products[lanes] = {};
  std::int64_t in_use[lanes] = {};  // all bits set in the items' lanes
  // Cases of one-character fields (add_digit_case), summed first as small
  // whole numbers side by side: the items' values, squares and products
  // with the total, and the total's sum and sum of squares; taken into the
  // quick sums about the centres block by block. They may come while the
  // centres are whole numbers well within the quick sums' range and the
  // reader values every such field 0 to 9 or empty (`digits`).
  static constexpr int digit_lanes = 32;
  static constexpr int digit_block = 256;   // 256 · 9 · 9 stays within 16 bits
  // The products' lanes hold Σx·t of a block in 16 bits without sign: with
  // x at most 9, the block's totals may sum to 65535 / 9. A total of
  // several digits is taken while they sum to at most this much (a block is
  // taken in sooner when they would sum to more), which leaves room for a
  // whole block of totals of one digit; so such a total may be this large.
  static constexpr int largest_digit_total = 65535 / 9 - 9 * digit_block;
  bool digits = false;
  int digit_cases = 0;
  std::uint16_t digit_sum[digit_lanes] = {};
  std::uint16_t digit_squares[digit_lanes] = {};
  std::uint16_t digit_products[digit_lanes] = {};
  std::int32_t digit_total_sum = 0, digit_total_squares = 0;
  // The reader's values of one-character fields by their byte, as an item
  // takes them (an empty one 0) and as the total does: by byte, and for the vector lookup by rows
  // of 16 bytes (the byte's high four bits), the rows that hold a value
  // other than 0 only. `fields_fit`: every value is a whole number 0 to 9
  // or empty; `zero_byte` gives an item 0.
  bool fields_fit = false;
  signed char total_of[256] = {};  // as the total takes them: -1 for an empty field
  unsigned char item_of[256] = {};
  unsigned char zero_byte = 0;
  int value_rows = 0;
  unsigned char row_of[16] = {};
  alignas(16) unsigned char row_values[16][16] = {};
  // When the values other than 0 are 1 to 9 at ten bytes in a row from
  // `run_first` (the digits' bytes), a byte's value is its distance from
  // there, which the vector ways take in two steps; else -1.
  int run_first = -1;
  alignas(32) unsigned char run_first_bytes[32] = {};  // run_first in every byte, for a vector load
  // 9 in every byte, for a vector load.
  alignas(32) unsigned char nines[32] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
                                         9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

  // How the usable cases answered each item, for the page's chart of a
  // rating scale: answers[j][v] cases gave item j the whole number v (1 to
  // 9), answers[j][0] left it empty or wrote the missing marker. `rating`
  // falls, and the counts stop, at the first answer of any other value.
  bool rating = true;
  std::int64_t answers[max_items][10] = {};
  // The one-character cases' answers as codes, one row per case, counted
  // once more than two blocks of them are there (`answer_cases`, with the
  // items' sums of x and x² of those cases): 0 a 0 (not a rating), 1 to 9
  // the value, 10 or more empty; in the run of digits a byte's distance
  // from the run's first byte, else `answer_code` by byte.
  static constexpr int answer_rows = 3 * digit_block;  // 768 · 81 stays within 16 bits
  unsigned char answer_code[256] = {};
  int answer_cases = 0;
  alignas(32) std::uint16_t answer_sum[digit_lanes] = {};
  alignas(32) std::uint16_t answer_squares[digit_lanes] = {};
  alignas(32) unsigned char answer_codes[answer_rows][digit_lanes] = {};
  // The highest level seen so far (at least 2): the vector ways count the
  // levels below it (in pairs) and take the answers of that level from the
  // sums, kept for many blocks (`pending_answers` cases) while it stays.
  int top_level = 2;
  std::int32_t pending_answers = 0;
  std::int32_t pending_counts[8][digit_lanes] = {};  // levels 1 to 8
  std::int32_t pending_rest[digit_lanes] = {};       // the sum of x over the cases not counted
};

namespace item_sums_detail {
void settle(ItemsAgainstTotal& s);
void take_digit_cases(ItemsAgainstTotal& s);
// The one-character cases' sums for each way of the byte masks, the one in
// use chosen at every case without a call of its own.
void add_digit_items_portable(ItemsAgainstTotal& s, const unsigned char* items, unsigned t);
#if defined(__x86_64__) || defined(__i386__)
void add_digit_items_sse2(ItemsAgainstTotal& s, const unsigned char* items, unsigned t);
void add_digit_items_avx2(ItemsAgainstTotal& s, const unsigned char* items, unsigned t);
#endif
[[gnu::always_inline]] inline void add_digit_items(ItemsAgainstTotal& s, const unsigned char* items, unsigned t) {
#if defined(__x86_64__) || defined(__i386__)
  switch (byte_scan_in_use()) {
    case ByteScan::avx2: return add_digit_items_avx2(s, items, t);
    case ByteScan::sse2: return add_digit_items_sse2(s, items, t);
    case ByteScan::portable: break;
  }
#endif
  add_digit_items_portable(s, items, t);
}
void add_case_general(ItemsAgainstTotal& s, const double* row, const signed char* row_places,
                      const int* columns, Value t);
void count_row_answers(ItemsAgainstTotal& s, const double* row, const int* columns);
bool add_case_quick(ItemsAgainstTotal& s, const double* row, const int* columns, double f);
}  // namespace item_sums_detail

// The reader's values of one-character fields by their byte (its
// field_values), as add_digit_case takes them.
void use_field_values(ItemsAgainstTotal& s, const double* field_values);

// One case: item j's value is row[columns[j]] with its places, an empty
// field (held as NaN) counting as 0. `whole_row` tells that no value of the
// row has places.
inline void add_case(ItemsAgainstTotal& s, const double* row, const signed char* row_places,
                     const int* columns, Value t, bool whole_row) {
  using namespace item_sums_detail;
  if (s.rating) count_row_answers(s, row, columns);
  if (s.quick && s.total.quick && whole_row && add_case_quick(s, row, columns, t.x - s.total.centre[0].hi)) {
    add(s.total, t);
    if (++s.pending == moments_detail::quick_block) settle(s);
    return;
  }
  add_case_general(s, row, row_places, columns, t);
}

namespace item_sums_detail {
// The sums of one case of add_digit_case, its total `t`.
[[gnu::always_inline]] inline void add_digit_sums(ItemsAgainstTotal& s, const unsigned char* fields, const int* columns,
                                                  unsigned t) {
  unsigned char gathered[ItemsAgainstTotal::digit_lanes];
  // The columns are those items_in_columns was given.
  const unsigned char* items = fields + s.first_column - 1;
  if (s.first_column == 0) {
    for (int j = 0; j < ItemsAgainstTotal::digit_lanes; ++j)
      gathered[j] = j < s.count && columns[j] != 0 ? fields[columns[j] - 1] : s.zero_byte;
    items = gathered;
  }
  add_digit_items(s, items, t);
  s.digit_total_sum += static_cast<std::int32_t>(t);
  s.digit_total_squares += static_cast<std::int32_t>(t * t);
  if (++s.digit_cases == ItemsAgainstTotal::digit_block) take_digit_cases(s);
}
}  // namespace item_sums_detail

// One case whose fields are one character each or empty, as their bytes
// (`fields`, field 1 first, with 32 bytes readable after the last item's
// column), valued as the reader values them: false, with nothing added,
// when the total's field is empty (the case is not usable). Only while
// `digits` holds.
[[gnu::always_inline]] inline bool add_digit_case(ItemsAgainstTotal& s, const unsigned char* fields,
                                                  const int* columns, int total_column) {
  const int total = s.total_of[fields[total_column - 1]];
  if (total < 0) return false;  // empty
  item_sums_detail::add_digit_sums(s, fields, columns, static_cast<unsigned>(total));
  return true;
}

// The same for a case whose total is given as read (NaN when empty; else a
// whole number from 0 to largest_digit_total), its items' fields one
// character each or empty.
[[gnu::always_inline]] inline bool add_digit_case(ItemsAgainstTotal& s, const unsigned char* fields,
                                                  const int* columns, double total) {
  using namespace item_sums_detail;
  if (std::isnan(total)) return false;
  const unsigned t = static_cast<unsigned>(total);
  if (s.digit_total_sum + static_cast<std::int32_t>(t) > ItemsAgainstTotal::largest_digit_total) take_digit_cases(s);
  add_digit_sums(s, fields, columns, t);
  return true;
}

// The items' columns, 1-based, as add_case will be given them, in rows of
// `row_size` values: notes whether they are consecutive (and the row long
// enough to load whole fours from the first) and which lanes are items.
void items_in_columns(ItemsAgainstTotal& s, const int* columns, int row_size);

// Every item's moments complete, the total's sums taken in.
void finish(ItemsAgainstTotal& s);
