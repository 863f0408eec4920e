// crstab: the cross table of two variables whose categories are the whole
// numbers 0 to 9, with row percentages, the chi-square test of independence,
// its continuity-corrected form, Cramér's coefficient of association and the
// checks on the expected frequencies.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "categories.h"
#include "charts.h"
#include "chi_square_table.h"
#include "distributions.h"
#include "frame.h"
#include "numtext.h"
#include "options.h"
#include "output.h"
#include "page.h"

namespace {

// Category values serve directly as array indexes, so the tables below have one place for every
// value from 0 to 9, whether or not it occurs in the data.
constexpr int categories = category_count;

// Zero at program start, since they have static storage, and filled only by the reading loop in
// main; stacked_rows reads them afterwards. The two total arrays grow together with the cells, so
// each total equals the sum of its row or column.
double counts[categories][categories];   // [row category][column category]
double row_totals[categories];
double column_totals[categories];

// A category with its label from the variable's name, when it has one.
std::string labelled(const std::string& name, int category) {
  // An empty label gives the bare number, with no trailing space.
  const std::string label = category_label(name, category);
  return std::to_string(category) + (label.empty() ? "" : " " + label);
}

// Each row as a bar of 100 %, its cells' shares stacked in the column
// categories' colours, with the columns' legend below.
Svg stacked_rows(const Frame& frame, int row_index, int column_index, const int* rows, int r,
                 const int* columns, int c) {
  // The bars start 150 from the left edge, which leaves room for the row labels that end just
  // before them. Full width stands for 100 %.
  const double left = 150, width = 380, bar = 22, gap = 8;
  Svg svg;
  svg.width = left + width + 20;
  const double legend_top = gap + (bar + gap) * r + 10;
  // The legend has three entries to a line, so (c + 2) / 3 rounds the line count up: with r = 2
  // and c = 4, legend_top is 78, the legend takes 2 lines and the height is 128.
  svg.height = legend_top + 20 * ((c + 2) / 3) + 10;
  for (int i = 0; i < r; ++i) {
    const int row = rows[i];
    const double top = gap + (bar + gap) * i;
    double x = left;
    for (int j = 0; j < c; ++j) {
      // The divisor is never 0, because `rows` lists only categories whose total is positive. The
      // shares of a row add up to 1, so its last piece ends at the 100 % line.
      const double share = counts[row][columns[j]] / row_totals[row];
      svg_rect(svg, x, top, share * width, bar, series_class(j));
      x += share * width;
    }
    svg_text(svg, {left - 6, top + 15}, labelled(frame.names[row_index], row), "", Anchor::end);
  }
  for (int j = 0; j < c; ++j) {
    const double x = left + 130 * (j % 3), y = legend_top + 20 * (j / 3);
    svg_rect(svg, x, y, 12, 12, series_class(j));
    svg_text(svg, {x + 16, y + 11}, labelled(frame.names[column_index], columns[j]), "");
  }
  // The two upright lines mark 0 % and 100 %, and end 6 above the legend.
  svg_line(svg, {left, 2}, {left, legend_top - 6}, "axis");
  svg_line(svg, {left + width, 2}, {left + width, legend_top - 6}, "axis");
  return svg;
}

}  // namespace

