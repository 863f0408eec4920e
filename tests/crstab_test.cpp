// crstab: its chi-square critical values against an independent computation,
// and whole runs of the program.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../crstab/chi_square_table.h"
#include "rows.h"
#include "run_program.h"
#include "survey.h"

namespace {

// The upper regularized incomplete gamma function Q(a, x): the series of the
// lower function below a + 1, Lentz's continued fraction above.
double upper_gamma_q(double a, double x) {
  if (x <= 0) return 1;
  const double log_front = a * std::log(x) - x - std::lgamma(a);
  if (x < a + 1) {
    double term = 1 / a, sum = term;
    for (int k = 1; k < 1000 && std::fabs(term) > std::fabs(sum) * 1e-17; ++k) {
      term *= x / (a + k);
      sum += term;
    }
    return 1 - sum * std::exp(log_front);
  }
  const double tiny = 1e-300;
  double b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
  for (int i = 1; i < 1000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1) < 1e-17) break;
  }
  return h * std::exp(log_front);
}

double chi_square_tail(double df, double x) { return upper_gamma_q(df / 2, x / 2); }

// The point with upper-tail probability p, by bisection (the tail falls
// strictly as x grows).
double chi_square_point(double df, double p) {
  double low = 0, high = 1;
  while (chi_square_tail(df, high) > p) high *= 2;
  for (int i = 0; i < 200; ++i) {
    const double mid = (low + high) / 2;
    (chi_square_tail(df, mid) > p ? low : high) = mid;
  }
  return (low + high) / 2;
}

// For an even df the tail is a finite Poisson sum; for df 1 it is erfc.
double closed_form_tail(int df, double x) {
  if (df == 1) return std::erfc(std::sqrt(x / 2));
  double term = std::exp(-x / 2), sum = term;
  for (int k = 1; k < df / 2; ++k) {
    term *= x / 2 / k;
    sum += term;
  }
  return sum;
}

TEST(ChiSquareTable, TailFunctionAgreesWithClosedForms) {
  for (int df : {1, 2, 4, 10, 16, 30})
    for (double x : {0.05, 0.7, 1.642, 3.0, 9.5, 23.2, 50.9, 80.0})
      EXPECT_NEAR(chi_square_tail(df, x), closed_form_tail(df, x), 1e-12)
          << "df " << df << " x " << x;
  // df 2: the point is -2 ln p exactly.
  for (double p : chi_square_probabilities)
    EXPECT_NEAR(chi_square_point(2, p), -2 * std::log(p), 1e-9);
}

TEST(ChiSquareTable, EveryEntryIsTheRoundedUpperPoint) {
  const std::vector<int> expected_dfs = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12,
                                         14, 15, 16, 18, 20, 21, 24, 25, 27, 28, 30};
  ASSERT_EQ(std::size(chi_square_table), expected_dfs.size());
  for (std::size_t i = 0; i < expected_dfs.size(); ++i) {
    const ChiSquareRow& row = chi_square_table[i];
    ASSERT_EQ(row.df, expected_dfs[i]);
    for (int level = 0; level < chi_square_levels; ++level) {
      const double point = chi_square_point(row.df, chi_square_probabilities[level]);
      // The exact point must not lie so close to a rounding half that the
      // three decimals are in doubt.
      const double thousandths = point * 1000;
      ASSERT_GT(std::fabs(thousandths - std::floor(thousandths) - 0.5), 1e-6);
      EXPECT_DOUBLE_EQ(row.points[level], std::round(thousandths) / 1000)
          << "df " << row.df << " p " << chi_square_probabilities[level] << " point " << point;
    }
  }
}

TEST(ChiSquareTable, PublishedRows) {
  const ChiSquareRow published[] = {
      {1, {1.642, 2.706, 3.841, 5.412, 6.635}},
      {2, {3.219, 4.605, 5.991, 7.824, 9.210}},
      {4, {5.989, 7.779, 9.488, 11.668, 13.277}},
      {10, {13.442, 15.987, 18.307, 21.161, 23.209}},
      {16, {20.465, 23.542, 26.296, 29.633, 32.000}},
      {30, {36.250, 40.256, 43.773, 47.962, 50.892}},
  };
  for (const ChiSquareRow& want : published) {
    const ChiSquareRow* row = chi_square_row(want.df);
    ASSERT_NE(row, nullptr) << want.df;
    for (int level = 0; level < chi_square_levels; ++level)
      EXPECT_EQ(row->points[level], want.points[level]) << "df " << want.df;
  }
  EXPECT_EQ(chi_square_row(11), nullptr);
  EXPECT_EQ(chi_square_row(32), nullptr);
}

