#include "answer_codes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "column_kinds.h"
#include "numtext.h"

namespace {

// The half-width digit of a digit of either width at `at`, and its length.
int digit_at(std::string_view text, std::size_t at, std::size_t& length) {
  const unsigned char b = static_cast<unsigned char>(text[at]);
  if (b >= '0' && b <= '9') {
    length = 1;
    return b - '0';
  }
  // "０" … "９" are EF BC 90 … EF BC 99.
  if (b == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBC) {
    const unsigned char c = static_cast<unsigned char>(text[at + 2]);
    if (c >= 0x90 && c <= 0x99) {
      length = 3;
      return c - 0x90;
    }
  }
  return -1;
}

// The whole number after `largest`, written as a whole number whatever its
// size (a numbered answer may be any number).
std::string next_code_after(double largest) {
  char text[512];
  std::snprintf(text, sizeof text, "%.0f", std::floor(largest) + 1);
  return text;
}

}  // namespace

std::optional<std::string> leading_code(std::string_view utf8) {
  std::string digits;
  std::size_t at = 0;
  for (std::size_t length = 0; at < utf8.size(); at += length) {
    const int digit = digit_at(utf8, at, length);
    if (digit < 0) break;
    digits += static_cast<char>('0' + digit);
  }
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  // A point followed by a digit makes a decimal, which is no code; so does
  // a comma, the decimal mark of some locales ("1,82" is no code 1).
  const std::string_view rest = utf8.substr(at);
  std::size_t point = 0;
  if (rest.starts_with(".") || rest.starts_with(",")) point = 1;
  if (rest.starts_with("\xEF\xBC\x8E")) point = 3;
  std::size_t length = 0;
  if (point > 0 && point < rest.size() && digit_at(rest, point, length) >= 0) return std::nullopt;
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string("0") : digits.substr(first);
}

double code_number(std::string_view code) {
  const NumberText number = parse_number(code);
  return number.status == NumberStatus::ok ? number.value : 0;
}

AnswerCodes code_answers(const std::vector<std::string>& texts, const std::vector<BookCode>& book) {
  AnswerCodes codes;
  codes.value_of.assign(texts.size(), std::string());
  bool have_largest = false;
  double largest = 0;
  auto take = [&](std::size_t i, const std::string& value) {
    codes.value_of[i] = value;
    const double number = code_number(value);
    if (!have_largest || number > largest) largest = number;
    have_largest = true;
  };
  // A scale's answers keep their levels beside an answer or two off the
  // scale ("わからない"), which come after its top level.
  const RatingScale* scale = rating_scale_of(texts, 2);
  auto on_scale = [&](std::size_t i) { return scale != nullptr && rating_code(*scale, texts[i]) > 0; };
  auto after_scale = [&] {
    if (scale == nullptr) return;
    const double top = static_cast<double>(scale->levels.size());
    if (!have_largest || top > largest) largest = top;
    have_largest = true;
  };
  if (!book.empty()) {
    codes.origin = CodeOrigin::code_book;
    for (const BookCode& code : book) {
      const double number = code_number(code.value);
      if (!have_largest || number > largest) largest = number;
      have_largest = true;
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
      for (const BookCode& code : book)
        if (code.answer == texts[i] && codes.value_of[i].empty()) take(i, code.value);
    // A scale's answer that the book does not list yet (a level no one
    // chose in the first wave) takes its level, and a numbered one ("3年")
    // its number, unless the book gave that code to another answer.
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!codes.value_of[i].empty()) continue;
      std::string own;
      if (on_scale(i)) {
        own = std::to_string(rating_code(*scale, texts[i]));
      } else if (!number_of(texts[i], false, own)) {
        own = leading_code(texts[i]).value_or("");
      }
      if (own.empty()) continue;
      bool taken = false;
      for (const BookCode& code : book) taken = taken || code_number(code.value) == code_number(own);
      if (!taken) take(i, own);
    }
    after_scale();
  } else if (scale != nullptr) {
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (on_scale(i)) take(i, std::to_string(rating_code(*scale, texts[i])));
    after_scale();
  } else {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      std::string number;
      if (number_of(texts[i], false, number)) {
        take(i, number);
      } else if (std::optional<std::string> code = leading_code(texts[i])) {
        take(i, *code);
      }
    }
  }
  // The rest in order of first appearance, after the largest.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!codes.value_of[i].empty()) continue;
    if (codes.origin == CodeOrigin::numbers_and_scales) codes.origin = CodeOrigin::first_appearance;
    take(i, have_largest ? next_code_after(largest) : std::string("1"));
  }

  // A code book that keeps a scale's codes (the one written at the first
  // start) keeps its labels too, so that a second start on the same export
  // gives the same names.
  for (std::size_t i = 0; scale != nullptr && i < texts.size(); ++i)
    if (on_scale(i) && codes.value_of[i] != std::to_string(rating_code(*scale, texts[i]))) scale = nullptr;

  // The labels, in code order: a code's first answer; an answer that starts
  // with its own code is its own label.
  std::vector<std::pair<std::string, std::string>> labels;
  if (scale != nullptr) {
    // Every level, by its short label, or else as answered.
    for (int level = 1; level <= static_cast<int>(scale->levels.size()); ++level) {
      std::string answer = rating_short_label(*scale, level);
      for (std::size_t i = 0; i < texts.size() && answer.empty(); ++i)
        if (rating_code(*scale, texts[i]) == level) answer = texts[i];
      if (answer.empty()) answer = rating_label(*scale, level);
      labels.emplace_back(std::to_string(level), answer);
    }
  }
  // The other answers (all of them without a scale) by their codes.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (on_scale(i)) continue;
    bool seen = false;
    for (const auto& label : labels) seen = seen || label.first == codes.value_of[i];
    if (seen) continue;
    labels.emplace_back(codes.value_of[i], texts[i]);
  }
  std::stable_sort(labels.begin(), labels.end(),
                   [](const auto& a, const auto& b) { return code_number(a.first) < code_number(b.first); });
  codes.labels = std::move(labels);
  return codes;
}
