// The limits of the data, each stated here once: every other file takes
// them from this one.
#pragma once

// A whole number of up to this many digits is exact as a double (10^15 is
// below 2^53), so that such a field is converted digit by digit, without
// the general conversion.
constexpr int longest_exact_digits = 15;
