// twoway: a measured variable summarised in the cells of two factors whose
// categories are 0 to 9 (count, mean and unbiased deviation per cell, row
// and column), then, when no printed cell is empty, the unweighted-means
// two-factor analysis of variance with a p-level per effect.
#include <string>

#include "categories.h"
#include "frame.h"
#include "numtext.h"
#include "options.h"
#include "output.h"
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
Wide cell_mean[categories][categories];
double row_count[categories];
double column_count[categories];

struct CaseCounts {
  double missing = 0, not_missing = 0, n = 0;  // n: the cases in the cells
};

// The table's nonempty rows and columns, and what the analysis of variance
// takes from the walk over their cells.
struct Table {
  int a = 0, b = 0;                        // nonempty rows and columns
  int rows[categories], columns[categories];
  Wide reciprocal_sum;                     // of 1 / n over the cells with cases
  Wide within_ss;                          // the cells' own sums of squares
  bool empty_cell = false;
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

// Count, mean and unbiased deviation per cell, row and column, gathering
// what the analysis of variance needs.
void print_cell_table(const Frame& frame, const Variables& v, const CaseCounts& counts,
                      Table& table) {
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

  // The row, column and grand means are those of all their cases.
  double deviation[categories];
  Moments column_moments[categories], all;
  for (int i = 0; i < a; ++i) {
    const int r = table.rows[i];
    Moments row_moments;
    print_free(both, r);
    print_text(both, "n");
    for (int j = 0; j < b; ++j) {
      const int c = table.columns[j];
      const double count = cell_count[r][c];
      const Moments& cell = cell_moments[r][c];
      print_whole(both, count, 7);
      merge(row_moments, cell);
      merge(column_moments[j], cell);
      cell_mean[r][c] = count > 0 ? mean(cell) : Wide{};
      deviation[j] = 0;
      if (count >= 2) {
        const Wide squares = sum_of_squares(cell);
        deviation[j] = to_double(wide_sqrt(squares / (count - 1)));
        table.within_ss = table.within_ss + squares;
      }
      if (count > 0) table.reciprocal_sum = table.reciprocal_sum + Wide{1, 0} / count;
      else table.empty_cell = true;
    }
    merge(all, row_moments);
    print_whole(both, row_count[r], 7);
    print_line_end(both);
    print_text(both, "平均");
    for (int j = 0; j < b; ++j) print_fixed(both, to_double(cell_mean[r][table.columns[j]]), 3, 2);
    print_fixed(both, to_double(mean(row_moments)), 3, 2);
    print_line_end(both);
    print_text(both, " u  ");
    for (int j = 0; j < b; ++j) print_fixed(both, deviation[j], 3, 2);
    print_line_end(both);
  }
  print_separator(b);
  print_text(both, "計  ");
  for (int j = 0; j < b; ++j) print_whole(both, column_count[table.columns[j]], 7);
  print_whole(both, counts.n, 7);
  print_line_end(both);
  print_text(both, "    ");
  for (int j = 0; j < b; ++j) print_fixed(both, to_double(mean(column_moments[j])), 3, 2);
  print_fixed(both, to_double(mean(all)), 3, 2);
  print_line_end(both);
  print_text(both, "欠測 =" + string_form(counts.missing));
  tab8(both);
  print_text(both, "範囲(0～9)外 =" + string_form(counts.not_missing - counts.n));
  print_line_end(both);
  print_line_end(report);
}

void print_effect(const char* label, double ss, double df, double ms, double f,
                  double error_df) {
  print_text(both, label);
  print_fixed(both, ss, 6, 2);
  print_whole(both, df, 7);
  print_fixed(both, ms, 8, 2);
  print_fixed(both, f, 5, 2);
  print_text(both, p_level_text(f, f_critical_values(df, error_df), "    "));
  print_line_end(both);
}

// Unweighted means: the effects come from the cell means, scaled by the
// harmonic mean of the cell counts. Each sum of squares is taken as a sum
// of squared distances (of the row means of the cell means from their
// grand mean, and so on), which is what nh·ΣR²/b − CT and the others come
// to, so that none is a difference of two large sums and none is below 0.
void print_analysis_of_variance(const Table& table, double n) {
  const int a = table.a, b = table.b;
  const double cells = static_cast<double>(a) * b;
  Wide row_mean[categories], column_mean[categories], grand;
  for (int i = 0; i < a; ++i) {
    for (int j = 0; j < b; ++j) {
      const Wide m = cell_mean[table.rows[i]][table.columns[j]];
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
      const Wide d = cell_mean[table.rows[i]][table.columns[j]] - row_mean[i] - column_mean[j] + grand;
      interaction_squares = interaction_squares + d * d;
    }
  }
  if (is_zero(table.reciprocal_sum)) error_handler("no cell count for the harmonic mean");
  const Wide nh = Wide{cells, 0} / table.reciprocal_sum;
  const double row_ss = to_double(nh * row_squares * b);
  const double column_ss = to_double(nh * column_squares * a);
  const double interaction_ss = to_double(nh * interaction_squares);
  const double error_df = n - cells;
  // Every cell of one case (no error df) or no spread within any cell ends
  // here, before any line of the analysis.
  if (error_df == 0 || is_zero(table.within_ss))
    error_handler("no error degrees of freedom or no spread within cells");
  const Wide error_ms = table.within_ss / error_df;
  const double row_df = a - 1;
  const double column_df = b - 1;
  const double interaction_df = row_df * column_df;
  const Wide row_ms = nh * row_squares * b / row_df;
  const Wide column_ms = nh * column_squares * a / column_df;
  const Wide interaction_ms = nh * interaction_squares / interaction_df;
  const double row_f = checked(to_double(row_ms / error_ms));
  const double column_f = checked(to_double(column_ms / error_ms));
  const double interaction_f = checked(to_double(interaction_ms / error_ms));

  print_text(both, "変動因    平方和(SS)自由度(df)平均平方(MS) Ｆ");
  print_line_end(both);
  for (int i = 0; i < 5; ++i) print_text(both, anova_rule);
  print_line_end(both);
  print_effect("表側変数", row_ss, row_df, to_double(row_ms), row_f, error_df);
  print_effect("表頭変数", column_ss, column_df, to_double(column_ms), column_f, error_df);
  print_effect("交互作用", interaction_ss, interaction_df, to_double(interaction_ms),
               interaction_f, error_df);
  print_text(both, "誤差");
  print_fixed(both, to_double(table.within_ss), 10, 2);
  print_whole(both, error_df, 7);
  print_fixed(both, to_double(error_ms), 8, 2);
  print_line_end(both);
  for (int i = 0; i < 5; ++i) print_text(both, anova_rule);
  print_line_end(both);
  print_line_end(report);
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

  print_cell_table(frame, variables, counts, table);
  if (table.empty_cell) {
    print_text(both, "n=0 のセルあり！→分散分析スキップ");
    print_line_end(both);
    end_run(frame);
  }
  print_analysis_of_variance(table, counts.n);
  end_run(frame);
}
