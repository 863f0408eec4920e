// tally: the frequency table of one variable, with percentages, cumulative
// percentages and a bar chart, the mean, the variance and two standard
// deviations; the cases may be restricted by the value of another variable.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "charts.h"
#include "frame.h"
#include "numtext.h"
#include "options.h"
#include "output.h"
#include "page.h"

namespace {

constexpr int largest_value = 9999;

const char* const rule = "---------------------------------------   +----+----+----+----+----+";

// The page's section: the report's table and numbers as it prints them,
// and a bar for each value.
PageSection page_section(const Frame& frame, int column, const double* frequency, int top,
                                           double n, const std::array<double, 7>& summary) {
  PageSection section;
  section_begin(section, "tally", "集計：[" + frame.names[column] + "]");
  section_restriction(section, frame, "");
  PageTable table;
  table_head(table, {"値", "n", "%", "累積%"});
  std::vector<Bar> bars;
  double cumulative = 0, largest_count = 0;
  for (int value = top; value >= 0; --value) {
    const double f = frequency[value];
    if (f == 0) continue;
    cumulative += f;
    table_row_begin(table);
    table_number(table, string_form(value));
    table_number(table, whole_text(f, 6));
    table_number(table, fixed_text(100 * f / n, 4, 2));
    table_number(table, fixed_text(100 * cumulative / n, 4, 2));
    table_row_end(table);
    const std::string label = category_label(frame.names[column], value);
    bars.push_back({plain_number(string_form(value)) + (label.empty() ? "" : " " + label), f, whole_text(f, 1)});
    largest_count = std::max(largest_count, f);
  }
  section_table(section, table, "度数分布");
  PageTable numbers;
  table_head(numbers, {"有効 n", "欠測", "範囲(0～9999)外", "平均", "分散", "標本標準偏差(SD)", "不偏標準偏差(u)"});
  table_row_begin(numbers);
  for (const double x : summary) table_number(numbers, string_form(x));
  table_row_end(numbers);
  section_table(section, numbers, "");
  section_figure(section, horizontal_bars(bars, 0, largest_count), "度数（値ごとの件数）");
  return section;
}

}  // namespace

int main(int argc, char** argv) {
  read_options(argc, argv, "tally", "1変数の度数分布表と平均、分散、標準偏差。kvd のメニューのキー1 で起動します。");
  Frame& frame = start_run();
  double k = ask_variable_number(frame, " 集計する変数 No.      例：16[Enter]", 19);
  ask_restriction(frame, {1, 24}, {1, 42}, {1, 53});
  clear_screen();
  set_colour(7);

  // Counted cases per rounded value; the counters and sums of the run. A
  // value written as a whole number, the commonest, is only counted in
  // whole_frequency: the moments take those values from there at the end,
  // each row's value as many times as it was counted.
  static double frequency[largest_value + 1];
  static double whole_frequency[largest_value + 1];
  double n = 0, missing = 0, out_of_range = 0;
  // The largest value counted: the tables are only read up to it, since
  // each page of them read untouched costs the system a page of zeros.
  int top = 0;
  Moments values;
  int column = variable_index(k);
  use_only_columns(frame, {column});
  for (double i = 1; i <= frame.case_count; ++i) {
    show_progress(i, missing);
    read_case(frame);
    if (!case_passes_restriction(frame)) continue;
    double x = frame.row[column];
    if (is_missing(x)) {
      ++missing;
      continue;
    }
    if (x >= 0 && x <= largest_value && frame.places[column] == 0) {
      const int whole = static_cast<int>(x);
      if (whole == x) {
        ++n;
        ++whole_frequency[whole];
        top = std::max(top, whole);
        continue;
      }
    }
    double value = round_half_away(x);
    if (x < 0 || value > largest_value) {
      ++out_of_range;
      continue;
    }
    ++n;
    ++frequency[static_cast<int>(value)];
    top = std::max(top, static_cast<int>(value));
    add(values, value_of(frame, column));
  }
  reader_close(frame.data);
  for (int value = 0; value <= top; ++value) {
    if (whole_frequency[value] == 0) continue;
    frequency[value] += whole_frequency[value];
    add_repeated(values, Value{static_cast<double>(value), 0}, whole_frequency[value]);
  }
  if (n == 0) end_with_no_case(frame, "有効件数 = 0");
  show_final_count(frame.case_count, missing);

  open_report();
  print_line_end(both);
  print_text(both, " [");
  print_name(both, frame.names[column]);
  print_text(both, "]");
  print_line_end(both);
  print_line_end(both);
  print_text(both, "値                   n     %    累積%     0    10   20   30   40   50%");
  print_line_end(both);
  print_text(both, rule);
  print_line_end(both);

  // The largest value comes first; the cumulative percent is the share of
  // counted cases with this value or a larger one.
  double cumulative = 0;
  for (int value = top; value >= 0; --value) {
    double f = frequency[value];
    if (f == 0) continue;
    cumulative += f;
    double percent = 100 * f / n;
    print_free(both, value);
    tab16(both);
    print_whole(both, f, 6);
    print_fixed(both, percent, 4, 2);
    print_fixed(both, 100 * cumulative / n, 4, 2);
    tab8(both);
    print_text(both, "  ");
    // One asterisk per 2 %, the last one under the scale position of p.
    print_text(both, std::string(static_cast<std::size_t>(std::floor(percent / 2)) + 1, '*'));
    print_line_end(both);
  }

  print_text(both, rule);
  print_line_end(both);
  tab8(both);
  tab8(both);
  print_whole(both, n, 6);
  tab8(both);
  print_text(both, "欠測 =");
  print_free(both, missing);
  print_text(both, " 範囲(0～9999)外 =");
  print_free(both, out_of_range);
  print_line_end(both);
  print_line_end(both);

  const Wide squares = squares_numerator(values, Moment::first);
  const Wide variance = ::variance(values, squares);
  const double unbiased =
      n > 1 ? to_double(wide_sqrt(sum_of_squares(values, squares) / (n - 1))) : 0;
  print_text(both, "平均            分散            標本標準偏差(SD)不偏標準偏差(u)");
  print_line_end(both);
  print_free(both, to_double(mean(values)));
  tab16(both);
  print_free(both, to_double(variance));
  tab16(both);
  print_free(both, to_double(wide_sqrt(variance)));
  tab16(both);
  print_free(both, unbiased);
  print_line_end(both);

  print_restriction_line(frame, "");
  end_run(frame, page_section(frame, column, frequency, top, n,
                               {n, missing, out_of_range, to_double(mean(values)), to_double(variance),
                                to_double(wide_sqrt(variance)), unbiased}));
}
