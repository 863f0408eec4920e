// crstab: its chi-square critical values against an independent computation,
// and whole runs of the program.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../crstab/chi_square_table.h"
#include "run_program.h"

namespace {

// The upper regularized incomplete gamma function Q(a, x): the series of the
// lower function below a + 1, Lentz's continued fraction above.
double upper_gamma_q(double a, double x) {
  if (x <= 0) return 1;
  const double log_front = a * std::log(x) - x - std::lgamma(a);
  if (x < a + 1) {
    double term = 1 / a, sum = term;
    for (int k = 1; k < 1000 && std::fabs(term) > std::fabs(sum) * 1e-17; ++k) {
      term *= x / (a + k);
      sum += term;
    }
    return 1 - sum * std::exp(log_front);
  }
  const double tiny = 1e-300;
  double b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
  for (int i = 1; i < 1000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1) < 1e-17) break;
  }
  return h * std::exp(log_front);
}

double chi_square_tail(double df, double x) { return upper_gamma_q(df / 2, x / 2); }

// The point with upper-tail probability p, by bisection (the tail falls
// strictly as x grows).
double chi_square_point(double df, double p) {
  double low = 0, high = 1;
  while (chi_square_tail(df, high) > p) high *= 2;
  for (int i = 0; i < 200; ++i) {
    const double mid = (low + high) / 2;
    (chi_square_tail(df, mid) > p ? low : high) = mid;
  }
  return (low + high) / 2;
}

// For an even df the tail is a finite Poisson sum; for df 1 it is erfc.
double closed_form_tail(int df, double x) {
  if (df == 1) return std::erfc(std::sqrt(x / 2));
  double term = std::exp(-x / 2), sum = term;
  for (int k = 1; k < df / 2; ++k) {
    term *= x / 2 / k;
    sum += term;
  }
  return sum;
}

TEST(ChiSquareTable, TailFunctionAgreesWithClosedForms) {
  for (int df : {1, 2, 4, 10, 16, 30})
    for (double x : {0.05, 0.7, 1.642, 3.0, 9.5, 23.2, 50.9, 80.0})
      EXPECT_NEAR(chi_square_tail(df, x), closed_form_tail(df, x), 1e-12)
          << "df " << df << " x " << x;
  // df 2: the point is -2 ln p exactly.
  for (double p : chi_square_probabilities)
    EXPECT_NEAR(chi_square_point(2, p), -2 * std::log(p), 1e-9);
}

TEST(ChiSquareTable, EveryEntryIsTheRoundedUpperPoint) {
  const std::vector<int> expected_dfs = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12,
                                         14, 15, 16, 18, 20, 21, 24, 25, 27, 28, 30};
  ASSERT_EQ(std::size(chi_square_table), expected_dfs.size());
  for (std::size_t i = 0; i < expected_dfs.size(); ++i) {
    const ChiSquareRow& row = chi_square_table[i];
    ASSERT_EQ(row.df, expected_dfs[i]);
    for (int level = 0; level < chi_square_levels; ++level) {
      const double point = chi_square_point(row.df, chi_square_probabilities[level]);
      // The exact point must not lie so close to a rounding half that the
      // three decimals are in doubt.
      const double thousandths = point * 1000;
      ASSERT_GT(std::fabs(thousandths - std::floor(thousandths) - 0.5), 1e-6);
      EXPECT_DOUBLE_EQ(row.points[level], std::round(thousandths) / 1000)
          << "df " << row.df << " p " << chi_square_probabilities[level] << " point " << point;
    }
  }
}

TEST(ChiSquareTable, PublishedRows) {
  const ChiSquareRow published[] = {
      {1, {1.642, 2.706, 3.841, 5.412, 6.635}},
      {2, {3.219, 4.605, 5.991, 7.824, 9.210}},
      {4, {5.989, 7.779, 9.488, 11.668, 13.277}},
      {10, {13.442, 15.987, 18.307, 21.161, 23.209}},
      {16, {20.465, 23.542, 26.296, 29.633, 32.000}},
      {30, {36.250, 40.256, 43.773, 47.962, 50.892}},
  };
  for (const ChiSquareRow& want : published) {
    const ChiSquareRow* row = chi_square_row(want.df);
    ASSERT_NE(row, nullptr) << want.df;
    for (int level = 0; level < chi_square_levels; ++level)
      EXPECT_EQ(row->points[level], want.points[level]) << "df " << want.df;
  }
  EXPECT_EQ(chi_square_row(11), nullptr);
  EXPECT_EQ(chi_square_row(32), nullptr);
}

TEST(ChiSquareTable, PLevelTextIsStrict) {
  const ChiSquareRow& df1 = *chi_square_row(1);
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0, "p>.2"},       {1.642, "p>.2"},  {1.643, "p<.2"},  {3.841, "p<.1"},
               {3.8411, "p<.05"}, {6.635, "p<.02"}, {20, "p<.01"}};
  for (const Case& c : cases) EXPECT_STREQ(chi_square_p_text(c.value, df1), c.text) << c.value;
}

}  // namespace
