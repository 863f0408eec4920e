// The limits of the data, each stated here once: every other file takes
// them from this one.
#pragma once

// The most variables a data file holds: its first field is 1 to 168, and
// every table kept per variable (names, the values of a case) holds 168.
constexpr int max_variables = 168;

// The users' rule for a variable's name: at most 39 double-byte
// characters. The programs print a name as it stands, whatever its length.
constexpr int longest_name_bytes = 78;

// The real range of the data: a magnitude above 2^127 (about 1.7014118E+38)
// is out of range; one below 2^-127 (about 5.9E-39) reads as 0, so that
// squares and products of values and of their differences stay within the
// double's normal range, where every sum keeps its relative precision.
constexpr double largest_magnitude = 1.7014118346046923e38;
constexpr double smallest_magnitude = 5.8774717541114375e-39;

// A whole number of up to this many digits lies within the range whatever
// its digits (10^38 - 1 is below 2^127), so that a run of digits no longer
// than this is known to be a number without being converted.
constexpr int longest_sure_digits = 38;
static_assert(1e38 < largest_magnitude && 1e39 > largest_magnitude);

// A whole number of up to this many digits is exact as a double (10^15 is
// below 2^53), so that such a field is converted digit by digit, without
// the general conversion.
constexpr int longest_exact_digits = 15;