TEST(ChiSquareTable, PLevelTextIsStrict) {
  const ChiSquareRow& df1 = *chi_square_row(1);
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0, "p>.2"},       {1.642, "p>.2"},  {1.643, "p<.2"},  {3.841, "p<.1"},
               {3.8411, "p<.05"}, {6.635, "p<.02"}, {20, "p<.01"}};
  for (const Case& c : cases) EXPECT_STREQ(chi_square_p_text(c.value, df1), c.text) << c.value;
}

// Whole runs. Cases are "row,column" lines of the variables A and B (and C
// when a third value is given).

using Cases = std::vector<std::string>;

// One "i,j" case per unit of count[i][j].
Cases cases_of(const std::vector<std::vector<int>>& count) {
  Cases cases;
  for (std::size_t i = 0; i < count.size(); ++i)
    for (std::size_t j = 0; j < count[i].size(); ++j)
      for (int k = 0; k < count[i][j]; ++k) cases.push_back(std::to_string(i) + "," + std::to_string(j));
  return cases;
}

// The lines of the report from the counts line on.
std::vector<std::string> test_lines(const std::string& report) {
  std::vector<std::string> lines = crlf_lines(report);
  std::size_t start = 0;
  while (start < lines.size() && lines[start].rfind("欠測 =", 0) != 0) ++start;
  return {lines.begin() + static_cast<std::ptrdiff_t>(start), lines.end()};
}

const char* const example_report =
    "\r\n"
    "表側：[A]×表頭：[B]\r\n"
    "         0      1     計\r\n"
    "------------------------\r\n"
    " 0      10      0     10\r\n"
    "行% 100.00   0.00\r\n"
    " 1       0     10     10\r\n"
    "行%   0.00 100.00\r\n"
    "------------------------\r\n"
    "計      10     10     20\r\n"
    "欠測 = 0  範囲(0～9)外 = 0      連関係数(Cr) =  1\r\n"
    "カイ２乗(1) = 20  p<.01 修正カイ２乗(1) = 16.2  p<.01\r\n"
    "最小fe（期待度数）= 5           5 以下のfe: 100 %\r\n"
    "1 以下のfeがあるか 5以下のfe＞20 %→p 使用不可！\r\n"
    "\r\n";

TEST(Crstab, ExampleTableAndItsTests) {
  // The report is appended to, and the screen carries the same lines.
  const Files files = survey_files("A,B", cases_of({{10, 0}, {0, 10}}));
  Files earlier = files;
  earlier["kekka.txt"] = "earlier\r\n";
  expect_rows("crstab", {report_row("a new report", files, "1\n2\n0\n", example_report),
                         report_row("after an earlier section", earlier, "1\n2\n0\n", example_report)});
}

TEST(Crstab, PromptAnswersThatAskAgainOrGoBack) {
  const Files files = survey_files("A,B", cases_of({{10, 0}, {0, 10}}));
  const char* const prompt = " 表側変数 No.      例：16[Enter]";
  struct Row {
    const char* keys;
    std::size_t first_prompts;  // times the first prompt is shown
  } rows[] = {
      {"3\n1\n2\n0\n", 2},    // above V: the first prompt again
      {"1\n0\n1\n2\n0\n", 2},  // 0 at the second prompt goes back
      {"1\n1\n3\n2\n0\n", 1},  // equal to the row variable, then above V
      {"1.4\n1.6\n0\n", 1},    // used by the rounded number
      {"1\n2\n3\n0\n", 1},    // above V at the restriction prompt
      {"1\n2\n1\n\n1\n", 1},   // empty value: no restriction
  };
  for (const Row& row : rows) {
    PipedRun run = run_piped("crstab", files, row.keys);
    EXPECT_EQ(report_of(run), example_report) << row.keys;
    EXPECT_EQ(occurrences(run.screen, prompt), row.first_prompts) << row.keys;
  }
}

