#include "moments.h"

namespace moments_detail {

double power_of_ten(int k) { return exact_power_of_ten(k); }

// The quick sums take whole values while the centres are whole doubles and
// the units are the values themselves.
void update_quick(Moments& m) {
  m.quick = m.n > 0 && !m.inexact && m.scale == 0 && m.centre[0].lo == 0 && m.centre[1].lo == 0;
}

void flush(Moments& m) {
  for (int i = 0; i < 2; ++i) m.sum[i] = m.sum[i] + Wide{m.quick_sum[i], 0};
  for (int i = 0; i < 3; ++i) m.squares[i] = m.squares[i] + Wide{m.quick_squares[i], 0};
  m.quick_sum[0] = m.quick_sum[1] = 0;
  m.quick_squares[0] = m.quick_squares[1] = m.quick_squares[2] = 0;
  m.quick_count = 0;
}

namespace {

// The sums in units of 10^-scale for a larger scale: whole numbers stay
// whole, and exact while they fit.
void rescale(Moments& m, int scale) {
  flush(m);
  const double factor = power_of_ten(scale - m.scale);
  for (int i = 0; i < 2; ++i) {
    m.centre[i] = m.centre[i] * factor;
    m.sum[i] = m.sum[i] * factor;
  }
  for (int i = 0; i < 3; ++i) m.squares[i] = m.squares[i] * factor * factor;
  m.scale = scale;
  update_quick(m);
}

}  // namespace

void prepare(Moments& m, int places) {
  if (places < 0) {
    // From here on the values are not whole numbers of units.
    flush(m);
    m.inexact = true;
    update_quick(m);
    return;
  }
  rescale(m, places);
}

// The whole number nearest a Wide that is within a small part of one.
Wide nearest_whole(Wide a) {
  const double high = std::nearbyint(a.hi);
  if (high != a.hi) return {std::nearbyint(a.hi + a.lo), 0};
  return fast_two_sum(high, std::nearbyint(a.lo));
}

Wide units_of(Value v, int scale) {
  if (v.places <= 0) return two_product(v.x, power_of_ten(scale));
  // The text's whole number: with at most 15 digits the double is within a
  // few tenths of it; a longer text brings its remainder.
  const Wide whole = v.low == 0 ? Wide{std::nearbyint(v.x * power_of_ten(v.places)), 0}
                                : nearest_whole((Wide{v.x, 0} + Wide{v.low, 0}) * power_of_ten(v.places));
  if (v.places <= scale) return whole * power_of_ten(scale - v.places);
  return whole / power_of_ten(v.places - scale);
}

// Sums that are no longer whole numbers still take the most places seen,
// so that every accumulator over the same values has at least the scale of
// one over fewer of them, and combining two never scales one down.
bool needs_preparing(const Moments& m, int places) {
  return places > m.scale || (places < 0 && !m.inexact);
}

Wide units(Value v, int scale) {
  if (v.places == 0 && scale == 0) return {v.x, 0};
  return units_of(v, scale);
}

void add_general(Moments& m, Value x) {
  if (needs_preparing(m, x.places)) prepare(m, x.places);
  const Wide u = units(x, m.scale);
  if (m.n == 0) m.centre[0] = u;
  m.n += 1;
  update_quick(m);
  const Wide e = u - m.centre[0];
  m.sum[0] = m.sum[0] + e;
  m.squares[0] = m.squares[0] + e * e;
}

void add_general(Moments& m, Value x, Value y, bool second_sums) {
  if (needs_preparing(m, x.places)) prepare(m, x.places);
  if (needs_preparing(m, y.places)) prepare(m, y.places);
  const Wide u = units(x, m.scale), v = units(y, m.scale);
  if (m.n == 0) {
    m.centre[0] = u;
    m.centre[1] = v;
  }
  m.n += 1;
  update_quick(m);
  const Wide e = u - m.centre[0], f = v - m.centre[1];
  m.sum[0] = m.sum[0] + e;
  m.squares[0] = m.squares[0] + e * e;
  m.squares[2] = m.squares[2] + e * f;
  if (second_sums) {
    m.sum[1] = m.sum[1] + f;
    m.squares[1] = m.squares[1] + f * f;
  }
}

}  // namespace moments_detail

using moments_detail::flush;
using moments_detail::power_of_ten;

