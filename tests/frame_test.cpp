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

TEST(Frame, VariableNumbersRoundHalvesAwayFromZero) {
  EXPECT_EQ(variable_index(3.4), 3);
  EXPECT_EQ(variable_index(4.6), 5);
  EXPECT_EQ(variable_index(2.5), 3);
  EXPECT_EQ(variable_index(168), 168);
}

}  // namespace
