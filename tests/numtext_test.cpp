#include "numtext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct FormCase {
  double x;
  const char* text;
};

TEST(StringForm, Examples) {
  const FormCase cases[] = {
      {0, " 0"},
      {-0.0, " 0"},
      {12.5, " 12.5"},
      {12345678.9, " 12345679"},
      {10000000, " 10000000"},
      {99999999, " 99999999"},
      {0.5, " .5"},
      {-0.5, "-.5"},
      {1.5, " 1.5"},
      {2.0 / 3, " .66666667"},
      {-7.0 / 9, "-.77777778"},
      {0.1, " .1"},
      {0.05, " .05"},
      {0.012345678, " .012345678"},
      {0.001, " .001"},
      {0.00123, " .00123"},
      {0.00005, " .00005"},
      {0.001234, " 1.234E-03"},
      {0.000055, " 5.5E-05"},
      {1E-6, " 1E-06"},
      {123456789, " 1.2345679E+08"},
      {-123456780, "-1.2345678E+08"},
      {1000000000, " 1E+09"},
      {1.7E+38, " 1.7E+38"},
      {1.7014118E+38, " 1.7014118E+38"},
      // The rounding comes first.
      {99999999.7, " 1E+08"},
      {0.0999999999, " .1"},
      // Ties in the binary value round up, not to even.
      {12345678.5, " 12345679"},
      {123456785, " 1.2345679E+08"},
      {0.125, " .125"},
      {1234567.25, " 1234567.3"},
      // Beyond the data's range the exponent takes the digits it needs.
      {1E+100, " 1E+100"},
      {4.9406564584124654E-324, " 4.9406565E-324"},
      // What no data can give is named, not shown as stray digits.
      {INFINITY, " INF"},
      {-INFINITY, "-INF"},
      {NAN, " NAN"},
  };
  for (const FormCase& c : cases) EXPECT_EQ(string_form(c.x), c.text) << c.x;
}

struct FixedCase {
  double x;
  int integer_places;
  int decimals;
  const char* text;
};

TEST(FixedText, Examples) {
  const FixedCase cases[] = {
      {0, 4, 2, "    0.00"},
      {12.5, 4, 2, "   12.50"},
      {0.5, 4, 2, "    0.50"},
      {-1, 4, 2, "   -1.00"},
      {0.006, 4, 2, "    0.01"},
      {-0.004, 4, 2, "   -0.00"},
      {0.096, 4, 2, "    0.10"},
      {9.996, 4, 2, "   10.00"},
      {1000, 4, 2, " 1000.00"},
      {200.0 / 3, 4, 2, "   66.67"},
      {12345.678, 4, 2, " 1.234568E+04"},
      {1000, 3, 2, " 1.00000E+03"},
      {123.456, 1, 4, " 1.234560E+02"},
      // A tie in the binary value rounds up.
      {3.125, 4, 2, "    3.13"},
      {-3.125, 4, 2, "   -3.13"},
      {0.0005, 3, 2, "   0.00"},
      // The rounding carries into a digit the field has no room for.
      {9999.996, 4, 2, " 1.000000E+04"},
      // At most 9 significant digits are kept.
      {12345678.125, 10, 2, "   12345678.10"},
      {-0.00001, 1, 4, "-0.0000"},
      {2.5, 3, 0, "   3"},
      {-INFINITY, 4, 2, "    -INF"},
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(fixed_text(c.x, c.integer_places, c.decimals), c.text)
        << c.x << " I=" << c.integer_places << " D=" << c.decimals;
  }
}

struct WholeCase {
  double x;
  int width;
  const char* text;
};

TEST(WholeText, Examples) {
  const WholeCase cases[] = {
      {5, 6, "     5"},
      {-5, 6, "    -5"},
      {12345, 6, " 12345"},
      {12345, 2, "12345"},
      {-12345, 2, "-12345"},
      {0, 3, "  0"},
      {-0.4, 3, "  0"},
      {2.5, 3, "  3"},
      {-2.5, 3, " -3"},
      {-98.5, 7, "    -99"},
      // Counts of any size are printed, wider than the field when they must.
      {40000, 6, " 40000"},
      {32768, 7, "  32768"},
      {-32769, 6, "-32769"},
      {123456, 6, "123456"},
      {-123456, 6, "-123456"},
      {1234567, 6, "1234567"},
      {9007199254740991, 9, "9007199254740991"},
      {9007199254740992, 9, "9007199254740992"},
      {-9007199254740994, 9, "-9007199254740994"},
      {1E+20, 6, "100000000000000000000"},
      {NAN, 6, "   NAN"},
  };
  for (const WholeCase& c : cases) EXPECT_EQ(whole_text(c.x, c.width), c.text) << c.x << " W=" << c.width;
}

