// tally end to end: the report section byte for byte, the screen, the early
// ends and every way the input can be bad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rows.h"
#include "run_program.h"
#include "survey.h"

namespace {

// A data file of three variables whose third is `values` (an empty text is
// a missing value), and its case count.
Files survey(const std::vector<std::string>& values, const std::string& sex = "1") {
  std::vector<std::string> cases;
  int id = 0;
  for (const std::string& value : values) cases.push_back(std::to_string(++id) + "," + sex + "," + value);
  return survey_files("ID,性別,満足度", cases);
}

const std::vector<std::string> example_values = {"1", "2", "2", "3", "3", "3", "5", "5", "4", "2", "", "10000"};

// The section of variable `name` without its final empty line: the rows of
// the table, the counts line and the line of statistics.
std::string section(const std::vector<std::string>& rows, const std::string& counts,
                    const std::string& statistics, const std::string& name = "満足度") {
  const std::string rule = "---------------------------------------   +----+----+----+----+----+";
  std::vector<std::string> each = {"", " [" + name + "]", "",
                                   "値                   n     %    累積%     0    10   20   30   40   50%",
                                   rule};
  each.insert(each.end(), rows.begin(), rows.end());
  each.insert(each.end(), {rule, counts, "",
                           "平均            分散            標本標準偏差(SD)不偏標準偏差(u)", statistics});
  return lines(each);
}

// A bar as long as the scale: 100 %.
const std::string full_bar(51, '*');

const std::string example_section = section(
    {
        " 5                   2   20.00   20.00    ***********",
        " 4                   1   10.00   30.00    ******",
        " 3                   3   30.00   60.00    ****************",
        " 2                   3   30.00   90.00    ****************",
        " 1                   1   10.00  100.00    ******",
    },
    "                    10  欠測 = 1  範囲(0～9999)外 = 1 ",
    " 3               1.6             1.2649111       1.3333333 ");

const std::string prompt = "\x1b[1;1H\x1b[K 集計する変数 No.      例：16[Enter]\r\n\x1b[1;19H";
const std::string final_count = "\x1b[1;2H件数: 12         欠測: 1 \r\n";

TEST(Tally, ExampleSectionByteForByte) {
  // The screen shows the same lines, after the final count line.
  expect_rows("tally", {{.name = "example",
                         .files = survey(example_values),
                         .keys = "3\n0\n",
                         .changed = {{"kekka.txt", example_section + "\r\n"}},
                         .screen_end = final_count + example_section}});
}

TEST(Tally, AppendsToAnExistingReport) {
  Files files = survey(example_values);
  files["kekka.txt"] = "earlier\r\n";
  expect_rows("tally", {report_row("after an earlier section", files, "3\n0\n", example_section + "\r\n")});
}

// A restriction to the cases of sex 1 gives the example's section; one
// that is cancelled, or keeps every case, gives the section of all 13.
TEST(Tally, Restrictions) {
  Files files = survey(example_values);
  files["datafile.tmp"] += "13,2,4\r\n";  // one case of the other sex
  files["ok-ns.kv$"] = count_file(13);
  const std::string all = report_of(run_piped("tally", files, "3\n0\n"));
  ASSERT_NE(all.find("\r\n                    11  欠測 = 1 "), std::string::npos) << all;
  const std::string all_lines = all.substr(0, all.size() - 2);
  auto restricted = [&](const char* name, const char* keys, const std::string& report) {
    return Row{name, files, keys, {{"kekka.txt", report}}};
  };
  expect_rows(
      "tally",
      {
          restricted("select sex 1", "3\n2\n1\n1\n", example_section + "限定（選択）：性別 = 1\r\n\r\n"),
          restricted("exclude sex 2", "3\n2\n2\n0\n", example_section + "限定（除外）：性別 = 2\r\n\r\n"),
          restricted("an empty value cancels", "3\n2\n\n1\n", all),
          restricted("an empty mode cancels", "3\n2\n1\n\n", all),
          restricted("another mode keeps every case", "3\n2\n1\n2\n",
                     all_lines + "限定（）：性別 = 1\r\n\r\n"),
          restricted("a space alone as the value is 0", "3\n2\n \n0\n",
                     all_lines + "限定（除外）：性別 = 0\r\n\r\n"),
      });
}

TEST(Tally, EndsWithoutReport) {
  const Files files = survey(example_values);
  expect_rows("tally", first_prompt_ends(files, prompt));
  expect_rows(
      "tally",
      {
          {.name = "end of input at the first prompt", .files = files, .keys = "", .screen = prompt + "\r\n"},
          {.name = "a restriction that drops every case",
           .files = files,
           .keys = "3\n2\n7\n1\n",
           .screen_end = "\x1b[3;1H有効件数 = 0\r\n"},
      });
}

TEST(Tally, RefusedEntriesAreAskedAgain) {
  // N = 3: 4 erases row 1 and asks again; "abc" is refused below the typed
  // line; "2.6" selects variable 3.
  PipedRun run = run_piped("tally", survey(example_values), "4\nabc\n2.6\n0\n");
  EXPECT_EQ(run.files["kekka.txt"], example_section + "\r\n");
  EXPECT_NE(run.screen.find("\x1b[1;1H\x1b[K 集計する変数 No.      例：16[Enter]\r\n\x1b[1;19H4\r\n"
                            "\x1b[1;1H\x1b[K"),
            std::string::npos);
  EXPECT_NE(run.screen.find("abc\r\n# error 2.6\r\n"), std::string::npos);
}

TEST(Tally, BadInputEndsThroughTheErrorHandler) {
  Files short_file = survey({"1", "2"});
  short_file["ok-ns.kv$"] = count_file(3);
  Files open_quote = survey({"1", "2"});
  open_quote["datafile.tmp"] += "3,1,\"4\r\n";
  open_quote["ok-ns.kv$"] = count_file(3);
  Files no_count = survey({"1"});
  no_count.erase("ok-ns.kv$");
  Files no_data = survey({"1"});
  no_data.erase("datafile.tmp");
  Files report_unwritable = survey({"1"});
  report_unwritable["kekka.txt/"] = "";  // a folder in place of the report
  auto stopped = [](const char* name, const Files& files, const char* keys) {
    return Row{.name = name, .files = files, .keys = keys, .end = End::error_handler};
  };
  expect_rows("tally", {
                           stopped("a value that is not a number", survey({"1", "x", "2"}), "3\n0\n"),
                           stopped("a file shorter than the case count", short_file, "3\n0\n"),
                           stopped("a quote left open", open_quote, "3\n0\n"),
                           stopped("no ok-ns.kv$", no_count, "3\n0\n"),
                           stopped("no datafile.tmp", no_data, "3\n0\n"),
                           stopped("a restriction value that is not a number", survey({"1"}), "3\n2\nabc\n"),
                           stopped("a mode that is not a number", survey({"1"}), "3\n2\n1\nabc\n"),
                           stopped("a report that cannot be written", report_unwritable, "3\n0\n"),
                       });
}

TEST(Tally, ValuesAtTheEdgesOfTheTable) {
  // 2.5 counts in the row of 3 but enters the mean as 2.5; 9999.4 is 9999;
  // the others are out of range or missing.
  const std::string report = section({" 9999                1   50.00   50.00    **************************",
                                      " 3                   1   50.00  100.00    **************************"},
                                     "                     2  欠測 = 2  範囲(0～9999)外 = 4 ",
                                     " 5000.95         24984502        4998.45         7068.8758 ");
  expect_rows("tally", {{"edges",
                         survey({"2.5", "9999.4", "9999.5", "-0.3", "40000", "-500", "-99", ""}),
                         "3\n0\n",
                         {{"kekka.txt", report + "\r\n"}}}});
}

TEST(Tally, OneCaseAndEqualValues) {
  const std::string one = section({" 4                   1  100.00  100.00    " + full_bar},
                                  "                     1  欠測 = 0  範囲(0～9999)外 = 0 ",
                                  " 4               0               0               0 ");
  // Equal non-whole values: a variance that rounding would make negative
  // is 0. The bar row is one line of 93 bytes in the report.
  const std::string bar_row = " 0                   3  100.00  100.00    " + full_bar;
  const std::string equal = section({bar_row}, "                     3  欠測 = 0  範囲(0～9999)外 = 0 ",
                                    " .1              0               0               0 ");
  expect_rows("tally",
              {{"one case", survey({"4"}), "3\n0\n", {{"kekka.txt", one + "\r\n"}}},
               {"equal values", survey({"0.1", "0.1", "0.1"}), "3\n0\n", {{"kekka.txt", equal + "\r\n"}}}});
  // On the screen the bar breaks after the 80th column.
  PipedRun run = run_piped("tally", survey({"0.1", "0.1", "0.1"}), "3\n0\n");
  EXPECT_NE(run.screen.find(bar_row.substr(0, 80) + "\r\n" + std::string(13, '*') + "\r\n"),
            std::string::npos);
}

TEST(Tally, CountsBeyondTheOldWholeNumberRange) {
  std::vector<std::string> values(40000, "1");
  PipedRun run = run_piped("tally", survey(values), "3\n0\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(report_of(run), section({" 1               40000  100.00  100.00    " + full_bar},
                                    "                 40000  欠測 = 0  範囲(0～9999)外 = 0 ",
                                    " 1               0               0               0 ") +
                                "\r\n");
  // Progress every 13 cases, the final count line last.
  EXPECT_NE(run.screen.find("\x1b[1;2H件数: 39988      欠測: 0 \r\n"), std::string::npos);
  EXPECT_NE(run.screen.find("\x1b[1;2H件数: 40000      欠測: 0 \r\n"), std::string::npos);
}

