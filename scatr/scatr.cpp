// scatr: the character scatter diagram of two variables, their correlation
// with its t test, and the t test of the paired differences Y - X.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "charts.h"
#include "distributions.h"
#include "frame.h"
#include "numtext.h"
#include "options.h"
#include "output.h"
#include "page.h"
#include "signif.h"

namespace {

constexpr int grid_size = 15;   // cells 1 to 13 take cases, 0 and 14 are the margin
constexpr int last_cell = 13;

double cells[grid_size][grid_size];   // [row][column], row 1 at the bottom

// One axis of the grid: its smallest and largest value as their texts
// write them.
struct Axis {
  Value smallest, largest;
};

// The cell of a value: the nearest of 13 equally spaced points from the
// smallest value s to the largest l, halves going up, ⌊12(v − s)/(l − s) +
// 1/2⌋ + 1, that is the largest q + 1 with q·2(l − s) ≤ 24(v − s) + (l − s):
// taken near by doubles, then settled by comparing whole numbers of units
// of the most places of the three, which a quotient of doubles could put on
// the wrong side of a half.
[[gnu::noinline]] int cell_of(Value value, const Axis& axis) {
  const int scale = std::max({0, static_cast<int>(value.places), static_cast<int>(axis.smallest.places),
                              static_cast<int>(axis.largest.places)});
  const Wide smallest = value_in_units(axis.smallest, scale);
  const Wide range = value_in_units(axis.largest, scale) - smallest;
  const Wide twice_range = range * 2.0;
  const Wide numerator = (value_in_units(value, scale) - smallest) * 24.0 + range;
  const double near = std::floor(to_double(numerator) / to_double(twice_range));
  // The values lie between the smallest and the largest, so the cell does
  // too; the clamp only keeps the array safe from rounding.
  double q = std::clamp(near, 0.0, static_cast<double>(last_cell - 1));
  while (q > 0 && is_negative(numerator - twice_range * q)) --q;
  while (q < last_cell - 1 && !is_negative(numerator - twice_range * (q + 1))) ++q;
  return static_cast<int>(q) + 1;
}

// Two-sided critical values of t for the probabilities k / 100, k = 1 to
// 20, from the upper normal point. For df 1 and 2 the approximation has
// none (a negative square root, a division by zero): the exact points
// serve there.
CriticalValues t_critical_values(double df) {
  if (df <= 2) return exact_t_critical_values(df);
  CriticalValues critical{};
  for (int k = 1; k <= 20; ++k) {
    const double z = upper_normal_point(k / 200.0);
    const double w = divide(df, df - 2) * (1 + divide(z * z - 3, 2 * df));
    critical[k] = z * square_root(w);
  }
  return critical;
}

// The cells of one axis, each whole value's worked out once: survey
// answers are a few whole numbers, met again and again.
struct AxisCells {
  Axis axis;
  static constexpr int known_values = 10000;
  signed char known[known_values] = {};  // 0: not yet worked out
  // The cell of a value of the current case; `whole_case`: no value of the
  // case has places, so that a whole double is the value its text writes.
  [[gnu::always_inline]] int operator()(const Frame& frame, int column, bool whole_case) {
    const double value = frame.row[column];
    const bool known_value = whole_case && value >= 0 && value < known_values &&
                             static_cast<double>(static_cast<int>(value)) == value;
    if (!known_value) return cell_of(value_of(frame, column), axis);
    const int cell = known[static_cast<int>(value)];
    return cell != 0 ? cell : first_time(value);
  }
  [[gnu::noinline]] int first_time(double value) {
    const int cell = cell_of(Value{value, 0}, axis);
    known[static_cast<int>(value)] = static_cast<signed char>(cell);
    return cell;
  }
};

// The diagram's cells as points, each at its cell's value and of a size by
// its count (survey answers, a few whole values, stand each in a cell of
// their own), the least-squares line of Y on X, and the two axes with
// their ends.
Svg scatter_chart(double smallest_y, double largest_y, double smallest_x, double largest_x, double mean_y,
                  double mean_x, double slope) {
  const double left = 60, top = 10, size = 300;
  Svg svg;
  svg.width = left + size + 20;
  svg.height = top + size + 30;
  const double y_span = largest_y - smallest_y, x_span = largest_x - smallest_x;
  const auto at = [&](double x, double y) {
    return Point{left + (x - smallest_x) / x_span * size, top + (largest_y - y) / y_span * size};
  };
  svg_line(svg, {left, top}, {left, top + size}, "axis");
  svg_line(svg, {left, top + size}, {left + size, top + size}, "axis");
  svg_text(svg, {left - 4, top + 4}, axis_label(largest_y), "", Anchor::end);
  svg_text(svg, {left - 4, top + size}, axis_label(smallest_y), "", Anchor::end);
  svg_text(svg, {left, top + size + 16}, axis_label(smallest_x), "", Anchor::middle);
  svg_text(svg, {left + size, top + size + 16}, axis_label(largest_x), "", Anchor::middle);
  double most = 1;
  for (int row = 1; row <= last_cell; ++row)
    for (int column = 1; column <= last_cell; ++column) most = std::max(most, cells[row][column]);
  for (int row = 1; row <= last_cell; ++row) {
    for (int column = 1; column <= last_cell; ++column) {
      const double count = cells[row][column];
      if (count == 0) continue;
      const double y = smallest_y + (row - 1) * y_span / 12, x = smallest_x + (column - 1) * x_span / 12;
      svg_circle(svg, at(x, y), 2.5 + 6 * std::sqrt(count / most), "pt");
    }
  }
  const auto fitted = [&](double x) { return mean_y + slope * (x - mean_x); };
  if (std::isfinite(slope)) {
    // The line within the plot: its ends where it leaves the range of Y.
    std::vector<Point> ends;
    for (const double x : {smallest_x, largest_x}) {
      const double y = std::clamp(fitted(x), smallest_y, largest_y);
      const double back = slope != 0 ? mean_x + (y - mean_y) / slope : x;
      ends.push_back(at(std::clamp(back, smallest_x, largest_x), y));
    }
    svg_line(svg, ends[0], ends[1], "fit");
  }
  return svg;
}

bool usable(const Frame& frame, double y, double x) {
  return case_passes_restriction(frame) && !is_missing(y) && !is_missing(x);
}

// What the page's section shows of the run.
struct PageResults {
  double n, smallest_y, largest_y, smallest_x, largest_x, mean_y, mean_x, r, slope, df_r, df_d;
  bool paired;  // the paired test was made
  double paired_t;
};

// The page's section: the report's grid and statistics, the exact tests
// and the plot. Kept out of main, whose case loops then compile as without
// the page (292 million instructions on the benchmark's 1,000,000 cases
// under callgrind, both ways).
[[gnu::noinline]] PageSection page_section(const Frame& frame, int y_index, int x_index, const PageResults& results) {
  const auto& [n, smallest_y, largest_y, smallest_x, largest_x, mean_y, mean_x, r, slope, df_r, df_d, paired,
               paired_t] = results;
  PageSection section;
  section_begin(section, "scatr", "散布図：縦軸 [" + frame.names[y_index] + "] × 横軸 [" + frame.names[x_index] + "]");
  section_restriction(section, frame, "");
  PageTable grid;
  std::vector<std::string> titles{"縦軸＼横軸"};
  for (int column = 1; column <= last_cell; ++column) titles.push_back(std::to_string(column));
  table_head(grid, titles);
  for (int row = last_cell; row >= 1; --row) {
    table_row_begin(grid);
    table_label(grid, row == last_cell ? plain_number(string_form(largest_y))
                      : row == 1       ? plain_number(string_form(smallest_y))
                                       : "");
    for (int column = 1; column <= last_cell; ++column) {
      if (cells[row][column] > 0) table_number(grid, whole_text(cells[row][column], 3));
      else table_text(grid, "");
    }
    table_row_end(grid);
  }
  section_table(section, grid, "セルごとの件数（横軸 " + plain_number(fixed_text(smallest_x, 5, 1)) + " ～ " +
                                   plain_number(fixed_text(largest_x, 9, 1)) + "）");
  PageTable summary;
  table_head(summary, {"有効 n", "縦軸の平均", "横軸の平均", "r", "相関t"});
  table_row_begin(summary);
  for (const double x : {n, mean_y, mean_x, r}) table_number(summary, string_form(x));
  if (!paired) table_text(summary, "");
  else table_number(summary, string_form(paired_t));
  table_row_end(summary);
  section_table(section, summary, "");
  // The exact tests: r's t against t(n - 2), the paired t against t(n - 1).
    std::string statistics = "r(" + apa_df(df_r) + ") = " + apa_fraction(r);
  if (df_r >= 1) {
    const double t_of_r = r * std::sqrt(df_r) / std::sqrt(std::max(0.0, 1 - r * r));
    statistics += ", " + apa_p(t_two_sided_tail(t_of_r, df_r));
  }
  const Interval interval = correlation_interval(r, n);
  if (std::isfinite(interval.lower))
    statistics += ", 95% CI [" + apa_fraction(interval.lower) + ", " + apa_fraction(interval.upper) + "]";
  if (paired) {
    statistics += "; 対応のある t(" + apa_df(df_d) + ") = " + apa_statistic(paired_t) + ", " +
                  apa_p(t_two_sided_tail(paired_t, df_d));
  } else {
    statistics += "; 差の分散 = 0";
  }
  section_paragraph(section, statistics, "stats");
  section_figure(section,
                 scatter_chart(smallest_y, largest_y, smallest_x, largest_x, mean_y, mean_x, slope),
                 "散布図と最小二乗直線（点の大きさは件数）");
  return section;
}

}  // namespace