TEST(RoundHalfAway, HalvesGoAwayFromZero) {
  const double cases[][2] = {
      {2.5, 3}, {-2.5, -3}, {-98.5, -99}, {0.5, 1}, {-0.5, -1}, {3.4, 3}, {-3.6, -4},
      {0.49999999999999994, 0}, {4503599627370497.0, 4503599627370497.0},
  };
  for (const auto& c : cases) EXPECT_EQ(round_half_away(c[0]), c[1]) << c[0];
}

// Doubles of every magnitude: random bit patterns (subnormals included),
// decimal-looking values across the range, and the values at the edges.
std::vector<double> sample_doubles() {
  std::mt19937_64 random(20240611);
  std::vector<double> values = {0.0, -0.0, 1.7014118E+38, -1.7014118E+38, DBL_MIN, DBL_TRUE_MIN,
                                -DBL_TRUE_MIN, DBL_MAX, 9007199254740991.0, 9007199254740992.0};
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (std::isfinite(x)) values.push_back(x);
  }
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> power(-12, 40);
  for (int i = 0; i < 40000; ++i) values.push_back(mantissa(random) * std::pow(10.0, power(random)));
  // Short decimals and whole numbers, where ties in the binary value live.
  std::uniform_int_distribution<long long> whole(-2000000000, 2000000000);
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<double>(whole(random)) / (1 << (i % 12)));
  // Few significant digits at every scale, where the positional and the
  // exponent forms meet.
  std::uniform_int_distribution<int> short_mantissa(1, 99999);
  std::uniform_int_distribution<int> scale(0, 15);
  for (int i = 0; i < 20000; ++i) {
    const double m = short_mantissa(random) * (i % 2 ? 1 : -1);
    values.push_back(i % 4 < 2 ? m / std::pow(10.0, scale(random)) : m * std::pow(10.0, scale(random)));
  }
  return values;
}

// printf with `precision` digits, but with ties of the exact binary value
// rounded up instead of to even: a tie is moved up by one unit in the last
// place, which is far below the rounding step wherever it is used here.
std::string printf_half_up(double magnitude, char conversion, int precision) {
  bool tie;
  char exact[900];
  if (conversion == 'e') {
    // Only a value that looks like a tie at 40 digits needs its whole expansion.
    for (int digits : {40, 800}) {
      std::snprintf(exact, sizeof exact, "%.*e", digits, magnitude);
      const char* next = std::strchr(exact, '.') + 1 + precision;
      tie = *next == '5';
      for (const char* p = next + 1; tie && *p != 'e'; ++p) tie = *p == '0';
      if (!tie) break;
    }
  } else {
    // A tie has at most precision + 1 decimals, which printf then shows exactly.
    const double scaled = std::ldexp(magnitude, precision + 1);
    tie = scaled == std::floor(scaled) && magnitude < 1E+300;
    if (tie) {
      std::snprintf(exact, sizeof exact, "%.*f", precision + 1, magnitude);
      tie = exact[std::strlen(exact) - 1] == '5';
    }
  }
  if (tie) magnitude = std::nextafter(magnitude, INFINITY);
  const char format[] = {'%', '.', '*', conversion, 0};
  char text[400];
  std::snprintf(text, sizeof text, format, precision, magnitude);
  return text;
}

