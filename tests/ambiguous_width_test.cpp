// Terminals that draw the characters of East Asian ambiguous width one or
// two cells wide: what the programs find out, what they are told through
// KVD_AMBIGUOUS_WIDTH, and that the screens keep their columns either way;
// the terminal's answer never reaches a key read or an entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "survey.h"

namespace {

const std::string narrow_bar =
    utf8(u8" 1/集計  2/群別〃 3/クロス〃 4/散布図  5/２要因  6/変換等  7/α 係数      0/終了");
const std::string wide_bar =
    utf8(u8" 1/集計  2/群別〃 3/クロス〃 4/散布図  5/２要因  6/変換等  7/α係数      0/終了");

// The cell where `piece` starts in a row.
int cell_of(const std::string& row, const std::string& piece, bool wide) {
  std::size_t at = row.find(piece);
  return at == std::string::npos ? -1 : cells_of(row.substr(0, at), wide);
}

struct TerminalKind {
  const char* what;
  bool wide;
  PositionAnswer answer;
};

RunConditions on(const TerminalKind& kind) {
  RunConditions conditions;
  conditions.ambiguous_wide = kind.wide;
  conditions.position_answer = kind.answer;
  return conditions;
}

// On a terminal that answers, whichever way it draws them: the menu bar
// fills row 1 exactly, the help text's right-hand column ends in column 76,
// and scatr's line with "→" keeps its columns after it.
TEST(AmbiguousWidth, ScreensKeepTheirColumns) {
  const TerminalKind kinds[] = {{"one cell", false, PositionAnswer::at_once},
                                {"two cells", true, PositionAnswer::at_once},
                                {"one cell, no answer", false, PositionAnswer::never}};
  // Paired values that differ by 1 throughout: their differences have no
  // variance, which the line says with "→".
  const Files paired = survey_files("A,B", {"1,2", "2,3", "4,5", "3,4", "5,6", "2,3", "1,2", "4,5", "3,4", "5,6"});
  for (const TerminalKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    TerminalRun menu = run_in_terminal("kvd", {{"rei.kvd", sample_survey()}}, {"0", " "}, {"rei.kvd"}, 20, on(kind));
    ASSERT_FALSE(menu.snapshots.empty());
    EXPECT_EQ(menu.snapshots[0][0], kind.wide ? wide_bar : narrow_bar);
    EXPECT_EQ(cells_of(menu.snapshots[0][0], kind.wide), 79);  // and the blank in column 80
    EXPECT_EQ(menu.snapshots[0][1], "");

    TerminalRun help = run_in_terminal("kvd", {}, {" "}, {}, 20, on(kind));
    ASSERT_FALSE(help.snapshots.empty());
    // The column's pieces (after their "※"), which end in column 76.
    const char8_t* column[] = {u8"書式は Kvd", u8"が起動時に", u8"自動 check", u8"CSV fileへ", u8"の書き出し", u8"も可能 :-)"};
    for (int i = 0; i < 6; ++i) {
      const std::string& row = help.snapshots[0][16 + i];
      const std::string piece = utf8(column[i]);
      EXPECT_EQ(cell_of(row, piece, kind.wide) + cells_of(piece, kind.wide), 76) << row;
      EXPECT_EQ(cells_of(row, kind.wide), 76) << row;
    }

    TerminalRun scatr = run_in_terminal("scatr", paired, {"2\r", "1\r", "\r"}, {}, 20, on(kind));
    ASSERT_FALSE(scatr.snapshots.empty());
    bool shown = false;
    for (const std::string& row : scatr.snapshots.back()) {
      if (row.find(utf8(u8"差の分散")) == std::string::npos) continue;
      shown = true;
      EXPECT_EQ(cell_of(row, utf8(u8"→"), kind.wide), 46) << row;
      EXPECT_EQ(cell_of(row, utf8(u8"相関t 算出不能！"), kind.wide), 48) << row;
    }
    EXPECT_TRUE(shown);
  }
}

// Keys typed before the terminal's answer come, then the answer: the keys
// are read in order, as if typed after it, and nothing of the answer shows
// or reaches an entry; so too on a terminal that never answers. kvd hands
// the keys it holds to the program it starts.
TEST(AmbiguousWidth, KeysTypedBeforeTheAnswerAreKeptInOrder) {
  const Files files = spread_survey();
  TerminalRun reference = run_in_terminal("tally", files, {"3\r", "2\r", "1\r", "1\r"});
  ASSERT_EQ(reference.snapshots.size(), 5u);
  ASSERT_NE(reference.files["kekka.txt"], "");
  for (PositionAnswer answer : {PositionAnswer::after_first_step, PositionAnswer::never}) {
    for (bool wide : {false, true}) {
      SCOPED_TRACE(std::string(answer == PositionAnswer::never ? "no answer" : "late answer") +
                   (wide ? ", two cells" : ", one cell"));
      RunConditions conditions;
      conditions.position_answer = answer;
      conditions.ambiguous_wide = wide;
      TerminalRun run = run_in_terminal("tally", files, {"3\r", "2\r", "1\r", "1\r"}, {}, 20, conditions);
      ASSERT_EQ(run.snapshots.size(), 5u);
      // From the first entry on, the screens are the reference's.
      for (std::size_t i = 1; i < run.snapshots.size(); ++i) EXPECT_EQ(run.snapshots[i], reference.snapshots[i]) << i;
      EXPECT_EQ(run.files, reference.files);
    }
  }

  // The menu key and the whole dialog typed before kvd's answer.
  const Files survey = {{"rei.kvd", sample_survey()}};
  TerminalRun slowly = run_in_terminal("kvd", survey, {"1", "3\r", "0\r", " ", "0", " "}, {"rei.kvd"});
  RunConditions late;
  late.position_answer = PositionAnswer::after_first_step;
  TerminalRun quickly = run_in_terminal("kvd", survey, {"13\r0\r", " ", "0", " "}, {"rei.kvd"}, 20, late);
  ASSERT_NE(slowly.files["kekka.txt"], "");
  EXPECT_EQ(quickly.files, slowly.files);
  EXPECT_EQ(quickly.snapshots.back(), slowly.snapshots.back());
  EXPECT_EQ(quickly.exit_code, 0);
}

// KVD_AMBIGUOUS_WIDTH overrides the question, on a terminal that draws the
// characters two cells wide and answers so, and on one that never answers;
// kvd asks only when it is unset (or not 1 or 2), once, and the programs it
// starts draw as it found. (A padded menu bar is 81 cells on such a
// terminal: its last blank wraps to row 2.)
TEST(AmbiguousWidth, TheVariableOverridesTheQuestion) {
  struct Case {
    const char* setting;
    bool answers;
    bool drawn_wide;  // as the programs take it
    int queries;
  } cases[] = {
      {"", true, true, 1},  {"", false, false, 1}, {"1", true, false, 0}, {"1", false, false, 0},
      {"2", true, true, 0}, {"2", false, true, 0}, {"3", true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("KVD_AMBIGUOUS_WIDTH=") + c.setting + (c.answers ? ", answers" : ", no answer"));
    RunConditions conditions;
    conditions.ambiguous_wide = true;
    conditions.position_answer = c.answers ? PositionAnswer::at_once : PositionAnswer::never;
    conditions.ambiguous_width_setting = c.setting;
    // Key 3: a cross table, whose heading holds "×".
    TerminalRun run = run_in_terminal("kvd", {{"rei.kvd", sample_survey()}},
                                      {"3", "1\r", "2\r", "\r", " ", "0", " "}, {"rei.kvd"}, 20, conditions);
    ASSERT_EQ(run.snapshots.size(), 8u);
    EXPECT_EQ(run.position_queries, c.queries);
    const std::vector<std::string>& menu = run.snapshots[0];
    EXPECT_EQ(menu[0], c.drawn_wide ? wide_bar : narrow_bar);
    const std::string heading = run.snapshots[4][2];
    EXPECT_NE(heading.find(c.drawn_wide ? utf8(u8"]×表頭") : utf8(u8"]× 表頭")), std::string::npos) << heading;
  }
}

// Output that is no terminal asks nothing.
TEST(AmbiguousWidth, NothingIsAskedThroughAPipe) {
  PipedRun run = run_piped("kvd", {{"rei.kvd", sample_survey()}}, "13\n0\n 0 ", {"rei.kvd"});
  EXPECT_NE(report_of(run), "");
  EXPECT_EQ(run.screen.find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(run.screen.find("\x1b" "7"), std::string::npos);
}

}  // namespace
