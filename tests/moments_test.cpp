// The accumulator: exact for whole numbers and short decimals in any order,
// the same when parts are merged, and the places of a value's text as the
// reader gives them.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "moments.h"
#include "reader.h"

namespace {

Value value_of_text(const std::string& text) {
  const NumberText number = parse_number(text);
  EXPECT_EQ(number.status, NumberStatus::ok) << text;
  return {number.value, number.places, number.low};
}

Moments moments_of(const std::vector<std::string>& texts) {
  Moments m;
  for (const std::string& t : texts) add(m, value_of_text(t));
  return m;
}

// The results that the programs print from: the mean as printed (its last
// bits depend on the centre), the sum of squares as the exact whole number.
struct Results {
  double mean;
  Wide squares;
  bool operator==(const Results&) const = default;
};
Results results(const Moments& m) { return {to_double(mean(m)), squares_numerator(m, Moment::first)}; }

TEST(Moments, SameResultsInAnyOrderAndWhenMerged) {
  // Whole numbers, short decimals of mixed places (the scale grows on the
  // way), an outlier, a large offset.
  const std::vector<std::vector<std::string>> sets = {
      {"1", "2", "2", "3", "5", "4", "3"},
      {"1.5", "2", "0.25", "3.125", "7", "0.001"},
      {"9999", "1.3", "1.4", "1.5", "1.4", "1.3"},
      {"1000000000000.4", "1000000000000.3", "1000000000000.5", "1000000000000.4"},
      {"107.8681568", "107.8681465", "107.8681572", "107.8681785", "107.8681446"},
  };
  std::mt19937 random(7);
  for (const auto& set : sets) {
    const Results first = results(moments_of(set));
    std::vector<std::string> shuffled = set;
    for (int round = 0; round < 20; ++round) {
      std::shuffle(shuffled.begin(), shuffled.end(), random);
      EXPECT_TRUE(results(moments_of(shuffled)) == first) << set[0];
      // Split in two parts, merged either way round.
      const std::size_t cut = 1 + random() % (shuffled.size() - 1);
      const Moments a = moments_of({shuffled.begin(), shuffled.begin() + cut});
      const Moments b = moments_of({shuffled.begin() + cut, shuffled.end()});
      Moments ab = a, ba = b;
      merge(ab, b);
      merge(ba, a);
      EXPECT_TRUE(results(ab) == first) << set[0];
      EXPECT_TRUE(results(ba) == first) << set[0];
    }
  }
}

TEST(Moments, ExactValues) {
  struct Case {
    std::vector<std::string> texts;
    double mean, variance;   // exact values, as the nearest double
  };
  const Case cases[] = {
      {{"1", "2", "2", "3", "3", "3", "5", "5", "4", "2"}, 3, 1.6},
      {{"1000000000000.4", "1000000000000.3", "1000000000000.5", "1000000000000.4"},
       1000000000000.4, 0.005},
      {{"9999", "1.5", "1.5", "1.5"}, 2500.875, 18740626.171875},
      {{"0.1", "0.1", "0.1"}, 0.1, 0},
  };
  for (const Case& c : cases) {
    const Moments m = moments_of(c.texts);
    EXPECT_EQ(to_double(mean(m)), c.mean) << c.texts[0];
    EXPECT_EQ(to_double(variance(m)), c.variance) << c.texts[0];
  }
  // Equal means from different values, centres and places: exactly 0 apart.
  const Moments a = moments_of({"0.1", "0.3"}), b = moments_of({"0.2", "0.2"});
  Moments all = a;
  merge(all, b);
  EXPECT_TRUE(is_zero(mean_difference_numerator(a, all)));
  EXPECT_TRUE(is_zero(mean_difference_numerator(b, all)));
}

TEST(Moments, PairsGiveProductsAndDifferencesExactly) {
  Moments m;
  // y = x + 0.1 in every case: the differences have no spread at all.
  for (const char* x : {"1.2", "3.4", "2.25", "7"}) {
    const Value vx = value_of_text(x);
    const Value vy = value_of_text(std::to_string(std::stod(x) + 0.1).substr(0, 5));
    add(m, vy, vx);
  }
  EXPECT_TRUE(is_zero(difference_numerator(m)));
  EXPECT_EQ(to_double(mean_of_difference(m)), 0.1);
  // A correlation of exactly 0.
  Moments zero;
  const int pairs[][2] = {{1, 1}, {3, 2}, {1, 3}, {2, 1}, {2, 3}, {5, 2}};
  for (const auto& p : pairs) add(zero, Value{static_cast<double>(p[0]), 0}, Value{static_cast<double>(p[1]), 0});
  EXPECT_TRUE(is_zero(squares_numerator(zero, Moment::product)));
}

// The exact value of a decimal text, with an exponent or without.
mpq_class exact_text(const std::string& whole_text) {
  const std::size_t e = whole_text.find_first_of("eE");
  const std::string text = whole_text.substr(0, e);
  long places = e == std::string::npos ? 0 : -std::stol(whole_text.substr(e + 1));
  const std::size_t point = text.find('.');
  std::string digits = text;
  if (digits[0] == '+') digits.erase(0, 1);
  if (point != std::string::npos) {
    digits.erase(digits.find('.'), 1);
    places += static_cast<long>(text.size() - point - 1);
  }
  mpz_class power;
  mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(places < 0 ? -places : places));
  mpq_class value = places < 0 ? mpq_class(mpz_class(digits, 10) * power) : mpq_class(mpz_class(digits, 10), power);
  value.canonicalize();
  return value;
}