std::string shortest(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

// The count of digits from the first to the last that is not zero.
int significant_digits(const std::string& digits) {
  const std::size_t first = digits.find_first_of("123456789");
  if (first == std::string::npos) return 0;
  int count = 0;
  for (std::size_t i = first; i <= digits.find_last_of("123456789"); ++i) count += digits[i] != '.';
  return count;
}

TEST(StringForm, PropertiesOverManyDoubles) {
  for (double x : sample_doubles()) {
    const std::string text = string_form(x);
    SCOPED_TRACE(shortest(x) + " -> \"" + text + "\"");
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text[0], x < 0 ? '-' : ' ');
    if (x == 0) {
      EXPECT_EQ(text, " 0");
      continue;
    }
    // The value rounded to 8 significant digits, its decimal exponent E
    // (10^(E-1) <= rounded < 10^E) and its significant digits.
    const std::string reference = printf_half_up(std::fabs(x), 'e', 7);
    const double rounded = std::strtod(reference.c_str(), nullptr);
    const int e = std::atoi(reference.c_str() + reference.find('e') + 1) + 1;
    const int digits = significant_digits(reference.substr(0, reference.find('e')));
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), x < 0 ? -rounded : rounded);

    const std::size_t exponent_at = text.find('E');
    const std::string mantissa = text.substr(1, exponent_at == std::string::npos ? exponent_at : exponent_at - 1);
    EXPECT_NE(mantissa[0], '0') << "a zero before the point";
    EXPECT_EQ(significant_digits(mantissa), digits);
    if (mantissa.find('.') != std::string::npos) {
      EXPECT_NE(mantissa.back(), '0') << "a trailing zero";
    }
    const bool exponent_form = e >= 9 || (e <= -2 && -e + digits > 5);
    ASSERT_EQ(exponent_at != std::string::npos, exponent_form) << "E=" << e << " digits=" << digits;
    if (exponent_form) {
      char expected[16];
      std::snprintf(expected, sizeof expected, "E%+03d", e - 1);
      EXPECT_EQ(text.substr(exponent_at), expected);
      EXPECT_EQ(mantissa.size() > 1 ? mantissa[1] : '.', '.');
    } else {
      EXPECT_EQ(std::min(mantissa.find('.'), mantissa.size()), static_cast<std::size_t>(std::max(e, 0)));
    }
  }
}

TEST(FixedText, PropertiesOverManyDoubles) {
  const int formats[][2] = {{1, 4}, {3, 2}, {4, 2}, {4, 3}, {4, 4}, {5, 1}, {5, 2},
                            {6, 2}, {8, 2}, {9, 1}, {10, 2}, {3, 0}};
  for (double x : sample_doubles()) {
    const std::string nine_digits = printf_half_up(std::fabs(x), 'e', 8);
    for (const auto& format : formats) {
      const int integer_places = format[0];
      const int decimals = format[1];
      const std::string text = fixed_text(x, integer_places, decimals);
      // Built only when a check fails: the loop runs over a million fields.
      const auto where = [&] {
        return shortest(x) + " I=" + std::to_string(integer_places) + " D=" + std::to_string(decimals) +
               " -> \"" + text + "\"";
      };
      EXPECT_EQ(text.find('-') != std::string::npos, x < 0) << where();
      // The magnitude rounded to the decimals, or to 9 significant digits
      // when that keeps fewer.
      std::string rounded;
      int integer_digits = 0;
      bool capped = std::fabs(x) >= 1E+10;
      if (!capped) {
        rounded = printf_half_up(std::fabs(x), 'f', decimals);
        integer_digits = static_cast<int>(std::min(rounded.find('.'), rounded.size()));
        capped = integer_digits + decimals > 9;
      }
      if (capped) {
        rounded = nine_digits;
        integer_digits = std::atoi(rounded.c_str() + rounded.find('e') + 1) + 1;
      }
      const double value = std::strtod(rounded.c_str(), nullptr);
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), x < 0 ? -value : value) << where();
      const std::size_t exponent_at = text.find('E');
      ASSERT_EQ(exponent_at != std::string::npos, integer_digits > integer_places) << where();
      if (exponent_at == std::string::npos) {
        const int width = integer_places + 1 + (decimals > 0 ? decimals + 1 : 0);
        EXPECT_EQ(text.size(), static_cast<std::size_t>(width)) << where();
        if (!capped) {
          const std::string sign = x < 0 ? "-" : " ";
          EXPECT_EQ(text, std::string(integer_places - integer_digits, ' ') + sign + rounded) << where();
        }
      } else {
        // The digits down to the last decimal, trailing zeros included.
        const std::string mantissa = text.substr(1, exponent_at - 1);
        const int shown = static_cast<int>(mantissa.size()) - (mantissa.size() > 1 ? 1 : 0);
        EXPECT_EQ(shown, std::min(integer_digits + decimals, 9)) << where();
        char expected[16];
        std::snprintf(expected, sizeof expected, "E%+03d", integer_digits - 1);
        EXPECT_EQ(text.substr(exponent_at), expected) << where();
      }
    }
  }
}

}  // namespace

// A case count keeps every digit: the free format would round 123456789
// to 1.2345679E+08, another count when read back.
TEST(CountText, EveryDigitOfAnyCount) {
  EXPECT_EQ(count_text(0), " 0");
  EXPECT_EQ(count_text(12), string_form(12));
  EXPECT_EQ(count_text(99999999), string_form(99999999));
  EXPECT_EQ(count_text(123456789), " 123456789");
  EXPECT_EQ(count_text(1e15), " 1000000000000000");
}