int main(int argc, char** argv) {
  read_options(argc, argv, "scatr", "2変数の散布図、相関係数と対応のある t 検定。kvd のメニューのキー4 で起動します。");
  Frame& frame = start_run();

  // The same variable may stand on both axes.
  const auto [y_index, x_index] =
      ask_variable_pair(frame, " 縦軸変数 No.      例：16[Enter]", 15, {{1, 20}, "横軸変数 No. "}, false);
  ask_restriction(frame, {1, 38}, {1, 56}, {2, 56});
  use_only_columns(frame, {y_index, x_index});

  open_report();
  clear_screen();

  double n = 0;
  double smallest_y = 9999, smallest_x = 9999, largest_y = -99, largest_x = -99;
  // The same as their texts write them, for the cells.
  Axis y_axis{{smallest_y, 0}, {largest_y, 0}}, x_axis{{smallest_x, 0}, {largest_x, 0}};
  for (double i = 1; i <= frame.case_count; ++i) {
    read_case(frame);
    const double y = frame.row[y_index], x = frame.row[x_index];
    if (!usable(frame, y, x)) continue;
    ++n;
    if (y < smallest_y) {
      smallest_y = y;
      y_axis.smallest = value_of(frame, y_index);
    }
    if (x < smallest_x) {
      smallest_x = x;
      x_axis.smallest = value_of(frame, x_index);
    }
    if (y > largest_y) {
      largest_y = y;
      y_axis.largest = value_of(frame, y_index);
    }
    if (x > largest_x) {
      largest_x = x;
      x_axis.largest = value_of(frame, x_index);
    }
    show_progress(i, i - n);
  }
  reader_close(frame.data);

  if (n == 0 || largest_x == smallest_x || largest_y == smallest_y)
    end_with_no_case(frame, "該当caseが無いか、分布の幅が０！");
  const double step_y = (largest_y - smallest_y) / 12, step_x = (largest_x - smallest_x) / 12;
  if (!(step_y > 0) || !(step_x > 0)) error_handler("a range too small to divide into cells");
  show_final_count(frame.case_count, frame.case_count - n);

  // Second pass, without a progress line: the grid and the moments of the
  // pairs, from which the means, the sums about them and those of the
  // differences Y - X come (the first pass needs only the ranges).
  load_header(frame);
  Moments pairs;
  static AxisCells y_cells{y_axis}, x_cells{x_axis};
  for (double i = 1; i <= frame.case_count; ++i) {
    read_case(frame);
    const double y = frame.row[y_index], x = frame.row[x_index];
    if (!usable(frame, y, x)) continue;
    const bool whole = case_is_whole(frame);
    ++cells[y_cells(frame, y_index, whole)][x_cells(frame, x_index, whole)];
    add(pairs, value_of(frame, y_index), value_of(frame, x_index));
  }
  reader_close(frame.data);
  const double mean_y = checked(to_double(mean(pairs, Moment::first)));
  const double mean_x = checked(to_double(mean(pairs, Moment::second)));

  print_line_end(both);
  print_text(both, "縦軸：[");
  print_name(both, frame.names[y_index]);
  print_text(both, "]  平均 =");
  print_text(both, string_form(mean_y));
  print_line_end(both);
  for (int row = grid_size - 1; row >= 0; --row) {
    if (row == last_cell) print_text(both, string_form(largest_y));
    if (row == 1) print_text(both, string_form(smallest_y));
    tab8(both);
    print_text(both, row == last_cell || row == 1 ? "+" : "|");
    for (int column = 0; column < grid_size; ++column) {
      if (cells[row][column] > 0)
        print_whole(both, cells[row][column], 3);
      else
        print_text(both, "   ");
    }
    print_line_end(both);
  }
  tab8(both);
  print_text(both, "+-----+-----------------------------------+---");
  print_line_end(both);
  tab8(both);
  print_fixed(both, smallest_x, 5, 1);
  tab8(both);
  tab8(both);
  tab8(both);
  print_fixed(both, largest_x, 9, 1);
  print_line_end(both);
  tab8(both);
  tab8(both);
  print_text(both, "横軸：[");
  print_name(both, frame.names[x_index]);
  print_text(both, "]  平均 =");
  print_text(both, string_form(mean_x));
  print_line_end(both);

  // Everything of the statistics line is computed before it is printed, so
  // that a failure of the critical values leaves the report at the plot.
  // r from the whole-number forms n·Sxy, n·Sxx and n·Syy, whose scale
  // cancels; it is exactly 0 when they say so.
  const Wide syy = squares_numerator(pairs, Moment::first);
  const Wide sxx = squares_numerator(pairs, Moment::second);
  const Wide sxy = squares_numerator(pairs, Moment::product);
  if (is_zero(sxx) || is_zero(syy)) error_handler("no spread: the correlation divides by zero");
  const Wide r = sxy / (wide_sqrt(sxx) * wide_sqrt(syy));
  const double df_r = n - 2, df_d = n - 1;
  std::string r_text = "p<.01";
  if (std::fabs(to_double(r)) <= 0.9999) {
    const CriticalValues critical = t_critical_values(df_r);
    const double t =
        checked(to_double(r * std::sqrt(df_r) / wide_sqrt(Wide{1, 0} - r * r)));
    r_text = p_level_text(std::fabs(t), critical);
  }
  const Wide differences = difference_numerator(pairs);
  std::string paired_field = "  差の分散 = 0→相関t 算出不能！", paired_text;
  double paired_t = 0;
  if (!is_zero(differences)) {
    const CriticalValues critical = t_critical_values(df_d);
    // t = √n · mean ÷ √(unbiased variance), the variance being
    // n·Σ(d − mean)² ÷ (n(n − 1)).
    const Wide unbiased_variance_d =
        from_square_units(differences / (Wide{n, 0} * (n - 1)), pairs.scale);
    const double t = checked(to_double(wide_sqrt(Wide{n, 0}) * mean_of_difference(pairs) /
                                       wide_sqrt(unbiased_variance_d)));
    paired_t = t;
    paired_field = "  相関t(" + whole_text(df_d, 1) + ")=" + string_form(t);
    paired_text = p_level_text(std::fabs(t), critical);
  }

  print_text(both, "有効 n =");
  print_text(both, string_form(n));
  tab8(both);
  print_text(both, "r(" + whole_text(df_r, 1) + ")=");
  print_free(both, to_double(r));
  print_text(both, " ");
  print_text(both, r_text);
  tab8(both);
  print_text(both, paired_field);
  print_text(both, "  ");
  print_text(both, paired_text);
  print_line_end(both);

  // A mode other than select and exclude keeps every case and has no label.
  print_restriction_line(frame, "");

  const PageResults results{n, smallest_y, largest_y, smallest_x, largest_x, mean_y, mean_x, to_double(r),
                            to_double(sxy / sxx), df_r, df_d, !paired_text.empty(), paired_t};
  end_run(frame, page_section(frame, y_index, x_index, results));
}
