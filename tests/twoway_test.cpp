// twoway run end to end in a scratch folder: the cell table, the analysis
// of variance, the early ends and the runs that stop through the error
// handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rows.h"
#include "run_program.h"
#include "survey.h"

namespace {

// Variables A (rows), B (columns), Y (measured); cases as "a,b,y".
const std::string names = "A,B,Y";

// The empty line at the start belongs to the expected text: every expected table begins with it,
// so report comparisons fail if it is dropped here. Line ends are CR LF throughout because
// kekka.txt is compared whole.
const std::string title =
    "\r\n"
    "表側：[A]×表頭：[B]\r\n"
    "集計：[Y]\r\n";
// Fits only tables whose column categories are 1 and 2; the empty-cell row below has categories 0
// and 1 and spells out its own heading. A count line takes 4 characters for its label and 7 for
// each column and for the total: 4 + 3·7 = 25, the length of the rule.
const std::string columns_1_2 =
    "        1      2     計\r\n"
    "-------------------------\r\n";
const std::string rule = "-------------------------\r\n";
// Carries its own rule, so anova_rule is added once more only to close the table after the error
// line.
const std::string anova_heading =
    "変動因    平方和(SS)自由度(df)平均平方(MS) Ｆ\r\n"
    "-------------------------------------------------------\r\n";
const std::string anova_rule = "-------------------------------------------------------\r\n";

// The cells hold 2, 2, 3 and 2 cases, unequal on purpose of the arithmetic: means weighted by
// cases then differ from means of cell means. Row 2 gives 33/5 = 6.60, where averaging its cell
// means 5 and 9 would give 7.00.
const std::vector<std::string> example_cases = {"1,1,2", "1,1,4", "1,2,5", "1,2,7", "2,1,3",
                                                "2,1,5", "2,1,7", "2,2,8", "2,2,10"};
// The u lines divide by n - 1: the cell with 3, 5, 7 has squared deviations 8, so √(8/2) = 2.00,
// and the one with 2, 4 gives √2 = 1.41. The last empty line is part of the report only; the
// screen test cuts it off.
const std::string example_table = title + columns_1_2 +
                                  " 1 n      2      2      4\r\n"
                                  "平均   3.00   6.00   4.50\r\n"
                                  " u     1.41   1.41\r\n"
                                  " 2 n      3      2      5\r\n"
                                  "平均   5.00   9.00   6.60\r\n"
                                  " u     2.00   1.41\r\n" +
                                  rule +
                                  "計        5      4      9\r\n"
                                  "       4.20   7.50   5.67\r\n"
                                  "欠測 = 0        範囲(0～9)外 = 0\r\n"
                                  "\r\n";
// The effects rest on unweighted cell means and the harmonic mean of the cell sizes, 4/(1/2 + 1/2
// + 1/3 + 1/2) = 2.18. For the rows, means 4.5 and 7 give 2.18·2·(1.25² + 1.25²) = 13.64. The
// error sum is 2 + 2 + 8 + 2 = 14 with 9 - 4 = 5 df, so MS = 2.80 and F = 13.64/2.80 = 4.87.
const std::string example_report = example_table + anova_heading +
                                   "表側変数     13.64      1       13.64     4.87    p<.08\r\n"
                                   "表頭変数     26.73      1       26.73     9.55    p<.03\r\n"
                                   "交互作用      0.55      1        0.55     0.19    p>.2\r\n"
                                   "誤差         14.00      5        2.80\r\n" +
                                   anova_rule + "\r\n";

// One case per cell: the table is printed, then the error df is 0.
const std::vector<std::string> single_cases = {"1,1,2", "1,2,4", "2,1,3", "2,2,9"};
// A cell of one case has no n - 1 to divide by, and its u is expected as 0.00. No analysis heading
// follows, since 4 cases in 4 cells leave no error df.
const std::string single_table = title + columns_1_2 +
                                 " 1 n      1      1      2\r\n"
                                 "平均   2.00   4.00   3.00\r\n"
                                 " u     0.00   0.00\r\n"
                                 " 2 n      1      1      2\r\n"
                                 "平均   3.00   9.00   6.00\r\n"
                                 " u     0.00   0.00\r\n" +
                                 rule +
                                 "計        2      2      4\r\n"
                                 "       2.50   6.50   4.50\r\n"
                                 "欠測 = 0        範囲(0～9)外 = 0\r\n"
                                 "\r\n";

// A run that leaves `report` as the whole of kekka.txt.
Row reporting(const char* name, const std::vector<std::string>& cases, const std::string& keys,
              const std::string& report) {
  // The values fill name, files, keys and changed by position, so their order must follow the
  // members of Row.
  return {name, survey_files(names, cases), keys, {{"kekka.txt", report}}};
}

// The p texts are upper bounds in hundredths: .182 is shown as p<.19, while .230 and .770 both
// become p>.2. In the empty-cell row, -99 counts as missing just like a blank field, and 5
// tabulated + 3 missing + 3 out of range account for all 11 cases. Categories without a case, such
// as 1 to 8 of the rows, get no lines.
TEST(Twoway, ReportSections) {
  const std::vector<Row> rows = {
      reporting("example", example_cases, "1\n2\n3\n", example_report),
      // An error df of 1 makes some approximate critical values negative:
      // the exact ones give the texts. With 1 and 1 df, p = 1 - 2·atan(√F)/π:
      // F = 11.57 gives .182, 7.00 .230, 0.14 .770.
      reporting("error df 1", {"1,1,1", "1,1,3", "1,2,5", "2,1,6", "2,2,10"}, "1\n2\n3\n",
                title + columns_1_2 +
                    " 1 n      2      1      3\r\n"
                    "平均   2.00   5.00   3.00\r\n"
                    " u     1.41   0.00\r\n"
                    " 2 n      1      1      2\r\n"
                    "平均   6.00  10.00   8.00\r\n"
                    " u     0.00   0.00\r\n" +
                    rule +
                    "計        3      2      5\r\n"
                    "       3.33   7.50   5.00\r\n"
                    "欠測 = 0        範囲(0～9)外 = 0\r\n"
                    "\r\n" +
                    anova_heading +
                    "表側変数     23.14      1       23.14    11.57    p<.19\r\n"
                    "表頭変数     14.00      1       14.00     7.00    p>.2\r\n"
                    "交互作用      0.29      1        0.29     0.14    p>.2\r\n"
                    "誤差          2.00      1        2.00\r\n" +
                    anova_rule + "\r\n"),
      // Negative measured values, a cell of one case, factor values 9.4
      // (category 9), 40000, 9.5 and -0.4 (out of range), missing values in
      // each variable, and an empty cell that skips the analysis.
      reporting("empty cell",
                {"0,0,-3", "0,0,-3.5", "0,1,2", "9.4,0,4", "9.4,0,6", "40000,0,1", "9.5,0,1", "-0.4,1,1",
                 "0,0,", ",1,5", "0,-99,3"},
                "1\n2\n3\n",
                title +
                    "        0      1     計\r\n"
                    "-------------------------\r\n"
                    " 0 n      2      1      3\r\n"
                    "平均  -3.25   2.00  -1.50\r\n"
                    " u     0.35   0.00\r\n"
                    " 9 n      2      0      2\r\n"
                    "平均   5.00   0.00   5.00\r\n"
                    " u     1.41   0.00\r\n" +
                    rule +
                    "計        4      1      5\r\n"
                    "       0.88   2.00   1.10\r\n"
                    "欠測 = 3        範囲(0～9)外 = 3\r\n"
                    "\r\n"
                    "n=0 のセルあり！→分散分析スキップ\r\n"),
  };
  expect_rows("twoway", rows);
}

TEST(Twoway, ScreenShowsTheLinesWithoutTheReportsEmptyLine) {
  const PipedRun run = run_piped("twoway", survey_files(names, example_cases), "1\n2\n3\n");
  const std::string counts = "欠測 = 0        範囲(0～9)外 = 0\r\n";
  // Dropping the last two characters removes the CR LF of the empty line, so the heading must come
  // directly after the counts.
  EXPECT_NE(run.screen.find(example_table.substr(0, example_table.size() - 2) + anova_heading),
            std::string::npos);
  EXPECT_EQ(run.screen.find(counts + "\r\n"), std::string::npos);
}

// Step 1: 4 is above V. Step 2: 1 equals the row variable, 4 is above V.
// Step 3: 1 and 2 equal the factors, 0 goes back to step 2, whose 0 goes
// back to step 1; then 1, 2, 4 (above V) and 3.
TEST(Twoway, PromptsLoopBack) {
  // Each answer, accepted or not, draws its prompt once, so the counts below add up to the 13
  // keys: the first prompt takes 4, 1, 1; the second 1, 4, 2, 0, 2; the third 1, 2, 0, 4, 3.
  const PipedRun run =
      run_piped("twoway", survey_files(names, example_cases), "4\n1\n1\n4\n2\n1\n2\n0\n0\n1\n2\n4\n3\n");
  ASSERT_EQ(run.files.count("kekka.txt"), 1u);
  EXPECT_EQ(run.files.at("kekka.txt"), example_report);
  EXPECT_EQ(occurrences(run.screen, " 表側変数 No.      例：16[Enter]（第１群化要因）"), 3u);
  EXPECT_EQ(occurrences(run.screen, "     （第２群化要因）"), 5u);
  EXPECT_EQ(occurrences(run.screen, "表頭変数 No. "), 5u);
  EXPECT_EQ(occurrences(run.screen, "集計する変数 No. "), 5u);
}

// With an error df or MS of 0 the table is complete but the analysis heading is absent, so the
// divisor has to be tested before the heading is written. A value that is no number stops the run
// earlier, with no table at all.
TEST(Twoway, EndsThroughTheErrorHandler) {
  const std::vector<Row> rows = {
      error_row("error df 0", survey_files(names, single_cases), "1\n2\n3\n", single_table),
      // Cell (1, 1) holds 2 twice: the error MS is 0.
      error_row("error MS 0", survey_files(names, {"1,1,2", "1,1,2", "1,2,4", "2,1,3", "2,2,9"}), "1\n2\n3\n",
                title + columns_1_2 +
                    " 1 n      2      1      3\r\n"
                    "平均   2.00   4.00   2.67\r\n"
                    " u     0.00   0.00\r\n"
                    " 2 n      1      1      2\r\n"
                    "平均   3.00   9.00   6.00\r\n"
                    " u     0.00   0.00\r\n" +
                    rule +
                    "計        3      2      5\r\n"
                    "       2.33   6.50   4.00\r\n"
                    "欠測 = 0        範囲(0～9)外 = 0\r\n"
                    "\r\n"),
      error_row("not a number", survey_files(names, {"1,1,2", "1,2,x"}), "1\n2\n3\n", ""),
  };
  expect_rows("twoway", rows);
}

TEST(Twoway, FileShorterThanTheCaseCount) {
  Files files = survey_files(names, example_cases);
  // Only the count is replaced; the data still holds nine cases, so the run reaches the end of the
  // file while a tenth is due.
  files["ok-ns.kv$"] = count_file(10);
  expect_rows("twoway", {error_row("ten cases counted, nine written", files, "1\n2\n3\n", "")});
}

TEST(Twoway, NothingToAnalyse) {
  // The message goes to row 3 of the screen while kekka.txt is left empty, so the report is
  // already opened when the table is found too small.
  auto empty_report = [](const char* name, const std::vector<std::string>& cases,
                         const std::string& message) {
    return Row{.name = name,
               .files = survey_files(names, cases),
               .keys = "1\n2\n3\n",
               .changed = {{"kekka.txt", ""}},
               .screen_end = "\x1b[3;1H" + message + "\r\n"};
  };
  // The first input also has no valid row or column, so the check for no cases must come before
  // the other two. Its cases drop out through a missing Y, an A of 10 and a B of -1.
  const std::vector<Row> rows = {
      empty_report("no case in the table", {"1,1,", "10,1,2", "1,-1,3"}, "該当case無し！"),
      empty_report("one row", {"1,1,2", "1,2,3"}, "有効 1行以下！"),
      empty_report("one column", {"1,1,2", "2,1,3"}, "有効 1列以下！"),
  };
  expect_rows("twoway", rows);
}

// The whole screen of a run that ends at a prompt, before the report is
// opened.
TEST(Twoway, EndsWithoutTouchingTheReport) {
  // The hint is written first and the cursor then returns to column 15, just after the label,
  // where the answer is echoed.
  const std::string prompt = "\x1b[1;1H\x1b[K 表側変数 No.      例：16[Enter]（第１群化要因）\r\n\x1b[1;15H";
  const Files example = survey_files(names, example_cases);
  expect_rows("twoway", first_prompt_ends(example, prompt));
  // The second prompt also writes its hint first, at column 33; the 13-cell label from column 20
  // then ends right where the answer goes. The 0 there redraws the first prompt in full, and the
  // next 0 ends the run.
  const std::vector<Row> rows = {
      {.name = "0 at the second prompt, then 0",
       .files = example,
       .keys = "1\n0\n0\n",
       .screen =
           prompt + "1\r\n\x1b[1;33H     （第２群化要因）\x1b[1;20H表頭変数 No. 0\r\n" + prompt + "0\r\n"},
  };
  expect_rows("twoway", rows);
}

// Ten nonempty columns make 81-column lines: one line each in the report,
// wrapped on the 80-column screen.
TEST(Twoway, TenColumnsWrapOnTheScreenOnly) {
  // The case in row 2 keeps the run from ending with the one-row message; the nine cells it leaves
  // empty there make the analysis be skipped.
  std::vector<std::string> cases = {"2,0,1"};
  for (int c = 0; c <= 9; ++c) cases.push_back("1," + std::to_string(c) + ",1");
  const PipedRun run = run_piped("twoway", survey_files(names, cases), "1\n2\n3\n");
  ASSERT_EQ(run.files.count("kekka.txt"), 1u);
  const std::string& report = run.files.at("kekka.txt");
  // 4 characters of label and 7 for each of ten columns and the total: 4 + 11·7 = 81.
  const std::string dashes(81, '-');
  EXPECT_EQ(occurrences(report, "\r\n" + dashes + "\r\n"), 2u);
  EXPECT_NE(report.find("\r\n 1 n      1      1      1      1      1      1      1      1      1"
                        "      1     10\r\n"),
            std::string::npos);
  // The 81st dash lands alone on the next screen line, once for the rule under the heading and
  // once for the one above the totals.
  EXPECT_EQ(occurrences(run.screen, std::string(80, '-') + "\r\n-\r\n"), 2u);
  EXPECT_NE(report.find("n=0 のセルあり！→分散分析スキップ\r\n"), std::string::npos);
}

// Snapshot 0 is the screen before any key, and snapshot 3 the one after the third answer. Screen
// rows count from 0: the counts on row 15 and the heading on row 16 show that nothing stands
// between them.
TEST(Twoway, ScreenInATerminal) {
  // The report's empty line after the counts is not on the screen.
  expect_dialogs("twoway", {{"example",
                             survey_files(names, example_cases),
                             {"1\r", "2\r", "3\r"},
                             {{0, 0, utf8(u8" 表側変数 No.      例：16[Enter]（第１群化要因）")},
                              {1, 0, utf8(u8" 表側変数 No. 1    表頭変数 No.      （第２群化要因）")},
                              {2, 0, utf8(u8" 表側変数 No. 1    表頭変数 No. 2    集計する変数 No.")},
                              {3, 0, utf8(u8" 件数: 9          欠測: 0")},
                              {3, 15, utf8(u8"欠測 = 0        範囲(0～9)外 = 0")},
                              {3, 16, utf8(u8"変動因    平方和(SS)自由度(df)平均平方(MS) Ｆ")},
                              {3, 18, utf8(u8"表側変数     13.64      1       13.64     4.87    p<.08")}},
                             {{"kekka.txt", example_report}}}});
}

}  // namespace