// The double nearest to an exact value is within half its ulp.
bool nearest(double printed, const mpq_class& exact) {
  const mpq_class error = abs(mpq_class(printed) - exact);
  const double ulp = std::nextafter(std::fabs(printed), INFINITY) - std::fabs(printed);
  return error <= mpq_class(ulp) / 2 + mpq_class(1, 1000000) * mpq_class(ulp);
}

// Random values of mixed places and sizes, some far from the rest, in
// random order: the mean, the variance and the sum of products are the
// exact ones, rounded once.
TEST(Moments, RandomDecimalsAgainstExactArithmetic) {
  std::mt19937_64 random(11);
  for (int round = 0; round < 200; ++round) {
    const int count = 2 + static_cast<int>(random() % 40);
    const long offset = static_cast<long>(random() % 3 == 0 ? random() % 1000000000000 : random() % 100);
    std::vector<std::string> xs, ys;
    for (int i = 0; i < count; ++i) {
      for (auto* texts : {&xs, &ys}) {
        const int places = static_cast<int>(random() % 5);
        std::string text = std::to_string(offset + static_cast<long>(random() % 1000));
        if (places > 0) {
          std::string fraction = std::to_string(random() % 100000);
          fraction = std::string(5 - fraction.size(), '0') + fraction;
          text += "." + fraction.substr(0, static_cast<std::size_t>(places));
        }
        texts->push_back(text);
      }
    }
    Moments one, pair;
    mpq_class sx = 0, sxx = 0, sy = 0, sxy = 0;
    for (int i = 0; i < count; ++i) {
      add(one, value_of_text(xs[i]));
      add(pair, value_of_text(xs[i]), value_of_text(ys[i]));
      const mpq_class x = exact_text(xs[i]), y = exact_text(ys[i]);
      sx += x;
      sxx += x * x;
      sy += y;
      sxy += x * y;
    }
    const mpq_class n = count;
    const mpq_class mean_x = sx / n;
    EXPECT_TRUE(nearest(to_double(mean(one)), mean_x)) << xs[0];
    EXPECT_TRUE(nearest(to_double(variance(one)), sxx / n - mean_x * mean_x)) << xs[0];
    EXPECT_TRUE(nearest(to_double(mean(pair, Moment::second)), sy / n)) << ys[0];
    const mpq_class covariance = sxy / n - mean_x * sy / n;
    const Wide products = from_square_units(squares_numerator(pair, Moment::product) / (Wide{n.get_d(), 0} * n.get_d()), pair.scale);
    EXPECT_TRUE(nearest(to_double(products), covariance)) << xs[0];
  }
}

// A value added many times over at once (a row of a frequency table)
// gives the sums of as many single adds, before, between and after others.
TEST(Moments, RepeatedValuesAsManySingleOnes) {
  Moments one_by_one, repeated;
  const Value values[] = {{7, 0}, {2.5, 1}, {9999, 0}, {0, 0}, {1e7, 0}};
  const double times[] = {1000, 3, 1, 250, 2};
  add(one_by_one, Value{3.25, 2});
  add(repeated, Value{3.25, 2});
  for (int k = 0; k < 5; ++k) {
    for (int i = 0; i < times[k]; ++i) add(one_by_one, values[k]);
    add_repeated(repeated, values[k], times[k]);
  }
  Moments first_repeated;
  add_repeated(first_repeated, Value{7, 0}, 5);
  Moments five_sevens;
  for (int i = 0; i < 5; ++i) add(five_sevens, Value{7, 0});
  for (const auto& [a, b] : {std::pair{&one_by_one, &repeated}, std::pair{&five_sevens, &first_repeated}}) {
    EXPECT_EQ(a->n, b->n);
    EXPECT_TRUE(squares_numerator(*a, Moment::first, 2) == squares_numerator(*b, Moment::first, 2));
    EXPECT_EQ(to_double(mean(*a)), to_double(mean(*b)));
  }
}

