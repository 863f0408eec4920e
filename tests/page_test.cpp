// kekka.html: a session of every analysis on the sample survey appends
// one section per analysis in order, whose tables hold the report's numbers
// and whose statistics are those computed elsewhere; headless Chromium
// parses, draws and prints the page. And the page's own rules: a run that
// stops leaves the page before, a page that is not kvd's is begun afresh,
// the page grows with the tables, not with the cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "charts.h"
#include "page.h"
#include "rows.h"
#include "run_program.h"
#include "scratch.h"
#include "survey.h"

namespace {

// The sample survey's working files.
Files sample_files() {
  const std::string data = sample_survey();
  return {{"datafile.tmp", data}, {"ok-ns.kv$", " 30 \r\n"}};
}

// One analysis of the session: what it appended to the report, and the
// program whose section it is.
struct Step {
  const char* program;
  const char* keys;
};

// tally of 授業満足 for 性別 = 1, grptab of 授業満足 by 性別, crstab of 性別 by
// 学年, scatr of 授業満足 on 理解度, twoway of 授業満足 by 性別 and 学年, the
// sum of 授業満足, 理解度 and 出席意欲 as S, alpha of the scale 満足尺度 (the
// same sum) over its three items.
const Step session_steps[] = {
    {"tally", "3\n1\n1\n1\n"}, {"grptab", "3\n1\n0\n"},      {"crstab", "1\n2\n0\n"},
    {"scatr", "3\n5\n0\n"},    {"twoway", "1\n2\n3\n"},      {"transf", "3" "3\n5\n6\n\n" "S\n"},
    {"alpha", "8\n3\n5\n6\n\n"},
};

struct Session {
  Files files;                         // the folder at the end
  std::vector<std::string> sections;   // each step's part of kekka.txt (UTF-8)
};

// The session as the menu runs it: each program in the folder the one
// before left, transf's new working file put in place of the old.
const Session& session() {
  static const Session whole = [] {
    Session s;
    s.files = sample_files();
    for (const Step& step : session_steps) {
      const std::string before = s.files["kekka.txt"];
      PipedRun run = run_piped(step.program, s.files, step.keys);
      EXPECT_EQ(run.exit_code, 0) << step.program << "\n" << run.screen;
      if (run.files.contains("datafile.new")) {
        run.files["datafile.tmp"] = run.files["datafile.new"];
        run.files.erase("datafile.new");
      }
      s.files = run.files;
      s.sections.push_back(sjis_to_utf8(s.files["kekka.txt"].substr(before.size())));
    }
    return s;
  }();
  return whole;
}

// The page's sections, each from "<section" to its end.
std::vector<std::string> page_sections(const std::string& page) {
  std::vector<std::string> sections;
  for (std::size_t at = page.find("<section"); at != std::string::npos;) {
    const std::size_t end = page.find("</section>", at);
    if (end == std::string::npos) break;
    sections.push_back(page.substr(at, end - at));
    at = page.find("<section", end);
  }
  return sections;
}

TEST(Page, OneSelfContainedSectionPerAnalysisInOrder) {
  const std::string& page = session().files.at("kekka.html");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">"));
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
  EXPECT_NE(page.find("\"Noto Sans JP\""), std::string::npos);
  EXPECT_NE(page.find("Meiryo"), std::string::npos);
  EXPECT_NE(page.find("break-inside:avoid"), std::string::npos);
  EXPECT_NE(page.find("thead{display:table-header-group}"), std::string::npos);
  // Nothing runs and nothing is fetched: the only address is SVG's name.
  for (const char* absent : {"<script", "src=", "href=", "url(", "@import"}) EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  EXPECT_EQ(occurrences(page, "http"), occurrences(page, "xmlns=\"http://www.w3.org/2000/svg\""));
  const std::vector<std::string> sections = page_sections(page);
  ASSERT_EQ(sections.size(), std::size(session_steps));
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::string program = session_steps[i].program;
    SCOPED_TRACE(program);
    EXPECT_TRUE(sections[i].starts_with("<section class=\"" + program + "\">\n<h2>")) << sections[i];
    const bool charted = program != "transf";
    // alpha's items are ratings: their answers are charted too.
    const std::size_t charts = program == "alpha" ? 2 : charted ? 1 : 0;
    EXPECT_EQ(occurrences(sections[i], "<svg "), charts);
    EXPECT_EQ(occurrences(sections[i], "viewBox=\"0 0 "), charts);
    EXPECT_EQ(sections[i].find("<table>") != std::string::npos, charted);
  }
  // The headings name the variables, the restriction as the report says it.
  EXPECT_NE(sections[0].find(utf8(u8"<h2>集計：[授業満足:1低～5高]</h2>")), std::string::npos);
  EXPECT_NE(sections[0].find(utf8(u8"<p class=\"restriction\">限定（選択）：性別:1男/2女 = 1</p>")), std::string::npos);
  EXPECT_NE(sections[2].find(utf8(u8"表側 [性別:1男/2女] × 表頭 [学年:1年～4年]")), std::string::npos);
  // Category labels from the names: 性別's "1 男" and "2 女".
  EXPECT_NE(sections[2].find(utf8(u8">1 男<")), std::string::npos);
  EXPECT_NE(sections[2].find(utf8(u8">2 女<")), std::string::npos);
  EXPECT_NE(sections[5].find(utf8(u8"新変数 [S] ＝ [授業満足:1低～5高] + [理解度:1低～5高] + [出席意欲:1低～5高]")),
            std::string::npos);
}

