// The exact distributions against values computed elsewhere: the points of
// t, F and chi-square from the published tables of the NIST/SEMATECH
// e-Handbook of Statistical Methods (section 1.3.6.7, "Tables for
// probability distributions", three decimals), the F(10, 10) point at 2.5 %
// from the standard tables of F (every one of them checked again with
// mpmath's incomplete beta and gamma functions at 30 digits), and tail
// probabilities from the closed forms that some degrees of freedom have.
#include "distributions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

enum class Kind { t_two_sided, f, chi_square };

struct Published {
  Kind kind;
  double df1, df2;  // df2 only for F
  double upper;     // the upper tail (two-sided for t)
  double point;
};

TEST(Distributions, PointsOfThePublishedTables) {
  const Published table[] = {
      // t, the e-Handbook's one-sided .05, .025, .005 (two-sided .1, .05, .01).
      {Kind::t_two_sided, 1, 0, 0.10, 6.314},   {Kind::t_two_sided, 1, 0, 0.05, 12.706},
      {Kind::t_two_sided, 1, 0, 0.01, 63.657},  {Kind::t_two_sided, 2, 0, 0.10, 2.920},
      {Kind::t_two_sided, 2, 0, 0.05, 4.303},   {Kind::t_two_sided, 2, 0, 0.01, 9.925},
      {Kind::t_two_sided, 3, 0, 0.05, 3.182},   {Kind::t_two_sided, 10, 0, 0.05, 2.228},
      {Kind::t_two_sided, 30, 0, 0.01, 2.750},  {Kind::t_two_sided, 100, 0, 0.02, 2.364},
      // F, upper 10 %, 5 % and 1 %.
      {Kind::f, 1, 1, 0.10, 39.863},  {Kind::f, 1, 1, 0.05, 161.448}, {Kind::f, 2, 1, 0.05, 199.500},
      {Kind::f, 3, 1, 0.05, 215.707}, {Kind::f, 1, 2, 0.05, 18.513},  {Kind::f, 2, 2, 0.05, 19.000},
      {Kind::f, 1, 5, 0.05, 6.608},   {Kind::f, 2, 9, 0.05, 4.256},   {Kind::f, 10, 10, 0.05, 2.978},
      {Kind::f, 1, 1, 0.01, 4052.181}, {Kind::f, 1, 2, 0.01, 98.502},  {Kind::f, 1, 10, 0.01, 10.044},
      {Kind::f, 10, 10, 0.025, 3.717},
      // chi-square, upper 10 %, 5 %, 1 % and 0.1 %.
      {Kind::chi_square, 1, 0, 0.10, 2.706},  {Kind::chi_square, 1, 0, 0.05, 3.841},
      {Kind::chi_square, 1, 0, 0.001, 10.828}, {Kind::chi_square, 2, 0, 0.01, 9.210},
      {Kind::chi_square, 10, 0, 0.05, 18.307}, {Kind::chi_square, 30, 0, 0.01, 50.892},
  };
  for (const Published& row : table) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(row.kind) << " df " << row.df1 << ", " << row.df2
                                    << " at " << row.upper);
    double point = 0, tail = 0;
    switch (row.kind) {
      case Kind::t_two_sided:
        point = t_two_sided_point(row.upper, row.df1);
        tail = t_two_sided_tail(row.point, row.df1);
        break;
      case Kind::f:
        point = f_upper_point(row.upper, row.df1, row.df2);
        tail = f_upper_tail(row.point, row.df1, row.df2);
        break;
      case Kind::chi_square:
        point = std::nan("");  // no quantile of its own: the tail alone
        tail = chi_square_upper_tail(row.point, row.df1);
        break;
    }
    if (!std::isnan(point)) {
      EXPECT_NEAR(point, row.point, 0.0005 + row.point * 2e-6);
    }
    // The tail at the published point is the table's probability, within
    // what its three decimals leave.
    EXPECT_NEAR(tail, row.upper, row.upper * 0.002);
  }
}

TEST(Distributions, TailsOfTheClosedForms) {
  const double pi = std::numbers::pi;
  for (const double x : {0.01, 0.5, 1.0, 3.0, 11.5714, 400.0}) {
    SCOPED_TRACE(x);
    // t with 1 df is Cauchy; with 2 df its tail is 1 - |t| / √(t² + 2).
    EXPECT_NEAR(t_two_sided_tail(x, 1), 1 - 2 * std::atan(x) / pi, 1e-12);
    EXPECT_NEAR(t_two_sided_tail(-x, 2), 1 - x / std::sqrt(x * x + 2), 1e-12);
    // F(1, 1) is the square of the first; F(2, 2) has the tail 1 / (1 + f).
    EXPECT_NEAR(f_upper_tail(x, 1, 1), 1 - 2 * std::atan(std::sqrt(x)) / pi, 1e-12);
    EXPECT_NEAR(f_upper_tail(x, 2, 2), 1 / (1 + x), 1e-12);
    // Chi-square with 2 df is exponential; with 1 df the tail is erfc.
    EXPECT_NEAR(chi_square_upper_tail(x, 2), std::exp(-x / 2), 1e-12);
    EXPECT_NEAR(chi_square_upper_tail(x, 1), std::erfc(std::sqrt(x / 2)), 1e-12);
  }
  // The ends, and what is not defined.
  EXPECT_EQ(f_upper_tail(0, 3, 4), 1);
  EXPECT_EQ(t_two_sided_tail(INFINITY, 3), 0);
  EXPECT_TRUE(std::isnan(t_two_sided_tail(1, 0)));
  EXPECT_TRUE(std::isnan(f_upper_point(0.05, 1, 0)));
}

TEST(Distributions, IntervalsOfRAndAlpha) {
  // Fisher's z for r = .5 of 28 pairs: atanh .5 = .549306 ± 1.959964 / 5,
  // back through tanh: [.15603, .73582].
  const Interval r = correlation_interval(0.5, 28);
  EXPECT_NEAR(r.lower, 0.15603, 5e-6);
  EXPECT_NEAR(r.upper, 0.73582, 5e-6);
  EXPECT_TRUE(std::isnan(correlation_interval(0.5, 3).lower));
  EXPECT_TRUE(std::isnan(correlation_interval(1, 30).lower));
  // Feldt's interval for alpha = .8 of 2 items over 11 cases: F(10, 10)
  // at 2.5 % is 3.717 and at 97.5 % its reciprocal, so 1 - .2 · 3.717 and
  // 1 - .2 / 3.717.
  const Interval a = alpha_interval(0.8, 11, 2);
  EXPECT_NEAR(a.lower, 1 - 0.2 * 3.7168, 1e-4);
  EXPECT_NEAR(a.upper, 1 - 0.2 / 3.7168, 1e-4);
}

}  // namespace
