#include "signif.h"

#include <cmath>

#include "distributions.h"
#include "numtext.h"

double upper_normal_point(double p) {
  static constexpr double c[11] = {
      1.5707963,      0.037069879,     -8.3643536e-4, -2.2509472e-4,
      6.8412183e-6,   5.8242385e-6,    -1.0452749e-6, 8.3609370e-8,
      -3.2310813e-9,  3.6577630e-11,   6.9362340e-13,
  };
  const double y = -std::log(4 * p * (1 - p));
  double sum = 0;
  for (int i = 10; i >= 0; --i) sum = sum * y + c[i];
  return std::sqrt(y * sum);
}

CriticalValues f_critical_values(double d1, double d2) {
  CriticalValues f{};
  const double a = 2 / (9 * d1);
  const double b = 2 / (9 * d2);
  for (int p = 1; p <= 20; ++p) {
    const double u = upper_normal_point(p / 100.0);
    const double numerator =
        (1 - a) * (1 - b) + u * std::sqrt((1 - a) * (1 - a) * b + (1 - b) * (1 - b) * a - a * b * u * u);
    const double denominator = (1 - b) * (1 - b) - b * u * u;
    // Below 0 (an error df of 1) the approximation gives negative points,
    // which every statistic would pass: the exact points serve instead.
    if (!(denominator > 0)) return exact_f_critical_values(d1, d2);
    const double ratio = numerator / denominator;
    f[p] = ratio * ratio * ratio;  // the cube keeps the sign of the ratio
  }
  return f;
}

std::string p_level_text(double s, const CriticalValues& critical, const char* prefix) {
  // The smallest P passed wins even when larger ones are not passed, as
  // happens with negative critical values of small error df.
  int level = 0;
  for (int p = 1; p <= 20 && level == 0; ++p) {
    if (s > critical[p]) level = p;
  }
  std::string text = prefix;
  if (level == 0) {
    text += "p>.2";
  } else {
    text += "p<";
    text += string_form(level / 100.0).substr(1);  // without its sign position
  }
  return text;
}
