// grptab: one variable described group by group, the groups being the
// values 0 to 9999 of a grouping variable; per group and overall the count,
// mean and two standard deviations, then the correlation ratio and the F
// ratio of a one-way analysis of variance with its p-level.
#include <algorithm>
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

constexpr int max_group = 9999;

// Per group value: the count, looked through for the groups present, and
// the described values' moments, touched only for those.
double group_count[max_group + 1];
Moments group_moments[max_group + 1];

// Not missing, not negative and at most 9999 once rounded (halves away
// from zero): 0 <= x < 9999.5, the missing marker being negative.
bool usable(double x) { return x >= 0 && x < max_group + 0.5; }

// The standard deviation with divisor n, and the unbiased one, of a group
// or of all cases.
double deviation(const Moments& m) { return to_double(wide_sqrt(variance(m))); }
double unbiased_deviation(const Moments& m) {
  if (m.n <= 1) return 0;
  return to_double(wide_sqrt(sum_of_squares(m) / (m.n - 1)));
}

// A degree of freedom in string form without its sign position.
std::string df_text(double df) { return string_form(df).substr(1); }

const char* const rule = "-------------------------------------";

// A group as the page's chart draws it.
struct GroupPoint {
  int value;
  double count, mean, unbiased_deviation;
};

// Each group's mean with a bar of one unbiased standard deviation either
// side, and its n under its value.
Svg group_chart(const std::vector<GroupPoint>& groups) {
  double low = 0, high = 0;
  bool first = true;
  for (const GroupPoint& g : groups) {
    const double from = g.mean - g.unbiased_deviation, to = g.mean + g.unbiased_deviation;
    low = first ? from : std::min(low, from);
    high = first ? to : std::max(high, to);
    first = false;
  }
  if (!(high > low)) high = low + 1;
  const double step = 48, left = 60, top = 10, plot = 200;
  Svg svg;
  svg.width = std::max(300.0, left + step * static_cast<double>(groups.size()) + 10);
  svg.height = top + plot + 40;
  const auto y_of = [&](double v) { return top + (high - v) / (high - low) * plot; };
  svg_line(svg, {left, top}, {left, top + plot}, "axis");
  svg_line(svg, {left, top + plot}, {svg.width - 5, top + plot}, "axis");
  svg_text(svg, {left - 4, top + 4}, axis_label(high), "", Anchor::end);
  svg_text(svg, {left - 4, top + plot}, axis_label(low), "", Anchor::end);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const GroupPoint& g = groups[i];
    const double x = left + step * (static_cast<double>(i) + 0.5);
    svg_line(svg, {x, y_of(g.mean - g.unbiased_deviation)}, {x, y_of(g.mean + g.unbiased_deviation)}, "err");
    svg_circle(svg, {x, y_of(g.mean)}, 4, "dot");
    svg_text(svg, {x, top + plot + 16}, plain_number(string_form(g.value)), "", Anchor::middle);
    svg_text(svg, {x, top + plot + 32}, "n=" + plain_number(string_form(g.count)), "", Anchor::middle);
  }
  return svg;
}

// What the page states of the test: η and η², and F when it is finite.
struct PageStatistics {
  double eta, eta_squared;
  bool tested = false;
  double f = 0, d1 = 0, d2 = 0;
};

// The page's section: the report's group rows and totals, the exact F test
// and each group's mean with its deviation. Out of main, as the other
// programs' sections, so that the case loop compiles as without the page.
[[gnu::noinline]] PageSection page_section(const Frame& frame, int k, int g, int top, double n, const Moments& all,
                                           const PageStatistics& s) {
  PageSection section;
  section_begin(section, "grptab", "群別集計：[" + frame.names[k] + "]（群：[" + frame.names[g] + "]）");
  section_restriction(section, frame, "");
  PageTable table;
  table_head(table, {"値", "有効 n", "平均", "標本標準偏差(SD)", "不偏標準偏差(u)"});
  std::vector<GroupPoint> points;
  const auto table_row = [&](std::string_view label, double c, const Moments& m) {
    table_row_begin(table);
    table_label(table, label);
    for (const double x : {c, to_double(mean(m)), deviation(m), unbiased_deviation(m)})
      table_number(table, string_form(x));
    table_row_end(table);
  };
  for (int v = top; v >= 0; --v) {
    const double c = group_count[v];
    if (c <= 0) continue;
    table_row(plain_number(string_form(v)), c, group_moments[v]);
    points.push_back({v, c, to_double(mean(group_moments[v])), unbiased_deviation(group_moments[v])});
  }
  table_row("全体", n, all);
  section_table(section, table, "");
  section_paragraph(section, "欠測・範囲(9999～0)外 = " + plain_number(string_form(frame.case_count - n)));
  std::string statistics = "η = " + apa_fraction(s.eta) + ", η&#178; = " + apa_fraction(s.eta_squared);
  if (s.tested) {
    statistics = "F(" + apa_df(s.d1) + ", " + apa_df(s.d2) + ") = " + apa_statistic(s.f) + ", " +
                 apa_p(f_upper_tail(s.f, s.d1, s.d2)) + ", " + statistics;
  } else {
    statistics += ", F = 無限大";
  }
  section_paragraph(section, statistics, "stats");
  section_figure(section, group_chart(points), "群ごとの平均 ±1 SD（不偏）と n");
  return section;
}

}  // namespace

