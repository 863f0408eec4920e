// Upper percentage points of the chi-square distribution, rounded to three
// decimals, for every degree of freedom (r - 1)(c - 1) up to 30 that a table
// of 2 to 10 rows and columns can have.
#pragma once

constexpr int chi_square_levels = 5;

// The upper-tail probabilities of the columns and the p-level text a
// statistic above that column's point gets.
constexpr double chi_square_probabilities[chi_square_levels] = {.20, .10, .05, .02, .01};
constexpr const char* chi_square_level_texts[chi_square_levels] = {
    "p<.2", "p<.1", "p<.05", "p<.02", "p<.01"};

struct ChiSquareRow {
  int df;
  double points[chi_square_levels];
};

constexpr ChiSquareRow chi_square_table[] = {
    {1, {1.642, 2.706, 3.841, 5.412, 6.635}},
    {2, {3.219, 4.605, 5.991, 7.824, 9.210}},
    {3, {4.642, 6.251, 7.815, 9.837, 11.345}},
    {4, {5.989, 7.779, 9.488, 11.668, 13.277}},
    {5, {7.289, 9.236, 11.070, 13.388, 15.086}},
    {6, {8.558, 10.645, 12.592, 15.033, 16.812}},
    {7, {9.803, 12.017, 14.067, 16.622, 18.475}},
    {8, {11.030, 13.362, 15.507, 18.168, 20.090}},
    {9, {12.242, 14.684, 16.919, 19.679, 21.666}},
    {10, {13.442, 15.987, 18.307, 21.161, 23.209}},
    {12, {15.812, 18.549, 21.026, 24.054, 26.217}},
    {14, {18.151, 21.064, 23.685, 26.873, 29.141}},
    {15, {19.311, 22.307, 24.996, 28.259, 30.578}},
    {16, {20.465, 23.542, 26.296, 29.633, 32.000}},
    {18, {22.760, 25.989, 28.869, 32.346, 34.805}},
    {20, {25.038, 28.412, 31.410, 35.020, 37.566}},
    {21, {26.171, 29.615, 32.671, 36.343, 38.932}},
    {24, {29.553, 33.196, 36.415, 40.270, 42.980}},
    {25, {30.675, 34.382, 37.652, 41.566, 44.314}},
    {27, {32.912, 36.741, 40.113, 44.140, 46.963}},
    {28, {34.027, 37.916, 41.337, 45.419, 48.278}},
    {30, {36.250, 40.256, 43.773, 47.962, 50.892}},
};

// The row of `df`, or nullptr when the table has none (df above 30).
inline const ChiSquareRow* chi_square_row(int df) {
  for (const ChiSquareRow& row : chi_square_table)
    if (row.df == df) return &row;
  return nullptr;
}

// "p>.2", or the text of the last point that `value` exceeds (strictly).
inline const char* chi_square_p_text(double value, const ChiSquareRow& row) {
  const char* text = "p>.2";
  for (int level = 0; level < chi_square_levels; ++level)
    if (value > row.points[level]) text = chi_square_level_texts[level];
  return text;
}
