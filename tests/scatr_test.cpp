// scatr: whole runs of the scatter diagram, the correlation and the paired t.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "rows.h"
#include "run_program.h"
#include "survey.h"

namespace {

using Cases = std::vector<std::string>;

// Cases "x,y" from two lists of values.
Cases pairs(const std::vector<double>& x, const std::vector<double>& y) {
  // The number of cases is the length of x, so y must be at least as long. Each value goes out in
  // the stream's default format, without trailing zeros: pairs({1, 2}, {1, 4.2}) gives "1,1" and
  // "2,4.2".
  Cases cases;
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::ostringstream line;
    line << x[i] << "," << y[i];
    cases.push_back(line.str());
  }
  return cases;
}

std::vector<std::string> report_lines(const PipedRun& run) { return crlf_lines(report_of(run)); }

// The statistics line: the one after the horizontal heading.
std::string statistics_line(const PipedRun& run) {
  const std::vector<std::string> lines = report_lines(run);
  // Stopping one short of the end keeps lines[i + 1] in range when the heading is the last line.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].find("横軸：[") != std::string::npos) return lines[i + 1];
  // A text no row expects: a run without a diagram fails the comparison with a readable reason.
  return "(no horizontal heading)";
}

// The counts of the grid, read back from the 3-column fields after the
// marker in column 9: (row, column) -> count. Rows 14 to 0 are report lines
// 3 to 17.
std::map<std::pair<int, int>, int> grid_counts(const PipedRun& run) {
  const std::vector<std::string> lines = report_lines(run);
  std::map<std::pair<int, int>, int> counts;
  // A report too short to hold a diagram gives an empty map, which then differs from the expected
  // counts.
  for (int row = 14; row >= 0 && lines.size() > 17; --row) {
    // The grid is printed from the top down: row 14 is lines[2], row 1 is lines[15] and row 0 is
    // lines[16].
    const std::string& line = lines[static_cast<std::size_t>(2 + 14 - row)];
    for (int column = 0; column < 15; ++column) {
      // Column 1 takes characters 12 to 14, so a lone case there has its digit at 14, as in the
      // row labelled 2 of the example.
      const std::size_t at = 9 + 3 * static_cast<std::size_t>(column);
      if (at + 3 > line.size()) break;
      const std::string field = line.substr(at, 3);
      // Blank cells are left out of the map, so the expected counts name occupied cells only. stoi
      // skips the blanks that right-align a count.
      if (field != "   ") counts[{row, column}] = std::stoi(field);
    }
  }
  return counts;
}

// X runs from 1 to 10 and Y from 2 to 10, with sums 55 and 57, hence the means 5.5 and 5.7 in the
// headings.
const Cases example_cases = {"1,2", "2,3", "3,3", "4,5",  "5,4",
                             "6,7", "7,6", "8,9", "9,8", "10,10"};

// 54 is the 9 characters of label and marker plus 15 columns of 3. resize counts bytes, so this
// suits only ASCII lines, and a longer line would be cut.
std::string padded(std::string line) {
  line.resize(54, ' ');
  return line + "\r\n";
}

// The section of the example: the diagram and its statistics.
std::string example_section() {
  // The smallest value lands in cell 1 and the largest in cell 13, so rows and columns 0 and 14
  // stay empty here. The case 2,3 shows the scaling: its column is 1 + 12·(2-1)/9 = 2.33, so 2,
  // and its row is 1 + 12·(3-2)/8 = 2.5, which goes up to 3.
  const char* const grid[] = {
      "        |",
      " 10     +                                         1",
      "        |                                1",
      "        |",
      "        |                                      1",
      "        |                          1",
      "        |",
      "        |                             1",
      "        |                 1",
      "        |",
      "        |                    1",
      "        |        1     1",
      "        |",
      " 2      +     1",
      "        |",
  };
  std::string section = "\r\n縦軸：[B]  平均 = 5.7\r\n";
  for (const char* line : grid) section += padded(line);
  section +=
      "        +-----+-----------------------------------+---\r\n"
      "             1.0                                10.0\r\n"
      "                横軸：[A]  平均 = 5.5\r\n"
      "有効 n = 10     r(8)= .95390585  p<.01    相関t(9)= .6882472  p>.2\r\n"
      "\r\n";
  return section;
}

TEST(Scatr, ExampleDiagramAndStatistics) {
  Files files = survey_files("A,B", example_cases);
  files["kekka.txt"] = "earlier\r\n";
  // The keys are the vertical variable (2, B), the horizontal one (1, A) and 0 for no restriction.
  expect_rows("scatr", {report_row("after an earlier section", files, "2\n1\n0\n", example_section())});
}

