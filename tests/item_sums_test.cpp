// alpha's sums of a scale's items against the total, taken the plain way,
// four or two items a step, and from the bytes of one-character fields: every
// item's sums are those of its own pair accumulator of moments.h, exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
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
// decimal, which ends the digits' way): every item's sums are those of its
// own pair accumulator, under every way of the byte masks; a case whose
// total is empty adds nothing.
TEST(ItemSums, ItemsOfOneCharacterCasesAsTheirOwnPairs) {
  // The values of one-character fields that alpha's reader gives (a digit
  // its value, anything else empty), and a table of another shape (a digit
  // 9 less its value), which the byte ways look up by rows.
  Reader reader;
  set_empty_value(reader, NAN);
  double reversed[256];
  for (int byte = 0; byte < 256; ++byte) reversed[byte] = byte >= '0' && byte <= '9' ? '9' - byte : NAN;
  const ByteScan widest = byte_scan_in_use();
  for (const double* values : {static_cast<const double*>(reader.field_values), static_cast<const double*>(reversed)})
  for (ByteScan way : {ByteScan::portable, ByteScan::sse2, ByteScan::avx2}) {
    if (!use_byte_scan(way)) continue;
    std::mt19937 random(5);
    for (int count : {1, 3, 16, 17, 18}) {
      SCOPED_TRACE(testing::Message() << "items " << count << " way " << static_cast<int>(way)
                                      << (values == reversed ? " reversed" : ""));
      ItemsAgainstTotal scale;
      scale.count = count;
      use_field_values(scale, values);
      EXPECT_EQ(scale.run_first >= 0, values != reversed);  // both ways of looking up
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
        fields[0] = static_cast<unsigned char>('0' + static_cast<unsigned>(total) % 10);
        const unsigned t = static_cast<unsigned>(values[fields[0]]);
        row[1] = t;
        if (scale.digits && !far && !decimal) {
          if (roll >= 995) {
            fields[0] = ',';
            EXPECT_FALSE(add_digit_case(scale, fields, columns, 1));
            continue;
          }
          EXPECT_TRUE(add_digit_case(scale, fields, columns, 1));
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

}  // namespace