// The numbers of a report section, each as it reads.
std::multiset<double> report_numbers(const std::string& text) {
  static const std::regex number(R"(-?(\d+\.?\d*|\.\d+)(E[-+]\d+)?)");
  std::multiset<double> numbers;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
    numbers.insert(std::strtod(it->str().c_str(), nullptr));
  return numbers;
}

// alpha's table of the answers' counts, which the report does not hold.
const std::string answers_caption = "<table><caption>" + utf8(u8"回答の度数");

TEST(Page, TablesHoldTheNumbersOfTheReport) {
  const std::vector<std::string> sections = page_sections(session().files.at("kekka.html"));
  ASSERT_EQ(sections.size(), std::size(session_steps));
  static const std::regex cell(R"(<td class="n">([^<]*)</td>)");
  for (std::size_t i = 0; i < sections.size(); ++i) {
    SCOPED_TRACE(session_steps[i].program);
    const std::multiset<double> report = report_numbers(session().sections[i]);
    const std::string section = sections[i].substr(0, sections[i].find(answers_caption));
    std::size_t cells = 0;
    for (auto it = std::sregex_iterator(section.begin(), section.end(), cell); it != std::sregex_iterator();
         ++it, ++cells) {
      const std::string text = (*it)[1];
      // As a spreadsheet takes a number: digits, an ASCII minus, one point.
      EXPECT_TRUE(std::regex_match(text, std::regex(R"(-?\d+(\.\d+)?)"))) << text;
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      EXPECT_TRUE(report.contains(value)) << text << " is not in the report's section:\n" << session().sections[i];
    }
    if (std::string(session_steps[i].program) != "transf") {
      EXPECT_GT(cells, 4u);
    }
  }
}

// alpha's answers of 授業満足, 理解度 and 出席意欲 (columns 3, 5 and 6) over
// the cases whose 満足尺度 (column 8) is not empty, counted here from the
// sample's data: each item's row holds its counts of 1 to 5, its empty
// answers and its n.
TEST(Page, AlphasAnswersAreThoseOfTheDataFile) {
  // The sample's fields after its count line: 10 names, then 10 values a case.
  std::vector<std::string> fields;
  const std::string data = sample_survey();
  for (std::size_t at = data.find('\n') + 1; at < data.size();) {
    const std::size_t end = data.find_first_of(",\r\n", at);
    std::string field = data.substr(at, end - at);
    field.erase(0, field.find_first_not_of(' '));
    fields.push_back(field.substr(0, field.find(' ')));
    at = data[end] == '\r' ? end + 2 : end + 1;
  }
  ASSERT_EQ(fields.size(), 10u + 30u * 10u);
  const int items[] = {3, 5, 6};
  std::vector<std::vector<std::string>> expected;
  for (int j = 0; j < 3; ++j) {
    int counts[7] = {};  // 1 to 5, then the empty ones
    for (int c = 0; c < 30; ++c) {
      const std::string* value = &fields[static_cast<std::size_t>(10 + 10 * c)];
      if (value[7].empty()) continue;
      ++counts[value[items[j] - 1].empty() ? 6 : std::stoi(value[items[j] - 1])];
    }
    const int n = counts[1] + counts[2] + counts[3] + counts[4] + counts[5];
    expected.push_back({std::to_string(j + 1), sjis_to_utf8(fields[static_cast<std::size_t>(items[j] - 1)])});
    for (int v : {1, 2, 3, 4, 5, 6}) expected.back().push_back(std::to_string(counts[v]));
    expected.back().push_back(std::to_string(n));
  }
  const std::vector<std::string> sections = page_sections(session().files.at("kekka.html"));
  ASSERT_EQ(sections.size(), std::size(session_steps));
  const std::string& alpha = sections.back();
  const std::size_t table = alpha.find(answers_caption);
  ASSERT_NE(table, std::string::npos) << alpha;
  EXPECT_NE(alpha.find(utf8(u8"<th scope=\"col\">5</th><th scope=\"col\">無回答</th><th scope=\"col\">n</th>"), table),
            std::string::npos);
  EXPECT_EQ(table_rows(alpha, table), expected);
}

