// twoway: a measured variable summarised in the cells of two factors whose
// categories are 0 to 9 (count, mean and unbiased deviation per cell, row
// and column), then, when no printed cell is empty, the unweighted-means
// two-factor analysis of variance with a p-level per effect.
#include <algorithm>
#include <string>
#include <vector>

#include "categories.h"
#include "charts.h"
#include "distributions.h"
#include "frame.h"
#include "numtext.h"
#include "options.h"
#include "output.h"
#include "page.h"
#include "signif.h"

namespace {

constexpr int categories = category_count;

// The row and column factors and the measured variable, by their columns.
struct Variables {
  int row, column, measured;
};

// The cases by cell, [row category][column category]: their count and the
// measured variable's moments; and the counts by row and by column.
double cell_count[categories][categories];
Moments cell_moments[categories][categories];
double row_count[categories];
double column_count[categories];

struct CaseCounts {
  double missing = 0, not_missing = 0, n = 0;  // n: the cases in the cells
};

// The table's nonempty rows and columns and what is computed over their
// cells: what the cell table shows and what the analysis of variance takes.
struct Table {
  int a = 0, b = 0;                        // nonempty rows and columns
  int rows[categories], columns[categories];
  Wide cell_mean[categories][categories];  // [i][j] over the nonempty rows and columns
  double deviation[categories][categories];  // unbiased, 0 below two cases
  Wide row_mean[categories], column_mean[categories], grand_mean;  // of all their cases
  Wide reciprocal_sum;                     // of 1 / n over the cells with cases
  Wide within_ss;                          // the cells' own sums of squares
  bool empty_cell = false;
};

// One effect of the analysis of variance.
struct Effect {
  double ss, df, ms, f;
};

// The unweighted-means analysis of variance.
struct Analysis {
  Effect row, column, interaction;
  double error_ss, error_df, error_ms;
};

const char* const anova_rule = "-----------";

// The three prompts on row 1; each can send the dialog back to the one
// before it. The further prompts are written over what stands after them
// (the column prompt over its note), not erased.
Variables ask_variables(const Frame& frame) {
  const FurtherPrompt column_prompt{.at = {1, 20},
                                    .text = "表頭変数 No. ",
                                    .note = "     （第２群化要因）",
                                    .note_at = {1, 33},
                                    .erase_refused = false};
  const FurtherPrompt measured_prompt{
      .at = {1, 38}, .text = "集計する変数 No. ", .erase_refused = false};
  for (;;) {
    const double row =
        ask_variable_number(frame, " 表側変数 No.      例：16[Enter]（第１群化要因）", 15);
    for (;;) {
      const double column = ask_second_variable(frame, column_prompt, {row});
      if (column == 0) break;
      const double measured = ask_second_variable(frame, measured_prompt, {row, column});
      if (measured != 0)
        return {variable_index(row), variable_index(column), variable_index(measured)};
    }
  }
}

CaseCounts count_cases(Frame& frame, const Variables& v) {
  CaseCounts counts;
  use_only_columns(frame, {v.row, v.column, v.measured});
  for (double i = 1; i <= frame.case_count; ++i) {
    read_case(frame);
    const double x = frame.row[v.row];
    const double z = frame.row[v.column];
    const double y = frame.row[v.measured];
    if (is_missing(x) || is_missing(z) || is_missing(y)) {
      counts.missing += 1;
      continue;
    }
    counts.not_missing += 1;
    if (!is_category(x) || !is_category(z)) continue;
    const int r = category_of(x);
    const int c = category_of(z);
    counts.n += 1;
    cell_count[r][c] += 1;
    row_count[r] += 1;
    column_count[c] += 1;
    add(cell_moments[r][c], value_of(frame, v.measured));
    show_progress(i, i - counts.n);
  }
  reader_close(frame.data);
  return counts;
}

void print_separator(int columns) {
  print_text(both, "----");
  for (int j = 0; j <= columns; ++j) print_text(both, "-------");
  print_line_end(both);
}

// Count, mean and unbiased deviation per cell; the row, column and grand
// means are those of all their cases.
void compute_cell_table(Table& table) {
  Moments column_moments[categories], all;
  for (int i = 0; i < table.a; ++i) {
    const int r = table.rows[i];
    Moments row_moments;
    for (int j = 0; j < table.b; ++j) {
      const int c = table.columns[j];
      const double count = cell_count[r][c];
      const Moments& cell = cell_moments[r][c];
      merge(row_moments, cell);
      merge(column_moments[j], cell);
      table.cell_mean[i][j] = count > 0 ? mean(cell) : Wide{};
      table.deviation[i][j] = 0;
      if (count >= 2) {
        const Wide squares = sum_of_squares(cell);
        table.deviation[i][j] = to_double(wide_sqrt(squares / (count - 1)));
        table.within_ss = table.within_ss + squares;
      }
      if (count > 0) table.reciprocal_sum = table.reciprocal_sum + Wide{1, 0} / count;
      else table.empty_cell = true;
    }
    merge(all, row_moments);
    table.row_mean[i] = mean(row_moments);
  }
  for (int j = 0; j < table.b; ++j) table.column_mean[j] = mean(column_moments[j]);
  table.grand_mean = mean(all);
}

void print_cell_table(const Frame& frame, const Variables& v, const CaseCounts& counts,
                      const Table& table) {
  const int a = table.a, b = table.b;
  std::string heading = "       ";
  for (int j = 0; j < b; ++j) heading += string_form(table.columns[j]) + "     ";
  print_line_end(both);
  print_text(both, "表側：[");
  print_name(both, frame.names[v.row]);
  print_text(both, "]×表頭：[");
  print_name(both, frame.names[v.column]);
  print_text(both, "]");
  print_line_end(both);
  print_text(both, "集計：[");
  print_name(both, frame.names[v.measured]);
  print_text(both, "]");
  print_line_end(both);
  print_text(both, heading + "計");
  print_line_end(both);
  print_separator(b);
  for (int i = 0; i < a; ++i) {
    const int r = table.rows[i];
    print_free(both, r);
    print_text(both, "n");
    for (int j = 0; j < b; ++j) print_whole(both, cell_count[r][table.columns[j]], 7);
    print_whole(both, row_count[r], 7);
    print_line_end(both);
    print_text(both, "平均");
    for (int j = 0; j < b; ++j) print_fixed(both, to_double(table.cell_mean[i][j]), 3, 2);
    print_fixed(both, to_double(table.row_mean[i]), 3, 2);
    print_line_end(both);
    print_text(both, " u  ");
    for (int j = 0; j < b; ++j) print_fixed(both, table.deviation[i][j], 3, 2);
    print_line_end(both);
  }
  print_separator(b);
  print_text(both, "計  ");
  for (int j = 0; j < b; ++j) print_whole(both, column_count[table.columns[j]], 7);
  print_whole(both, counts.n, 7);
  print_line_end(both);
  print_text(both, "    ");
  for (int j = 0; j < b; ++j) print_fixed(both, to_double(table.column_mean[j]), 3, 2);
  print_fixed(both, to_double(table.grand_mean), 3, 2);
  print_line_end(both);
  print_text(both, "欠測 =" + string_form(counts.missing));
  tab8(both);
  print_text(both, "範囲(0～9)外 =" + string_form(counts.not_missing - counts.n));
  print_line_end(both);
  print_line_end(report);
}

// Unweighted means: the effects come from the cell means, scaled by the
// harmonic mean of the cell counts. Each sum of squares is taken as a sum
// of squared distances (of the row means of the cell means from their
// grand mean, and so on), which is what nh·ΣR²/b − CT and the others come
// to, so that none is a difference of two large sums and none is below 0.
// A run that cannot have one ends here, before any line of it is printed.
Analysis analysis_of_variance(const Table& table, double n) {
  const int a = table.a, b = table.b;
  const double cells = static_cast<double>(a) * b;
  Wide row_mean[categories], column_mean[categories], grand;
  for (int i = 0; i < a; ++i) {
    for (int j = 0; j < b; ++j) {
      const Wide m = table.cell_mean[i][j];
      row_mean[i] = row_mean[i] + m;
      column_mean[j] = column_mean[j] + m;
      grand = grand + m;
    }
  }
  for (int i = 0; i < a; ++i) row_mean[i] = row_mean[i] / b;
  for (int j = 0; j < b; ++j) column_mean[j] = column_mean[j] / a;
  grand = grand / cells;
  Wide row_squares, column_squares, interaction_squares;
  for (int i = 0; i < a; ++i) {
    const Wide d = row_mean[i] - grand;
    row_squares = row_squares + d * d;
  }
  for (int j = 0; j < b; ++j) {
    const Wide d = column_mean[j] - grand;
    column_squares = column_squares + d * d;
  }
  for (int i = 0; i < a; ++i) {
    for (int j = 0; j < b; ++j) {
      const Wide d = table.cell_mean[i][j] - row_mean[i] - column_mean[j] + grand;
      interaction_squares = interaction_squares + d * d;
    }
  }
  if (is_zero(table.reciprocal_sum)) error_handler("no cell count for the harmonic mean");
  const Wide nh = Wide{cells, 0} / table.reciprocal_sum;
  const double error_df = n - cells;
  // Every cell of one case (no error df) or no spread within any cell ends
  // here, before any line of the analysis.
  if (error_df == 0 || is_zero(table.within_ss))
    error_handler("no error degrees of freedom or no spread within cells");
  const Wide error_ms = table.within_ss / error_df;
  const auto effect = [&](const Wide& ss, double df) {
    const Wide ms = ss / df;
    return Effect{to_double(ss), df, to_double(ms), checked(to_double(ms / error_ms))};
  };
  const double row_df = a - 1, column_df = b - 1;
  Analysis analysis;
  analysis.row = effect(nh * row_squares * b, row_df);
  analysis.column = effect(nh * column_squares * a, column_df);
  analysis.interaction = effect(nh * interaction_squares, row_df * column_df);
  analysis.error_ss = to_double(table.within_ss);
  analysis.error_df = error_df;
  analysis.error_ms = to_double(error_ms);
  return analysis;
}

void print_effect(const char* label, const Effect& effect, double error_df) {
  print_text(both, label);
  print_fixed(both, effect.ss, 6, 2);
  print_whole(both, effect.df, 7);
  print_fixed(both, effect.ms, 8, 2);
  print_fixed(both, effect.f, 5, 2);
  print_text(both, p_level_text(effect.f, f_critical_values(effect.df, error_df), "    "));
  print_line_end(both);
}

void print_analysis_of_variance(const Analysis& analysis) {
  print_text(both, "変動因    平方和(SS)自由度(df)平均平方(MS) Ｆ");
  print_line_end(both);
  for (int i = 0; i < 5; ++i) print_text(both, anova_rule);
  print_line_end(both);
  print_effect("表側変数", analysis.row, analysis.error_df);
  print_effect("表頭変数", analysis.column, analysis.error_df);
  print_effect("交互作用", analysis.interaction, analysis.error_df);
  print_text(both, "誤差");
  print_fixed(both, analysis.error_ss, 10, 2);
  print_whole(both, analysis.error_df, 7);
  print_fixed(both, analysis.error_ms, 8, 2);
  print_line_end(both);
  for (int i = 0; i < 5; ++i) print_text(both, anova_rule);
  print_line_end(both);
  print_line_end(report);
}

// The page's cell table: the report's rows of counts, means and deviations.
void page_cell_table(PageSection& section, const Frame& frame, const Variables& v, const CaseCounts& counts,
                     const Table& table) {
  PageTable cells;
  std::vector<std::string> titles{"", ""};
  for (int j = 0; j < table.b; ++j) titles.push_back(std::to_string(table.columns[j]));
  titles.push_back("計");
  table_head(cells, titles);
  for (int i = 0; i < table.a; ++i) {
    const int r = table.rows[i];
    const std::string label = std::to_string(r);
    table_row_begin(cells);
    table_label(cells, label);
    table_text(cells, "n");
    for (int j = 0; j < table.b; ++j) table_number(cells, whole_text(cell_count[r][table.columns[j]], 7));
    table_number(cells, whole_text(row_count[r], 7));
    table_row_end(cells);
    table_row_begin(cells);
    table_label(cells, label);
    table_text(cells, "平均");
    for (int j = 0; j < table.b; ++j) table_number(cells, fixed_text(to_double(table.cell_mean[i][j]), 3, 2));
    table_number(cells, fixed_text(to_double(table.row_mean[i]), 3, 2));
    table_row_end(cells);
    table_row_begin(cells);
    table_label(cells, label);
    table_text(cells, "u");
    for (int j = 0; j < table.b; ++j) table_number(cells, fixed_text(table.deviation[i][j], 3, 2));
    table_text(cells, "");
    table_row_end(cells);
  }
  table_row_begin(cells);
  table_label(cells, "計");
  table_text(cells, "n");
  for (int j = 0; j < table.b; ++j) table_number(cells, whole_text(column_count[table.columns[j]], 7));
  table_number(cells, whole_text(counts.n, 7));
  table_row_end(cells);
  table_row_begin(cells);
  table_label(cells, "計");
  table_text(cells, "平均");
  for (int j = 0; j < table.b; ++j) table_number(cells, fixed_text(to_double(table.column_mean[j]), 3, 2));
  table_number(cells, fixed_text(to_double(table.grand_mean), 3, 2));
  table_row_end(cells);
  section_table(section, cells, "集計：[" + frame.names[v.measured] + "]");
  section_paragraph(section, "欠測 = " + plain_number(string_form(counts.missing)) + "、範囲(0～9)外 = " +
                                 plain_number(string_form(counts.not_missing - counts.n)));
}

// The interaction plot: the cell means along the column categories, one
// line for each row category, broken at an empty cell.
Svg interaction_chart(const Frame& frame, const Variables& v, const Table& table) {
  double low = 0, high = 0;
  bool first = true;
  for (int i = 0; i < table.a; ++i)
    for (int j = 0; j < table.b; ++j) {
      if (cell_count[table.rows[i]][table.columns[j]] == 0) continue;
      const double m = to_double(table.cell_mean[i][j]);
      low = first ? m : std::min(low, m);
      high = first ? m : std::max(high, m);
      first = false;
    }
  if (!(high > low)) {
    low -= 1;
    high += 1;
  }
  const double left = 60, top = 10, width = 360, plot = 220, step = width / table.b;
  Svg svg;
  svg.width = left + width + 20;
  const double legend_top = top + plot + 36;
  svg.height = legend_top + 20 * ((table.a + 2) / 3) + 6;
  const auto at = [&](int j, double m) {
    return Point{left + step * (j + 0.5), top + (high - m) / (high - low) * plot};
  };
  svg_line(svg, {left, top}, {left, top + plot}, "axis");
  svg_line(svg, {left, top + plot}, {left + width, top + plot}, "axis");
  svg_text(svg, {left - 4, top + 4}, axis_label(high), "", Anchor::end);
  svg_text(svg, {left - 4, top + plot}, axis_label(low), "", Anchor::end);
  for (int j = 0; j < table.b; ++j) {
    const std::string label = category_label(frame.names[v.column], table.columns[j]);
    svg_text(svg, {left + step * (j + 0.5), top + plot + 16},
             std::to_string(table.columns[j]) + (label.empty() ? "" : " " + label), "", Anchor::middle);
  }
  for (int i = 0; i < table.a; ++i) {
    const std::string css = series_class(i);
    std::vector<Point> line;
    for (int j = 0; j <= table.b; ++j) {
      const bool present = j < table.b && cell_count[table.rows[i]][table.columns[j]] > 0;
      if (present) {
        line.push_back(at(j, to_double(table.cell_mean[i][j])));
        svg_circle(svg, line.back(), 3.5, css);
        continue;
      }
      if (line.size() > 1) svg_polyline(svg, line, css);
      line.clear();
    }
    const double x = left + 130 * (i % 3), y = legend_top + 20 * (i / 3);
    svg_rect(svg, x, y, 12, 12, css);
    const std::string label = category_label(frame.names[v.row], table.rows[i]);
    svg_text(svg, {x + 16, y + 11}, std::to_string(table.rows[i]) + (label.empty() ? "" : " " + label), "");
  }
  return svg;
}

// The analysis of variance with the exact p and partial eta squared of
// each effect.
void page_analysis(PageSection& section, const Analysis& analysis) {
  PageTable anova;
  table_head(anova, {"変動因", "平方和(SS)", "自由度(df)", "平均平方(MS)", "F", "p", "偏η&#178;"}, true);
  std::string statistics;
  const struct {
    const char* label;
    const Effect& effect;
  } effects[] = {{"表側変数", analysis.row}, {"表頭変数", analysis.column}, {"交互作用", analysis.interaction}};
  for (const auto& [label, effect] : effects) {
    const double p = f_upper_tail(effect.f, effect.df, analysis.error_df);
    const std::string partial = apa_fraction(effect.ss / (effect.ss + analysis.error_ss));
    table_row_begin(anova);
    table_label(anova, label);
    table_number(anova, fixed_text(effect.ss, 6, 2));
    table_number(anova, whole_text(effect.df, 7));
    table_number(anova, fixed_text(effect.ms, 8, 2));
    table_number(anova, fixed_text(effect.f, 5, 2));
    table_text(anova, apa_p(p));
    table_text(anova, partial);
    table_row_end(anova);
    if (!statistics.empty()) statistics += "; ";
    statistics += std::string(label) + " F(" + apa_df(effect.df) + ", " + apa_df(analysis.error_df) + ") = " +
                  apa_statistic(effect.f) + ", " + apa_p(p) + ", 偏η&#178; = " + partial;
  }
  table_row_begin(anova);
  table_label(anova, "誤差");
  table_number(anova, fixed_text(analysis.error_ss, 10, 2));
  table_number(anova, whole_text(analysis.error_df, 7));
  table_number(anova, fixed_text(analysis.error_ms, 8, 2));
  for (int k = 0; k < 3; ++k) table_text(anova, "");
  table_row_end(anova);
  section_table(section, anova, "分散分析（非加重平均）");
  section_paragraph(section, statistics, "stats");
}

}  // namespace

