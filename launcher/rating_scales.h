// The rating scales that surveys ask their questions on, as a table: an
// answer of a known scale gets its place on the scale as its code, larger
// for more, whatever subset of the scale a column holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One scale: its levels, least first; a level has one or more spellings.
struct RatingScale {
  std::vector<std::vector<std::string>> levels;
  std::vector<std::string> short_labels;  // per level; empty: none
};

// The first scale of the table that holds every one of `answers` (UTF-8,
// trimmed) but at most `outside` of them ("わからない" beside a scale), and
// more of them than are outside it, the one with the fewest outside first;
// nullptr when none does or `answers` is empty.
const RatingScale* rating_scale_of(const std::vector<std::string>& answers, std::size_t outside = 0);

// The code of `answer` on `scale`: its level, 1 for the least; 0 when it
// is not on the scale. Latin letters match in either case.
int rating_code(const RatingScale& scale, std::string_view answer);

// A level's first spelling, and its short label for a variable's name
// ("とても" for "とてもそう思う"; empty when it has none).
const std::string& rating_label(const RatingScale& scale, int code);
const std::string& rating_short_label(const RatingScale& scale, int code);
