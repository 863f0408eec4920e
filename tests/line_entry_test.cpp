// The line entry on a terminal, through a pseudo-terminal: what each key
// sequence leaves on the screen and in the entry, and keys typed ahead of
// the programs that read them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "survey.h"

namespace {

// transf's ratio of two variables: the new variable's name is entered on
// row 1 from column 38, after the two variable numbers.
const Files ratios = {{"datafile.tmp", lines({"2", "V1,V2", "1,0.4", "1,0.6", "20000,1", "5,", ",2", "-3,2"})},
                      {"ok-ns.kv$", count_file(6)}};
const std::string name_prompt = utf8(u8" v1の No. 1   v2 〃 2   [新変数名]： ");
const std::vector<std::string> ratio_of_1_and_2 = {"6", "1\r", "2\r"};

// The name transf wrote to datafile.new as the new variable's, as UTF-8.
std::string new_name(const TerminalRun& run) {
  auto file = run.files.find("datafile.new");
  if (file == run.files.end()) return "(no datafile.new)";
  std::vector<std::string> header = crlf_lines(file->second);
  return header.size() > 3 ? sjis_to_utf8(header[3]) : "(no name)";
}

std::vector<std::string> with(std::vector<std::string> steps, const std::vector<std::string>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

TEST(LineEntry, KeySequencesOnTheScreenAndInTheEntry) {
  ASSERT_EQ(utf8_to_sjis(name_prompt).size(), 37u);  // so 43 columns are left on row 1
  const std::string a42(42, 'a');
  struct Case {
    const char* what;
    std::string typed;              // before Enter
    std::vector<std::string> rows;  // rows 1, 2, ... then, the first after the prompt
    std::string name;
  } cases[] = {
      {"double-width characters and Backspace", utf8(u8"あいう\x7fえ"), {utf8(u8"あいえ")}, utf8(u8"あいえ")},
      {"Ctrl-H", "abc\bd", {"abd"}, "abd"},
      {"cursor and function keys among the text", utf8(u8"あい\x1b[D\x1b[DX\x1bOP\x1b[15~\x1b[1;5CY"),
       {utf8(u8"あいXY")}, utf8(u8"あいXY")},
      {"other control characters", "a\tb\x01\x04" "c\x1b", {"abc"}, "abc"},
      {"Ctrl-U clears the entry", utf8(u8"abcあ\x15" "de"), {"de"}, "de"},
      {"ambiguous width: the character and its blank go", utf8(u8"α→\x7f" "b"), {utf8(u8"α b")}, utf8(u8"αb")},
      {"no Shift-JIS form", utf8(u8"a😀b"), {utf8(u8"a〓b")}, utf8(u8"a〓b")},
      {"the 127-byte limit", std::string(126, 'a') + utf8(u8"あbc"),
       {std::string(43, 'a'), std::string(80, 'a'), "aaab"}, std::string(126, 'a') + "b"},
      {"Backspace over the line break", std::string(45, 'a') + "\x7f\x7f\x7f", {a42, ""}, a42},
      {"a double-byte character never starts in the last column", a42 + utf8(u8"あい"), {a42, utf8(u8"あい")},
       a42 + utf8(u8"あい")},
      {"Backspace from there back to the last column", a42 + utf8(u8"あ\x7f") + "b", {a42 + "b", ""}, a42 + "b"},
  };
  for (const Case& c : cases) {
    TerminalRun run = run_in_terminal("transf", ratios, with(ratio_of_1_and_2, {c.typed, "\r"}));
    ASSERT_EQ(run.snapshots.size(), 6u) << c.what;
    const std::vector<std::string>& entry = run.snapshots[4];  // before Enter
    for (std::size_t row = 0; row < c.rows.size(); ++row)
      EXPECT_EQ(entry[row], (row == 0 ? name_prompt : "") + c.rows[row]) << c.what << ", row " << row + 1;
    EXPECT_EQ(new_name(run), c.name) << c.what;
  }
}

// A line pasted with its line end and more text after it ends the entry
// there; full-width digits, sign and point count as half-width in a number
// entry and are shown as typed.
TEST(LineEntry, PastedLinesAndFullWidthNumbers) {
  TerminalRun half_width = run_in_terminal("transf", ratios, with(ratio_of_1_and_2, {"Q\r"}));
  ASSERT_EQ(new_name(half_width), "Q");
  const std::string expected = half_width.files["datafile.new"];

  TerminalRun pasted = run_in_terminal("transf", ratios, with(ratio_of_1_and_2, {utf8(u8"名前 ｶﾅ 1\rnext line")}));
  EXPECT_EQ(new_name(pasted), utf8(u8"名前 ｶﾅ 1"));

  struct Case {
    std::string v1, v2;
    std::string shown;  // row 1 once both are typed
  } cases[] = {
      {utf8(u8"１"), utf8(u8"２"), utf8(u8" v1の No. １  v2 〃 ２  [新変数名]：")},
      {utf8(u8"＋１．４"), utf8(u8" ２"), utf8(u8" v1の No. ＋１v2 〃  ２ [新変数名]：")},
  };
  for (const Case& c : cases) {
    TerminalRun run = run_in_terminal("transf", ratios, {"6", c.v1 + "\r", c.v2 + "\r", "Q\r"});
    ASSERT_EQ(run.snapshots.size(), 5u) << c.v1;
    EXPECT_EQ(run.snapshots[3][0], c.shown) << c.v1;
    EXPECT_EQ(run.files["datafile.new"], expected) << c.v1;
  }
}

// The whole dialog of each menu key typed in one write together with the
// key gives what the same keys typed one entry at a time give: nothing is
// lost while kvd starts the program, while it starts, or between entries.
TEST(LineEntry, DialogsTypedAheadGiveWhatTheyGiveTypedSlowly) {
  struct Case {
    const char* key;
    std::vector<std::string> dialog;
  } cases[] = {
      {"1", {"3\r", "2\r", "1\r", "1\r"}},          // with a restriction
      {"2", {"3\r", "1\r", "0\r"}},
      {"3", {"1\r", "2\r", "\r"}},
      {"4", {"3\r", "5\r", "\r"}},
      {"5", {"1\r", "2\r", "3\r"}},
      {"6", {"3", "3\r", "5\r", "\r", utf8(u8"合計\r")}},  // a sum: no key wait after it
      {"7", {"8\r", "3\r", "5\r", "6\r", "\r"}},
  };
  const Files files = {{"rei.kvd", sample_survey()}};
  for (const Case& c : cases) {
    const bool transf = std::string(c.key) == "6";
    std::vector<std::string> after = transf ? std::vector<std::string>{"0", " "} : std::vector<std::string>{" ", "0", " "};
    std::vector<std::string> slowly = with(with({c.key}, c.dialog), after);
    std::string at_once = c.key;
    for (const std::string& step : c.dialog) at_once += step;
    TerminalRun slow = run_in_terminal("kvd", files, slowly, {"rei.kvd"});
    TerminalRun fast = run_in_terminal("kvd", files, with({at_once}, after), {"rei.kvd"});
    const char* compared = transf ? "datafile.tmp" : "kekka.txt";
    EXPECT_NE(slow.files[compared], transf ? sample_survey() : "") << c.key;
    EXPECT_EQ(fast.files[compared], slow.files[compared]) << c.key;
    EXPECT_EQ(fast.snapshots.back(), slow.snapshots.back()) << c.key;
  }
}

}  // namespace