// The data is read in one pass that only counts; everything after the reader is closed is worked
// out from the counts. Printed lines and the page's tables are then built side by side, row by
// row, and the page section is handed over at the end.
int main(int argc, char** argv) {
  read_options(argc, argv, "crstab", "2変数のクロス集計とカイ2乗検定。kvd のメニューのキー3 で起動します。");
  Frame& frame = start_run();

  const auto [row_index, column_index] =
      ask_variable_pair(frame, " 表側変数 No.      例：16[Enter]", 15, {{1, 20}, "表頭変数 No. "}, true);
  ask_restriction(frame, {1, 38}, {1, 56}, {2, 56});
  use_only_columns(frame, {row_index, column_index});

  open_report();
  clear_screen();

  double missing_count = 0, present_count = 0, n = 0;
  for (double i = 1; i <= frame.case_count; ++i) {
    read_case(frame);
    // The case has been read by now, so skipping it keeps the reader in step. It enters neither
    // the missing nor the out-of-range count.
    if (!case_passes_restriction(frame)) continue;
    const double row_value = frame.row[row_index];
    const double column_value = frame.row[column_index];
    // A case missing in both variables counts once.
    if (is_missing(row_value) || is_missing(column_value)) {
      ++missing_count;
      continue;
    }
    // Counted before the range check, so that present_count - n is later the number of cases with
    // both values present but at least one outside 0 to 9.
    ++present_count;
    if (!is_category(row_value) || !is_category(column_value)) continue;
    const int row = category_of(row_value), column = category_of(column_value);
    ++n;
    ++counts[row][column];
    ++row_totals[row];
    ++column_totals[column];
    show_progress(i, i - n);
  }
  reader_close(frame.data);

  // Tested before the row and column counts, which would also be below 2 here and give the less
  // fitting message.
  if (n == 0) end_with_no_case(frame, "有効範囲(0～9)にcase無し！");
  show_final_count(frame.case_count, frame.case_count - n);

  // Only the first r and c entries are set. They close up the gaps: if the rows hold only the
  // values 1 and 3, `rows` starts 1, 3 and r is 2.
  int rows[categories], columns[categories];
  int r = 0, c = 0;
  std::string heading = "        ";
  for (int k = 0; k < categories; ++k) {
    if (row_totals[k] > 0) rows[r++] = k;
    if (column_totals[k] > 0) {
      columns[c++] = k;
      heading += string_form(k) + "     ";
    }
  }
  // With a single row or column the degrees of freedom and the divisor (m - 1) * n of the
  // association would be 0. When both are short, the row message is the one given.
  if (r < 2 || c < 2) end_with_no_case(frame, r < 2 ? "有効 1行以下！" : "有効 1列以下！");
  std::string separator = "---";
  for (int k = 0; k <= c; ++k) separator += "-------";

  print_line_end(both);
  print_text(both, "表側：[");
  print_name(both, frame.names[row_index]);
  print_text(both, "]×表頭：[");
  print_name(both, frame.names[column_index]);
  print_text(both, "]");
  print_line_end(both);
  print_text(both, heading);
  print_text(both, "計");
  print_line_end(both);

  PageSection section;
  section_begin(section, "crstab", "クロス集計：表側 [" + frame.names[row_index] + "] × 表頭 [" +
                                       frame.names[column_index] + "]");
  PageTable table, percents;
  std::vector<std::string> titles{""};
  for (int j = 0; j < c; ++j) titles.push_back(labelled(frame.names[column_index], columns[j]));
  // The percentage table takes its head before the total title is added, so it has no total
  // column; the count table has one.
  table_head(percents, titles);
  titles.push_back("計");
  table_head(table, titles);
  print_text(both, separator);
  print_line_end(both);

  // The test statistics are gathered cell by cell in the order the count
  // lines are printed.
  double smallest_e = 9999, small_e_cells = 0, chi_square = 0, corrected = 0;
  for (int i = 0; i < r; ++i) {
    const int row = rows[i];
    print_free(both, row);
    for (int j = 0; j < c; ++j) {
      const int column = columns[j];
      const double o = counts[row][column];
      print_whole(both, o, 7);
      // The frequency expected under independence, above 0 since both totals are. For counts 10,
      // 20 / 30, 40 the first cell gives 30 * 40 / 100 = 12 and adds (10 - 12)² / 12 = 0.333 to
      // chi-square, which ends at 0.794.
      const double e = divide(row_totals[row] * column_totals[column], n);
      smallest_e = std::min(smallest_e, e);
      if (e <= 5) ++small_e_cells;
      chi_square += checked(divide((o - e) * (o - e), e));
      // The half is taken off the absolute difference, so the direction of the deviation doesn't
      // matter. It is applied for every table size: in the same example each 2 becomes 1.5 and the
      // corrected sum is 0.446.
      const double deviation = std::fabs(o - e) - 0.5;
      corrected += checked(divide(deviation * deviation, e));
    }
    print_whole(both, row_totals[row], 7);
    print_line_end(both);
    print_text(both, "行%");
    for (int j = 0; j < c; ++j)
      print_fixed(both, divide(100 * counts[row][columns[j]], row_totals[row]), 3, 2);
    print_line_end(both);
    const std::string label = labelled(frame.names[row_index], row);
    table_row_begin(table);
    table_label(table, label);
    for (int j = 0; j < c; ++j) table_number(table, whole_text(counts[row][columns[j]], 7));
    table_number(table, whole_text(row_totals[row], 7));
    table_row_end(table);
    table_row_begin(percents);
    table_label(percents, label);
    for (int j = 0; j < c; ++j)
      table_number(percents, fixed_text(divide(100 * counts[row][columns[j]], row_totals[row]), 3, 2));
    table_row_end(percents);
  }
  table_row_begin(table);
  table_label(table, "計");
  for (int j = 0; j < c; ++j) table_number(table, whole_text(column_totals[columns[j]], 7));
  table_number(table, whole_text(n, 7));
  table_row_end(table);
  print_text(both, separator);
  print_line_end(both);
  print_text(both, "計 ");
  for (int j = 0; j < c; ++j) print_whole(both, column_totals[columns[j]], 7);
  print_whole(both, n, 7);
  print_line_end(both);

  const int df = (c - 1) * (r - 1);
  const double m = std::min(r, c);
  // Chi-square can't exceed n * (m - 1), so dividing by that keeps the coefficient between 0 and
  // 1; 0.794 with n = 100 in a 2 by 2 table gives about 0.089.
  const double association = square_root(divide(chi_square, (m - 1) * n));
  const double small_e_percent = divide(100 * small_e_cells, static_cast<double>(r) * c);
  // Null above 30 degrees of freedom, as for 6 rows by 8 columns (35). The p texts are then empty
  // and the warning further down is not given.
  const ChiSquareRow* points = chi_square_row(df);
  const char* chi_square_text = points ? chi_square_p_text(chi_square, *points) : "";
  const char* corrected_text = points ? chi_square_p_text(corrected, *points) : "";

  print_text(both, "欠測 =");
  print_text(both, string_form(missing_count));
  print_text(both, "  範囲(0～9)外 =");
  print_text(both, string_form(present_count - n));
  tab8(both);
  print_text(both, "連関係数(Cr) = ");
  print_text(both, string_form(association));
  print_line_end(both);

  const std::string df_text = std::to_string(df);
  print_text(both, "カイ２乗(" + df_text + ") =");
  print_free(both, chi_square);
  print_text(both, " ");
  print_text(both, chi_square_text);
  tab8(both);
  print_text(both, "修正カイ２乗(" + df_text + ") =");
  print_free(both, corrected);
  print_text(both, " ");
  print_text(both, corrected_text);
  print_line_end(both);

  print_text(both, "最小fe（期待度数）=");
  print_free(both, smallest_e);
  tab16(both);
  print_text(both, "5 以下のfe:");
  print_text(both, string_form(small_e_percent));
  print_text(both, " %");
  print_line_end(both);

  // The table stops at 30 degrees of freedom, and so does the warning.
  if (points && (smallest_e <= 1 || round_half_away(small_e_percent) > 20)) {
    print_text(both, "1 以下のfeがあるか 5以下のfe＞20 %→p 使用不可！");
    print_line_end(both);
  }

  // Every mode other than exclude is labelled as a selection.
  print_restriction_line(frame, "選択");
  section_restriction(section, frame, "選択");
  section_table(section, table, "度数");
  section_table(section, percents, "行%");
  section_paragraph(section, "欠測 = " + plain_number(string_form(missing_count)) + "、範囲(0～9)外 = " +
                                 plain_number(string_form(present_count - n)) + "、最小fe（期待度数）= " +
                                 plain_number(string_form(smallest_e)) + "、5 以下のfe: " +
                                 plain_number(string_form(small_e_percent)) + " %");
  // Closes the parenthesis opened before the degrees of freedom, giving for instance "(1, N = 100)
  // = " in both statistics.
  const std::string sample = ", N = " + plain_number(string_form(n)) + ") = ";
  // These p values are computed from the distribution for the actual degrees of freedom, so they
  // don't depend on `points` and also appear where the table has no row.
  section_paragraph(section,
                    "χ&#178;(" + df_text + sample + apa_statistic(chi_square) + ", " +
                        apa_p(chi_square_upper_tail(chi_square, df)) + ", Cram&#233;r の V = " +
                        apa_fraction(association) + "; 修正χ&#178;(" + df_text + sample +
                        apa_statistic(corrected) + ", " + apa_p(chi_square_upper_tail(corrected, df)),
                    "stats");
  section_figure(section, stacked_rows(frame, row_index, column_index, rows, r, columns, c),
                 "各行の構成比（100 %積み上げ）");
  end_run(frame, section);
}
