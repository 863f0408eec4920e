// The one accumulator of the suite: the count of a variable's values (or of
// a pair's), their sums, sums of squares and sum of products, from which
// every mean, variance, covariance, correlation and sum of squares of the
// programs is taken.
//
// Nothing is formed in a way that cancels:
// - a value enters as the data file writes it: a decimal of d places is a
//   whole number of units of 10^-d, and the sums are kept in units of
//   10^-scale, the most places seen, so that they are whole numbers and
//   exact (two doubles hold whole numbers up to 2^106);
// - the sums are taken about a centre, the first value, so they stay small
//   when the mean is large against the spread;
// - the results are the exact whole-number forms n·Σx² − (Σx)² and
//   n·Σxy − Σx·Σy, rounded only by the last divisions.
// A text of more digits than a double holds (16 to 30) enters with its
// remainder beyond the double; one of more than 30 digits or 22 places
// enters as its nearest double, and the sums are then no longer whole
// numbers and are kept to about 32 digits.
#pragma once

#include <cmath>
#include <cstdint>

#include "wide.h"

// A value as the data file writes it.
struct Value {
  double x = 0;       // the nearest double
  int places = 0;     // the text is the whole number nearest
                      // (x + low)·10^places over 10^places; below 0 when
                      // it is not known so
  double low = 0;     // the text's remainder beyond x, for a text of more
                      // digits than a double holds
};

constexpr int max_scale = largest_exact_power_of_ten;

// Index of a result: the first variable, the second one, their product.
enum class Moment { first, second, product };

struct Moments {
  double n = 0;
  int scale = 0;                // the sums are in units of 10^-scale
  bool inexact = false;         // a value so far not a whole number of units
  bool quick = false;           // the next whole values may take the quick sums
  Wide centre[2];               // the first value of each variable, in units
  Wide sum[2];                  // Σ(u − centre)
  Wide squares[3];              // Σ(u − centre)² of each, and of the product
  // Small whole deviations are summed first in plain doubles, exactly (a
  // block of 2^10 deviations below 2^21 stays under 2^53), and moved into
  // the wide sums block by block.
  double quick_sum[2] = {};
  double quick_squares[3] = {};
  int quick_count = 0;
};

namespace moments_detail {
constexpr double quick_limit = 2097152.0;   // 2^21
constexpr int quick_block = 1024;
void flush(Moments& m);
// The general ways, for a first value, a value with places, a deviation
// too large for the quick sums, or sums that are no longer whole numbers.
void add_general(Moments& m, Value x);
void add_general(Moments& m, Value x, Value y, bool second_sums);
}  // namespace moments_detail

// Adds one value of a variable.
inline void add(Moments& m, Value x) {
  using namespace moments_detail;
  if (m.quick && x.places == 0) {
    const double e = x.x - m.centre[0].hi;
    if (std::fabs(e) < quick_limit) {
      m.n += 1;
      m.quick_sum[0] += e;
      m.quick_squares[0] += e * e;
      if (++m.quick_count == quick_block) flush(m);
      return;
    }
  }
  add_general(m, x);
}

// Adds one pair of values. Without `second_sums` the second variable's own
// sum and sum of squares are left out (they are taken from another
// accumulator of the same cases, with take_second_sums).
inline void add(Moments& m, Value x, Value y, bool second_sums = true) {
  using namespace moments_detail;
  if (m.quick && (x.places | y.places) == 0) {
    const double e = x.x - m.centre[0].hi, f = y.x - m.centre[1].hi;
    if (std::fabs(e) < quick_limit && std::fabs(f) < quick_limit) {
      m.n += 1;
      m.quick_sum[0] += e;
      m.quick_squares[0] += e * e;
      m.quick_squares[2] += e * f;
      if (second_sums) {
        m.quick_sum[1] += f;
        m.quick_squares[1] += f * f;
      }
      if (++m.quick_count == quick_block) flush(m);
      return;
    }
  }
  add_general(m, x, y, second_sums);
}

// The second variable's sum and sum of squares of `pair`, added without
// them, from the accumulator `second` of the same variable over the same
// cases (so with the same centre).
void take_second_sums(Moments& pair, const Moments& second);

// A scale's items against its total: per item the moments of the pair
// (x, t), the total's own sums kept once. A case of whole values near the
// centres takes one plain loop over the items; the items' counts are
// brought up to date block by block (settle), and finish leaves every item
// a whole pair.
constexpr int max_items = 18;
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
  // Cases whose items and total are one-digit fields (add_digit_case),
  // summed first as small whole numbers side by side: the items' values,
  // squares and products with the total, and the total's sum and sum of
  // squares; taken into the quick sums about the centres block by block.
  // They may come while the centres are whole numbers well within the
  // quick sums' range (`digits`).
  static constexpr int digit_lanes = 32;
  static constexpr int digit_block = 256;   // 256 · 9 · 9 stays within 16 bits
  bool digits = false;
  int digit_cases = 0;
  std::int16_t digit_sum[digit_lanes] = {};
  std::int16_t digit_squares[digit_lanes] = {};
  std::int16_t digit_products[digit_lanes] = {};
  std::int32_t digit_total_sum = 0, digit_total_squares = 0;
};