int main(int argc, char** argv) {
  read_options(argc, argv, "grptab", "群ごとの件数、平均、標準偏差と相関比、F 比。kvd のメニューのキー2 で起動します。");
  Frame& frame = start_run();

  const auto [k, g] =
      ask_variable_pair(frame, " 集計する変数 No.      例：16[Enter]", 19, {{1, 24}, "群化変数 No. "}, true);
  ask_restriction(frame, {1, 42}, {1, 60}, {2, 60});
  use_only_columns(frame, {k, g});
  clear_screen();

  double n = 0;
  // The largest group value counted: the tables are only read up to it,
  // since each page of them read untouched costs the system a page of zeros.
  int top = 0;
  for (double i = 1; i <= frame.case_count; ++i) {
    show_progress(i, i - n);
    read_case(frame);
    if (!case_passes_restriction(frame)) continue;
    const double x = frame.row[k];
    const double y = frame.row[g];
    if (!usable(x) || !usable(y)) continue;
    const int v = static_cast<int>(round_half_away(y));
    group_count[v] += 1;
    top = std::max(top, v);
    add(group_moments[v], value_of(frame, k));
    n += 1;
  }
  reader_close(frame.data);
  if (n == 0) end_with_no_case(frame, "有効件数 = 0");
  show_final_count(frame.case_count, frame.case_count - n);

  open_report();
  print_line_end(both);
  print_text(both, " [");
  print_name(both, frame.names[g]);
  print_text(both, "]");
  print_line_end(both);
  tab8(both);
  tab8(both);
  print_text(both, " [");
  print_name(both, frame.names[k]);
  print_text(both, "]");
  print_line_end(both);
  print_text(both, "値        ");
  print_text(both, "      有効 n          平均            標本標準偏差(SD)不偏〃(u)");
  print_line_end(both);
  print_text(both, rule);
  print_text(both, rule);
  print_line_end(both);

  Moments all;
  for (int v = top; v >= 0; --v) {
    if (group_count[v] > 0) merge(all, group_moments[v]);
  }

  // The within-groups sum of squares gathers the groups' own; the
  // between-groups one is taken from each group's distance to the mean, so
  // that neither is a difference of two large sums and equal group means
  // give exactly 0.
  double groups = 0;
  Wide within_ss, between_ss;
  for (int v = top; v >= 0; --v) {
    const double c = group_count[v];
    if (c <= 0) continue;
    groups += 1;
    const Moments& group = group_moments[v];
    within_ss = within_ss + sum_of_squares(group);
    const Wide distance = mean_difference_numerator(group, all);
    between_ss = between_ss + distance * distance / c;
    print_free(both, v);
    tab16(both);
    print_free(both, c);
    tab16(both);
    print_free(both, to_double(mean(group)));
    tab16(both);
    print_free(both, deviation(group));
    tab16(both);
    print_free(both, unbiased_deviation(group));
    print_line_end(both);
  }
  between_ss = from_square_units(between_ss / (Wide{n, 0} * n), all.scale);
  const Wide total_ss = sum_of_squares(all);

  // All described values equal (T = 0) ends here, the rows kept.
  if (is_zero(total_ss)) error_handler("all described values are equal");
  const double eta = to_double(wide_sqrt(between_ss / total_ss));

  print_text(both, rule);
  print_text(both, rule);
  print_line_end(both);
  print_text(both, "全体");
  tab8(both);
  tab8(both);
  print_free(both, n);
  tab16(both);
  print_free(both, to_double(mean(all)));
  tab16(both);
  print_free(both, deviation(all));
  tab16(both);
  print_free(both, unbiased_deviation(all));
  print_line_end(both);
  print_text(both, "欠測・範囲(9999～0)外 =" + string_form(frame.case_count - n));
  print_line_end(both);

  print_text(both, "相関比 =");
  print_free(both, eta);
  tab16(both);
  PageStatistics statistics{eta, to_double(between_ss / total_ss)};
  if (eta > 0.9999) {
    print_text(both, "Ｆ = 無限大");
  } else {
    // A single group (d1 = 0) ends here, after the correlation ratio.
    const double d1 = groups - 1;
    const double d2 = n - groups;
    if (d1 == 0 || d2 == 0 || is_zero(within_ss)) error_handler("no degrees of freedom or no spread within groups");
    const double f = checked(to_double(between_ss / d1 / (within_ss / d2)));
    print_text(both, "Ｆ(" + df_text(d1) + "," + df_text(d2) + ") =");
    print_free(both, f);
    tab16(both);
    print_text(both, p_level_text(f, f_critical_values(d1, d2)));
    statistics.tested = true;
    statistics.f = f;
    statistics.d1 = d1;
    statistics.d2 = d2;
  }
  print_line_end(both);

  print_restriction_line(frame, "");
  end_run(frame, page_section(frame, k, g, top, n, all, statistics));
}