TEST(Crstab, CategoriesMissingAndOutOfRange) {
  // 9.4 is category 9; 9.5, -0.4 and 40000 are out of range; a case missing
  // in both variables counts once; 5 occurs only with a missing partner and
  // makes no row; the columns 0, 3 and 9 stand side by side.
  const Cases cases = {"0,0", "0,3", "9.4,0", "9.4,9", "9.5,3", "-0.4,0",
                       ",",   "5,",  "40000,3", "0,9"};
  PipedRun run = run_piped("crstab", survey_files("A,B", cases), "1\n2\n0\n");
  EXPECT_EQ(report_of(run),
            "\r\n"
            "表側：[A]×表頭：[B]\r\n"
            "         0      3      9     計\r\n"
            "-------------------------------\r\n"
            " 0       1      1      1      3\r\n"
            "行%  33.33  33.33  33.33\r\n"
            " 9       1      0      1      2\r\n"
            "行%  50.00   0.00  50.00\r\n"
            "-------------------------------\r\n"
            "計       2      1      2      5\r\n"
            "欠測 = 2  範囲(0～9)外 = 3      連関係数(Cr) =  .40824829\r\n"
            "カイ２乗(2) = .83333333  p>.2   修正カイ２乗(2) = .41666667  p>.2\r\n"
            "最小fe（期待度数）= .4          5 以下のfe: 100 %\r\n"
            "1 以下のfeがあるか 5以下のfe＞20 %→p 使用不可！\r\n"
            "\r\n");
  EXPECT_TRUE(run.screen.ends_with("\x1b[1;2H件数: 10         欠測: 5 \r\n" + section_on_screen(report_of(run))))
      << run.screen;
}

TEST(Crstab, ChiSquareLinesAndTheWarning) {
  struct Row {
    const char* what;
    std::vector<std::vector<int>> count;
    std::vector<std::string> lines;  // from the counts line on
  } rows[] = {
      {"4 x 6, five small cells: 20.833 % warns",
       {{1, 8, 8, 6, 8, 1}, {8, 1, 4, 8, 1, 8}, {6, 8, 4, 6, 2, 6}, {6, 8, 8, 6, 3, 8}},
       {"最小fe（期待度数）= 3.1578947   5 以下のfe: 20.833333 %",
        "1 以下のfeがあるか 5以下のfe＞20 %→p 使用不可！", ""}},
      {"5 x 5, five small cells: 20 % does not warn",
       {{12, 2, 5, 9, 12}, {9, 1, 5, 9, 12}, {1, 9, 5, 12, 1}, {1, 5, 9, 1, 12}, {9, 12, 1, 9, 2}},
       {"最小fe（期待度数）= 4.2424242   5 以下のfe: 20 %", ""}},
      {"5 x 5, 20 % and a smallest e of exactly 1 warns",
       {{0, 5, 1, 20, 2}, {9, 1, 5, 12, 2}, {2, 20, 0, 12, 2}, {1, 12, 0, 12, 9}, {20, 0, 0, 1, 20}},
       {"最小fe（期待度数）= 1           5 以下のfe: 20 %",
        "1 以下のfeがあるか 5以下のfe＞20 %→p 使用不可！", ""}},
      {"6 x 7 (df 30) with o = e: X2 and Cr 0, Y2 above 0, the table still used",
       std::vector<std::vector<int>>(6, std::vector<int>(7, 1)),
       {"欠測 = 0  範囲(0～9)外 = 0      連関係数(Cr) =  0",
        "カイ２乗(30) = 0  p>.2  修正カイ２乗(30) = 10.5  p>.2",
        "最小fe（期待度数）= 1           5 以下のfe: 100 %",
        "1 以下のfeがあるか 5以下のfe＞20 %→p 使用不可！", ""}},
      {"5 x 9 (df 32): no p-levels and no warning",
       std::vector<std::vector<int>>(5, std::vector<int>(9, 1)),
       {"欠測 = 0  範囲(0～9)外 = 0      連関係数(Cr) =  0",
        "カイ２乗(32) = 0        修正カイ２乗(32) = 11.25  ",
        "最小fe（期待度数）= 1           5 以下のfe: 100 %", ""}},
  };
  for (const Row& row : rows) {
    PipedRun run = run_piped("crstab", survey_files("A,B", cases_of(row.count)), "1\n2\n0\n");
    std::vector<std::string> lines = test_lines(report_of(run));
    // The rows that only fix the expected-frequency line compare from there.
    if (row.lines.front().rfind("最小fe", 0) == 0 && lines.size() >= 2)
      lines.erase(lines.begin(), lines.begin() + 2);
    EXPECT_EQ(lines, row.lines) << row.what;
  }
}