TEST(Scatr, StatisticsLines) {
  // This local Row hides the one that expect_rows takes; these rows are run by the loop below. The
  // paired t is of vertical minus horizontal: in the first row d is 2, 3, 4, 5, 6, with mean 4 and
  // variance 2.5, so t = 4/√(2.5/5) = 5.6568542. In the row where every d is .1, the differences
  // are not all equal in binary, yet the variance must still count as 0.
  struct Row {
    const char* what;
    Cases cases;
    const char* keys;
    const char* line;
  } rows[] = {
      {"increasing line, slope 2", pairs({1, 2, 3, 4, 5}, {3, 5, 7, 9, 11}), "2\n1\n0\n",
       "有効 n = 5      r(3)= 1  p<.01    相関t(4)= 5.6568542  p<.01"},
      {"decreasing line", pairs({1, 2, 3, 4, 5}, {18, 16, 14, 12, 10}), "2\n1\n0\n",
       "有効 n = 5      r(3)=-1  p<.01    相関t(4)= 5.1854497  p<.01"},
      {"n = 5, both tests through the critical values", pairs({1, 2, 3, 4, 5}, {2, 1, 4, 3, 5}),
       "2\n1\n0\n", "有効 n = 5      r(3)= .8  p<.15   相関t(4)= 0  p>.2"},
      {"negative r", pairs({1, 2, 3, 4, 5, 6, 7, 8, 9}, {8, 9, 6, 7, 4, 5, 2, 3, 1}), "2\n1\n0\n",
       "有効 n = 9      r(7)=-.93333333  p<.01    相関t(8)= 0  p>.2"},
      {"X equal to Y", pairs({1, 2, 3, 4, 5, 6, 7}, {7, 1, 6, 2, 5, 3, 4}), "1\n1\n0\n",
       "有効 n = 7      r(5)= 1  p<.01    差の分散 = 0→相関t 算出不能！  "},
      {"every d the same decimal", pairs({1, 2, 3, 4, 5, 6, 7}, {1.1, 2.1, 3.1, 4.1, 5.1, 6.1, 7.1}),
       "2\n1\n0\n", "有効 n = 7      r(5)= 1  p<.01    差の分散 = 0→相関t 算出不能！  "},
      {"n = 2 with no variance of d", pairs({1, 2}, {5, 6}), "2\n1\n0\n",
       "有効 n = 2      r(0)= 1  p<.01    差の分散 = 0→相関t 算出不能！  "},
  };
  for (const Row& row : rows) {
    PipedRun run = run_piped("scatr", survey_files("A,B", row.cases), row.keys);
    EXPECT_EQ(statistics_line(run), row.line) << row.what;
    // The section closes with an empty line, also where the paired t cannot be computed.
    EXPECT_EQ(report_of(run).substr(report_of(run).size() - 4), "\r\n\r\n") << row.what;
  }
}

// The lower end of the scale is never above 9999 and the upper end never below -99. So 12000 to
// 20000 is drawn on 9999 to 20000, and 12000 gets 1 + 12·2001/10001 = 3.4, cell 3. For -300 to
// -150 the scale ends at -99, and -150 gets 1 + 12·150/201 = 9.96, cell 10, not 13.
TEST(Scatr, CellsOfTheGrid) {
  using Counts = std::map<std::pair<int, int>, int>;
  struct Row {
    const char* what;
    std::vector<double> values;  // X and Y the same variable
    // Both axes show the same variable, so each case must lie on the diagonal.
    Counts counts;
    const char* lower_label;     // the label of row 1
  } rows[] = {
      {"half-way goes up", {0, 2.5, 12}, {{{1, 1}, 1}, {{4, 4}, 1}, {{13, 13}, 1}}, " 0"},
      {"all above 9999: nothing in row 1", {12000, 15000, 20000},
       {{{3, 3}, 1}, {{7, 7}, 1}, {{13, 13}, 1}}, " 9999"},
      {"10000 to 20000: 10000 still in row 1", {10000, 15000, 20000},
       {{{1, 1}, 1}, {{7, 7}, 1}, {{13, 13}, 1}}, " 9999"},
      {"all below -99: the largest stays -99", {-300, -200, -150},
       {{{1, 1}, 1}, {{7, 7}, 1}, {{10, 10}, 1}}, "-300"},
  };
  for (const Row& row : rows) {
    Cases cases;
    for (double v : row.values) cases.push_back(std::to_string(v));
    PipedRun run = run_piped("scatr", survey_files("A", cases), "1\n1\n0\n");
    EXPECT_EQ(grid_counts(run), row.counts) << row.what;
    const std::vector<std::string> lines = report_lines(run);
    ASSERT_GT(lines.size(), 15u) << row.what;
    // lines[15] is row 1. The label's first character is a blank or a minus sign, so the search
    // for its end starts at the second.
    EXPECT_EQ(lines[15].substr(0, lines[15].find(' ', 1)), row.lower_label) << row.what;
  }
}

