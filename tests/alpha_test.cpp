// alpha run end to end in a scratch folder: the reliability table, its own
// prompts and missing-value rule, and the divisions by zero that stop it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "rows.h"
#include "run_program.h"
#include "survey.h"

namespace {

// Four items and their sum as variable 5.
const std::string example_names = "Q1,Q2,Q3,Q4,計";
const std::vector<std::string> example_cases = {
    "3,4,3,5,15", "2,2,3,2,9",  "4,5,4,4,17", "5,4,5,5,19", "1,2,2,1,6",
    "3,3,4,3,13", "4,4,3,4,15", "2,1,2,2,7",  "5,5,5,4,19", "3,2,3,3,11"};

const std::string header =
    "\r\n"
    "No. 変数 No.        平均  標準偏差(SD) I-T相関係数（該当itemは totalから除外）\r\n"
    "----------------------------------------------\r\n";
const std::string separator = "----------------------------------------------\r\n";

const std::string example_items =
    " 1        1         3.2000    1.2490    0.9268\r\n"
    "Q1\r\n"
    " 2        2         3.2000    1.3266    0.8497\r\n"
    "Q2\r\n"
    " 3        3         3.4000    1.0198    0.8210\r\n"
    "Q3\r\n"
    " 4        4         3.3000    1.2689    0.8324\r\n"
    "Q4\r\n";

const std::string example_report = header + example_items + separator +
                                   "有効 n = 10        13.1000    4.4822    α = 0.9371\r\n"
                                   "計\r\n"
                                   "\r\n";

TEST(Alpha, ReportSections) {
  std::string eighteen_items;
  for (int i = 1; i <= 18; ++i) {
    const bool first = i % 2 == 1;
    if (i < 10) eighteen_items += ' ';
    eighteen_items += std::to_string(i);
    eighteen_items += first ? "        1         3.0000    1.4142    0.8489\r\nA\r\n"
                            : "        2         3.2000    1.1662    0.8489\r\nB\r\n";
  }
  const std::vector<Row> rows = {
      report_row("example", survey_files(example_names, example_cases), "5\n1\n2\n3\n4\n\n", example_report),
      // 6 is above V and 5 is the total: both asked again.
      report_row("refused items", survey_files(example_names, example_cases), "5\n6\n1\n5\n2\n3\n4\n0\n",
                 example_report),
      // A case with an empty total is left out; an empty item field is 0.
      report_row("missing rules",
                 survey_files("A,B,計", {"1,2,3", "2,,4", "3,3,6", "9,1,", "4,5,9", "2,1,3"}), "3\n1\n2\n\n",
                 header +
                     " 1        1         2.4000    1.0198    0.8386\r\nA\r\n"
                     " 2        2         2.2000    1.7205    0.2193\r\nB\r\n" +
                     separator +
                     "有効 n = 5          5.0000    2.2804    α = 0.4615\r\n"
                     "計\r\n\r\n"),
      // A written -99 in an item is a value like any other, unlike an
      // empty item field (0).
      report_row("item -99", survey_files("A,B,計", {"1,2,3", "2,,4", "-99,3,-96", "4,5,9", "3,1,4"}),
                 "3\n1\n2\n\n",
                 header +
                     " 1        1       -17.8000   40.6123   -0.1329\r\nA\r\n"
                     " 2        2         2.2000    1.7205   -0.2296\r\nB\r\n" +
                     separator +
                     "有効 n = 5        -15.2000   40.4544    α =-0.0193\r\n"
                     "計\r\n\r\n"),
      // Items that correlate negatively: a negative alpha with its sign.
      report_row("negative alpha", survey_files("A,B,計", {"1,3,4", "2,1,3", "3,4,7", "4,1,5"}),
                 "3\n1\n2\n\n",
                 header +
                     " 1        1         2.5000    1.1180   -0.2582\r\nA\r\n"
                     " 2        2         2.2500    1.2990   -0.2582\r\nB\r\n" +
                     separator +
                     "有効 n = 4          4.7500    1.4790    α =-0.6857\r\n"
                     "計\r\n\r\n"),
      // The 18th item ends the list without a further question (the keys
      // would add a 19th); the same item twice counts twice.
      report_row("eighteen items", survey_files("A,B,計", {"1,2,3", "2,2,4", "3,4,7", "4,3,7", "5,5,10"}),
                 "3\n1\n2\n1\n2\n1\n2\n1\n2\n1\n2\n1\n2\n1\n2\n1\n2\n1\n2\n1\n\n",
                 header + eighteen_items + separator +
                     "有効 n = 5          6.2000    2.4819    α =-4.1390\r\n"
                     "計\r\n\r\n"),
  };
  expect_rows("alpha", rows);
}

// Each of these ends through the error handler; the report keeps the lines
// printed before, which are those a separate pass per item would print.
TEST(Alpha, EndsThroughTheErrorHandler) {
  const std::string item_a = " 1        1         2.0000    0.8165   -1.0000\r\nA\r\n";
  const std::vector<Row> rows = {
      error_row("a single item", survey_files(example_names, example_cases), "5\n1\n\n",
                header + " 1        1         3.2000    1.2490    0.9268\r\nQ1\r\n"),
      error_row("no usable case", survey_files("A,B,計", {"1,2,", "2,3,"}), "3\n1\n2\n\n", header),
      // Item C has no spread; item A, before it, is printed.
      error_row("second item without spread", survey_files("A,B,C,計", {"1,3,2,6", "2,1,2,5", "3,2,2,7"}),
                "4\n1\n3\n\n", header + " 1        1         2.0000    0.8165   -0.5000\r\nA\r\n"),
      error_row("rest without spread", survey_files("A,B,計", {"1,2,3", "2,2,4", "3,2,5"}), "3\n1\n2\n\n",
                header),
      error_row("total without spread", survey_files("A,B,計", {"1,3,4", "2,2,4", "3,1,4"}), "3\n1\n2\n\n",
                header + item_a + " 2        2         2.0000    0.8165   -1.0000\r\nB\r\n"),
      error_row("item number with a fraction", survey_files("A,B,計", {"1,3,4", "2,2,5", "3,1,7"}),
                "3\n1.5\n\n", header),
      error_row("total number with a fraction", survey_files("A,B,計", {"1,3,4", "2,2,5", "3,2,7"}),
                "2.5\n1\n\n", header + item_a),
      error_row("not a number", survey_files("A,B,計", {"1,3,4", "2,x,5"}), "3\n1\n2\n\n", header),
  };
  expect_rows("alpha", rows);
}

TEST(Alpha, FileShorterThanTheCaseCount) {
  Files files = survey_files(example_names, example_cases);
  files["ok-ns.kv$"] = count_file(11);
  expect_rows("alpha", {{"eleven cases counted, ten written",
                         files,
                         "5\n1\n2\n\n",
                         {{"kekka.txt", header}},
                         End::error_handler}});
}

// The whole screen of a run that ends at a prompt: the prompts and what was
// typed, no report.
TEST(Alpha, EndsWithoutAReport) {
  const std::string total =
      "\x1b[1;1H 尺度（合計）変数 No.           例：36[Enter]（「足し上げ」た変数の No.）\x1b[1;23H";
  const std::string items =
      "\x1b[1;1H 尺度構成変数 No.       例：6[Enter]（指定終了後に[Enter]のみ／18個指定で実行）"
      "\x1b[2;2H\x1b[K一覧:\x1b[1;19H";
  const Files files = survey_files(example_names, example_cases);
  expect_rows("alpha", first_prompt_ends(files, total));
  const std::vector<Row> rows = {
      {.name = "total above V ends at once",
       .files = files,
       .keys = "6\n5\n1\n2\n\n",
       .screen = total + "6\r\n"},
      {.name = "empty item list",
       .files = files,
       .keys = "5\n\n",
       .screen = total + "5\r\n" + items + "\r\n"},
      {.name = "item rounding to 0",
       .files = files,
       .keys = "5\n0.4\n",
       .screen = total + "5\r\n" + items + "0.4\r\n"},
  };
  expect_rows("alpha", rows);
}

TEST(Alpha, PromptsInATerminal) {
  // Items 1 and 3 against the total: α = 2 (1 - (1.56 + 1.04) / 20.09). The
  // terminal pads α, a character of ambiguous width.
  const std::string items_1_and_3 = header + " 1        1         3.2000    1.2490    0.9268\r\nQ1\r\n" +
                                    " 2        3         3.4000    1.0198    0.8210\r\nQ3\r\n" + separator +
                                    "有効 n = 10        13.1000    4.4822    α = 1.7412\r\n計\r\n\r\n";
  expect_dialogs(
      "alpha",
      {{"items 1 and 3",
        survey_files(example_names, example_cases),
        {"5\r", "1\r", "3\r", "\r"},
        {{0, 0, utf8(u8" 尺度（合計）変数 No.           例：36[Enter]（「足し上げ」た変数の No.）")},
         {1, 0, utf8(u8" 尺度構成変数 No.       例：6[Enter]（指定終了後に[Enter]のみ／18個指定で実行）")},
         {1, 1, utf8(u8" 一覧:")},
         {3, 1, utf8(u8" 一覧:   1   3")},
         {4, 5, " 2        3         3.4000    1.0198    0.8210"},
         {4, 8, utf8(u8"有効 n = 10        13.1000    4.4822    α  = 1.7412")},
         {4, 9, utf8(u8"計")}},
        {{"kekka.txt", items_1_and_3}}}});
}

// Runs of cases of one-character fields (a total of one digit) between runs
// whose total has two digits (one run four), of 1 to 400 cases, some of
// them empty: the same report as the same survey with every value quoted,
// which is read field by field.
TEST(Alpha, OneCharacterCasesAmongOthersAsReadFieldByField) {
  std::vector<std::string> plain, quoted;
  unsigned state = 7;
  const auto next = [&state](unsigned range) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % range;
  };
  const int runs[] = {3, 400, 1, 9, 8, 7, 300, 2, 260, 1, 40};
  for (std::size_t r = 0; r < std::size(runs); ++r) {
    for (int c = 0; c < runs[r]; ++c) {
      std::string line, quoted_line;
      int sum = 0;
      for (int j = 0; j < 6; ++j) {
        const unsigned roll = next(20);
        const std::string value = roll == 0 ? "" : std::to_string(1 + roll % 5);
        sum += roll == 0 ? 0 : static_cast<int>(1 + roll % 5);
        line += value + ",";
        quoted_line += (value.empty() ? "" : "\"" + value + "\"") + ",";
      }
      // One run's totals beyond the largest the digits' way takes.
      const int written = r == 5 ? 5000 + sum : r % 2 == 0 ? sum % 10 : 10 + sum;
      const std::string total = next(50) == 0 ? "" : std::to_string(written);
      plain.push_back(line + total);
      quoted.push_back(quoted_line + (total.empty() ? "" : "\"" + total + "\""));
    }
  }
  const std::string keys = "7\n1\n2\n3\n4\n5\n6\n\n";
  const PipedRun fast = run_piped("alpha", survey_files("a,b,c,d,e,f,t", plain), keys);
  const PipedRun by_field = run_piped("alpha", survey_files("a,b,c,d,e,f,t", quoted), keys);
  EXPECT_FALSE(ended_by_error(fast.screen));
  EXPECT_NE(report_of(fast).find("α ="), std::string::npos);
  EXPECT_EQ(report_of(fast), report_of(by_field));
}

