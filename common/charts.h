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

// One 100 % bar per row, of its answers' shares from the lowest level to
// the highest, placed about the scale's middle: the middle level (of an
// odd number of levels) half on either side of the zero line, else the
// line between the two middle levels. Each row is a group with its label
// on the left and its n (the sum of its counts) on the right; a legend of
// the levels on top, their colours fading from two hues to a grey middle.
struct StackedBar {
  std::string label;           // Shift-JIS
  std::vector<double> counts;  // by level, lowest first
};
Svg diverging_bars(const std::vector<StackedBar>& bars, const std::vector<std::string>& level_labels);

// A value at the end of an axis: at most two decimals, no exponent.
std::string axis_label(double x);

// The colour class of the k-th series (c0 to c9).
std::string series_class(int k);
