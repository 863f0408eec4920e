// The categories of a two-way table (crstab's cross table, twoway's cells):
// the whole numbers 0 to 9.
#pragma once

#include "numtext.h"

constexpr int category_count = 10;

// A value is a category when it is not negative and rounds (halves away
// from zero) to at most 9: -0.3 is not one although it rounds to 0.
inline bool is_category(double value) { return value >= 0 && value < 9.5; }

// The category of a value for which is_category holds.
inline int category_of(double value) { return static_cast<int>(round_half_away(value)); }
