// vcheck: the variable list in its three layouts, the variable-count error
// with its flag file, the common-mistakes screen and the case viewer.
#include <gtest/gtest.h>

#include "rows.h"
#include "run_program.h"
#include "survey.h"

namespace {

// A count line, then the names v1, v2, ... one per line.
std::string named_variables(int count, int names) {
  std::string data = std::to_string(count) + "\r\n";
  for (int i = 1; i <= names; ++i) {
    data += 'v';
    data += std::to_string(i);
    data += "\r\n";
  }
  return data;
}

// The usual mistakes and the viewer's header, as every faulty file shows them.
const std::string mistakes_title =
    utf8(u8"■ datafileが正しくありません。提示されるdataをチェックしましょう。");
const std::string mistakes_list = utf8(u8"■ 下記は“ ありがちなミス” ：(^^;");
const std::string mistakes_end = utf8(u8"何かキーを押す毎に、dataを１件分提示します。");
const std::string page_header = utf8(u8"※ 値と変数のズレは「誤り」のサイン！     0/終了  他key/次");

TEST(Vcheck, PlacesEveryEntryInTheLayoutOfItsCount) {
  struct Case {
    int count, entry, row, column;
  } cases[] = {
      {84, 4, 3, 61},   {84, 5, 4, 1},    {84, 8, 4, 61},   {84, 84, 23, 61},
      {85, 6, 3, 66},   {85, 7, 4, 1},    {85, 85, 17, 1},  {126, 126, 23, 66},
      {127, 8, 3, 71},  {127, 9, 4, 1},   {168, 168, 23, 71},
  };
  for (const Case& c : cases) {
    std::string data = named_variables(c.count, c.count) + "1\r\n";
    PipedRun run = run_piped("vcheck", {{"datafile.tmp", data}}, "");
    std::string entry = std::string("\x1b[") + std::to_string(c.row) + ";" + std::to_string(c.column) +
                        "H\x1b[K " + std::to_string(c.entry) + ":v" + std::to_string(c.entry) + "\x1b[";
    EXPECT_NE(run.screen.find(entry), std::string::npos) << c.count << " variables, entry " << c.entry;
    EXPECT_EQ(run.files, (Files{{"datafile.tmp", data}})) << c.count;
  }
}

TEST(Vcheck, ListsTheSampleSurveyBelowTheMenuBar) {
  TerminalRun run = run_in_terminal("vcheck", {{"datafile.tmp", sample_survey()}}, {});
  ASSERT_EQ(run.snapshots.size(), 1u);
  const std::vector<std::string>& rows = run.snapshots[0];
  EXPECT_EQ(rows[2], utf8(u8" 1:性別:1男/2女      2:学年:1年～4年     3:授業満足:1低～5高 4:課題量:1少～5多"));
  EXPECT_EQ(rows[3], utf8(u8" 5:理解度:1低～5高   6:出席意欲:1低～5高 7:友人関係:1悪～5良 8:満足尺度:3項目計"));
  EXPECT_EQ(rows[4], utf8(u8" 9:通学時間:分       10:睡眠時間:時間"));
  EXPECT_EQ(run.exit_code, 0);
}

TEST(Vcheck, ExplainsAWrongVariableCountAndLeavesTheFlag) {
  const std::string explanation =
      "\x1b[2J\x1b[H" + lines({"", "", "■変数の個数（1～168）が指定されていないか、正しくありません。", "",
                               "■csv fileは、下記の修正を加えれば読み込めます。",
                               "1.第１行に変数の個数(1～168)を半角数字で追加して[改行]",
                               "2.変数名の行は 125バイト（全角換算で約60文字）以内ごとに[改行]",
                               "3.数値の行は 250バイト（半角 250文字）以内ごとに[改行]",
                               "※[改行]の追加で不要となる ,の削除をお忘れなく！"});
  // The explanation fills the cleared screen (after the names read, when
  // they are cut short); exit status 1, which kvd passes on.
  auto explained = [&](const char* what, const std::string& data) {
    return Row{.name = what,
               .files = {{"datafile.tmp", data}},
               .keys = "",
               .changed = {{"nv-er.kv$", ""}},
               .end = End::failure,
               .screen_end = explanation};
  };
  expect_rows("vcheck", {
                            explained("count of 0", "0\r\nA\r\n"),
                            explained("empty first field", "\r\nA\r\n"),
                            explained("negative count", "-3\r\nA\r\n"),
                            explained("count above 168", named_variables(169, 169)),
                            explained("count not a number", "abc\r\nA\r\n"),
                            explained("names cut short", named_variables(5, 4)),
                            explained("quote left open in a name", "2\r\n\"A,B\r\n"),
                            explained("empty file", ""),
                        });
  TerminalRun shown = run_in_terminal("vcheck", {{"datafile.tmp", named_variables(5, 4)}}, {});
  ASSERT_EQ(shown.snapshots.size(), 1u);
  EXPECT_EQ(shown.snapshots[0],
            screen_of({{2, utf8(u8"■ 変数の個数（1～168）が指定されていないか、正しくありません。")},
                       {4, utf8(u8"■ csv fileは、下記の修正を加えれば読み込めます。")},
                       {5, utf8(u8"1.第１行に変数の個数(1～168)を半角数字で追加して[改行]")},
                       {6, utf8(u8"2.変数名の行は 125バイト（全角換算で約60文字）以内ごとに[改行]")},
                       {7, utf8(u8"3.数値の行は 250バイト（半角 250文字）以内ごとに[改行]")},
                       {8, utf8(u8"※ [改行]の追加で不要となる ,の削除をお忘れなく！")}}));
}

// Three variables and two whole cases (no fault to start from): the names,
// case 1, case 2, each labelled on row 2, and the file ends while the
// fourth page is read.
TEST(Vcheck, ShowsTheRejectedFileCaseByCase) {
  const Files files = {{"datafile.err", "3\r\nA,B,C\r\n1,2,3\r\n4,,6\r\n"}};
  TerminalRun run = run_in_terminal("vcheck", files, {" ", "x", "\x1b[B", "5"});
  ASSERT_EQ(run.snapshots.size(), 5u);
  const std::vector<std::string>& mistakes = run.snapshots[0];
  EXPECT_EQ(mistakes[0], mistakes_title);
  EXPECT_EQ(mistakes[2], mistakes_list);
  EXPECT_EQ(mistakes[14], mistakes_end);
  const std::string& header = page_header;
  const std::vector<const char*> pages[] = {{" 1:A", " 2:B", " 3:C"}, {" 1:1", " 2:2", " 3:3"}, {" 1:4", " 2:", " 3:6"}};
  const std::string labels[] = {utf8(u8"変数名"), utf8(u8"ケース1（3行目から）"), utf8(u8"ケース2（4行目から）")};
  for (int page = 0; page < 3; ++page) {
    const std::vector<std::string>& rows = run.snapshots[page + 1];
    EXPECT_EQ(rows[0], header) << page;
    EXPECT_EQ(rows[1], labels[page]) << page;
    EXPECT_EQ(rows[2], grid_row(pages[page])) << page;
  }
  EXPECT_EQ(run.snapshots[4], run.snapshots[3]);
  EXPECT_EQ(run.files, files);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.mode_restored);
}