TEST(Page, ExactStatisticsEqualValuesComputedElsewhere) {
  // Computed from examples/rei.kvd in Python with mpmath (regularized
  // incomplete beta and gamma functions at 30 digits, the F quantiles of
  // Feldt's interval by bisection): grptab F(1, 28) = 0.5573, p = .4616,
  // η² = .0195; crstab χ²(3) = 1.3524, p = .7167, V = .2123, corrected
  // 0.2667, p = .9662; scatr r(28) = .6279, p = .000204, 95 % CI [.3458,
  // .8059], paired t(29) = 1.8363, p = .0766; twoway F(1, 22) = 0.1113,
  // p = .7419, partial η² = .0050; F(3, 22) = 0.6745, p = .5769, .0842;
  // F(3, 22) = 0.1947, p = .8989, .0259; alpha .8032, [.6392, .8998].
  const std::vector<std::string> sections = page_sections(session().files.at("kekka.html"));
  ASSERT_EQ(sections.size(), std::size(session_steps));
  const struct {
    std::size_t section;
    std::string statistics;
  } expected[] = {
      {1, utf8(u8"F(1, 28) = 0.56, p = .462, η = .14, η&#178; = .02")},
      {2, utf8(u8"χ&#178;(3, N = 30) = 1.35, p = .717, Cram&#233;r の V = .21; 修正χ&#178;(3, N = 30) = 0.27, p = .966")},
      {3, utf8(u8"r(28) = .63, p &lt; .001, 95% CI [.35, .81]; 対応のある t(29) = 1.84, p = .077")},
      {4, utf8(u8"表側変数 F(1, 22) = 0.11, p = .742, 偏η&#178; = .01; 表頭変数 F(3, 22) = 0.67, p = .577, "
               u8"偏η&#178; = .08; 交互作用 F(3, 22) = 0.19, p = .899, 偏η&#178; = .03")},
      {6, utf8(u8"α = .80 (k = 3, n = 30), 95% CI [.64, .90]（Feldt）")},
  };
  for (const auto& e : expected)
    EXPECT_NE(sections[e.section].find("<p class=\"stats\">" + e.statistics + "</p>"), std::string::npos)
        << sections[e.section];
}

// Chromium, when the machine has it (scripts/test installs it).
std::string chromium() {
  for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (std::filesystem::exists(name)) return name;
  return {};
}

// Runs headless Chromium on the page with `options`; its standard output.
std::string run_chromium(const std::string& page, const std::string& options) {
  const ScratchFolder profile;
  const std::string command = "timeout 120 " + chromium() +
                              " --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir=" +
                              profile.path.string() + " " + options + " file://" + page + " 2>/dev/null";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  pclose(pipe);
  return out;
}

