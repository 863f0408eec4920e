// parse_number's short way for whole numbers against the C library's
// conversion of the same text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "reader.h"

namespace {

TEST(ParseNumberWhole, AgreesWithStrtodAcrossDigitCounts) {
  std::mt19937_64 random(12345);
  for (int digits = 1; digits <= 18; ++digits) {
    for (int k = 0; k < 200; ++k) {
      std::string text;
      for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
      for (const std::string& form : {text, "-" + text, "+" + text, "  " + text + " rest"}) {
        const NumberText number = parse_number(form);
        ASSERT_EQ(number.status, NumberStatus::ok) << form;
        EXPECT_EQ(number.value, std::strtod(form.c_str(), nullptr)) << form;
      }
    }
  }
  EXPECT_TRUE(std::signbit(parse_number("-0").value));
}

}  // namespace
