// alpha's sums of a scale's items against the total, taken the plain way,
// four or two items a step, and from the bytes of one-character fields: every
// item's sums are those of its own pair accumulator of moments.h, exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "byte_masks.h"
#include "item_sums.h"
#include "reader.h"

namespace {

// Every item of a finished scale has the sums of its own pair accumulator
// (x, t), which takes the total's own sums as the scale does.
void expect_items_as_pairs(const ItemsAgainstTotal& scale, std::vector<Moments>& pairs) {
  for (int j = 0; j < scale.count; ++j) {
    Moments& pair = pairs[static_cast<std::size_t>(j)];
    take_second_sums(pair, scale.total);
    const Moments& item = scale.items[j];
    EXPECT_EQ(item.n, pair.n) << j;
    for (Moment which : {Moment::first, Moment::second, Moment::product}) {
      EXPECT_TRUE(squares_numerator(item, which, 2) == squares_numerator(pair, which, 2)) << j;
    }
    EXPECT_EQ(to_double(mean(item)), to_double(mean(pair))) << j;
  }
}

// The tables of the values of one-character fields the byte ways are run
// with, each under every way of the byte masks the processor has: alpha's
// reader's (a digit its value, anything else empty), and a table of
// another shape (a digit 9 less its value), which the byte ways look up by
// rows; `byte_of` gives a value's byte.
struct ByteWay {
  const double* values;
  ByteScan way;
  bool reversed;
  unsigned char byte_of(int value) const { return static_cast<unsigned char>(reversed ? '9' - value : '0' + value); }
};
std::vector<ByteWay> tables_and_ways() {
  static const std::vector<double> digits = [] {
    Reader reader;
    set_empty_value(reader, NAN);
    return std::vector<double>(std::begin(reader.field_values), std::end(reader.field_values));
  }();
  static const std::vector<double> reversed = [] {
    std::vector<double> values(256);
    for (int byte = 0; byte < 256; ++byte) values[byte] = byte >= '0' && byte <= '9' ? '9' - byte : NAN;
    return values;
  }();
  const ByteScan widest = byte_scan_in_use();
  std::vector<ByteWay> all;
  for (const std::vector<double>* values : {&digits, &reversed})
    for (ByteScan way : {ByteScan::portable, ByteScan::sse2, ByteScan::avx2})
      if (use_byte_scan(way)) all.push_back({values->data(), way, values == &reversed});
  use_byte_scan(widest);
  return all;
}

std::string way_name(const ByteWay& w, int count) {
  return "items " + std::to_string(count) + " way " + std::to_string(static_cast<int>(w.way)) +
         (w.reversed ? " reversed" : "");
}

// A scale's items against its total, taken in the plain loop over a case
// (four or two items a step, by the way in use) where the values allow it:
// every item's sums are those of its own pair accumulator, exactly, with
// empty items (NaN) as 0, far values and decimals among the cases.
TEST(ItemSums, ItemsAgainstTheTotalAsTheirOwnPairs) {
  const ByteScan widest = byte_scan_in_use();
  for (ByteScan way : {ByteScan::portable, ByteScan::avx2}) {
    if (!use_byte_scan(way)) continue;
    std::mt19937 random(11);
    for (int count : {1, 3, 4, 7, 17, 18}) {
      SCOPED_TRACE(testing::Message() << "items " << count << (way == ByteScan::avx2 ? " avx2" : " portable"));
      ItemsAgainstTotal scale;
      scale.count = count;
      std::vector<Moments> pairs(static_cast<std::size_t>(count));
      // Consecutive columns, their values side by side in the row, or the
      // same in another order.
      const bool in_order = count % 2 == 1;
      int columns[max_items];
      for (int j = 0; j < count; ++j) columns[j] = in_order ? j + 1 : count - j;
      // A row longer than the items, so that the values side by side are
      // loaded four at a time from it; the values after the items are not
      // 0, so that only the items' lanes may count.
      double row[2 * max_items + 4];
      items_in_columns(scale, columns, static_cast<int>(std::size(row)));
      for (int i = 0; i < 5000; ++i) {
        std::fill(std::begin(row), std::end(row), 7.0);
        signed char places[max_items + 1] = {};
        double total = 0;
        for (int column = 1; column <= count; ++column) {
          const int roll = static_cast<int>(random() % 1000);
          row[column] = roll < 20 ? NAN : roll < 23 ? 1e7 + roll : static_cast<double>(roll % 5 + 1);
          if (roll == 999) {
            row[column] = 2.5;
            places[column] = 1;
          }
          total += std::isnan(row[column]) ? 0 : row[column];
        }
        const bool whole = std::none_of(places, places + count + 1, [](signed char p) { return p != 0; });
        const Value t{total, static_cast<signed char>(whole ? 0 : 1)};
        add_case(scale, row, places, columns, t, whole);
        for (int j = 0; j < count; ++j) {
          const double v = row[columns[j]];
          add(pairs[static_cast<std::size_t>(j)], std::isnan(v) ? Value{} : Value{v, places[columns[j]]}, t, false);
        }
      }
      finish(scale);
      expect_items_as_pairs(scale, pairs);
    }
  }
  use_byte_scan(widest);
}

// Cases of one-character fields summed from their bytes as the reader
// values them, between cases taken the other ways (far values, and late a
// decimal, which ends the digits' way), with totals of one digit to the
// largest that way takes: every item's sums are those of its own pair
// accumulator, under every way of the byte masks; a case whose total is
// empty adds nothing.
TEST(ItemSums, ItemsOfOneCharacterCasesAsTheirOwnPairs) {
  const ByteScan widest = byte_scan_in_use();
  for (const ByteWay& w : tables_and_ways()) {
    use_byte_scan(w.way);
    const double* values = w.values;
    std::mt19937 random(5);
    for (int count : {1, 3, 16, 17, 18}) {
      SCOPED_TRACE(way_name(w, count));
      ItemsAgainstTotal scale;
      scale.count = count;
      use_field_values(scale, values);
      EXPECT_EQ(scale.run_first >= 0, !w.reversed);  // both ways of looking up
      std::vector<Moments> pairs(static_cast<std::size_t>(count));
      // Consecutive columns from 2, or the reverse order with one item that
      // names no column; the total in column 1.
      const bool in_order = count % 2 == 1;
      int columns[max_items];
      for (int j = 0; j < count; ++j) columns[j] = in_order ? j + 2 : count + 1 - j;
      if (!in_order) columns[count / 2] = 0;
      double row[2 * max_items + 4];
      items_in_columns(scale, columns, static_cast<int>(std::size(row)));
      int digit_cases = 0;
      for (int i = 0; i < 6000; ++i) {
        unsigned char fields[64];
        std::fill(std::begin(fields), std::end(fields), static_cast<unsigned char>('7'));
        std::fill(std::begin(row), std::end(row), 0.0);
        const int roll = static_cast<int>(random() % 1000);
        const bool far = roll < 5, decimal = i == 5000;
        for (int column = 2; column <= count + 1; ++column) {
          const int kind = static_cast<int>(random() % 10);
          fields[column - 1] = kind == 0 ? ',' : kind == 1 ? ' ' : static_cast<unsigned char>('0' + random() % 10);
          row[column] = values[fields[column - 1]];
        }
        if (far) row[2] = 1e7;
        if (decimal) row[2] = 2.5;
        double total = 0;
        for (int j = 0; j < count; ++j) total += columns[j] == 0 || std::isnan(row[columns[j]]) ? 0 : row[columns[j]];
        // The total as read: mostly the items' sum, sometimes near the
        // largest the digits' way takes, so that the products' lanes fill
        // up within a block.
        const unsigned t = roll < 300 ? ItemsAgainstTotal::largest_digit_total - static_cast<unsigned>(roll)
                                      : static_cast<unsigned>(total);
        row[1] = t;
        // A total of one digit also by its byte (the byte that table gives
        // it), every other case.
        const bool by_byte = t <= 9 && roll % 2 == 0;
        fields[0] = w.byte_of(static_cast<int>(t));
        if (scale.digits && !far && !decimal) {
          if (roll >= 995) {
            fields[0] = ',';
            EXPECT_FALSE(by_byte ? add_digit_case(scale, fields, columns, 1) : add_digit_case(scale, fields, columns, NAN));
            continue;
          }
          EXPECT_TRUE(by_byte ? add_digit_case(scale, fields, columns, 1)
                              : add_digit_case(scale, fields, columns, static_cast<double>(t)));
          ++digit_cases;
        } else {
          signed char places[2 * max_items + 4] = {};
          if (decimal) places[2] = 1;
          add_case(scale, row, places, columns, Value{static_cast<double>(t), 0}, !decimal);
        }
        for (int j = 0; j < count; ++j) {
          const double v = columns[j] == 0 ? 0 : row[columns[j]];
          add(pairs[static_cast<std::size_t>(j)], std::isnan(v) ? Value{} : Value{v, decimal && columns[j] == 2 ? 1 : 0},
              Value{static_cast<double>(t), 0}, false);
        }
      }
      EXPECT_GT(digit_cases, 4000);
      finish(scale);
      expect_items_as_pairs(scale, pairs);
    }
  }
  use_byte_scan(widest);
}

// How the usable cases answered each item, counted from the codes of
// one-character cases (the vector ways compare the levels below the two
// highest seen and take the rest from the block's sums, falling back on
// one by one when a higher level comes) and from the values of the others:
// the counts of a plain count of the same answers, under every way of the
// byte masks and both tables of values, with the total first or last, the
// items in order or gathered, empty items and totals, and blocks broken by
// a case of values after every length up to a whole block and more; the
// highest level grows from 3 to 5 to 9 on the way, and the last runs
// answer 1 to everything, so that a whole block gives one level only.
TEST(ItemSums, AnswerCountsAsAPlainCount) {
  const ByteScan widest = byte_scan_in_use();
  for (const ByteWay& w : tables_and_ways()) {
    use_byte_scan(w.way);
    std::mt19937 random(3);
    for (int count : {1, 7, 16, 17, 18}) {
      SCOPED_TRACE(way_name(w, count));
      ItemsAgainstTotal scale;
      scale.count = count;
      use_field_values(scale, w.values);
      // An odd count: the total in column 1, the items after it in order;
      // an even one: the items in reverse order, the total after them.
      const bool total_first = count % 2 == 1;
      const int total_column = total_first ? 1 : count + 1;
      int columns[max_items];
      for (int j = 0; j < count; ++j) columns[j] = total_first ? j + 2 : count - j;
      double row[2 * max_items + 4];
      items_in_columns(scale, columns, static_cast<int>(std::size(row)));
      std::int64_t expected[max_items][10] = {};
      int digit_cases = 0;
      for (int run = 0; run <= 300; ++run) {
        const int highest = run < 100 ? 3 : run < 200 ? 5 : 9;
        const bool all_ones = run >= 290;
        for (int i = 0; i <= run; ++i) {
          // The first case of a run is one of values (a written -99 among
          // them), which ends the block of the run before.
          const bool by_value = i == 0 || !scale.digits;
          int answer[max_items];
          unsigned char fields[64];
          std::fill(std::begin(fields), std::end(fields), static_cast<unsigned char>('5'));
          std::fill(std::begin(row), std::end(row), 0.0);
          unsigned total = 0;
          for (int j = 0; j < count; ++j) {
            const int roll = static_cast<int>(random() % 20);
            answer[j] = all_ones ? 1 : roll == 0 ? 0 : roll == 1 && by_value ? -99 : 1 + static_cast<int>(random() % highest);
            fields[columns[j] - 1] = answer[j] == 0 ? (roll % 2 ? ' ' : ',') : w.byte_of(answer[j]);
            row[columns[j]] = answer[j] == 0 ? NAN : answer[j];
            total += answer[j] > 0 ? static_cast<unsigned>(answer[j]) : 0;
          }
          const bool usable = all_ones || random() % 30 != 0;
          row[total_column] = usable ? total : NAN;
          bool taken = usable;
          if (by_value) {
            if (usable) {
              const signed char places[2 * max_items + 4] = {};
              add_case(scale, row, places, columns, Value{static_cast<double>(total), 0}, true);
            }
          } else if (total <= 9 && i % 2 == 0) {
            // A total of one digit by its byte.
            fields[total_column - 1] =
                !usable ? ',' : w.byte_of(static_cast<int>(total));
            EXPECT_EQ(add_digit_case(scale, fields, columns, total_column), usable);
            digit_cases += usable;
          } else {
            fields[total_column - 1] = ',';
            EXPECT_EQ(add_digit_case(scale, fields, columns, usable ? static_cast<double>(total) : NAN), usable);
            digit_cases += usable;
          }
          if (!taken) continue;
          for (int j = 0; j < count; ++j) ++expected[j][answer[j] > 0 ? answer[j] : 0];
        }
      }
      EXPECT_GT(digit_cases, 40000);
      finish(scale);
      EXPECT_TRUE(scale.rating);
      for (int j = 0; j < count; ++j)
        for (int v = 0; v < 10; ++v) EXPECT_EQ(scale.answers[j][v], expected[j][v]) << "item " << j << " level " << v;
    }
  }
  use_byte_scan(widest);
}

// An answer that is not a rating (a 0, a number above 9, a decimal, a
// negative one other than -99) ends the counts, whichever way its case
// comes, early or after blocks of ratings; a written -99 is no answer.
TEST(ItemSums, AnAnswerOtherThanARatingEndsTheCounts) {
  Reader reader;
  set_empty_value(reader, NAN);
  const struct {
    const char* name;
    double value;     // NaN: a digit case with the byte below
    unsigned char byte;
    bool rating;
  } answers[] = {
      {"digit 0", NAN, '0', false}, {"value 0", 0, 0, false},     {"value 10", 10, 0, false},
      {"value 2.5", 2.5, 0, false}, {"value -3", -3, 0, false},    {"value -99", -99, 0, true},
      {"digit 9", NAN, '9', true},  {"empty", NAN, ',', true},
  };
  const ByteScan widest = byte_scan_in_use();
  for (ByteScan way : {ByteScan::portable, ByteScan::sse2, ByteScan::avx2}) {
    if (!use_byte_scan(way)) continue;
    for (const auto& a : answers) {
      for (int at : {1, 700}) {
        SCOPED_TRACE(testing::Message() << a.name << " at " << at << " way " << static_cast<int>(way));
        ItemsAgainstTotal scale;
        scale.count = 3;
        use_field_values(scale, reader.field_values);
        const int columns[] = {2, 3, 4};
        double row[2 * max_items + 4] = {};
        const signed char places[2 * max_items + 4] = {};
        items_in_columns(scale, columns, static_cast<int>(std::size(row)));
        for (int i = 0; i < 1000; ++i) {
          unsigned char fields[64];
          std::fill(std::begin(fields), std::end(fields), static_cast<unsigned char>(','));
          for (int j = 0; j < 3; ++j) {
            row[columns[j]] = 1 + (i + j) % 5;
            fields[columns[j] - 1] = static_cast<unsigned char>('0' + row[columns[j]]);
          }
          const bool odd = i == at;
          if (odd && std::isnan(a.value)) fields[3] = a.byte;
          if (odd && !std::isnan(a.value)) row[3] = a.value;
          if (scale.digits && !(odd && !std::isnan(a.value))) {
            EXPECT_TRUE(add_digit_case(scale, fields, columns, 10.0));
          } else {
            add_case(scale, row, places, columns, Value{10, 0}, true);
          }
        }
        finish(scale);
        EXPECT_EQ(scale.rating, a.rating);
      }
    }
  }
  use_byte_scan(widest);
}

}  // namespace
