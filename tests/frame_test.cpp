// The keyboard entry rules of the frame.
#include <gtest/gtest.h>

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

}  // namespace