TEST(Scatr, AxisLabelsOfLargeValues) {
  PipedRun run = run_piped("scatr", survey_files("A", {"10000", "20000"}), "1\n1\n0\n");
  const std::vector<std::string> lines = report_lines(run);
  ASSERT_GT(lines.size(), 19u);
  // Row 13 carries the label of the upper end. substr drops the line end that padded adds, since
  // report_lines has none.
  EXPECT_EQ(lines[2 + 14 - 13], padded(" 20000  +                                         1").substr(0, 54));
  // The left label is 9999.0 and not 10000.0, because the lower end of the scale stops at 9999.
  EXPECT_EQ(lines[18], "          9999.0" + std::string(29, ' ') + "20000.0");
}

TEST(Scatr, SecondPassShowsNoProgress) {
  std::vector<double> x, y;
  for (int i = 1; i <= 26; ++i) {
    x.push_back(i);
    y.push_back((i * 7) % 26);
  }
  PipedRun run = run_piped("scatr", survey_files("A,B", pairs(x, y)), "2\n1\n0\n");
  // The working file is read twice; progress shown in the second pass too would make this count 2.
  EXPECT_EQ(occurrences(run.screen, "件数: 13 "), 1u);
  EXPECT_EQ(occurrences(run.screen, "件数: 26 "), 2u);  // the progress line and the final count
  EXPECT_EQ(statistics_line(run), "有効 n = 26     r(24)=-.04  p>.2" + std::string(10, ' ') + "相関t(25)=-.46225016  p>.2");
}

// r has n - 2 degrees of freedom and the paired t has n - 1, so n = 3 tests df 1 for r and df 2
// for t in one run.
TEST(Scatr, SmallSamplesTakeTheExactCriticalValues) {
  // For df 1 and 2 the approximation of t has no critical values; the
  // exact ones give the texts. The p of each test from the closed forms of
  // t with 1 df, 1 - 2·atan|t|/π, and with 2 df, 1 - |t|/√(t² + 2):
  // r = .5 (df 1, t = .577) p = .667; r = .99893 (df 2, t = 30.6) p = .0011;
  // r = .83152 (df 2, t = 2.117) p = .168; d of n = 3 (df 2, t = 3.4641)
  // p = .0742; d of n = 2 (df 1, t = 1) p = .5.
  struct Row {
    const char* what;
    Cases cases;
    const char* line;
  } rows[] = {
      {"n = 3, r below 1", pairs({1, 2, 3}, {1, 3, 2}),
       "有効 n = 3      r(1)= .5  p>.2    相関t(2)= 0  p>.2"},
      {"n = 4, r = .9989 (not above .9999)", pairs({1, 2, 3, 4}, {1, 2, 3, 4.2}),
       "有効 n = 4      r(2)= .99893371  p<.01    相関t(3)= 1  p>.2"},
      {"n = 4, r below 1", pairs({1, 2, 3, 4}, {1, 3, 2, 5}),
       "有効 n = 4      r(2)= .83152184  p<.17    相関t(3)= .52223297  p>.2"},
      {"n = 3, r = 1 and d varies", pairs({1, 2, 3}, {2, 4, 6}),
       "有効 n = 3      r(1)= 1  p<.01    相関t(2)= 3.4641016  p<.08"},
      {"n = 2 and d varies", pairs({1, 2}, {1, 3}), "有効 n = 2      r(0)= 1  p<.01    相関t(1)= 1  p>.2"},
  };
  for (const Row& row : rows) {
    PipedRun run = run_piped("scatr", survey_files("A,B", row.cases), "2\n1\n0\n");
    EXPECT_EQ(run.exit_code, 0) << row.what;
    EXPECT_EQ(statistics_line(run), row.line) << row.what;
  }
}

