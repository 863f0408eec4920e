// grptab run end to end in a scratch folder: the report section, the early
// ends and the runs that stop through the error handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rows.h"
#include "run_program.h"
#include "signif.h"
#include "survey.h"

namespace {

// The variables of every data file here.
const std::string names = "性別,年齢,満足度";

// Groups 1: 3, 4, 5, 4; 2: 2, 3, 2, 1, 3; 3: 5, 5, 4 (group values 2.4 and
// 2.5 included), and three cases that are not counted.
const std::vector<std::string> example_cases = {
    "1,20,3", "2,30,2",   "3,40,5",     "1,20,4",  "2.4,30,3",
    "1,,5",   "3,40,5",   "2,30,2",     "1,20,4",  "2,30,1",
    "2.5,40,4", "2,30,3", "1,30,",      "10000,30,3", "-0.2,30,4"};

const std::string heading =
    "\r\n"
    " [性別]\r\n"
    "                 [満足度]\r\n"
    "値              有効 n          平均            標本標準偏差(SD)不偏〃(u)\r\n"
    "--------------------------------------------------------------------------\r\n";

const std::string example_rows =
    " 3               3               4.6666667       .47140452       .57735027 \r\n"
    " 2               5               2.2             .74833148       .83666003 \r\n"
    " 1               4               4               .70710678       .81649658 \r\n";

const std::string example_report =
    heading + example_rows +
    "--------------------------------------------------------------------------\r\n"
    "全体             12              3.4166667       1.2555433       1.3113722 \r\n"
    "欠測・範囲(9999～0)外 = 3\r\n"
    "相関比 = .843216                Ｆ(2,9) = 11.071646             p<.01\r\n"
    "\r\n";

TEST(Grptab, ReportSections) {
  const std::vector<Row> rows = {
      report_row("example", survey_files(names, example_cases), "3\n1\n0\n", example_report),
      // A group of one case, and d2 = 1, where the approximate critical
      // values turn negative: the exact ones give the text. F(1, 1) =
      // 5.333 has p = 1 - 2·atan(√F)/π = .260.
      report_row("one-case group, d2 = 1", survey_files(names, {"1,20,2", "1,20,4", "2,20,7"}), "3\n1\n0\n",
                 heading + " 2               1               7               0               0 \r\n"
                           " 1               2               3               1               1.4142136 \r\n"
                           "--------------------------------------------------------------------------\r\n"
                           "全体             3               4.3333333       2.0548047       2.5166115 \r\n"
                           "欠測・範囲(9999～0)外 = 0\r\n"
                           "相関比 = .91766294              Ｆ(1,1) = 5.3333333             p>.2\r\n"
                           "\r\n"),
      // Constant within groups: infinite F; mode 1 keeps its label.
      report_row("infinite F with a selection",
                 survey_files(names, {"1,20,3", "1,20,3", "2,20,5", "2,20,5", "1,30,1"}), "3\n1\n2\n20\n1\n",
                 heading + " 2               2               5               0               0 \r\n"
                           " 1               2               3               0               0 \r\n"
                           "--------------------------------------------------------------------------\r\n"
                           "全体             4               4               1               1.1547005 \r\n"
                           "欠測・範囲(9999～0)外 = 1\r\n"
                           "相関比 = 1      Ｆ = 無限大\r\n"
                           "限定（選択）：年齢 = 20\r\n"
                           "\r\n"),
      // A mode other than 0 and 1 drops nothing and has an empty label.
      report_row("mode 2", survey_files(names, {"1,20,3", "1,20,3", "2,20,5", "2,30,5"}), "3\n1\n2\n20\n2\n",
                 heading + " 2               2               5               0               0 \r\n"
                           " 1               2               3               0               0 \r\n"
                           "--------------------------------------------------------------------------\r\n"
                           "全体             4               4               1               1.1547005 \r\n"
                           "欠測・範囲(9999～0)外 = 0\r\n"
                           "相関比 = 1      Ｆ = 無限大\r\n"
                           "限定（）：年齢 = 20\r\n"
                           "\r\n"),
  };
  expect_rows("grptab", rows);
}

// Wrong numbers are asked again: 4 is above N, 3 at the second prompt equals
// the first variable, 0 there goes back to the first prompt, 5 is above N.
TEST(Grptab, PromptsAreAskedAgain) {
  const PipedRun run = run_piped("grptab", survey_files(names, example_cases), "4\n3\n3\n0\n3\n5\n1\n0\n");
  ASSERT_EQ(run.files.count("kekka.txt"), 1u);
  EXPECT_EQ(run.files.at("kekka.txt"), example_report);
  // The first prompt three times (start, after 4, after the 0 at the second),
  // the second prompt four times (3 refused, 0, 5 refused, 1).
  EXPECT_EQ(occurrences(run.screen, " 集計する変数 No.      例：16[Enter]"), 3u);
  EXPECT_EQ(occurrences(run.screen, "群化変数 No. "), 4u);
}

// The final count line, then the section.
TEST(Grptab, FinalCountLine) {
  expect_rows("grptab", {{.name = "example",
                          .files = survey_files(names, example_cases),
                          .keys = "3\n1\n0\n",
                          .changed = {{"kekka.txt", example_report}},
                          .screen_end = "\x1b[1;2H件数: 15 " + std::string(6, ' ') + "  欠測: 3 \r\n" +
                                        section_on_screen(example_report)}});
}

TEST(Grptab, EndsThroughTheErrorHandler) {
  const std::vector<Row> rows = {
      // All described values equal: the correlation ratio divides by zero
      // after the group rows.
      error_row("no spread", survey_files(names, {"1,20,4", "2,20,4", "2,30,4"}), "3\n1\n0\n",
                heading + " 2               2               4               0               0 \r\n"
                          " 1               1               4               0               0 \r\n"),
      // Restricted to one value of the grouping variable: a single group,
      // d1 = 0, after the correlation ratio's field.
      error_row("single group", survey_files(names, example_cases), "3\n1\n1\n2\n1\n",
                heading + " 2               4               2               .70710678       .81649658 \r\n"
                          "--------------------------------------------------------------------------\r\n"
                          "全体             4               2               .70710678       .81649658 \r\n"
                          "欠測・範囲(9999～0)外 = 11\r\n"
                          "相関比 = 0      "),
  };
  expect_rows("grptab", rows);
}

// Runs that end before the report is opened: at the first prompt, on a
// restriction that leaves no case, or on a faulty working file.
TEST(Grptab, EndsWithoutTouchingTheReport) {
  const std::string prompt = "\x1b[1;1H\x1b[K 集計する変数 No.      例：16[Enter]\r\n\x1b[1;19H";
  const std::string no_case = "\x1b[3;1H有効件数 = 0\r\n";
  const Files example = survey_files(names, example_cases);
  Files short_file = survey_files(names, {"1,20,3", "2,20,4"});
  short_file["ok-ns.kv$"] = count_file(3);
  expect_rows("grptab", first_prompt_ends(example, prompt));
  const std::vector<Row> rows = {
      {.name = "restriction drops every case",
       .files = example,
       .keys = "3\n1\n2\n99\n1\n",
       .screen_end = no_case},
      {.name = "nothing usable",
       .files = survey_files(names, {"-1,20,3", "1,20,"}),
       .keys = "3\n1\n0\n",
       .screen_end = no_case},
      {.name = "not a number",
       .files = survey_files(names, {"1,20,3", "2,20,abc"}),
       .keys = "3\n1\n0\n",
       .end = End::error_handler},
      {.name = "file shorter than the count",
       .files = short_file,
       .keys = "3\n1\n0\n",
       .end = End::error_handler},
  };
  expect_rows("grptab", rows);
}

// The boundary the F line relies on: an F equal to a critical value does not
// pass it and gets the next larger probability.
TEST(Grptab, FEqualToACriticalValue) {
  const CriticalValues critical = f_critical_values(2, 9);
  EXPECT_EQ(p_level_text(critical[5], critical), "p<.06");
  EXPECT_EQ(p_level_text(critical[20], critical), "p>.2");
  EXPECT_EQ(p_level_text(critical[1], critical), "p<.02");
}

TEST(Grptab, ScreenInATerminal) {
  expect_dialogs("grptab",
                 {{"example",
                   survey_files(names, example_cases),
                   {"3\r", "1\r", "0\r"},
                   {{1, 0, utf8(u8" 集計する変数 No. 3    群化変数 No.")},
                    {2, 0, utf8(u8" 集計する変数 No. 3    群化変数 No. 1    限定変数 No.")},
                    {3, 0, utf8(u8" 件数: 15         欠測: 3")},
                    {3, 12, utf8(u8"相関比 = .843216                Ｆ(2,9) = 11.071646             p<.01")}},
                   {{"kekka.txt", example_report}}}});
}

}  // namespace
