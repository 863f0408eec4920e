#include "distributions.h"

#include <cmath>
#include <limits>

// GCC 12 warns, falsely, that Boost's F quantile may read a variable it has
// not set (boost/math/distributions/fisher_f.hpp, the branch it takes only
// after setting it); the warning arises where the quantile is inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Boost's root finders include <iostream> for a debugging aid they do not
// use here; its static object would set up the standard streams and their
// locale at every start of every program (some 80 000 instructions and a
// hundred page faults). libstdc++'s guard keeps the header out.
#define _GLIBCXX_IOSTREAM 1
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>

namespace {

// A result that is not defined comes back as NaN (or an infinity), so that
// the page says nothing of it instead of the program ending; doubles are
// computed as doubles (the default takes long doubles, twice the code, for
// digits the page does not print).
using namespace boost::math::policies;
using Quiet = policy<domain_error<ignore_error>, pole_error<ignore_error>, overflow_error<ignore_error>,
                     underflow_error<ignore_error>, evaluation_error<ignore_error>, rounding_error<ignore_error>,
                     indeterminate_result_error<ignore_error>, promote_double<false>>;

constexpr double undefined = std::numeric_limits<double>::quiet_NaN();

bool usable_df(double df) { return df > 0 && std::isfinite(df); }

}  // namespace

double f_upper_tail(double f, double d1, double d2) {
  if (!usable_df(d1) || !usable_df(d2) || std::isnan(f)) return undefined;
  if (f <= 0) return 1;
  if (std::isinf(f)) return 0;
  return cdf(complement(boost::math::fisher_f_distribution<double, Quiet>(d1, d2), f));
}

double t_two_sided_tail(double t, double df) {
  if (!usable_df(df) || std::isnan(t)) return undefined;
  if (std::isinf(t)) return 0;
  return 2 * cdf(complement(boost::math::students_t_distribution<double, Quiet>(df), std::fabs(t)));
}

double chi_square_upper_tail(double x, double df) {
  if (!usable_df(df) || std::isnan(x)) return undefined;
  if (x <= 0) return 1;
  if (std::isinf(x)) return 0;
  return cdf(complement(boost::math::chi_squared_distribution<double, Quiet>(df), x));
}

double f_upper_point(double p, double d1, double d2) {
  if (!usable_df(d1) || !usable_df(d2) || !(p > 0 && p < 1)) return undefined;
  return quantile(complement(boost::math::fisher_f_distribution<double, Quiet>(d1, d2), p));
}

double t_two_sided_point(double p, double df) {
  if (!usable_df(df) || !(p > 0 && p < 1)) return undefined;
  return quantile(complement(boost::math::students_t_distribution<double, Quiet>(df), p / 2));
}

CriticalValues exact_f_critical_values(double d1, double d2) {
  CriticalValues critical{};
  for (int p = 1; p <= 20; ++p) critical[p] = f_upper_point(p / 100.0, d1, d2);
  return critical;
}

CriticalValues exact_t_critical_values(double df) {
  CriticalValues critical{};
  for (int p = 1; p <= 20; ++p) critical[p] = t_two_sided_point(p / 100.0, df);
  return critical;
}

Interval correlation_interval(double r, double n) {
  if (!(n >= 4) || !(std::fabs(r) < 1)) return {undefined, undefined};
  const double z = std::atanh(r);
  const double half = quantile(complement(boost::math::normal_distribution<double, Quiet>(), 0.025)) /
                      std::sqrt(n - 3);
  return {std::tanh(z - half), std::tanh(z + half)};
}

Interval alpha_interval(double alpha, double n, double k) {
  const double d1 = n - 1, d2 = (n - 1) * (k - 1);
  if (!usable_df(d1) || !usable_df(d2) || !std::isfinite(alpha)) return {undefined, undefined};
  const boost::math::fisher_f_distribution<double, Quiet> f(d1, d2);
  return {1 - (1 - alpha) * quantile(complement(f, 0.025)), 1 - (1 - alpha) * quantile(f, 0.025)};
}
