// The texts of numbers, both ways: the number syntax by which every value
// field, count and typed answer is read, and the forms in which numbers are
// printed and written. Digits are developed from the exact binary value
// and rounded as printed tables need: the digit after the last kept one
// decides, 5 rounds up (not printf's round-half-even).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data_limits.h"

enum class NumberStatus { ok, syntax, range };

struct NumberText {
  NumberStatus status = NumberStatus::ok;
  double value = 0;
  std::size_t length = 0;      // characters taken, leading blanks included
  // The decimal places of the text: it is exactly the whole number nearest
  // (value + low)·10^places, over 10^places (0 for a whole number below
  // 2^53; a longer whole number counts 1). `low` is the text's remainder
  // beyond the double, 0 up to 15 significant digits below 2^53. -1 for a
  // text of more than 30 digits (a whole number's counted to its units) or
  // more than 22 places, which reads as its nearest double.
  int places = 0;
  double low = 0;
};

// The number syntax: blanks, an optional sign, digits with at most one
// point, an optional exponent. An empty or blank text, a lone sign or a lone
// point read as 0. A magnitude above 2^127 (about 1.7E+38) is out of range;
// one below 2^-127 (about 5.9E-39) reads as 0.
NumberText parse_number(std::string_view text);

// The one loop that turns digits into a whole number: the digits from `p`
// on (before `end`) are appended to `mantissa` and counted in `digits`
// until one more than longest_exact_digits, so that a caller sees that the
// text needs the general conversion. Returns where it stopped. Inline, as
// the reader's quick ways take every plain field through it.
inline const char* add_digits(const char* p, const char* end, std::uint64_t& mantissa, int& digits) {
  while (p < end && *p >= '0' && *p <= '9' && digits <= longest_exact_digits) {
    mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    ++digits;
  }
  return p;
}

// Free format without its trailing space: the sign position ("-" or a
// space), then up to 8 significant digits with no zero before the point,
// or the exponent form (" 1.2345679E+08").
std::string string_form(double x);

// Fixed format with I integer places and D decimals: width I + 1 (+ D + 1
// when D > 0); a number whose integer part needs more than I digits takes
// the exponent form with the digits kept by the rounding.
std::string fixed_text(double x, int integer_places, int decimals);

// A whole number (rounded, halves away from zero) right-aligned in W
// columns with the sign directly before the digits; wider than W when the
// digits need it. Any magnitude is printed, so that counts of any size fit.
std::string whole_text(double x, int width);

// The text of a case count in `ok-ns.kv$`: the free format without its
// trailing space ("  12" is " 12"), but with every digit, so that a count
// above 99,999,999 is not rounded to 8 significant digits and read back as
// another count.
std::string count_text(double count);

// Rounds to the nearest whole number, halves away from zero. Inline, as
// case loops round every value: a whole number within the range of a
// 64-bit integer is its own rounding (no library call); anything else
// goes to std::round, which takes halves away from zero and is exact
// (floor(x + 0.5) would not be: 0.49999999999999994 + 0.5 rounds to 1).
inline double round_half_away(double x) {
  if (x > -9.2e18 && x < 9.2e18 && static_cast<double>(static_cast<long long>(x)) == x) return x;
  return std::round(x);
}
