// Numbers kept in two doubles, hi + lo with |lo| at most half an ulp of hi:
// about 106 bits. Sums of squares about a centre keep every printed digit in
// them even when the mean is 10^13 times the spread, and whole numbers up to
// 2^106 are held exactly.
#pragma once

#include <cmath>

struct Wide {
  double hi = 0, lo = 0;
};

// 10^k for k from 0 to 22, the powers of ten a double holds exactly.
constexpr int largest_exact_power_of_ten = 22;
inline double exact_power_of_ten(int k) {
  static constexpr double powers[largest_exact_power_of_ten + 1] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return powers[k];
}

// The exact sum and product of two doubles as a Wide.
inline Wide two_sum(double a, double b) {
  const double s = a + b;
  const double b_part = s - a;
  return {s, (a - (s - b_part)) + (b - b_part)};
}
inline Wide two_product(double a, double b) {
  const double p = a * b;
  return {p, std::fma(a, b, -p)};
}
// The exact sum when |a| >= |b| (or a is 0).
inline Wide fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

inline Wide operator+(Wide a, Wide b) {
  Wide s = two_sum(a.hi, b.hi);
  const Wide t = two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = fast_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return fast_two_sum(s.hi, s.lo);
}
inline Wide operator-(Wide a) { return {-a.hi, -a.lo}; }
inline Wide operator-(Wide a, Wide b) { return a + -b; }

// Every partial product is taken exactly, so that the product of two whole
// numbers stays exact as long as it fits.
inline Wide operator*(Wide a, Wide b) {
  const Wide high = two_product(a.hi, b.hi);
  const Wide cross = two_product(a.hi, b.lo) + two_product(a.lo, b.hi);
  return high + (cross + two_product(a.lo, b.lo));
}
inline Wide operator*(Wide a, double b) { return two_product(a.hi, b) + two_product(a.lo, b); }

inline Wide operator/(Wide a, Wide b) {
  const double q1 = a.hi / b.hi;
  Wide r = a - b * q1;
  const double q2 = r.hi / b.hi;
  r = r - b * q2;
  const double q3 = r.hi / b.hi;
  return fast_two_sum(q1, q2) + Wide{q3, 0};
}
inline Wide operator/(Wide a, double b) { return a / Wide{b, 0}; }

// For a not below 0.
inline Wide wide_sqrt(Wide a) {
  if (a.hi <= 0) return {};
  const double root = std::sqrt(a.hi);
  const Wide rest = a - two_product(root, root);
  return fast_two_sum(root, rest.hi / (2 * root));
}

inline bool operator==(Wide a, Wide b) { return a.hi == b.hi && a.lo == b.lo; }
inline bool is_zero(Wide a) { return a.hi == 0; }
inline bool is_negative(Wide a) { return a.hi < 0; }

// The nearest double (hi is already the rounded sum).
inline double to_double(Wide a) { return a.hi + a.lo; }
