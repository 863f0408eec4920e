// What reaches the terminal from a data file's texts and from a long entry,
// through the menu: a name only as text and never longer than the name
// limit on the screen (whole in the report); an entry that wraps over the
// variable list gives it back as it was when it is taken back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rows.h"
#include "run_program.h"
#include "survey.h"

namespace {

struct MenuRun {
  std::string what;
  std::string data;                     // the data file kvd starts on
  std::vector<std::string> steps;
  std::vector<Shown> shown;             // rows the screen must show
  std::vector<std::string> never_sent;  // bytes the terminal must never receive
  std::size_t most_sent;                // bytes the terminal receives at most
  std::string in_report;                // kekka.txt must hold, its line ends aside
};

// Three cases of three variables named `names`.
std::string three_cases(const std::string& names) { return "3\r\n" + names + "\r\n1,2,3\r\n2,3,4\r\n3,4,5\r\n"; }

const std::string cut_note = utf8(u8"※ 全角39文字を超える変数名は、画面では… で略しています（kekka.txtには全体）。");
const std::string escape_name = "A\x1b[31mR\x1b]0;T\x07";
const std::string long_name = std::string(1 << 20, 'N');
const std::vector<std::string> sample_list = {
    utf8(u8" 1:性別:1男/2女      2:学年:1年～4年     3:授業満足:1低～5高 4:課題量:1少～5多"),
    utf8(u8" 5:理解度:1低～5高   6:出席意欲:1低～5高 7:友人関係:1悪～5良 8:満足尺度:3項目計"),
    utf8(u8" 9:通学時間:分       10:睡眠時間:時間"),
};
// tally's restriction prompt on row 1, after the variable: 127 bytes typed
// there fill its row and the next and go on to row 3, the list's first.
const std::string restriction_prompt = utf8(u8" 集計する変数 No. 1    限定変数 No. ");
const std::size_t on_first_row = 80 - utf8_to_sjis(restriction_prompt).size();
const std::vector<std::string> wrapping_entry = {"1", "1\r", std::string(127, 'a')};

std::vector<std::string> with(std::vector<std::string> steps, const std::vector<std::string>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

TEST(ScreenText, NamesAndEntriesThroughTheMenu) {
  const std::vector<MenuRun> runs = {
      {"an escape sequence and a bell in a name, in the list and in tally's heading",
       three_cases(escape_name + ",B,C"),
       {"1", "1\r", "\r", " ", "0", " "},
       {{0, 2, grid_row({" 1:A?[31mR?]0;T?", " 2:B", " 3:C"})}},
       {"\x1b]0;", "\x07", "\x1b[31mR"},
       10000,
       " [" + escape_name + "]"},
      {"a name of 1 MiB: 78 bytes of it on the screen, all of it in the report",
       three_cases("A,B," + long_name),
       {"1", "3\r", "\r", " ", "0", " "},
       {{0, 2, grid_row({" 1:A", " 2:B", (" 3:" + std::string(37, 'N')).c_str()})},
        {0, 24, cut_note},
        {3, 15, cut_note},
        {3, 2, " [" + std::string(76, 'N') + utf8(u8"…")}},
       {},
       10000,
       " [" + long_name + "]"},
      {"an entry that wraps pushes the list down, and Ctrl-U brings it back",
       sample_survey(),
       with(wrapping_entry, {"\x15", "\r", " ", "0", " "}),
       {{3, 0, restriction_prompt + std::string(on_first_row, 'a')},
        {3, 1, std::string(80, 'a')},
        {3, 2, std::string(127 - 80 - on_first_row, 'a')},
        {3, 3, ""},
        {3, 4, sample_list[0]},
        {3, 6, sample_list[2]},
        {4, 0, restriction_prompt.substr(0, restriction_prompt.size() - 1)},
        {4, 1, ""},
        {4, 2, sample_list[0]},
        {4, 3, sample_list[1]},
        {4, 4, sample_list[2]},
        {4, 5, ""}},
       {},
       20000,
       ""},
  };
  for (const MenuRun& run : runs) {
    SCOPED_TRACE(run.what);
    const TerminalRun terminal = run_in_terminal("kvd", {{"rei.kvd", run.data}}, run.steps, {"rei.kvd"});
    ASSERT_EQ(terminal.snapshots.size(), run.steps.size() + 1);
    for (const Shown& shown : run.shown)
      EXPECT_EQ(terminal.snapshots[shown.snapshot].at(shown.row), shown.text) << "snapshot " << shown.snapshot
                                                                               << ", row " << shown.row + 1;
    for (const std::string& bytes : run.never_sent) EXPECT_EQ(terminal.output.find(bytes), std::string::npos);
    EXPECT_LE(terminal.output.size(), run.most_sent);
    if (!run.in_report.empty()) {
      // The report's automatic line ends (every 160 bytes) taken out.
      auto file = terminal.files.find("kekka.txt");
      std::string report = file == terminal.files.end() ? "" : file->second;
      std::erase(report, '\r');
      std::erase(report, '\n');
      EXPECT_NE(report.find(run.in_report), std::string::npos);
    }
    EXPECT_EQ(terminal.exit_code, 0);
  }
}

}  // namespace
