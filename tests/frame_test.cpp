// The keyboard entry rules of the frame, and its progress line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "console.h"
#include "console_internal.h"
#include "frame.h"

namespace {

TEST(Frame, TextEntryTakesTheFirstField) {
  struct Case {
    const char* line;
    bool ok;
    const char* text;
  };
  const Case cases[] = {
      {"", true, ""},          {" ", true, " "},          {"  1 ", true, "  1 "},
      {"1,0", true, "1"},      {"\"a,b\"c", true, "a,b"}, {"'x'", true, "x"},
      {"\"open", false, ""},   {"'", false, ""},          {"a\"b", true, "a\"b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text;
    EXPECT_EQ(text_entry_field(c.line, text), c.ok);
    if (c.ok) {
      EXPECT_EQ(text, c.text);
    }
  }
}

// Full-width digits, sign and point read as half-width; the rest of the
// number syntax holds as it is.
TEST(Frame, TypedNumbersTakeFullWidthDigitsSignAndPoint) {
  struct Case {
    const char* typed;
    NumberStatus status;
    double value;
  };
  const Case cases[] = {
      {"１２．５", NumberStatus::ok, 12.5}, {"－３", NumberStatus::ok, -3},
      {"＋７", NumberStatus::ok, 7},         {"０９", NumberStatus::ok, 9},
      {"1２", NumberStatus::ok, 12},         {"．５x", NumberStatus::ok, .5},
      {"１件", NumberStatus::ok, 1},         {"  ２", NumberStatus::ok, 2},
      {"", NumberStatus::ok, 0},              {"１．２．３", NumberStatus::syntax, 0},
      {"ａ", NumberStatus::syntax, 0},       {"　１", NumberStatus::syntax, 0},  // a full-width space is no blank
      {"一", NumberStatus::syntax, 0},       {"\x82", NumberStatus::syntax, 0},  // a lone lead byte
  };
  for (const Case& c : cases) {
    NumberText number = parse_typed_number(c.typed);
    EXPECT_EQ(number.status, c.status) << c.typed;
    if (c.status == NumberStatus::ok) {
      EXPECT_EQ(number.value, c.value) << c.typed;
    }
  }
}

TEST(Frame, VariableNumbersRoundHalvesAwayFromZero) {
  EXPECT_EQ(variable_index(3.4), 3);
  EXPECT_EQ(variable_index(4.6), 5);
  EXPECT_EQ(variable_index(2.5), 3);
  EXPECT_EQ(variable_index(168), 168);
}

// What the console sends while `show` runs, taken from standard output.
template <typename Show>
std::string screen_bytes_of(Show show) {
  console_flush();
  std::fflush(stdout);
  std::FILE* file = std::tmpfile();
  const int saved = dup(1);
  dup2(fileno(file), 1);
  show();
  console_flush();
  dup2(saved, 1);
  close(saved);
  std::string bytes;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<char>(c));
  std::fclose(file);
  return bytes;
}

// The progress line 13 cases on, its digits counted up in place, gives the
// bytes of the same line made anew (after a line of another layout), also
// where a number grows a digit or the missing count changes, on a UTF-8
// and on a Shift-JIS screen.
TEST(Frame, ProgressLineCountedUpInPlaceIsTheLineMadeAnew) {
  std::vector<std::pair<double, double>> lines;
  double missing = 0;
  for (int k = 1; k <= 800; ++k) {
    missing += (k * 7) % 5 == 0 ? 3 : (k % 3 == 0 ? 1 : 0);
    lines.emplace_back(13.0 * k, k % 97 == 0 ? missing + 20 : missing);  // now and then a jump
  }
  for (ScreenEncoding encoding : {ScreenEncoding::utf8, ScreenEncoding::shift_jis}) {
    console_use_encoding(encoding);
    std::vector<std::string> in_place, anew;
    for (const auto& [case_number, second] : lines)
      in_place.push_back(screen_bytes_of([&] { show_final_count(case_number, second); }));
    for (const auto& [case_number, second] : lines) {
      screen_bytes_of([&] { show_count_line(case_number, second, CountLayout::column_17, true); });
      anew.push_back(screen_bytes_of([&] { show_final_count(case_number, second); }));
    }
    ASSERT_EQ(in_place.size(), anew.size());
    for (std::size_t k = 0; k < in_place.size(); ++k) ASSERT_EQ(in_place[k], anew[k]) << "line " << k;
  }
  console_use_encoding(ScreenEncoding::utf8);
}

}  // namespace