TEST(NumberText, PlacesOfTheText) {
  struct Case {
    const char* text;
    int places;
  };
  const Case cases[] = {
      {"12", 0},          {"1.25", 2},        {"-2.5", 1},         {"+.5", 1},
      {"00001.5000", 1},  {"1e-3", 3},        {"12.5e1", 0},       {"1.5E+2", 0},
      {"1000000000000.4", 1},                  {"0.000000000000000000001", 21},
      // More digits than a double keeps: the remainder comes along, and a
      // long whole number counts in tenths.
      {"1234567890123456", 1},                 {"0.12345678901234567", 17},
      {"10000000000000.4123", 4},              {"1.7e38", -1},      {"1e-30", -1},
      {"1234567890123456789012345678901", -1}, // beyond 30 digits
      // A whole number of few significant digits beyond 2^53, up to 30 digits.
      {"1e25", 1},        {"-3.11e+21", 1},    {"6.634e+29", 1},    {"1e30", -1},
      {"1e-400", 0},      {"5e-324", 0},       // below 2^-127: exactly 0
      {"0", 0},           {"0.000", 0},        {"5.", 0},           {"12abc", 0},
  };
  for (const Case& c : cases) {
    const NumberText number = parse_number(c.text);
    EXPECT_EQ(number.places, c.places) << c.text;
    if (number.low != 0) {
      // The double and its remainder give the text to about 32 digits.
      const mpq_class exact = exact_text(c.text);
      EXPECT_LT(abs(mpq_class(number.value) + mpq_class(number.low) - exact), abs(exact) / 1e30) << c.text;
    } else if (number.places > 0) {
      // The text is the whole number nearest x·10^places over 10^places.
      const double scaled = number.value * std::pow(10.0, number.places);
      EXPECT_LT(std::fabs(scaled - std::nearbyint(scaled)), 0.25) << c.text;
    }
  }
}

TEST(Reader, PlacesOfARowAndBackToZeroForTheNext) {
  const std::string path = testing::TempDir() + "moments_places.txt";
  {
    std::ofstream out(path, std::ios::binary);
    out << "1.25,3,0.5,,1e-3,\"2.5\"\r\n2,3,4,5,6,7\r\n1,2,3,4,5,6.0\r\n";
  }
  Reader reader;
  ASSERT_TRUE(reader_open(reader, path.c_str()));
  double values[6];
  signed char places[6] = {};
  const signed char expected[3][6] = {{2, 0, 1, 0, 3, 1}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}};
  for (const auto& row : expected) {
    ASSERT_TRUE(read_values(reader, values, 6, places));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(places[i], row[i]) << i;
  }
  reader_close(reader);
  std::remove(path.c_str());
}

// A plain row read for some of its columns only: a whole number longer than
// a double holds brings its places and remainder, the next row sets them back.
TEST(Reader, PlacesOfTheUsedFieldsOfAPlainRow) {
  const std::string path = testing::TempDir() + "moments_used_places.txt";
  {
    std::ofstream out(path, std::ios::binary);
    out << "12345678901234567,1,2\r\n3,4,5\r\n";
  }
  Reader reader;
  ASSERT_TRUE(reader_open(reader, path.c_str()));
  double values[3];
  signed char places[3] = {};
  double lows[3] = {};
  const unsigned char marks[3] = {1, 0, 0};
  const UsedFields used = used_fields(marks, 3);
  ASSERT_TRUE(read_values(reader, values, 3, places, lows, &used));
  EXPECT_EQ(values[0], 12345678901234568.0);
  EXPECT_EQ(places[0], 1);
  EXPECT_EQ(lows[0], -1.0);
  ASSERT_TRUE(read_values(reader, values, 3, places, lows, &used));
  EXPECT_EQ(values[0], 3);
  EXPECT_EQ(places[0], 0);
  EXPECT_EQ(lows[0], 0);
  reader_close(reader);
  std::remove(path.c_str());
}

}  // namespace