int main(int argc, char** argv) {
  read_options(argc, argv, "twoway", "2要因のセルの表と分散分析。kvd のメニューのキー5 で起動します。");
  Frame& frame = start_run();
  const Variables variables = ask_variables(frame);
  open_report();
  clear_screen();

  const CaseCounts counts = count_cases(frame, variables);
  if (counts.n == 0) end_with_no_case(frame, "該当case無し！");
  show_final_count(frame.case_count, frame.case_count - counts.n);

  Table table;
  for (int c = 0; c < categories; ++c) {
    if (column_count[c] > 0) table.columns[table.b++] = c;
  }
  for (int r = 0; r < categories; ++r) {
    if (row_count[r] > 0) table.rows[table.a++] = r;
  }
  if (table.a < 2) end_with_no_case(frame, "有効 1行以下！");
  if (table.b < 2) end_with_no_case(frame, "有効 1列以下！");

  compute_cell_table(table);
  print_cell_table(frame, variables, counts, table);
  PageSection section;
  section_begin(section, "twoway", "２要因：[" + frame.names[variables.measured] + "]（表側 [" +
                                       frame.names[variables.row] + "] × 表頭 [" + frame.names[variables.column] + "]）");
  page_cell_table(section, frame, variables, counts, table);
  const Svg chart = interaction_chart(frame, variables, table);
  const char* const chart_caption = "セルの平均（表側のカテゴリごとの線）";
  if (table.empty_cell) {
    print_text(both, "n=0 のセルあり！→分散分析スキップ");
    print_line_end(both);
    section_paragraph(section, "n=0 のセルあり！→分散分析スキップ");
    section_figure(section, chart, chart_caption);
    end_run(frame, section);
  }
  const Analysis analysis = analysis_of_variance(table, counts.n);
  print_analysis_of_variance(analysis);
  page_analysis(section, analysis);
  section_figure(section, chart, chart_caption);
  end_run(frame, section);
}
