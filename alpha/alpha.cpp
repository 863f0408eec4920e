// alpha: the reliability of a scale. For every item its mean, standard
// deviation and correlation with the rest of the total; for the scale the
// usable cases, the total's mean and standard deviation and Cronbach's
// alpha. The data file is read once: every item's sums and the total's are
// gathered in the same pass, and the results are then taken item by item in
// list order, so that a division by zero stops at the same line as it would
// with one pass per item.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "charts.h"
#include "distributions.h"
#include "frame.h"
#include "item_sums.h"
#include "numtext.h"
#include "options.h"
#include "output.h"
#include "page.h"

namespace {

// The data column of a number as typed: only a whole number from 1 to N
// names a column; any other number matches none (0), and its value then
// stays 0 in every case.
int exact_column(double typed, int variable_count) {
  for (int column = 1; column <= variable_count; ++column) {
    if (typed == column) return column;
  }
  return 0;
}

// How the usable cases answered the items, when every answer is a rating
// (a whole number from 1 to 9): a table of the counts of each level, from
// the lowest answer given to the highest, with the empty ones and the n
// of each item, and the items' diverging bars. The levels are named as
// the items' names name their categories, where one does.
void answers_part(PageSection& section, const ItemsAgainstTotal& scale, const Frame& frame, const int* item_column) {
  int lowest = 10, highest = 0;
  for (int j = 0; j < scale.count; ++j) {
    for (int v = 1; v <= 9; ++v) {
      if (scale.answers[j][v] == 0) continue;
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
  }
  if (highest == 0) return;
  std::vector<std::string> levels;
  for (int v = lowest; v <= highest; ++v) {
    std::string label;
    for (int j = 0; j < scale.count && label.empty(); ++j) label = category_label(frame.names[item_column[j]], v);
    levels.push_back(std::to_string(v) + (label.empty() ? "" : " " + label));
  }
  PageTable table;
  std::vector<std::string> titles = {"No.", "変数名"};
  titles.insert(titles.end(), levels.begin(), levels.end());
  titles.insert(titles.end(), {"無回答", "n"});
  table_head(table, titles);
  std::vector<StackedBar> bars;
  for (int j = 0; j < scale.count; ++j) {
    const std::string& name = frame.names[item_column[j]];
    StackedBar bar{std::to_string(j + 1) + " " + name, {}};
    std::int64_t n = 0;
    table_row_begin(table);
    table_number(table, std::to_string(j + 1));
    table_text(table, name);
    for (int v = lowest; v <= highest; ++v) {
      table_number(table, std::to_string(scale.answers[j][v]));
      bar.counts.push_back(static_cast<double>(scale.answers[j][v]));
      n += scale.answers[j][v];
    }
    table_number(table, std::to_string(scale.answers[j][0]));
    table_number(table, std::to_string(n));
    table_row_end(table);
    bars.push_back(std::move(bar));
  }
  section_table(section, table, "回答の度数（項目 × 回答）");
  section_figure(section, diverging_bars(bars, levels), "回答の分布（各項目の回答のあった n を 100% として）");
}

}  // namespace

int main(int argc, char** argv) {
  read_options(argc, argv, "alpha", "尺度の信頼性係数（クロンバックのアルファ）と項目ごとの相関。kvd のメニューのキー7 で起動します。");
  Frame& frame = start_run();
  const double v = frame.variable_count;

  place_cursor(1, 1);
  print_text(screen, " 尺度（合計）変数 No.");
  tab8(screen);
  tab8(screen);
  print_text(screen, "例：36[Enter]（「足し上げ」た変数の No.）");
  place_cursor(1, 23);
  const double total = ask_number();
  if (total > v || total < 1) end_run(frame);

  double items[max_list];
  const int k =
      ask_variable_list(frame, {1, 1}, " 尺度構成変数 No.", Numbers::as_typed, items, total);
  if (k == 0) end_run(frame);

  open_report();
  clear_screen();
  print_line_end(both);
  print_text(both, "No. 変数 No.");
  tab8(both);
  print_text(both, "    平均  標準偏差(SD) I-T相関係数（該当itemは totalから除外）");
  print_line_end(both);
  const char* const separator = "-----------------------";
  print_text(both, separator);
  print_text(both, separator);
  print_line_end(both);

  const int total_column = exact_column(total, frame.variable_count);
  int item_column[max_items];
  for (int j = 0; j < k; ++j) item_column[j] = exact_column(items[j], frame.variable_count);
  use_only_columns(frame, {total_column});
  use_only_columns(frame, item_column, k);

  // An empty field reads as NaN here: the total takes it as missing, an item
  // as 0, while a written -99 stays -99 for an item.
  set_empty_value(frame.data, std::numeric_limits<double>::quiet_NaN());
  // Per item the moments of the pairs (x, t), from which those of the rest
  // r = t − x follow exactly; the total's own, which the pairs share.
  ItemsAgainstTotal scale_moments;
  scale_moments.count = k;
  items_in_columns(scale_moments, item_column, static_cast<int>(std::size(frame.row)));
  use_field_values(scale_moments, frame.data.field_values);
  // A case of one-character items is summed from their bytes, as the
  // reader gives them (the fields after the last one, up to 64 bytes, stay
  // readable), with its total as read, one character or a run of digits
  // (a total of two digits is the common case); an empty total leaves the
  // case out. After eight cases in a row that are not one, the next 256
  // are taken as they come without looking: a survey of items that are not
  // all one character seldom has one.
  unsigned char fields[64] = {};
  bool look = total_column != 0;
  double last_miss = 0, look_again = 0;
  int misses = 0;  // in a row, up to the last
  // Once a total of several digits came, every case goes the number
  // field's way, which takes one-digit totals too: the plain way would fail
  // first on most.
  bool wide_totals = false;
  for (double i = 1; i <= frame.case_count; ++i) {
    if (look && scale_moments.digits) {
      // Such cases come in runs, each taken in a loop of its own: nothing
      // the loop looks at changes while a run lasts.
      while (!wide_totals && i <= frame.case_count &&
             read_short_line_fields(frame.data, frame.variable_count, fields)) {
        add_digit_case(scale_moments, fields, item_column, total_column);
        ++i;
      }
      double t;
      const double first = i;
      while (i <= frame.case_count && read_short_line_number(frame.data, frame.variable_count, fields,
                                                              total_column - 1,
                                                              ItemsAgainstTotal::largest_digit_total, t)) {
        add_digit_case(scale_moments, fields, item_column, t);
        ++i;
      }
      wide_totals = wide_totals || i > first;
      if (i > frame.case_count) break;
      misses = i - last_miss == 1 ? misses + 1 : 1;
      last_miss = i;
      if (misses == 8) {
        look = false;
        look_again = i + 256;
      }
    } else if (!look && i > look_again && total_column != 0) {
      look = true;
    }
    read_case(frame);
    Value t = total_column ? value_of(frame, total_column) : Value{};
    if (std::isnan(t.x)) t = Value{missing_marker, 0};
    if (is_missing(t.x)) continue;
    // Column 0 (a number that names no column) holds 0 in every case.
    add_case(scale_moments, frame.row, frame.places, item_column, t, case_is_whole(frame));
  }
  reader_close(frame.data);
  finish(scale_moments);
  const Moments* item_moments = scale_moments.items;
  const Moments& total_moments = scale_moments.total;
  // The usable cases: those the total took.
  const double n = total_moments.n;

  // Alpha compares the total's variance with the items' at one scale, as
  // whole numbers, so that it is 0 exactly when they are equal.
  int scale = total_moments.scale;
  for (int j = 0; j < k; ++j) scale = std::max(scale, item_moments[j].scale);
  PageSection section;
  section_begin(section, "alpha", "α係数：尺度 [" + frame.names[total_column] + "]");
  PageTable table;
  table_head(table, {"No.", "変数 No.", "変数名", "平均", "標準偏差(SD)", "I-T相関係数"});
  std::vector<Bar> bars;

  Wide item_squares_sum;
  for (int j = 0; j < k; ++j) {
    const Moments& m = item_moments[j];
    if (n == 0) error_handler("no usable case");
    const Wide xx = squares_numerator(m, Moment::first);
    const Wide xt = squares_numerator(m, Moment::product);
    const Wide rr = difference_numerator(m);
    const Wide variance = ::variance(m, xx);
    if (is_zero(xx) || is_zero(rr)) error_handler("an item or its rest has no spread");
    const double correlation = to_double((xt - xx) / (wide_sqrt(xx) * wide_sqrt(rr)));
    item_squares_sum = item_squares_sum + squares_numerator(m, Moment::first, scale);
    print_whole(both, j + 1, 2);
    print_whole(both, items[j], 9);
    tab8(both);
    print_fixed(both, to_double(mean(m)), 4, 4);
    print_fixed(both, to_double(wide_sqrt(variance)), 4, 4);
    print_fixed(both, correlation, 4, 4);
    print_line_end(both);
    print_name(both, frame.names[item_column[j]]);
    print_line_end(both);
    table_row_begin(table);
    table_number(table, whole_text(j + 1, 2));
    table_number(table, whole_text(items[j], 9));
    table_text(table, frame.names[item_column[j]]);
    table_number(table, fixed_text(to_double(mean(m)), 4, 4));
    table_number(table, fixed_text(to_double(wide_sqrt(variance)), 4, 4));
    table_number(table, fixed_text(correlation, 4, 4));
    table_row_end(table);
    bars.push_back({std::to_string(j + 1) + " " + frame.names[item_column[j]], correlation,
                    plain_number(fixed_text(correlation, 4, 4))});
  }

  if (n == 0) error_handler("no usable case");
  const Wide total_squares = squares_numerator(total_moments, Moment::first, scale);
  if (k == 1 || is_zero(total_squares)) error_handler("one item only, or the total has no spread");
  const double total_mean = to_double(mean(total_moments));
  const double total_deviation = to_double(wide_sqrt(variance(total_moments)));
  const double alpha = to_double((total_squares - item_squares_sum) * k /
                                 (total_squares * (k - 1)));

  print_text(both, separator);
  print_text(both, separator);
  print_line_end(both);
  print_text(both, "有効 n =");
  print_free(both, n);
  tab16(both);
  print_fixed(both, total_mean, 4, 4);
  print_fixed(both, total_deviation, 4, 4);
  tab8(both);
  print_text(both, "α =");
  print_fixed(both, alpha, 1, 4);
  print_line_end(both);
  print_name(both, frame.names[total_column]);
  print_line_end(both);
  print_line_end(report);

  section_table(section, table, "項目（I-T相関係数：該当itemは totalから除外）");
  PageTable summary;
  table_head(summary, {"有効 n", "合計の平均", "合計の標準偏差(SD)", "α"});
  table_row_begin(summary);
  table_number(summary, string_form(n));
  table_number(summary, fixed_text(total_mean, 4, 4));
  table_number(summary, fixed_text(total_deviation, 4, 4));
  table_number(summary, fixed_text(alpha, 1, 4));
  table_row_end(summary);
  section_table(section, summary, "");
  const Interval interval = alpha_interval(alpha, n, k);
  std::string statistics = "α = " + apa_fraction(alpha) + " (k = " + std::to_string(k) + ", n = " +
                           plain_number(string_form(n)) + ")";
  if (std::isfinite(interval.lower))
    statistics += ", 95% CI [" + apa_fraction(interval.lower) + ", " + apa_fraction(interval.upper) + "]（Feldt）";
  section_paragraph(section, statistics, "stats");
  section_figure(section, horizontal_bars(bars, -1, 1), "I-T相関係数（該当itemを除いた合計との相関）");
  if (scale_moments.rating) answers_part(section, scale_moments, frame, item_column);
  end_run(frame, section);
}
