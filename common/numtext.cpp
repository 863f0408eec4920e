#include "numtext.h"

#include "data_limits.h"
#include "wide.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace {

// The exact decimal expansion of a double has at most 767 significant digits.
constexpr int exact_precision = 767;

// Digits printed first: the last one is rounded, and a carry from it leaves
// only zeros behind, so every digit before the last non-zero one is exact.
constexpr int quick_precision = 24;

// The forms round to at most 9 significant digits, which the 10th decides.
constexpr int digits_needed = 10;

// Whole numbers below this are held exactly by a 64-bit integer.
constexpr double exact_integer_limit = 9007199254740992.0;  // 2^53

// The leading decimal digits of a magnitude, 0.d[0]d[1]... x 10^exponent,
// so that 10^(exponent-1) <= magnitude < 10^exponent; enough of them to
// round to any number of digits the forms keep, all exact, with no trailing
// zeros. No digits at all is zero.
struct Digits {
  char d[exact_precision + 8];
  int count = 0;
  int exponent = 0;
};

void drop_trailing_zeros(Digits& v) {
  while (v.count > 0 && v.d[v.count - 1] == '0') --v.count;
}

// The magnitude in scientific form with `precision` digits after the first.
void print_digits(double magnitude, int precision, Digits& v) {
  char text[exact_precision + 16];  // "d.ddd...e+XXX"
  const auto end = std::to_chars(text, text + sizeof text, magnitude,
                                 std::chars_format::scientific, precision).ptr;
  const char* e = std::find(text, end, 'e');
  v.d[0] = text[0];
  v.count = 1;
  for (const char* p = text + 2; p < e; ++p) v.d[v.count++] = *p;
  int power = 0;
  std::from_chars(e + 2, end, power);
  if (e[1] == '-') power = -power;
  v.exponent = power + 1;
}

// The digits of |x| (finite). Whole numbers below 2^53, the counts of every
// progress line, are converted as integers: exact, and quick. Other values
// are printed to 25 digits, and to their whole exact expansion (which does
// not round at all) only when those leave too few digits that are sure.
void decimal_digits(double x, Digits& v) {
  const double magnitude = std::fabs(x);
  v.count = 0;
  v.exponent = 0;
  if (magnitude == 0) return;
  if (magnitude < exact_integer_limit && magnitude == std::floor(magnitude)) {
    const auto end = std::to_chars(v.d, v.d + sizeof v.d, static_cast<std::uint64_t>(magnitude)).ptr;
    v.count = static_cast<int>(end - v.d);
    v.exponent = v.count;
  } else {
    print_digits(magnitude, quick_precision, v);
    drop_trailing_zeros(v);
    if (v.count - 1 >= digits_needed) {
      --v.count;  // the last non-zero digit may have been rounded
    } else {
      print_digits(magnitude, exact_precision, v);
    }
  }
  drop_trailing_zeros(v);
}

// Keeps `keep` significant digits: the digit after the last kept one
// decides, 5 or more rounds up, carrying as far as needed. When keep is
// below zero the first dropped digit is a leading zero and the result is 0.
void round_digits(Digits& v, int keep) {
  if (v.count <= keep) return;
  if (keep < 0) {
    v.count = 0;
    return;
  }
  const bool up = v.d[keep] >= '5';
  v.count = keep;
  if (!up) {
    drop_trailing_zeros(v);
    return;
  }
  int i = keep - 1;
  while (i >= 0 && v.d[i] == '9') --i;
  if (i < 0) {
    v.d[0] = '1';
    v.count = 1;
    ++v.exponent;
  } else {
    ++v.d[i];
    v.count = i + 1;
  }
}

// The digit of the rounded magnitude at the place of 10^place.
char digit_at_place(const Digits& v, int place) {
  const int index = v.exponent - 1 - place;
  return index >= 0 && index < v.count ? v.d[index] : '0';
}

// Sign position, the first digit, "." and the other shown digits (zeros
// beyond the significant ones), "E", the exponent's sign and at least two
// digits.
void append_exponent_form(std::string& text, bool negative, const Digits& v, int shown) {
  text += negative ? '-' : ' ';
  text += digit_at_place(v, v.exponent - 1);
  if (shown > 1) {
    text += '.';
    for (int i = 1; i < shown; ++i) text += digit_at_place(v, v.exponent - 1 - i);
  }
  int power = v.count > 0 ? v.exponent - 1 : 0;
  text += 'E';
  text += power < 0 ? '-' : '+';
  power = std::abs(power);
  if (power < 10) text += '0';
  char buffer[8];
  text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, power).ptr);
}

