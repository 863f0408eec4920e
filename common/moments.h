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

// A value in units of 10^-scale (at most 22): the whole number its text
// writes when it has at most `scale` places.
Wide value_in_units(Value v, int scale);

// 10^-scale and 10^-2·scale applied to a number of units.
Wide from_units(Wide units, int scale);
Wide from_square_units(Wide square_units, int scale);
