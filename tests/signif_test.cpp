/*
 * Checks the critical values that signif.h computes and the significance texts made from them. A
 * CriticalValues table is indexed by whole percent, 1 to 20, and its values fall as the percent
 * rises; p_level_text depends on that order when it names the lowest level a statistic exceeds.
 * The tests therefore check known values, the falling order and the texts on both sides of each
 * value.
 */
#include "signif.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(UpperNormalPoint, KnownDeviates) {
  EXPECT_NEAR(upper_normal_point(0.05), 1.6449, 5E-5);
  EXPECT_NEAR(upper_normal_point(0.025), 1.95996, 5E-6);
  EXPECT_NEAR(upper_normal_point(0.01), 2.3263, 5E-5);
}

TEST(FCriticalValues, OneAndFiveDegreesOfFreedom) {
  const CriticalValues f = f_critical_values(1, 5);
  const struct {
    int p;
    double value;
  } cases[] = {{20, 2.16}, {8, 4.75}, {7, 5.23}, {3, 9.02}, {2, 11.42}};
  for (const auto& c : cases) EXPECT_NEAR(f[c.p], c.value, 0.005) << "P=" << c.p;
  for (int p = 2; p <= 20; ++p) EXPECT_LT(f[p], f[p - 1]) << "P=" << p;
}

TEST(FCriticalValues, OneErrorDegreeTakesTheExactPoints) {
  // Paulson's points turn negative below 5 % with one error df, which every
  // statistic would pass; the exact points serve instead (the published
  // upper 5 % and 1 % points of F(1, 1) and F(3, 1): 161.45, 4052.2,
  // 215.71, 5403.4).
  const CriticalValues f = f_critical_values(1, 1);
  for (int p = 2; p <= 20; ++p) EXPECT_LT(f[p], f[p - 1]) << "P=" << p;
  EXPECT_NEAR(f[5], 161.45, 0.01);
  EXPECT_NEAR(f[1], 4052.2, 0.1);
  EXPECT_NEAR(f_critical_values(3, 1)[5], 215.71, 0.01);
  EXPECT_NEAR(f_critical_values(3, 1)[1], 5403.4, 0.1);
  // Zero would exceed a negative point and be given a level, so this fails if one gets into the
  // table.
  EXPECT_EQ(p_level_text(0, f), "p>.2");
  // 170 exceeds the 5 % point, 161.45, but not the larger 4 % point.
  EXPECT_EQ(p_level_text(170, f), "p<.05");
  // Two error df keep the approximation, whose points stay positive.
  const CriticalValues two = f_critical_values(1, 2);
  for (int p = 1; p <= 20; ++p) EXPECT_GT(two[p], 0) << "P=" << p;
}

TEST(FCriticalValues, TakeRealDegreesOfFreedom) {
  // Between whole degrees of freedom the values lie between theirs, for the
  // effect's and for the error's.
  const CriticalValues base = f_critical_values(2, 10);
  // An implementation that rounded 2.5 to 2 or 3 would equal one neighbour and fail a strict
  // comparison below.
  const CriticalValues effect_between = f_critical_values(2.5, 10);
  const CriticalValues effect_above = f_critical_values(3, 10);
  const CriticalValues error_between = f_critical_values(2, 10.5);
  const CriticalValues error_above = f_critical_values(2, 11);
  for (int p = 1; p <= 20; ++p) {
    EXPECT_LT(effect_between[p], base[p]) << "P=" << p;
    EXPECT_GT(effect_between[p], effect_above[p]) << "P=" << p;
    EXPECT_LT(error_between[p], base[p]) << "P=" << p;
    EXPECT_GT(error_between[p], error_above[p]) << "P=" << p;
  }
}

TEST(PLevelText, Statistics) {
  const CriticalValues f = f_critical_values(1, 5);
  // 4.87 lies between the 8 % value, 4.75, and the 7 % value, 5.23, so 8 is the lowest level
  // passed.
  EXPECT_EQ(p_level_text(4.87, f), "p<.08");
  EXPECT_EQ(p_level_text(9.55, f), "p<.03");
  EXPECT_EQ(p_level_text(0.19, f), "p>.2");
  EXPECT_EQ(p_level_text(4.87, f, "    "), "    p<.08");
  EXPECT_EQ(p_level_text(0.19, f, "    "), "    p>.2");
}

TEST(PLevelText, EveryLevelJustAboveItsValueAndEqualityDoesNotPass) {
  // The index is the percent, and entry 0 is the text when no level is passed.
  const char* texts[21] = {"p>.2",  "p<.01", "p<.02", "p<.03", "p<.04", "p<.05", "p<.06",
                           "p<.07", "p<.08", "p<.09", "p<.1",  "p<.11", "p<.12", "p<.13",
                           "p<.14", "p<.15", "p<.16", "p<.17", "p<.18", "p<.19", "p<.2"};
  const CriticalValues f = f_critical_values(1, 5);
  for (int p = 1; p <= 20; ++p) {
    EXPECT_EQ(p_level_text(std::nextafter(f[p], INFINITY), f), texts[p]);
    // A statistic equal to f[p] fails level p but exceeds the smaller f[p + 1], so the next
    // level's text is due; after 20 there is none.
    EXPECT_EQ(p_level_text(f[p], f), p == 20 ? "p>.2" : texts[p + 1]);
  }
}

}  // namespace
