// Charts that more than one analysis draws, over the SVG writer.
#pragma once

#include <string>
#include <vector>

#include "svg.h"

// Horizontal bars from a zero line, one a row: its label on the left and
// its value's text on the right; `low` and `high` are the scale's ends
// (low below 0 for bars that may point left).
struct Bar {
  std::string label;       // Shift-JIS
  double value;
  std::string value_text;  // as the table shows it
};
Svg horizontal_bars(const std::vector<Bar>& bars, double low, double high);

// A value at the end of an axis: at most two decimals, no exponent.
std::string axis_label(double x);

// The colour class of the k-th series (c0 to c9).
std::string series_class(int k);