// Infinities and NaN cannot come from data; they are shown for what they
// are, right-aligned in the field, instead of as garbage digits.
std::string not_finite_text(double x, int width) {
  const char* word = std::isnan(x) ? " NAN" : x < 0 ? "-INF" : " INF";
  std::string text;
  if (width > 4) text.append(static_cast<std::size_t>(width - 4), ' ');
  text += word;
  return text;
}

}  // namespace

std::string string_form(double x) {
  if (!std::isfinite(x)) return not_finite_text(x, 0);
  Digits v;
  decimal_digits(x, v);
  round_digits(v, 8);
  std::string text;
  const bool negative = x < 0;
  if (v.count == 0) {
    text = " 0";
    return text;
  }
  const int e = v.exponent;
  if (e >= 9 || (e <= -2 && -e + v.count > 5)) {
    append_exponent_form(text, negative, v, v.count);
    return text;
  }
  text += negative ? '-' : ' ';
  if (e >= 1) {
    for (int place = e - 1; place >= 0; --place) text += digit_at_place(v, place);
    if (v.count > e) {
      text += '.';
      text.append(v.d + e, static_cast<std::size_t>(v.count - e));
    }
  } else {
    text += '.';
    text.append(static_cast<std::size_t>(-e), '0');
    text.append(v.d, static_cast<std::size_t>(v.count));
  }
  return text;
}

std::string fixed_text(double x, int integer_places, int decimals) {
  const int width = integer_places + 1 + (decimals > 0 ? decimals + 1 : 0);
  if (!std::isfinite(x)) return not_finite_text(x, width);
  Digits v;
  decimal_digits(x, v);
  // Rounded to the decimals, but never to more than 9 significant digits.
  round_digits(v, std::min(v.exponent + decimals, 9));
  const bool negative = x < 0;  // keeps its minus sign when it rounds to 0
  const int integer_digits = v.count > 0 && v.exponent > 0 ? v.exponent : 1;
  std::string text;
  if (integer_digits > integer_places) {
    // The digits of the rounded value down to its last decimal, trailing
    // zeros included.
    append_exponent_form(text, negative, v, std::min(v.exponent + decimals, 9));
    return text;
  }
  text.append(static_cast<std::size_t>(integer_places - integer_digits), ' ');
  text += negative ? '-' : ' ';
  for (int place = integer_digits - 1; place >= 0; --place) text += digit_at_place(v, place);
  if (decimals > 0) {
    text += '.';
    for (int place = -1; place >= -decimals; --place) text += digit_at_place(v, place);
  }
  return text;
}

std::string whole_text(double x, int width) {
  const double whole = round_half_away(x);
  if (!std::isfinite(whole)) return not_finite_text(whole, width);
  const double magnitude = std::fabs(whole);
  // Up to 309 digits for the largest doubles.
  char digits[320];
  char* end;
  if (magnitude < exact_integer_limit) {
    end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(magnitude)).ptr;
  } else {
    // A whole double printed without decimals: its exact digits.
    end = std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::fixed, 0).ptr;
  }
  const int count = static_cast<int>(end - digits);
  const bool negative = whole < 0;
  std::string text;
  if (count >= width) {
    if (negative) text += '-';
  } else {
    text.append(static_cast<std::size_t>(width - count - 1), ' ');
    text += negative ? '-' : ' ';
  }
  text.append(digits, end);
  return text;
}

std::string count_text(double count) { return " " + whole_text(count, 1); }