TEST(Page, ChromiumParsesDrawsAndPrintsThePage) {
  if (chromium().empty()) GTEST_SKIP() << "chromium is not installed (scripts/test installs Debian's chromium)";
  // The page and what Chromium makes of it stay in the build folder, to be
  // looked at.
  const std::filesystem::path folder = std::filesystem::path(KVD_BIN_DIR).parent_path() / "tests" / "page";
  std::filesystem::create_directories(folder);
  const std::string page = (folder / "kekka.html").string();
  {
    FILE* out = std::fopen(page.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const std::string& bytes = session().files.at("kekka.html");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  // The DOM as parsed: every section with its chart and its table.
  const std::string dom = run_chromium(page, "--dump-dom");
  const std::vector<std::string> sections = page_sections(dom);
  ASSERT_EQ(sections.size(), std::size(session_steps)) << dom;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::string program = session_steps[i].program;
    const bool charted = program != "transf";
    EXPECT_EQ(occurrences(sections[i], "<svg "), program == "alpha" ? 2u : charted ? 1u : 0u) << program;
    EXPECT_EQ(occurrences(sections[i], "<tbody>"), charted ? occurrences(sections[i], "<table>") : 0u);
    if (charted) {
      EXPECT_GE(occurrences(sections[i], "<rect ") + occurrences(sections[i], "<circle "), 2u);
    }
  }
  // alpha's answers: one bar of its pieces, its label and its n for each
  // of the three items, in the second picture.
  const std::string& alpha = sections.back();
  const std::string answers = alpha.substr(alpha.rfind("<svg "));
  EXPECT_EQ(occurrences(answers, "<g class=\"answers\">"), 3u) << answers;
  EXPECT_EQ(occurrences(answers, "</g>"), 3u);
  EXPECT_EQ(occurrences(answers, "n = 30</text></g>"), 3u);
  // The references become the characters.
  const std::string squared = utf8(u8"η² = .02");
  EXPECT_NE(dom.find(squared), std::string::npos);
  // Drawn: a screenshot of the whole page (its charts, to be looked at).
  const std::filesystem::path shot = folder / "kekka.png";
  std::filesystem::remove(shot);
  run_chromium(page, "--hide-scrollbars --window-size=1000,5200 --screenshot=" + shot.string());
  const std::string png = file_bytes(shot);
  EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
  EXPECT_GT(png.size(), 50000u) << "a page of charts and tables";
  // Printed on A4: a PDF of several pages.
  const std::filesystem::path pdf = folder / "kekka.pdf";
  std::filesystem::remove(pdf);
  run_chromium(page, "--no-pdf-header-footer --print-to-pdf=" + pdf.string());
  const std::string printed = file_bytes(pdf);
  EXPECT_TRUE(printed.starts_with("%PDF-"));
  // A4 is 595.28 × 841.89 points (Chromium gives them in its own units).
  EXPECT_GE(occurrences(printed, "/MediaBox [0 0 594.95996 841.91998]"), 2u);
}

TEST(Page, AStoppedRunLeavesThePageBefore) {
  const std::string earlier = session().files.at("kekka.html");
  // scatr ends through the error handler on a value that is not a number.
  Files files = survey_files("A,B", {"1,2", "2,x", "3,1"});
  files["kekka.html"] = earlier;
  const PipedRun stopped = run_piped("scatr", files, "1\n2\n0\n");
  EXPECT_TRUE(stopped.screen.ends_with(error_screen));
  EXPECT_EQ(stopped.files.at("kekka.html"), earlier);
  for (const auto& [name, bytes] : stopped.files) EXPECT_FALSE(name.starts_with("kekka.html.")) << name;
  // A run that ends appends after what was there, byte for byte.
  files = survey_files("A,B", {"1,2", "2,3", "3,1"});
  files["kekka.html"] = earlier;
  const PipedRun appended = run_piped("tally", files, "1\n0\n");
  const std::string& page = appended.files.at("kekka.html");
  const std::string end = "<!-- kvd: end of the sections -->\n</body>\n</html>\n";
  ASSERT_TRUE(page.ends_with(end));
  EXPECT_TRUE(page.starts_with(earlier.substr(0, earlier.size() - end.size())));
  EXPECT_EQ(page_sections(page).size(), std::size(session_steps) + 1);
  // A page that cannot be read (a folder) is not written over: the run
  // ends through the error handler, its report whole.
  Files unreadable = files;
  unreadable.erase("kekka.html");
  unreadable["kekka.html/"] = "";
  const PipedRun refused = run_piped("tally", unreadable, "1\n0\n");
  EXPECT_TRUE(refused.screen.ends_with(error_screen));
  EXPECT_EQ(refused.files.at("kekka.txt"), appended.files.at("kekka.txt"));
  // A file of that name that is not a page of kvd's is begun afresh.
  files["kekka.html"] = "<p>notes of my own</p>\n";
  const std::string fresh = run_piped("tally", files, "1\n0\n").files.at("kekka.html");
  EXPECT_TRUE(fresh.starts_with("<!DOCTYPE html>"));
  EXPECT_EQ(page_sections(fresh).size(), 1u);
}

// A survey of n cases whose two values are whole numbers from 0 to 9 (or,
// `continuous`, distinct decimals).
Files many_cases(int n, bool continuous) {
  std::vector<std::string> cases;
  for (int i = 0; i < n; ++i) {
    const int a = (i * 7) % 10, b = (i * 3 + i / 10) % 10;
    cases.push_back(continuous ? std::to_string(a) + "." + std::to_string(i) + "," + std::to_string(b) + "." +
                                     std::to_string(n - i)
                               : std::to_string(a) + "," + std::to_string(b));
  }
  return survey_files("A,B", cases);
}

TEST(Page, GrowsWithTheTablesNotWithTheCases) {
  for (const char* program : {"tally", "scatr", "crstab"}) {
    const std::string keys = std::string(program) == "tally" ? "1\n0\n" : "1\n2\n0\n";
    const std::size_t few = run_piped(program, many_cases(100, false), keys).files["kekka.html"].size();
    const std::size_t many = run_piped(program, many_cases(20000, false), keys).files["kekka.html"].size();
    EXPECT_GT(few, 1000u) << program;
    // Only the counts' digits differ.
    EXPECT_LT(many, few + 400) << program;
  }
  // Distinct values: the plot's points are those of its grid.
  const std::string page = run_piped("scatr", many_cases(20000, true), "1\n2\n0\n").files["kekka.html"];
  EXPECT_LE(occurrences(page, "<circle "), 3600u);
  EXPECT_LT(page.size(), 400000u);
}

TEST(PageForms, NumbersAsASpreadsheetTakesThem) {
  const struct {
    const char* printed;
    const char* plain;
  } numbers[] = {
      {" 0", "0"},           {" .5", "0.5"},         {"-.5", "-0.5"},       {" .66666667", "0.66666667"},
      {" 12.5", "12.5"},     {"   12.50", "12.50"},  {"   -0.00", "-0.00"}, {"    0.00", "0.00"},
      {"  100.00", "100.00"}, {"     5", "5"},       {"-32768", "-32768"},  {" 1.2345679E+08", "123456790"},
      {" 1E+09", "1000000000"}, {" 1.234E-03", "0.001234"}, {"-1.7E+38", "-170000000000000000000000000000000000000"},
      {" 1.00000E+03", "1000.00"}, {" .00005", "0.00005"}, {" 5.5E-05", "0.000055"},
  };
  for (const auto& n : numbers) EXPECT_EQ(plain_number(n.printed), n.plain) << n.printed;
}

TEST(PageForms, StatisticsAsAReportWritesThem) {
  const struct {
    double p;
    const char* text;
  } probabilities[] = {{0.028, "p = .028"}, {0.0284, "p = .028"}, {0.001, "p = .001"}, {0.0014, "p = .001"},
                       {0.0005, "p &lt; .001"},
                       {0, "p &lt; .001"},  {0.9994, "p = .999"},  {0.9996, "p &gt; .999"}, {1, "p &gt; .999"}};
  for (const auto& p : probabilities) EXPECT_EQ(apa_p(p.p), p.text) << p.p;
  EXPECT_EQ(apa_p(std::nan("")), "");
  EXPECT_EQ(apa_statistic(5.214), "5.21");
  EXPECT_EQ(apa_statistic(-0.001), "0.00");
  EXPECT_EQ(apa_statistic(1e20), "100000000000000000000.00");
  EXPECT_EQ(apa_fraction(0.12), ".12");
  EXPECT_EQ(apa_fraction(-0.454), "-.45");
  EXPECT_EQ(apa_fraction(0.999), "1.00");
  EXPECT_EQ(apa_df(38), "38");
  EXPECT_EQ(apa_df(12.5), "12.5");
}

// The diverging bars: each bar's pieces side by side from the lowest level
// to the highest, as wide as their shares; the middle level of an odd
// number of levels centred on the zero line, the line between the two
// middle levels of an even number on it; the axis as far as the widest side
// reaches, in quarters.
TEST(PageForms, DivergingBarsAboutTheMiddle) {
  const struct {
    std::vector<double> counts;
    std::size_t middle;  // the piece centred on the zero line, or (even) the first right of it
    double reach;        // the share the axis reaches on either side
  } bars[] = {
      {{1, 2, 4, 2, 1}, 2, 0.5}, {{0, 0, 10, 0, 0}, 2, 0.5}, {{5, 3, 1, 1}, 2, 1.0},
      {{1, 1, 2, 6}, 2, 1.0},    {{3, 3}, 1, 0.5},           {{1, 2, 3, 4, 5, 4, 3}, 3, 0.75},
  };
  static const std::regex piece(R"re(<rect x="([-0-9.]+)" y="[-0-9.]+" width="([-0-9.]+)" height="16" class="l(\d)"/>)re");
  static const std::regex zero_line(R"re(<line x1="([-0-9.]+)" y1="[-0-9.]+" x2="[-0-9.]+" y2="[-0-9.]+" class="axis"/>)re");
  for (const auto& bar : bars) {
    std::vector<std::string> levels;
    for (std::size_t v = 0; v < bar.counts.size(); ++v) levels.push_back(std::to_string(v + 1));
    const Svg svg = diverging_bars({{"q", bar.counts}}, levels);
    SCOPED_TRACE(svg.body);
    std::smatch line;
    ASSERT_TRUE(std::regex_search(svg.body, line, zero_line));
    const double zero = std::stod(line[1]);
    double total = 0;
    for (double c : bar.counts) total += c;
    // 165 units are the reach of either side.
    const double unit = 165 / bar.reach;
    std::vector<double> left, width;
    for (auto it = std::sregex_iterator(svg.body.begin(), svg.body.end(), piece); it != std::sregex_iterator(); ++it) {
      left.push_back(std::stod((*it)[1]));
      width.push_back(std::stod((*it)[2]));
    }
    std::size_t k = 0;  // the drawn pieces: the levels with answers
    double at = left.empty() ? 0 : left[0];
    for (std::size_t v = 0; v < bar.counts.size(); ++v) {
      if (bar.counts[v] == 0) continue;
      ASSERT_LT(k, left.size());
      EXPECT_NEAR(left[k], at, 0.11) << v;
      EXPECT_NEAR(width[k], bar.counts[v] / total * unit, 0.11) << v;
      if (v == bar.middle) {
        const double middle = bar.counts.size() % 2 == 1 ? left[k] + width[k] / 2 : left[k];
        EXPECT_NEAR(middle, zero, 0.15);
      }
      at += width[k];
      ++k;
    }
    EXPECT_EQ(k, left.size());
    EXPECT_NE(svg.body.find(">n = " + axis_label(total) + "</text>"), std::string::npos);
  }
}

TEST(PageForms, CategoryLabelsAndEscapedTexts) {
  // Shift-JIS names, as the data file holds them.
  const std::string sex = "性別:1男/2女", place = "出身：1ミナモ県／2九州他県／3その他";
  EXPECT_EQ(category_label(sex, 1), "男");
  EXPECT_EQ(category_label(sex, 2), "女");
  EXPECT_EQ(category_label(sex, 3), "");
  EXPECT_EQ(category_label(place, 2), "九州他県");
  EXPECT_EQ(category_label(place, 3), "その他");
  // One piece alone is a range, not a list of categories; no colon, none.
  EXPECT_EQ(category_label("満足:1低～5高", 1), "");
  EXPECT_EQ(category_label("1男/2女", 1), "");
  EXPECT_EQ(html_escaped("a<b & \"c\" 'd'>\x01"), "a&lt;b &amp; &quot;c&quot; &#39;d&#39;&gt;?");
  // The second byte of a Shift-JIS character is never taken for markup.
  EXPECT_EQ(html_escaped("表示"), "表示");
}

}  // namespace
