// The names of the working copy's variables made from an export's
// headers, in the suite's own label form ("性別:1男性/2女性/3回答しない"),
// Shift-JIS and cut to the users' rule of 39 full-width characters: the
// labels are cut, never the question's start.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The users' rule for a name: 39 full-width characters, 78 bytes.
constexpr std::size_t longest_name = 78;

// The question alone (`question` UTF-8).
std::string question_name(std::string_view question);
// The question and the labels of its codes, as many whole labels as fit
// (code, answer: "1男性"; an answer that starts with its code stands alone,
// "2年").
std::string coded_name(std::string_view question, const std::vector<std::pair<std::string, std::string>>& labels);
// The question and each option of its check boxes: "質問:選択肢", options
// that start alike cut where they differ.
std::vector<std::string> option_names(std::string_view question, const std::vector<std::string>& options);
// The question marked as free text, whose answers are in comments.csv.
std::string free_text_name(std::string_view question);

// Appends a name as a field of the names line: quoted when it holds a
// comma or starts with a quote.
void append_name_field(std::string& out, std::string_view name);
