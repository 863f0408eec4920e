// The codes of a column's text answers, in the order people mean: the
// number an answer starts with, the place on a known rating scale, the
// code the user wrote in the code book, else the order of first
// appearance in the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rating_scales.h"

// The whole number an answer starts with ("1年", "2年生", "5: とてもそう
//思う", "１．はい"), as half-width text; none when it starts otherwise or
// with a decimal ("1.5時間", "1,82", "1,000円").
std::optional<std::string> leading_code(std::string_view utf8);

// A code of the code book: the answer and its value, as they stand there.
struct BookCode {
  std::string answer;
  std::string value;
};

// How a column's codes came about, for the start screen.
enum class CodeOrigin { numbers_and_scales, first_appearance, code_book };

struct AnswerCodes {
  std::vector<std::string> value_of;  // for each text, its code (half-width)
  // The labels of the name in code order: the code and its answer, every
  // level of a rating scale even when not answered.
  std::vector<std::pair<std::string, std::string>> labels;
  CodeOrigin origin = CodeOrigin::numbers_and_scales;
};

// Codes for `texts` (first appearance first). `book` holds the code book's
// codes of this question (empty when it lists none): those answers keep
// their codes, every other one gets the next after the largest.
AnswerCodes code_answers(const std::vector<std::string>& texts, const std::vector<BookCode>& book);

// A code's text as a number, for finding the largest.
double code_number(std::string_view code);
