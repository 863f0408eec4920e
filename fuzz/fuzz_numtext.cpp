// The number texts over every double the input bytes make: their bit
// patterns as they stand (subnormals, -0, infinities, NaN included), and
// short decimals near the places where rounding turns. Each text is checked
// against what its digits must be, from the exact expansion that the C
// library prints, and against the layout of its form.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "numtext.h"

namespace {

void expect(bool holds, const char* what, double x, const std::string& text) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\nx = %.17g (%a), text \"%s\"\n", what, x, x, text.c_str());
    std::abort();
  }
}

// The magnitude of x as significant digits 0.d1d2... x 10^exponent, rounded
// to `keep` of them with 5 and above rounding up; no trailing zeros; no
// digits at all for zero.
struct Rounded {
  std::string digits;
  int exponent = 0;
};

// The exact decimal expansion of |x|: printf prints every digit of a double
// exactly (at most 767 significant ones).
Rounded exact_digits(double x) {
  Rounded r;
  if (x == 0) return r;
  static char text[1100];
  std::snprintf(text, sizeof text, "%.800e", std::fabs(x));
  const char* e = std::strchr(text, 'e');
  r.digits += text[0];
  r.digits.append(text + 2, static_cast<std::size_t>(e - (text + 2)));
  r.exponent = std::atoi(e + 1) + 1;
  while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
  return r;
}

Rounded rounded(Rounded r, int keep) {
  if (static_cast<int>(r.digits.size()) <= keep) return r;
  if (keep < 0) return {};
  const bool up = r.digits[static_cast<std::size_t>(keep)] >= '5';
  r.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && r.digits[static_cast<std::size_t>(i)] == '9') --i;
    if (i < 0) {
      r.digits = "1";
      ++r.exponent;
    } else {
      ++r.digits[static_cast<std::size_t>(i)];
      r.digits.resize(static_cast<std::size_t>(i) + 1);
    }
  }
  while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
  return r;
}

// The digit of r at the place of 10^place.
char digit(const Rounded& r, int place) {
  const int index = r.exponent - 1 - place;
  return index >= 0 && index < static_cast<int>(r.digits.size()) ? r.digits[static_cast<std::size_t>(index)] : '0';
}

std::string exponent_form(bool negative, const Rounded& r, int shown) {
  std::string text(1, negative ? '-' : ' ');
  text += digit(r, r.exponent - 1);
  if (shown > 1) {
    text += '.';
    for (int i = 1; i < shown; ++i) text += digit(r, r.exponent - 1 - i);
  }
  const int power = r.digits.empty() ? 0 : r.exponent - 1;
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", power < 0 ? '-' : '+', std::abs(power));
  return text + tail;
}

// " NAN", " INF" or "-INF" at the end, spaces before it.
bool named_not_finite(double x, const std::string& text) {
  const std::string word = std::isnan(x) ? " NAN" : x < 0 ? "-INF" : " INF";
  return text.size() >= 4 && text.compare(text.size() - 4, 4, word) == 0 &&
         text.find_first_not_of(' ') >= text.size() - 4;
}

void check_string_form(double x) {
  const std::string text = string_form(x);
  if (!std::isfinite(x)) return expect(text.size() == 4 && named_not_finite(x, text), "NaN and infinities are named", x, text);
  const Rounded r = rounded(exact_digits(x), 8);
  const int count = static_cast<int>(r.digits.size());
  expect(count <= 8, "at most 8 significant digits", x, text);
  const bool negative = x < 0;
  expect(text[0] == (negative ? '-' : ' '), "the sign position", x, text);
  if (count == 0) return expect(text == " 0", "zero is \" 0\"", x, text);
  const int e = r.exponent;
  const bool exponent = e >= 9 || (e <= -2 && -e + count > 5);
  expect((text.find('E') != std::string::npos) == exponent, "exponent form exactly where the rules ask", x, text);
  std::string expected;
  if (exponent) {
    expected = exponent_form(negative, r, count);
  } else {
    expected = negative ? "-" : " ";
    if (e >= 1) {
      for (int place = e - 1; place >= 0; --place) expected += digit(r, place);
      if (count > e) expected += "." + r.digits.substr(static_cast<std::size_t>(e));
    } else {
      expected += "." + std::string(static_cast<std::size_t>(-e), '0') + r.digits;
    }
    expect(text.size() < 2 || text[1] != '0', "no zero before the point", x, text);
  }
  expect(text == expected, "the digits of the value rounded to 8 digits", x, text);
  // Read back, the text is the value rounded to 8 digits.
  const double back = std::strtod(text.c_str(), nullptr);
  const std::string again = string_form(back);
  expect(again == text, "the text read back gives the same text", x, text);
}