TEST(Crstab, TenColumnsFillTheScreenLine) {
  std::vector<std::vector<int>> count(2, std::vector<int>(10, 1));
  count[0][0] = 2;
  PipedRun run = run_piped("crstab", survey_files("A,B", cases_of(count)), "1\n2\n0\n");
  const std::vector<std::string> lines = crlf_lines(report_of(run));
  ASSERT_GE(lines.size(), 10u);
  const std::string heading =
      "         0      1      2      3      4      5      6      7      8      9     計";
  const std::string separator(80, '-');
  EXPECT_EQ(lines[2], heading);
  EXPECT_EQ(lines[3], separator);
  EXPECT_EQ(lines[4], " 0       2      1      1      1      1      1      1      1      1      1     11");
  EXPECT_EQ(lines[9], "計       3      2      2      2      2      2      2      2      2      2     21");
  // The screen ends each 80-column line by itself, so an empty line follows.
  for (const std::string& line : {heading, separator, lines[4], lines[9]})
    EXPECT_NE(run.screen.find(line + "\r\n\r\n"), std::string::npos) << line;
}

TEST(Crstab, RestrictionLine) {
  const Cases cases = {"0,0,1", "0,0,1", "1,1,1", "1,1,1", "0,1,2", "1,0,2"};
  struct Row {
    const char* keys;
    const char* table_line;  // the first count line
    const char* restriction;
  } rows[] = {
      {"1\n2\n3\n1\n1\n", " 0       2      0      2", "限定（選択）：C = 1"},
      {"1\n2\n3\n1\n0\n", " 0       0      1      1", "限定（除外）：C = 1"},
      {"1\n2\n3\n1\n2\n", " 0       2      1      3", "限定（選択）：C = 1"},
  };
  for (const Row& row : rows) {
    PipedRun run = run_piped("crstab", survey_files("A,B,C", cases), row.keys);
    const std::vector<std::string> lines = crlf_lines(report_of(run));
    ASSERT_GE(lines.size(), 14u) << row.keys;
    EXPECT_EQ(lines[4], row.table_line) << row.keys;
    EXPECT_EQ(lines[lines.size() - 2], row.restriction) << row.keys;
    EXPECT_EQ(lines.back(), "") << row.keys;
  }
}

TEST(Crstab, NothingToAnalyseLeavesTheReportAlone) {
  auto with_report = [](const Cases& cases) {
    Files files = survey_files("A,B", cases);
    files["kekka.txt"] = "earlier\r\n";
    return files;
  };
  // The message at row 3 of the cleared screen.
  auto told = [&](const char* name, const Cases& cases, const char* keys, const std::string& message) {
    return Row{.name = name,
               .files = with_report(cases),
               .keys = keys,
               .screen_end = "\x1b[3;1H" + message + "\r\n"};
  };
  const std::string prompt = "\x1b[1;1H\x1b[K 表側変数 No.      例：16[Enter]\r\n\x1b[1;15H";
  expect_rows("crstab", first_prompt_ends(with_report({"0,0", "1,1"}), prompt));
  expect_rows("crstab", {
                            told("all out of range", {"10,0", "-1,1", "0,12"}, "1\n2\n0\n",
                                 "有効範囲(0～9)にcase無し！"),
                            told("the restriction drops every case", {"0,0", "1,1"}, "1\n2\n1\n5\n1\n",
                                 "有効範囲(0～9)にcase無し！"),
                            told("one row and one column", {"3,4", "3,4"}, "1\n2\n0\n", "有効 1行以下！"),
                            told("one row", {"3,4", "3,5"}, "1\n2\n0\n", "有効 1行以下！"),
                            told("one column", {"3,4", "2,4"}, "1\n2\n0\n", "有効 1列以下！"),
                        });
}

TEST(Crstab, NonNumberValueEndsThroughTheErrorHandler) {
  // The report is opened, and stays empty.
  expect_rows("crstab",
              {error_row("not a number", survey_files("A,B", {"0,0", "1,abc", "1,1"}), "1\n2\n0\n", "")});
}

TEST(Crstab, PromptsAndResultOnTheScreen) {
  expect_dialogs("crstab", {{"example",
                             survey_files("A,B", cases_of({{10, 0}, {0, 10}})),
                             {"1\r", "2\r", "\r"},
                             {{0, 0, utf8(u8" 表側変数 No.      例：16[Enter]")},
                              {1, 0, utf8(u8" 表側変数 No. 1    表頭変数 No.")},
                              {2, 0, utf8(u8" 表側変数 No. 1    表頭変数 No. 2    限定変数 No.")},
                              {3, 0, utf8(u8" 件数: 20         欠測: 0")},
                              {3, 2, utf8(u8"表側：[A]× 表頭：[B]")},
                              {3, 12, utf8(u8"カイ２乗(1) = 20  p<.01 修正カイ２乗(1) = 16.2  p<.01")}},
                             {{"kekka.txt", example_report}}}});
}

}  // namespace