namespace moments_detail {
void settle(ItemsAgainstTotal& s);
void take_digit_cases(ItemsAgainstTotal& s);
void add_digit_items(ItemsAgainstTotal& s, const unsigned char* items, unsigned t);
void add_case_general(ItemsAgainstTotal& s, const double* row, const signed char* row_places,
                      const int* columns, Value t);
bool add_case_quick(ItemsAgainstTotal& s, const double* row, const int* columns, double f);
}  // namespace moments_detail

// One case: item j's value is row[columns[j]] with its places, an empty
// field (held as NaN) counting as 0. `whole_row` tells that no value of the
// row has places.
inline void add_case(ItemsAgainstTotal& s, const double* row, const signed char* row_places,
                     const int* columns, Value t, bool whole_row) {
  using namespace moments_detail;
  if (s.quick && s.total.quick && whole_row && add_case_quick(s, row, columns, t.x - s.total.centre[0].hi)) {
    add(s.total, t);
    if (++s.pending == quick_block) settle(s);
    return;
  }
  add_case_general(s, row, row_places, columns, t);
}

// One case whose fields are one character each or empty, as their bytes
// (`fields`, field 1 first, with 32 bytes readable after the last item's
// column), when the total's field is the digit t: an item's field that is
// not a digit is empty and counts as 0. Only while `digits` holds.
inline void add_digit_case(ItemsAgainstTotal& s, const unsigned char* fields, const int* columns, unsigned t) {
  using namespace moments_detail;
  unsigned char gathered[ItemsAgainstTotal::digit_lanes] = {};
  const unsigned char* items = fields + s.first_column - 1;
  if (s.first_column == 0 || columns[0] != s.first_column) {
    for (int j = 0; j < s.count; ++j) gathered[j] = columns[j] != 0 ? fields[columns[j] - 1] : '0';
    items = gathered;
  }
  add_digit_items(s, items, t);
  s.digit_total_sum += static_cast<std::int32_t>(t);
  s.digit_total_squares += static_cast<std::int32_t>(t * t);
  if (++s.digit_cases == ItemsAgainstTotal::digit_block) take_digit_cases(s);
}

// The items' columns, 1-based, as add_case will be given them, in rows of
// `row_size` values: notes whether they are consecutive (and the row long
// enough to load whole fours from the first) and which lanes are items.
void items_in_columns(ItemsAgainstTotal& s, const int* columns, int row_size);

// Every item's moments complete, the total's sums taken in.
void finish(ItemsAgainstTotal& s);

// Adds the values of `part` (kept apart, as a group or a cell) to `into`.
void merge(Moments& into, const Moments& part);
// Adds one value `times` times over (a row of a frequency table).
void add_repeated(Moments& m, Value x, double times);

// The mean of a variable, or of the first less the second.
Wide mean(const Moments& m, Moment variable = Moment::first);
Wide mean_of_difference(const Moments& m);

// n·Σ(x − mean)², n·Σ(y − mean)² or n·Σ(x − mean)(y − mean), in units of
// 10^-2·scale for a scale of at least m.scale: the whole number that the
// sums give, exact while they are. A variance that rounding made negative
// (only when the sums are not whole numbers) is 0.
Wide squares_numerator(const Moments& m, Moment which, int scale);
inline Wide squares_numerator(const Moments& m, Moment which) {
  return squares_numerator(m, which, m.scale);
}
// The same for the difference of the two variables, x − y.
Wide difference_numerator(const Moments& m);

// From a numerator in units of 10^-2·scale: Σ(x − mean)² in the values'
// own units (the numerator over n), and the variance with divisor n.
Wide sum_of_squares(const Moments& m, Wide numerator);
Wide variance(const Moments& m, Wide numerator);
inline Wide sum_of_squares(const Moments& m, Moment which = Moment::first) {
  return sum_of_squares(m, squares_numerator(m, which));
}
inline Wide variance(const Moments& m, Moment which = Moment::first) {
  return variance(m, squares_numerator(m, which));
}

// whole.n · Σ(x − c) over `part` less part.n · Σ(x − c) over `whole`, about
// one centre c, in units of 10^-scale of `whole` (whose values include
// those of `part`): whole.n · part.n · (mean of part − mean of whole), a
// whole number when the sums are; 0 exactly when the two means are equal.
Wide mean_difference_numerator(const Moments& part, const Moments& whole);

// 10^-scale and 10^-2·scale applied to a number of units.
Wide from_units(Wide units, int scale);
Wide from_square_units(Wide square_units, int scale);