// The page's table of each item's answers (its counts of each level from
// the lowest answer to the highest, its empty answers and its n, over the
// cases with a total) and its bars, for ratings read from one-character
// fields and from fields of several; neither for items with an answer that
// is not a rating. The first item's name labels the levels.
TEST(Alpha, PageCountsTheAnswersOfRatings) {
  const std::string names = "満足:1不満/2やや不満/3普通/4やや満足/5満足,b,c,t";
  const std::vector<std::string> item_names = {utf8(u8"満足:1不満/2やや不満/3普通/4やや満足/5満足"), "b", "c"};
  // 700 cases of a, b and c, one answer in 13 empty, and their total t, one
  // in 17 empty; `odd` as item b of case 400 (usable) where it is given. The
  // survey with its fields padded to `width`, and the table's rows counted
  // here.
  const auto survey = [&](int width, const std::string& odd, std::vector<std::vector<std::string>>& expected) {
    std::vector<std::string> cases;
    int counts[3][7] = {};  // 1 to 5, then the empty ones
    for (int i = 0; i < 700; ++i) {
      std::vector<std::string> values;
      int total = 0;
      for (int j = 0; j < 3; ++j) {
        const int v = (i * (j + 3) + i / 7) % 13 == 0 ? 0 : 1 + (i * (j + 2) + j + i / 11) % 5;
        values.push_back(v == 0 ? "" : std::to_string(v));
        total += v;
      }
      if (i == 400 && !odd.empty()) values[1] = odd;
      const bool usable = i % 17 != 5;
      values.push_back(usable ? std::to_string(total) : "");
      std::string line;
      for (int j = 0; j < 4; ++j) {
        // Only ratings are counted (the table is not there for the others).
        const int level = values[j].empty() || values[j] == "-99" ? 6 : std::atoi(values[j].c_str());
        if (j < 3 && usable && level >= 1 && level <= 6) ++counts[j][level];
        values[j].insert(0, static_cast<std::size_t>(std::max(0, width - static_cast<int>(values[j].size()))), ' ');
        line += (j == 0 ? "" : ",") + values[j];
      }
      cases.push_back(line);
    }
    expected.clear();
    for (int j = 0; j < 3; ++j) {
      expected.push_back({std::to_string(j + 1), item_names[static_cast<std::size_t>(j)]});
      for (int v = 1; v <= 6; ++v) expected.back().push_back(std::to_string(counts[j][v]));
      expected.back().push_back(std::to_string(counts[j][1] + counts[j][2] + counts[j][3] + counts[j][4] + counts[j][5]));
    }
    return survey_files(names, cases);
  };
  const struct {
    const char* name;
    int width;
    const char* odd;
    bool rating;
  } rows[] = {
      {"one character", 1, "", true}, {"padded", 3, "", true},     {"a 0", 1, "0", false},
      {"a 0 padded", 3, "0", false},  {"10", 1, "10", false},      {"2.5", 1, "2.5", false},
      {"-3", 1, "-3", false},         {"a -99 is empty", 3, "-99", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::vector<std::string>> expected;
    const PipedRun run = run_piped("alpha", survey(row.width, row.odd, expected), "4\n1\n2\n3\n\n");
    ASSERT_FALSE(ended_by_error(run.screen)) << run.screen;
    const std::string& page = run.files.at("kekka.html");
    const std::size_t table = page.find("<table><caption>" + utf8(u8"回答の度数"));
    EXPECT_EQ(occurrences(page, "<svg "), row.rating ? 2u : 1u);
    if (!row.rating) {
      EXPECT_EQ(table, std::string::npos);
      continue;
    }
    ASSERT_NE(table, std::string::npos);
    EXPECT_NE(page.find(utf8(u8"<th scope=\"col\">1 不満</th><th scope=\"col\">2 やや不満</th>"), table), std::string::npos);
    EXPECT_EQ(table_rows(page, table), expected);
    EXPECT_EQ(occurrences(page, "<g class=\"answers\">"), 3u);
  }
}

}  // namespace