TEST(Scatr, PromptsAndRestriction) {
  // C is 1 in nine cases, 2 in one and 3 in one, so the count of valid cases tells which
  // restriction was applied.
  const Cases cases = {"1,2,1", "2,3,1", "3,3,1", "4,5,1", "5,4,1", "6,7,2", "7,6,1", "8,9,1",
                       "9,8,1", "10,10,1", "30,1,3"};
  struct Row {
    const char* keys;
    const char* counted;      // the start of the statistics line
    // After the restriction variable come its value and then 1 to select or 0 to exclude. Any
    // other number, here 2, drops no case, but the line is still written, with empty brackets.
    const char* restriction;  // the line before the final empty line; "" none
  } rows[] = {
      {"2\n1\n3\n1\n1\n", "有効 n = 9 ", "限定（選択）：C = 1"},
      {"2\n1\n3\n3\n0\n", "有効 n = 10 ", "限定（除外）：C = 3"},
      {"2\n1\n3\n3\n2\n", "有効 n = 11 ", "限定（）：C = 3"},
      {"2\n1\n3\n\n1\n", "有効 n = 11 ", ""},         // an empty value: no restriction
      {"4\n2\n1\n3\n3\n0\n", "有効 n = 10 ", "限定（除外）：C = 3"},  // above V asks again
      {"2\n0\n2\n4\n1\n0\n", "有効 n = 11 ", ""},     // 0 goes back; above V asks again
      {"2\n1\n4\n0\n", "有効 n = 11 ", ""},           // above V at the restriction
  };
  for (const Row& row : rows) {
    PipedRun run = run_piped("scatr", survey_files("A,B,C", cases), row.keys);
    EXPECT_EQ(statistics_line(run).rfind(row.counted, 0), 0u) << row.keys;
    const std::vector<std::string> lines = report_lines(run);
    ASSERT_GE(lines.size(), 22u) << row.keys;
    // The last line is empty, so this is the restriction or, where there is none, the statistics
    // line itself.
    const std::string& before_end = lines[lines.size() - 2];
    if (*row.restriction)
      EXPECT_EQ(before_end, row.restriction) << row.keys;
    else
      EXPECT_EQ(before_end.rfind("有効 n =", 0), 0u) << row.keys;
  }
}

// One message serves both causes: too few cases with both values present (",3" and "4," each lack
// one), and an axis of no width.
TEST(Scatr, NothingToAnalyseLeavesTheReportAlone) {
  auto with_report = [](const Cases& cases) {
    Files files = survey_files("A,B", cases);
    files["kekka.txt"] = "earlier\r\n";
    return files;
  };
  // The message at row 3 of the cleared screen.
  auto told = [&](const char* name, const Cases& cases, const char* keys) {
    return Row{.name = name,
               .files = with_report(cases),
               .keys = keys,
               .screen_end = "\x1b[3;1H該当caseが無いか、分布の幅が０！\r\n"};
  };
  const std::string prompt = "\x1b[1;1H\x1b[K 縦軸変数 No.      例：16[Enter]\r\n\x1b[1;15H";
  expect_rows("scatr", first_prompt_ends(with_report(example_cases), prompt));
  expect_rows("scatr", {
                           told("one usable case", {"1,2", ",3", "4,"}, "2\n1\n0\n"),
                           told("all x equal", {"1,2", "1,3", "1,5"}, "2\n1\n0\n"),
                           told("the restriction drops every case", example_cases, "2\n1\n1\n99\n1\n"),
                       });
}

// The bad value is in the second case, so a good case has been read before the run fails.
TEST(Scatr, NonNumberValueEndsThroughTheErrorHandler) {
  // The report is opened, and stays empty.
  expect_rows("scatr",
              {error_row("not a number", survey_files("A,B", {"1,2", "2,x3", "3,4"}), "2\n1\n0\n", "")});
}

TEST(Scatr, PromptsAndPlotOnTheScreen) {
  // Each screen check gives the number of steps typed so far, the screen row from 0 and the text.
  // A bare Enter at the restriction means none, as 0 does: the report is the same section. The
  // diagram stands one row lower on the screen than in the report, under the case count in row 0.
  expect_dialogs("scatr", {{"example",
                            survey_files("A,B", example_cases),
                            {"2\r", "1\r", "\r"},
                            {{0, 0, utf8(u8" 縦軸変数 No.      例：16[Enter]")},
                             {1, 0, utf8(u8" 縦軸変数 No. 2    横軸変数 No.")},
                             {2, 0, utf8(u8" 縦軸変数 No. 2    横軸変数 No. 1    限定変数 No.")},
                             {3, 0, utf8(u8" 件数: 10         欠測: 0")},
                             {3, 2, utf8(u8"縦軸：[B]  平均 = 5.7")},
                             {3, 4, " 10     +                                         1"},
                             {3, 18, "        +-----+-----------------------------------+---"}},
                            {{"kekka.txt", example_section()}}}});
}

}  // namespace
