// The texts of numbers. Digits are developed from the exact binary value
// and rounded as printed tables need: the digit after the last kept one
// decides, 5 rounds up (not printf's round-half-even).
#pragma once

#include <string>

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

// Rounds to the nearest whole number, halves away from zero.
double round_half_away(double x);