// ---------------------------------------------------------------- syntax

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of the first significant digit of a mantissa (digits
// with at most one point, not all zeros) and its exponent ("e-12" or empty):
// below 0 for a magnitude under 1. Only its sign is needed, so a long
// exponent is held at a bound.
long decimal_order(std::string_view mantissa, std::string_view exponent) {
  std::size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  const std::size_t lead = mantissa.find_first_of("123456789");
  if (lead == std::string_view::npos) return -1;  // zero
  long order = lead < point ? static_cast<long>(point - lead) - 1 : -static_cast<long>(lead - point);
  long power = 0;
  const bool negative = exponent.size() > 1 && exponent[1] == '-';
  for (char c : exponent)
    if (is_digit(c) && power < 1000000) power = power * 10 + (c - '0');
  return order + (negative ? -power : power);
}

// The decimal places of a number's text (see NumberText::places), from its
// mantissa (digits with at most one point) and exponent ("e-12" or empty),
// with the text's remainder beyond the double `magnitude` in `low` for a
// text of 16 to 30 significant digits.
int decimal_places(std::string_view mantissa, std::string_view exponent, double magnitude, double& low) {
  low = 0;
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0;  // zero
  const std::size_t last = mantissa.find_last_of("123456789");
  std::size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  const std::size_t significant = last - first + 1 - (first < point && point < last ? 1 : 0);
  long places = last > point ? static_cast<long>(last - point) : -static_cast<long>(point - 1 - last);
  long power = 0;
  const bool negative = exponent.size() > 1 && exponent[1] == '-';
  for (char c : exponent)
    if (is_digit(c) && power < 1000000) power = power * 10 + (c - '0');
  places -= negative ? -power : power;
  if (places > largest_exact_power_of_ten) return -1;
  const bool exact_digits = significant <= static_cast<std::size_t>(longest_exact_digits);
  if (exact_digits && places >= 0) return static_cast<int>(places);
  if (exact_digits && magnitude < 9007199254740992.0) return 0;
  // Up to 30 digits the text's whole number of units fits two doubles (a
  // whole number of up to 15 significant digits beyond 2^53 included).
  if (significant + static_cast<std::size_t>(places < 0 ? -places : 0) > 30) return -1;
  Wide whole;
  for (std::size_t i = first; i <= last; ++i)
    if (is_digit(mantissa[i])) whole = whole * 10.0 + Wide{static_cast<double>(mantissa[i] - '0'), 0};
  for (; places < 0; ++places) whole = whole * 10.0;
  const Wide exact = places > 0 ? whole / exact_power_of_ten(static_cast<int>(places)) : whole;
  low = to_double(exact - Wide{magnitude, 0});
  // A whole number too long for a double is counted in tenths, so that its
  // remainder is taken as for a decimal.
  return places == 0 ? 1 : static_cast<int>(places);
}

}  // namespace

NumberText parse_number(std::string_view text) {
  NumberText result;
  std::size_t pos = 0;
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  std::size_t start = pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::size_t digits_start = pos;
  std::size_t digits = 0;
  bool point = false;
  while (pos < text.size()) {
    char c = text[pos];
    if (is_digit(c)) {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    ++pos;
  }
  std::size_t mantissa_end = pos;
  if (pos == start) {
    // Nothing that can start a number: only an empty or blank text is 0.
    if (pos < text.size()) result.status = NumberStatus::syntax;
    result.length = pos;
    return result;
  }
  if (pos < text.size() && text[pos] == '.') {
    result.status = NumberStatus::syntax;  // a second decimal point
    return result;
  }
  if (digits > 0 && pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
    std::size_t e = pos + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < text.size() && is_digit(text[e])) {
      while (e < text.size() && is_digit(text[e])) ++e;
      pos = e;
    }
  }
  result.length = pos;
  if (digits == 0) return result;  // a lone sign or point reads as 0

  double value = 0;
  const char* first = text.data() + digits_start;
  const char* last = text.data() + pos;
  if (!point && pos == mantissa_end && digits <= static_cast<std::size_t>(longest_exact_digits)) {
    // A whole number that short is exact as a double; this short way
    // spares the general conversion, which took most of a data pass.
    std::uint64_t mantissa = 0;
    int counted = 0;
    add_digits(first, last, mantissa, counted);
    value = static_cast<double>(mantissa);
    result.value = negative ? -value : value;
    return result;
  }
  auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // Too small reads as 0; too large is out of range.
    if (decimal_order(text.substr(digits_start, mantissa_end - digits_start),
                      text.substr(mantissa_end, pos - mantissa_end)) < 0) {
      return result;
    }
    result.status = NumberStatus::range;
    return result;
  }
  if (error != std::errc() || end != last) {
    result.status = NumberStatus::syntax;
    return result;
  }
  if (std::fabs(value) > largest_magnitude) {
    result.status = NumberStatus::range;
    return result;
  }
  if (value < smallest_magnitude) return result;  // exactly 0
  result.value = negative ? -value : value;
  double low = 0;
  result.places = decimal_places(text.substr(digits_start, mantissa_end - digits_start),
                                 text.substr(mantissa_end, pos - mantissa_end), value, low);
  result.low = negative ? -low : low;
  return result;
}