TEST(Tally, ProgressLineEveryThirteenCases) {
  std::vector<std::string> values(26, "1");
  values[20] = "";
  PipedRun run = run_piped("tally", survey(values), "3\n0\n");
  EXPECT_NE(run.screen.find("\x1b[1;2H件数: 13         欠測: 0 \r\n"), std::string::npos);
  EXPECT_EQ(run.screen.find("件数: 14"), std::string::npos);
  // Case 26 shows the progress line before it is read, then the final count
  // line follows with the same figures: the missing case 21 in both.
  const std::string at_26 = "\x1b[1;2H件数: 26         欠測: 1 \r\n";
  std::size_t progress = run.screen.find(at_26);
  ASSERT_NE(progress, std::string::npos);
  EXPECT_EQ(run.screen.find(at_26, progress + 1), progress + at_26.size());
}

// A double-byte character whose lead byte would take the screen's last
// column moves to the next line whole; the report keeps the line as it is.
// A name one byte over the users' limit: cut on the screen without
// splitting a character, "…" for the rest; whole in the report.
TEST(Tally, NameOverTheLimitIsCutOnTheScreenOnly) {
  std::string name = "A";
  for (int i = 0; i < 39; ++i) name += "あ";
  Files files = survey({"1"});
  files["datafile.tmp"].replace(files["datafile.tmp"].find("満足度"), std::string("満足度").size(), name);
  PipedRun run = run_piped("tally", files, "3\n0\n");
  std::string first_75 = name.substr(0, 75);
  EXPECT_NE(run.screen.find("\r\n [" + first_75 + "…]\r\n"), std::string::npos);
  EXPECT_EQ(run.screen.find(name), std::string::npos);
  EXPECT_EQ(run.files["kekka.txt"], section({" 1                   1  100.00  100.00    " + full_bar},
                                            "                     1  欠測 = 0  範囲(0～9999)外 = 0 ",
                                            " 1               0               0               0 ", name) +
                                        "\r\n");
}

TEST(Tally, LastLineWithoutItsLineEndIsRead) {
  Files files = survey(example_values);
  std::string& data = files["datafile.tmp"];
  data.resize(data.size() - 2);  // the last case "12,1,10000" loses its CR LF
  PipedRun run = run_piped("tally", files, "3\n0\n");
  EXPECT_EQ(run.files["kekka.txt"], example_section + "\r\n");
}

TEST(Tally, ScreenInATerminal) {
  expect_dialogs("tally", {{"example",
                            survey(example_values),
                            {"3\r", "0\r"},
                            {{0, 0, utf8(u8" 集計する変数 No.      例：16[Enter]")},
                             {1, 0, utf8(u8" 集計する変数 No. 3    限定変数 No.")},
                             {2, 0, utf8(u8" 件数: 12         欠測: 1")},
                             {2, 2, utf8(u8" [満足度]")},
                             {2, 6, " 5                   2   20.00   20.00    ***********"},
                             {2, 15, utf8(u8" 3               1.6             1.2649111       1.3333333")}},
                            {{"kekka.txt", example_section + "\r\n"}}}});
}

}  // namespace