namespace {

Moments flushed(const Moments& m) {
  Moments copy = m;
  flush(copy);
  return copy;
}

Moments at_scale(const Moments& m, int scale) {
  Moments copy = flushed(m);
  if (scale > copy.scale) {
    const bool inexact = copy.inexact;
    moments_detail::prepare(copy, scale);
    copy.inexact = inexact;
  }
  return copy;
}

int index_of(Moment which) { return static_cast<int>(which); }

Wide not_below_zero(Wide x) { return is_negative(x) ? Wide{} : x; }

}  // namespace

void merge(Moments& into, const Moments& part_in) {
  if (part_in.n == 0) return;
  if (into.n == 0) {
    into = flushed(part_in);
    moments_detail::update_quick(into);
    return;
  }
  const int scale = into.scale > part_in.scale ? into.scale : part_in.scale;
  Moments whole = at_scale(into, scale);
  const Moments part = at_scale(part_in, scale);
  // The part's sums about the whole's centre: Σ(u − c) = Σ(u − p) + n·(p − c).
  const Wide shift[2] = {part.centre[0] - whole.centre[0], part.centre[1] - whole.centre[1]};
  Wide sum[2];
  for (int i = 0; i < 2; ++i) sum[i] = part.sum[i] + shift[i] * part.n;
  whole.squares[0] = whole.squares[0] + part.squares[0] + shift[0] * part.sum[0] * 2 +
                     shift[0] * shift[0] * part.n;
  whole.squares[1] = whole.squares[1] + part.squares[1] + shift[1] * part.sum[1] * 2 +
                     shift[1] * shift[1] * part.n;
  whole.squares[2] = whole.squares[2] + part.squares[2] + shift[0] * part.sum[1] +
                     shift[1] * part.sum[0] + shift[0] * shift[1] * part.n;
  for (int i = 0; i < 2; ++i) whole.sum[i] = whole.sum[i] + sum[i];
  whole.n += part.n;
  whole.inexact = into.inexact || part.inexact;
  into = whole;
  moments_detail::update_quick(into);
}

void add_repeated(Moments& m, Value x, double times) {
  if (times == 0) return;
  // As many equal values are a part whose every value is its centre.
  Moments part;
  moments_detail::add_general(part, x);
  part.n = times;
  merge(m, part);
}

void take_second_sums(Moments& pair, const Moments& second_in) {
  flush(pair);
  if (second_in.scale > pair.scale) moments_detail::prepare(pair, second_in.scale);
  const Moments second = at_scale(second_in, pair.scale);
  pair.sum[1] = second.sum[0];
  pair.squares[1] = second.squares[0];
}

Wide value_in_units(Value v, int scale) { return moments_detail::units(v, scale); }

Wide from_units(Wide units, int scale) {
  return scale == 0 ? units : units / power_of_ten(scale);
}

Wide from_square_units(Wide square_units, int scale) {
  return from_units(from_units(square_units, scale), scale);
}

Wide mean(const Moments& m_in, Moment variable) {
  const Moments m = flushed(m_in);
  const int i = index_of(variable);
  return from_units(m.centre[i] + m.sum[i] / m.n, m.scale);
}

Wide mean_of_difference(const Moments& m_in) {
  const Moments m = flushed(m_in);
  return from_units((m.centre[0] - m.centre[1]) + (m.sum[0] - m.sum[1]) / m.n, m.scale);
}

Wide squares_numerator(const Moments& m_in, Moment which, int scale) {
  const Moments m = at_scale(m_in, scale);
  Wide numerator;
  if (which == Moment::product) {
    numerator = m.squares[2] * m.n - m.sum[0] * m.sum[1];
  } else {
    const int i = index_of(which);
    numerator = not_below_zero(m.squares[i] * m.n - m.sum[i] * m.sum[i]);
  }
  return numerator;
}

Wide difference_numerator(const Moments& m) {
  return not_below_zero(squares_numerator(m, Moment::first) -
                        squares_numerator(m, Moment::product) * 2 +
                        squares_numerator(m, Moment::second));
}

Wide sum_of_squares(const Moments& m, Wide numerator) {
  return from_square_units(numerator / m.n, m.scale);
}

Wide variance(const Moments& m, Wide numerator) {
  return from_square_units(numerator / (Wide{m.n, 0} * m.n), m.scale);
}

Wide mean_difference_numerator(const Moments& part_in, const Moments& whole_in) {
  const Moments whole = flushed(whole_in);
  const Moments part = at_scale(part_in, whole.scale);
  const Wide part_sum = part.sum[0] + (part.centre[0] - whole.centre[0]) * part.n;
  return part_sum * whole.n - whole.sum[0] * part.n;
}
