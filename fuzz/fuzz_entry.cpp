// The keyboard entry rules over arbitrary texts: parse_number against the C
// library's strtod, and the field a typed text line gives.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "frame.h"
#include "reader.h"

namespace {

void expect(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number at the start of `text` as strtod reads it, when the text has
// the number syntax there: blanks, a sign, digits with one point, an
// exponent. The prefix that syntax takes is handed to strtod alone, so that
// nothing but decimal digits reaches it.
struct Expected {
  bool syntax_error = false;
  bool has_digits = false;
  double value = 0;
};

Expected expected_number(std::string_view text) {
  Expected expected;
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  const std::size_t start = pos;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  bool point = false;
  std::size_t digits = 0;
  while (pos < text.size() && (is_digit(text[pos]) || (text[pos] == '.' && !point))) {
    if (text[pos] == '.') point = true; else ++digits;
    ++pos;
  }
  if (pos == start) {
    expected.syntax_error = pos < text.size();
    return expected;
  }
  if (pos < text.size() && text[pos] == '.') {
    expected.syntax_error = true;
    return expected;
  }
  if (digits == 0) return expected;
  if (pos + 1 < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t e = pos + 1;
    if (text[e] == '+' || text[e] == '-') ++e;
    if (e < text.size() && is_digit(text[e])) {
      while (e < text.size() && is_digit(text[e])) ++e;
      pos = e;
    }
  }
  expected.has_digits = true;
  const std::string prefix(text.substr(start, pos - start));
  expected.value = std::strtod(prefix.c_str(), nullptr);
  return expected;
}

void check_number(std::string_view text) {
  const NumberText number = parse_number(text);
  expect(number.length <= text.size(), "length within the text");
  if (number.status == NumberStatus::ok) {
    expect(std::isfinite(number.value), "an accepted number is finite");
    expect(std::fabs(number.value) <= largest_magnitude, "an accepted number is in range");
  }
  const Expected expected = expected_number(text);
  if (expected.syntax_error) {
    expect(number.status == NumberStatus::syntax, "a syntax error is refused as one");
    return;
  }
  if (std::fabs(expected.value) > largest_magnitude) {
    expect(number.status == NumberStatus::range, "a magnitude beyond 2^127 is out of range");
    return;
  }
  expect(number.status == NumberStatus::ok, "a number of the syntax within the range is accepted");
  // Below 2^-127 the value is 0.
  if (expected.has_digits)
    expect(number.value == (std::fabs(expected.value) < smallest_magnitude ? 0 : expected.value),
           "the value strtod gives, or 0 below the range");
}

// Digits alone parse to exactly what strtod gives, or are out of range.
void check_digits(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (is_digit(c)) digits += c;
  if (digits.empty()) return;
  const double value = std::strtod(digits.c_str(), nullptr);
  const NumberText number = parse_number(digits);
  expect(number.length == digits.size(), "digits are taken whole");
  if (value > largest_magnitude) {
    expect(number.status == NumberStatus::range, "too many digits are out of range");
  } else {
    expect(number.status == NumberStatus::ok && number.value == value, "digits read as strtod reads them");
  }
}

// The field of a typed line: from an opening quote to the same quote, else
// up to the first comma; nothing else is dropped.
void check_text_entry(const std::string& line) {
  std::string text = "unchanged";
  const bool ok = text_entry_field(line, text);
  if (!line.empty() && (line[0] == '"' || line[0] == '\'')) {
    const std::size_t close = line.find(line[0], 1);
    expect(ok == (close != std::string::npos), "refused exactly when the quote is not closed");
    if (ok) expect(text == line.substr(1, close - 1), "the text between the quotes");
    return;
  }
  expect(ok, "an unquoted line is never refused");
  expect(line.compare(0, text.size(), text) == 0, "the field starts the line");
  expect(text.find(',') == std::string::npos, "no comma in the field");
  expect(text.size() == line.size() || line[text.size()] == ',', "the field runs to a comma or the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check_number(text);
  check_digits(text);
  check_text_entry(text);
  return 0;
}