void check_fixed_text(double x, int integer_places, int decimals) {
  const std::string text = fixed_text(x, integer_places, decimals);
  const std::size_t width = static_cast<std::size_t>(integer_places + 1 + (decimals > 0 ? decimals + 1 : 0));
  if (!std::isfinite(x)) {
    expect(text.size() == std::max<std::size_t>(width, 4) && named_not_finite(x, text),
           "a value that is not finite is named, right-aligned", x, text);
    return;
  }
  const Rounded exact = exact_digits(x);
  const Rounded r = rounded(exact, std::min(exact.exponent + decimals, 9));
  const bool negative = x < 0;
  const int integer_digits = !r.digits.empty() && r.exponent > 0 ? r.exponent : 1;
  if (integer_digits > integer_places) {
    expect(text == exponent_form(negative, r, std::min(r.exponent + decimals, 9)),
           "too wide a number in the exponent form of its rounded digits", x, text);
    return;
  }
  expect(text.size() == width, "the exact width", x, text);
  std::string expected(static_cast<std::size_t>(integer_places - integer_digits), ' ');
  expected += negative ? '-' : ' ';
  for (int place = integer_digits - 1; place >= 0; --place) expected += digit(r, place);
  if (decimals > 0) {
    expected += '.';
    for (int place = -1; place >= -decimals; --place) expected += digit(r, place);
  }
  expect(text == expected, "the digits rounded to the decimals", x, text);
}

void check_whole_text(double x, int width) {
  const std::string text = whole_text(x, width);
  const double whole = std::round(x);
  if (!std::isfinite(whole)) {
    expect(text.size() == static_cast<std::size_t>(std::max(width, 4)) && named_not_finite(whole, text), "a value that is not finite is named", x, text);
    return;
  }
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", std::fabs(whole));
  const std::size_t count = std::strlen(digits);
  const bool negative = whole < 0;
  std::string expected;
  if (count >= static_cast<std::size_t>(width)) {
    expected = std::string(negative ? "-" : "") + digits;
  } else {
    expected = std::string(static_cast<std::size_t>(width) - count - 1, ' ') + (negative ? '-' : ' ') + digits;
    expect(text.size() == static_cast<std::size_t>(width), "right-aligned in its width", x, text);
  }
  expect(text == expected, "the digits of the nearest whole number", x, text);
}

void check_all(double x, int integer_places, int decimals, int width) {
  check_string_form(x);
  check_fixed_text(x, integer_places, decimals);
  check_whole_text(x, width);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Each 10 bytes: a double's bits, the fixed format's places and decimals
  // (the whole-number width comes from the same byte), and a decimal
  // exponent for the short decimal made from the bits.
  for (std::size_t at = 0; at + 10 <= size; at += 10) {
    std::uint64_t bits;
    std::memcpy(&bits, data + at, sizeof bits);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    const int integer_places = data[at + 8] % 10 + 1;  // 1 to 10
    const int decimals = data[at + 8] / 10 % 5;         // 0 to 4
    const int width = data[at + 8] % 12;                // 0 to 11
    check_all(x, integer_places, decimals, width);

    // A decimal of up to 10 digits scaled by a power of ten from -45 to 45,
    // read as the nearest double: halfway cases and the range limit 1.7E+38.
    char decimal[64];
    const int power = data[at + 9] % 91 - 45;
    std::snprintf(decimal, sizeof decimal, "%s%llue%d", bits >> 63 ? "-" : "",
                  static_cast<unsigned long long>(bits % 10000000000ULL), power);
    check_all(std::strtod(decimal, nullptr), integer_places, decimals, width);
  }
  return 0;
}