// The usual mistakes with the place of the first fault on their empty row
// 2, then the viewer's first page, at the faulty case, its number on row 2.
// A faulty file shown ends vcheck with 1, the failed start of kvd.
Dialog viewer_at_fault(const char* what, const std::string& data, const std::string& where,
                       const std::string& label, const std::string& row3, bool viewer_waits) {
  std::vector<std::string> steps = {" "};
  if (viewer_waits) steps.push_back("0");  // else the file ends on the first page
  return {what,
          {{"datafile.err", data}},
          steps,
          {{0, 0, mistakes_title},
           {0, 1, where},
           {0, 2, mistakes_list},
           {0, 14, mistakes_end},
           {1, 0, page_header},
           {1, 1, label},
           {1, 2, row3}},
          {},
          {},
          1};
}

// The row the usual mistakes leave empty says where the first fault is,
// and the viewer opens at the faulty case's page, its number on row 2.
TEST(Vcheck, TellsWhereTheFirstFaultIsAndOpensTheViewerThere) {
  const std::string long_name = "N" + std::string(60, 'n');
  const std::vector<Dialog> dialogs = {
      viewer_at_fault("a word in case 4",
                      "3\r\nA,B,満足度\r\n1,2,3\r\n4,5,6\r\n7,8,9\r\n1,abc,3\r\n5,5,5\r\n",
                      utf8(u8"  6行目(ケース4)の2番目の値「abc」(B)は数値ではありません。"),
                      utf8(u8"ケース4（6行目から）"), grid_row({" 1:1", " 2:abc", " 3:3"}), true),
      viewer_at_fault("two points, in a case over two lines", "3\r\nA,B,満足度\r\n1,2\r\n3.4.5\r\n",
                      utf8(u8"  4行目(ケース1)の3番目の値「3.4.5」(満足度)は数値ではありません。"),
                      utf8(u8"ケース1（3行目から）"),
                      utf8(u8" 1:1                 2:2                 3:3.4.5"), true),
      viewer_at_fault("a number out of range", "2\r\nA,B\r\n1,2\r\n1e39,4\r\n",
                      utf8(u8"  4行目(ケース2)の1番目の値「1e39」(A)は大きすぎます。"),
                      utf8(u8"ケース2（4行目から）"), grid_row({" 1:1e39", " 2:4"}), true),
      viewer_at_fault("a quote left open", "2\r\nA,B\r\n1,\"2\r\n",
                      utf8(u8"  3行目(ケース1)の2番目の値(B)の引用符が正しくありません。"),
                      utf8(u8"ケース1（3行目から）"), grid_row({" 1:1"}), false),
      viewer_at_fault("a short last case", "3\r\nA,B,C\r\n1,2,3\r\n4,5\r\n",
                      utf8(u8"  最後のケース(ケース2、4行目から)の値は2個で、3個必要です。"),
                      utf8(u8"ケース2（4行目から）"), grid_row({" 1:4", " 2:5"}), false),
      viewer_at_fault("a comma before a line end", "2\r\nA,B\r\n1,2,\r\n3,4\r\n",
                      utf8(u8"  最後のケース(ケース3、4行目から)の値は1個で、2個必要です。"),
                      utf8(u8"ケース3（4行目から）"), grid_row({" 1:4"}), false),
      viewer_at_fault("a count before the names (a row of names)", "2,A,B\r\n1,x\r\n",
                      utf8(u8"  2行目(ケース1)の2番目の値「x」(B)は数値ではありません。"),
                      utf8(u8"ケース1（2行目から）"), grid_row({" 1:1", " 2:x"}), true),
      // 78 bytes of Shift-JIS, each cut text ending in "…" (two cells); on
      // the page, the field cut to the name limit, whose "…" the row's end
      // sends to the row below, which the list erases.
      viewer_at_fault("a long text and a long name, cut to the row",
                      "1\r\n" + long_name + "\r\n" + std::string(100, 'x') + "\r\n",
                      "  3" + utf8(u8"行目(ケース1)の1番目の値「") + std::string(10, 'x') + utf8(u8"… 」(") +
                          long_name.substr(0, 9) + utf8(u8"… )は数値ではありません。"),
                      utf8(u8"ケース1（3行目から）"), " 1:" + std::string(76, 'x'), true),
  };
  expect_dialogs("vcheck", dialogs);
}

TEST(Vcheck, ViewerEndsOnZeroAndWhenTheRejectedFileCannotBeRead) {
  TerminalRun ended = run_in_terminal("vcheck", {{"datafile.err", "3\r\nA,B,C\r\n1,2,3\r\n"}}, {" ", "0"});
  ASSERT_EQ(ended.snapshots.size(), 3u);
  EXPECT_EQ(ended.snapshots[2], ended.snapshots[1]);
  EXPECT_EQ(ended.snapshots[2][2].substr(0, 4), " 1:A");
  EXPECT_EQ(ended.exit_code, 1);

  auto unreadable = [](const char* what, const Files& files) {
    return Row{.name = what,
               .files = files,
               .keys = " ",
               .end = End::failure,
               .screen_end = "\x1b[2J\x1b[H■datafile.errを読み込めません。\r\n"};
  };
  expect_rows("vcheck", {unreadable("no datafile.err", {}),
                         unreadable("a count that is no number", {{"datafile.err", "x\r\nA\r\n"}}),
                         unreadable("a count of 0", {{"datafile.err", "0\r\n"}})});
}

}  // namespace
