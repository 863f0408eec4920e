// The exact distributions of the test statistics (Boost.Math): tail
// probabilities for the page's exact p, and quantiles where the
// approximate critical values of signif.h break for small degrees of
// freedom. Every result is NaN where it is not defined (a degree of freedom
// below the distribution's least), never an exception.
#pragma once

#include "signif.h"

// The upper tail P(F > f) of F(d1, d2).
double f_upper_tail(double f, double d1, double d2);
// The two-sided tail P(|T| > |t|) of t with df degrees of freedom.
double t_two_sided_tail(double t, double df);
// The upper tail P(X² > x) of chi-square with df degrees of freedom.
double chi_square_upper_tail(double x, double df);

// The point of F(d1, d2) exceeded with probability p.
double f_upper_point(double p, double d1, double d2);
// The point that |T| exceeds with probability p (two-sided).
double t_two_sided_point(double p, double df);

// Exact critical values for P / 100, P = 1 .. 20, in the layout of
// f_critical_values and the t test's critical values.
CriticalValues exact_f_critical_values(double d1, double d2);
CriticalValues exact_t_critical_values(double df);

// A 95 % interval.
struct Interval {
  double lower, upper;
};
// The interval of a correlation r of n pairs by Fisher's z; NaN bounds for
// n below 4 or |r| of 1.
Interval correlation_interval(double r, double n);
// The interval of Cronbach's alpha of k items over n cases by Feldt's
// method, from the F distribution with n - 1 and (n - 1)(k - 1) degrees of
// freedom.
Interval alpha_interval(double alpha, double n, double k);
