// kvd end to end: the help text, the refusal of the working file's name,
// the two checks, the menu and its keys, the end with and without a CSV
// export, and the working files that every path leaves.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "menu_script.h"
#include "rows.h"
#include "run_program.h"
#include "survey.h"

namespace {

const std::string end_prompt = utf8(u8"何かキーを押してください。");
// The last screen's line that names the page beside the report.
const std::string page_notice = utf8(u8"■ 分析の結果は\"kekka.txt\"に、表とグラフは\"kekka.html\"にあります。");
const std::string menu_bar =
    utf8(u8" 1/集計  2/群別〃 3/クロス〃 4/散布図  5/２要因  6/変換等  7/α 係数      0/終了");

// The right-hand column of the help text reads on from line to line, so
// the last six lines are 76 columns and end with its pieces.
TEST(Launcher, HelpTextKeepsItsRightHandColumn) {
  std::string_view script = menu_script;
  std::size_t start = script.find(":hlp\r\n");
  std::size_t end = script.find("goto end\r\n", start);
  ASSERT_NE(end, std::string_view::npos);
  std::vector<std::string> texts;
  for (std::string_view line : crlf_lines(std::string(script.substr(start, end - start))))
    if (line.starts_with("echo")) texts.emplace_back(line.substr(5));
  ASSERT_EQ(texts.size(), 22u);
  const char* column[] = {"※書式は Kvd", "が起動時に", "自動 check", "※CSV fileへ", "の書き出し", "も可能 :-)"};
  for (int i = 0; i < 6; ++i) {
    const std::string& text = texts[16 + i];
    EXPECT_EQ(text.size(), 76u) << i;
    EXPECT_TRUE(text.ends_with(column[i])) << i;
  }
}

TEST(Launcher, WithoutArgumentShowsTheHelpAndTouchesOnlyTheFlags) {
  const Files files = {{"nv-er.kv$", ""}, {"datafile.err", "3\r\n"}, {"kekka.txt", "report\r\n"},
                       {"datafile.tmp", "1\r\nA\r\n5\r\n"}, {"ok-ns.kv$", " 1 \r\n"}};
  TerminalRun run = run_in_terminal("kvd", files, {" "});
  ASSERT_EQ(run.snapshots.size(), 2u);
  const std::vector<std::string>& help = run.snapshots[0];
  EXPECT_EQ(help[0], "### Kvd(Kovalen) ver.2.21 ###");
  EXPECT_EQ(help[6], utf8(u8"■ 端末で:＞kvd datafile名[Enter]（例＞kvd rei.kvd[Enter]）"));
  EXPECT_EQ(help[11], utf8(u8"制限：1.“ 変数” は 168個以内（値は 0～9999の整数と実数）※ 件数は無制限"));
  EXPECT_EQ(help[20], std::string(36, ' ') + utf8(u8"↓  連絡先は README.md を参照  の書き出し"));
  EXPECT_EQ(help[21], utf8(u8"■ 質問等は README.md の窓口まで！") + std::string(33, ' ') + utf8(u8"も可能 :-)"));
  for (int row : {4, 10, 15}) EXPECT_EQ(help[row], "") << row;
  EXPECT_EQ(help[22], end_prompt);
  EXPECT_EQ(run.snapshots[1], screen_of());
  Files left = files;
  left.erase("nv-er.kv$");
  left.erase("datafile.err");
  EXPECT_EQ(run.files, left);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.mode_restored);
}

TEST(Launcher, RefusesTheWorkingFilesOwnName) {
  for (const char* name : {"datafile.tmp", "DATAFILE.TMP"}) {
    const Files files = {{"datafile.tmp", "1\r\nA\r\n5\r\n"}, {"DATAFILE.TMP", "2\r\n"}};
    TerminalRun run = run_in_terminal("kvd", files, {" "}, {name});
    ASSERT_EQ(run.snapshots.size(), 2u) << name;
    const std::vector<std::string> expected =
        screen_of({{1, utf8(u8"datafile.tmpは作業ファイルです。")},
                   {3, utf8(u8"使用したい場合はファイル名を変更（例：→ new.kvd）してください。")},
                   {22, end_prompt}});
    EXPECT_EQ(run.snapshots[0], expected) << name;
    EXPECT_EQ(run.files, files) << name;
  }
}

TEST(Launcher, StopsOnAWrongVariableCount) {
  TerminalRun run = run_in_terminal("kvd", {{"bad.kvd", "0\r\nA\r\n"}, {"kekka.txt", "old\r\n"}}, {" "},
                                    {"bad.kvd"});
  ASSERT_EQ(run.snapshots.size(), 2u);
  const std::vector<std::string>& rows = run.snapshots[0];
  EXPECT_EQ(rows[2], utf8(u8"■ 変数の個数（1～168）が指定されていないか、正しくありません。"));
  EXPECT_EQ(rows[22], end_prompt);
  // The working copy is the count line alone: the rest is never copied.
  EXPECT_EQ(run.files, (Files{{"bad.kvd", "0\r\nA\r\n"}, {"datafile.tmp", "0\r\n"}, {"kekka.bak", "old\r\n"}}));
}

// Five values for three variables: the usual mistakes with the place of
// the fault, then the short last case, which the file ends in.
TEST(Launcher, ShowsAFileWithoutWholeCasesAndRemovesIt) {
  const std::string data = "3\r\nA,B,C\r\n1,2,3\r\n4,5\r\n";
  TerminalRun run = run_in_terminal("kvd", {{"bad.kvd", data}, {"ok-ns.kv$", " 7 \r\n"}}, {" ", " "}, {"bad.kvd"});
  ASSERT_EQ(run.snapshots.size(), 3u);
  EXPECT_EQ(run.snapshots[0][0], utf8(u8"■ datafileが正しくありません。提示されるdataをチェックしましょう。"));
  EXPECT_EQ(run.snapshots[0][1], utf8(u8"  最後のケース(ケース2、4行目から)の値は2個で、3個必要です。"));
  EXPECT_EQ(run.snapshots[1][1], utf8(u8"ケース2（4行目から）"));
  EXPECT_EQ(run.snapshots[1][2], grid_row({" 1:4", " 2:5"}));
  EXPECT_EQ(run.snapshots[1][22], end_prompt);
  EXPECT_EQ(run.snapshots[2], screen_of());
  EXPECT_EQ(run.files, (Files{{"bad.kvd", data}}));
}

// The menu over the variable list; 8, 9, a letter and a cursor key change
// nothing; key 1 runs the tabulation and comes back; key 0 ends.
TEST(Launcher, MenuRunsAnAnalysisAndComesBack) {
  const std::string old_page = "<!DOCTYPE html>old page";
  const Files files = {{"rei.kvd", sample_survey()}, {"kekka.txt", "old report\r\n"}, {"kekka.html", old_page}};
  TerminalRun run = run_in_terminal("kvd", files,
                                    {"8", "9", "a", "\x1b[A", "1", "1\r", "0\r", " ", "0", " "}, {"rei.kvd"});
  ASSERT_EQ(run.snapshots.size(), 11u);
  const std::vector<std::string>& menu = run.snapshots[0];
  EXPECT_EQ(menu[0], menu_bar);
  EXPECT_EQ(menu[2], utf8(u8" 1:性別:1男/2女      2:学年:1年～4年     3:授業満足:1低～5高 4:課題量:1少～5多"));
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(run.snapshots[i], menu) << "ignored key " << i;
  EXPECT_EQ(run.snapshots[5][0], utf8(u8" 集計する変数 No.      例：16[Enter]"));
  EXPECT_EQ(run.snapshots[7][0], end_prompt);
  EXPECT_EQ(run.snapshots[8], menu);
  EXPECT_EQ(run.snapshots[9][1], utf8(u8"■ 変換などの結果は\"datafile.tmp\"に保存されています。"));
  EXPECT_EQ(run.snapshots[9][2], page_notice);
  EXPECT_EQ(run.snapshots[9][22], end_prompt);
  EXPECT_EQ(run.snapshots[10], screen_of());
  ASSERT_TRUE(run.files.count("kekka.txt"));
  EXPECT_FALSE(run.files["kekka.txt"].empty());
  EXPECT_EQ(run.files["kekka.bak"], "old report\r\n");
  // The page as the report: the old one kept, a fresh one begun.
  EXPECT_EQ(run.files["kekka.bak.html"], old_page);
  EXPECT_TRUE(run.files["kekka.html"].starts_with("<!DOCTYPE html>\n")) << run.files["kekka.html"];
  EXPECT_EQ(occurrences(run.files["kekka.html"], "<section class=\"tally\">"), 1u);
  EXPECT_EQ(run.files["datafile.tmp"], sample_survey());
  EXPECT_EQ(run.files.count("ok-ns.kv$"), 0u);
  // rei.kvd, datafile.tmp, kekka.txt, kekka.bak, kekka.html, kekka.bak.html
  EXPECT_EQ(run.files.size(), 6u);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.mode_restored);
}

// Ctrl-C does nothing at the menu; during an analysis it ends the analysis
// and the menu comes back.
TEST(Launcher, CtrlCEndsOnlyAnAnalysis) {
  TerminalRun run = run_in_terminal("kvd", {{"rei.kvd", sample_survey()}}, {"\x03", "0", " "}, {"rei.kvd"});
  ASSERT_EQ(run.snapshots.size(), 4u);
  EXPECT_EQ(run.snapshots[0][0], menu_bar);
  EXPECT_EQ(run.snapshots[1], run.snapshots[0]);
  EXPECT_EQ(run.snapshots[2][22], end_prompt);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.mode_restored);

  TerminalRun stopped = run_in_terminal("kvd", {{"rei.kvd", sample_survey()}}, {"1", "\x03", " ", "0", " "},
                                        {"rei.kvd"});
  ASSERT_EQ(stopped.snapshots.size(), 6u);
  EXPECT_EQ(stopped.snapshots[2][0], end_prompt);
  EXPECT_EQ(stopped.snapshots[3], stopped.snapshots[0]);
  EXPECT_EQ(stopped.snapshots[4][22], end_prompt);
  EXPECT_EQ(stopped.files.count("kekka.txt"), 0u);
  EXPECT_TRUE(stopped.mode_restored);
}

// A terminal smaller than 80 x 25 gets one line at the start; the run then
// goes on to the menu as usual.
TEST(Launcher, WarnsOnceOfASmallTerminal) {
  struct Case {
    int rows, columns;
    std::size_t warnings;
  } cases[] = {{24, 80, 1}, {25, 79, 1}, {25, 80, 0}, {30, 120, 0}};
  for (const Case& c : cases) {
    RunConditions size;
    size.terminal_rows = c.rows;
    size.terminal_columns = c.columns;
    TerminalRun run = run_in_terminal("kvd", {{"rei.kvd", sample_survey()}}, {"0", " "}, {"rei.kvd"}, 20, size);
    const std::string warning = utf8(u8"kvd: 端末の大きさ ") + std::to_string(c.columns) + "x" +
                                std::to_string(c.rows) + utf8(u8" は 80x25 より小さいため、画面が乱れます。");
    EXPECT_EQ(occurrences(run.output, warning), c.warnings) << c.columns << "x" << c.rows;
    EXPECT_EQ(occurrences(run.output, utf8(u8"端末の大きさ")), c.warnings) << c.columns << "x" << c.rows;
    ASSERT_FALSE(run.snapshots.empty());
    EXPECT_EQ(run.snapshots[0][0].substr(0, 10), menu_bar.substr(0, 10)) << c.columns << "x" << c.rows;
    EXPECT_EQ(run.exit_code, 0);
  }
}

TEST(Launcher, KeyZeroShowsTheCsvNoticeOnlyAfterAnExport) {
  std::map<int, std::string> notice = {{1, utf8(u8"■ 変換などの結果は\"datafile.tmp\"に保存されています。")},
                                       {2, page_notice},
                                       {22, end_prompt}};
  const std::map<int, std::string> csv_notice = {
      {4, utf8(u8"■ Kvd が作成した CSV file(datafile.csv) があります。")},
      {6, utf8(u8"※ CSV file中の変数名の行の長さが 250バイト（全角換算で 125文字）を超える")},
      {7, utf8(u8"  場合には、改行記号が挿入されて「複数行」として保存されています。")},
      {8, utf8(u8"  下記の1.2.などの方法で修正を行ってください。")},
      {9, utf8(u8"1.（拡張子をcsv から txtあるいは docに変更して）エディターやワープロなど")},
      {10, utf8(u8"  で改行記号を削除し、代わりに \",\"を挿入して保存する。")},
      {11, utf8(u8"2.表計算ソフトに読み込んでから変数名を「移動」する。")}};
  for (bool exported : {false, true}) {
    Files files = {{"rei.kvd", sample_survey()}};
    if (exported) files["datafile.csv"] = "a,b\r\n1,2\r\n";
    TerminalRun run = run_in_terminal("kvd", files, {"0", " "}, {"rei.kvd"});
    ASSERT_EQ(run.snapshots.size(), 3u);
    if (exported) notice.insert(csv_notice.begin(), csv_notice.end());
    EXPECT_EQ(run.snapshots[1], screen_of(notice)) << exported;
    Files left = files;
    left["datafile.tmp"] = sample_survey();
    EXPECT_EQ(run.files, left) << exported;
  }
}

// The start on the files people have, as editors, spreadsheets and form
// services save them: the working copy's bytes, the first screen and the
// files left.
TEST(Launcher, StartsOnTheFilesPeopleHave) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string old_data = "1\r\nA\r\n5\r\n";
  const std::string old_report = "old report\r\n";
  const std::string long_name = utf8(u8"とても長い変数名：授業の内容は将来の進路を考えるうえで役に立つと思いますか");
  const std::string kept_line = utf8(u8"残したファイル：datafile.tmp→ datafile.bak");
  auto notice = [](int count) {
    return utf8(u8"変数名の行から変数の個数(") + std::to_string(count) + utf8(u8")を数えました。");
  };
  const std::vector<std::string> menu_keys = {"0", " "};
  const std::vector<std::string> end_keys = {" "};
  std::string wide_header = "Q1";
  for (int i = 2; i <= 169; ++i) wide_header += ",Q" + std::to_string(i);
  // Refused: the earlier run's working file and report stay (exit status
  // 1). Started: the report is saved as kekka.bak, the earlier working
  // file, which differs, as datafile.bak, and the menu's key 0 ends the run
  // (0). Rejected by the checks: the new working copy goes and the earlier
  // one is put back (1).
  enum Outcome { refused, started, rejected };
  // `rows` of the first screen, 0-based.
  auto start = [&](const char* what, const std::string& name, const std::optional<std::string>& bytes,
                   Outcome outcome, const std::string& working, const std::vector<std::string>& steps,
                   const std::map<int, std::string>& rows) {
    Dialog dialog{.name = what,
                  .files = {{"datafile.tmp", old_data}, {"kekka.txt", old_report}},
                  .steps = steps,
                  .args = {name}};
    if (bytes) dialog.files[name] = *bytes;
    for (const auto& [row, text] : rows) dialog.shown.push_back({0, row, text});
    if (outcome != refused) {
      dialog.changed["kekka.bak"] = old_report;
      dialog.removed = {"kekka.txt"};
    }
    if (outcome == started) {
      dialog.changed["datafile.tmp"] = working;
      dialog.changed["datafile.bak"] = old_data;
    }
    dialog.exit_code = outcome == started && steps == menu_keys ? 0 : 1;
    return dialog;
  };
  std::vector<Dialog> dialogs = {
      start("Shift-JIS with its count line", "rei.kvd", utf8_to_sjis(utf8(u8"2\r\n性別,学年\r\n1,2\r\n")),
            started, utf8_to_sjis(utf8(u8"2\r\n性別,学年\r\n1,2\r\n")), menu_keys,
            {{0, menu_bar}, {2, utf8(u8" 1:性別              2:学年")}, {23, kept_line}}),
      start("UTF-8 without a mark, LF", "u.kvd", utf8(u8"2\n性別,学年〜\n1,2\n"), started,
            utf8_to_sjis(utf8(u8"2\n性別,学年〜\n1,2\n")), menu_keys,
            {{0, menu_bar}, {2, utf8(u8" 1:性別              2:学年～")}, {23, kept_line}}),
      start("UTF-8 with a mark, CR LF", "u.kvd", mark + utf8(u8"2\r\n性別,学年\r\n1,2\r\n"), started,
            utf8_to_sjis(utf8(u8"2\r\n性別,学年\r\n1,2\r\n")), menu_keys,
            {{2, utf8(u8" 1:性別              2:学年")}}),
      start(
          "a spreadsheet's CSV UTF-8 with quoted names", "export.csv",
          mark + utf8(u8"性別,\"満足度, 総合\",\"評価\"\"A\"\"\",") + long_name + "\r\n1,4,3,2\r\n2,5,,1\r\n",
          started,
          utf8_to_sjis("4\r\n" + utf8(u8"性別,\"満足度, 総合\",評価\"A\",") + long_name +
                       "\r\n1,4,3,2\r\n2,5,,1\r\n"),
          menu_keys,
          // The long name runs on into the row below, which is erased.
          {{0, menu_bar},
           {2, utf8(u8" 1:性別              2:満足度, 総合      3:評価\"A\"           4:とても長い変数名")},
           {3, ""},
           {23, notice(4)},
           {24, kept_line}}),
      start("a Shift-JIS export with a row of names", "sheet.csv",
            utf8_to_sjis(utf8(u8"番号,性別,学年\r\n1,1,2\r\n2,2,3\r\n")), started,
            utf8_to_sjis(utf8(u8"3\r\n番号,性別,学年\r\n1,1,2\r\n2,2,3\r\n")), menu_keys,
            {{2, utf8(u8" 1:番号              2:性別              3:学年")}, {23, notice(3)}, {24, kept_line}}),
      // Timestamps are free text: missing in the working copy, kept in
      // comments.csv (the second notice line, which says so, gives way to
      // what the start kept).
      start("a form service's export, CR line ends", "form.csv",
            utf8(u8"タイムスタンプ,授業の満足度\r2026/01/15 10:23:45,4\r2026/01/15 10:30:02,5\r"), started,
            utf8_to_sjis(utf8(u8"2\r\nタイムスタンプ:自由記述,授業の満足度\r\n,4\r\n,5\r\n")), menu_keys,
            {{2, utf8(u8" 1:タイムスタンプ:自 2:授業の満足度")}, {23, notice(2)}, {24, kept_line}}),
      start("a character without a Shift-JIS form", "emoji.csv", utf8(u8"性別,気分😀\n1,2\n"), refused, "",
            end_keys,
            {{2, utf8(u8" 1行目の文字「😀」(U+1F600)はShift-JISにないため、読み込めません。")},
             {22, end_prompt}}),
      start("marked UTF-8 that is not", "bad.csv", mark + "A,B\r\n1,\xFF\r\n", refused, "", end_keys,
            {{2, utf8(u8" 2行目に、UTF-8として読めないバイトがあります。")}}),
      start("an empty file", "empty.kvd", "", refused, "", end_keys,
            {{2, utf8(u8" データファイルが空です。")}, {22, end_prompt}}),
      start("only the mark", "empty.csv", mark, refused, "", end_keys,
            {{2, utf8(u8" データファイルが空です。")}}),
      start("a missing file named with spaces and Japanese", utf8(u8"調査 データ 2026.kvd"), std::nullopt,
            refused, "", end_keys,
            {{1, utf8(u8" 作業ファイル(datafile.tmp)作成中...")},
             {2, utf8(u8" データファイル「調査 データ 2026.kvd」を読み込めません。")},
             {22, end_prompt}}),
      // The checks judge the working copy as before: too many names for a
      // count, and a value that is no number, told by its line in the
      // user's file.
      // An export too wide, and a row longer than its header, are told
      // before anything is written.
      start("an export of 169 columns", "wide.csv", wide_header + "\r\n1\r\n", refused, "", end_keys,
            {{2, utf8(u8" エクスポートは169列ありますが、扱える変数は168個までです。")}}),
      start("a row longer than the header", "form.csv", utf8(u8"性別,学年\n1,2\n2,3,4\n"), refused, "", end_keys,
            {{2, utf8(u8" 3行目の値の数が、見出しの列の数(2)より多くあります。")}}),
  };
  for (Dialog& dialog : dialogs)
    if (dialog.name == "a form service's export, CR line ends")
      dialog.changed["comments.csv"] = mark + utf8(u8"質問,ケース,回答\r\nタイムスタンプ,1,2026/01/15 10:23:45\r\n"
                                                   u8"タイムスタンプ,2,2026/01/15 10:30:02\r\n");
  expect_dialogs("kvd", dialogs);
}

// The count taken from a row of names is told on the first menu screen
// only; the menu after an analysis is the usual one.
TEST(Launcher, TellsTheCountFromARowOfNamesOnceOnly) {
  const std::string data = utf8(u8"性別,学年\r\n1,2\r\n2,3\r\n");
  TerminalRun run = run_in_terminal("kvd", {{"form.csv", data}}, {"1", "1\r", "0\r", " ", "0", " "}, {"form.csv"});
  ASSERT_EQ(run.snapshots.size(), 7u);
  EXPECT_EQ(run.snapshots[0][0], menu_bar);
  EXPECT_EQ(run.snapshots[0][23], utf8(u8"変数名の行から変数の個数(2)を数えました。"));
  EXPECT_EQ(run.snapshots[3][0], end_prompt);
  EXPECT_EQ(run.snapshots[4][0], menu_bar);
  EXPECT_EQ(run.snapshots[4][2], run.snapshots[0][2]);
  EXPECT_EQ(run.snapshots[4][23], "");
  EXPECT_EQ(run.files["form.csv"], data);
}

// Bad input of every kind, with the keyboard at its end from the start (a
// key read then gives 0): the run ends, with exit status 1, the user's file
// is unchanged and no flag or rejected file is left behind. The runs that
// reach the menu end there through key 0, with exit status 0.
TEST(Launcher, BadInputLeavesNoFlagsAndNoChangedFiles) {
  const std::string cannot_read = "」を読み込めません。";
  const std::string old_data = "1\r\nA\r\n5\r\n";
  const std::string long_name = std::string(200, 'n') + ".kvd";
  struct Case {
    const char* what;
    std::string argument;
    Files files;
    std::string keys;
    Files left;
    bool says_cannot_read;
    int exit_code;
  } cases[] = {
      {"missing file", "none.kvd", {{"datafile.tmp", old_data}, {"kekka.txt", "r\r\n"}}, "",
       {{"datafile.tmp", old_data}, {"kekka.txt", "r\r\n"}}, true, 1},
      {"a folder", ".", {{"datafile.tmp", old_data}}, "", {{"datafile.tmp", old_data}}, true, 1},
      {"a file that cannot be read", "/proc/self/mem", {}, "", {}, true, 1},
      {"working file under another name", "./datafile.tmp", {{"datafile.tmp", old_data}}, "",
       {{"datafile.tmp", old_data}}, true, 1},
      {"another mix of capitals", "DataFile.tmp", {{"datafile.tmp", old_data}}, "",
       {{"datafile.tmp", old_data}}, true, 1},
      {"wrong count", "bad.kvd", {{"bad.kvd", "1.5\r\nA\r\n"}}, "",
       {{"bad.kvd", "1.5\r\nA\r\n"}, {"datafile.tmp", "1.5\r\n"}}, false, 1},
      {"names cut short", "bad.kvd", {{"bad.kvd", "5\r\nA,B\r\n"}}, "",
       {{"bad.kvd", "5\r\nA,B\r\n"}, {"datafile.tmp", "5\r\nA,B\r\n"}}, false, 1},
      {"empty file", "bad.kvd", {{"bad.kvd", ""}, {"datafile.tmp", old_data}}, "",
       {{"bad.kvd", ""}, {"datafile.tmp", old_data}}, false, 1},
      {"no whole cases", "bad.kvd", {{"bad.kvd", "3\r\nA,B,C\r\n1,2\r\n"}, {"ok-ns.kv$", " 4 \r\n"}}, "",
       {{"bad.kvd", "3\r\nA,B,C\r\n1,2\r\n"}}, false, 1},
      {"value not a number", "bad.kvd", {{"bad.kvd", "2\r\nA,B\r\n1,x\r\n"}}, "",
       {{"bad.kvd", "2\r\nA,B\r\n1,x\r\n"}}, false, 1},
      {"working file's name", "datafile.tmp", {{"datafile.tmp", old_data}}, "",
       {{"datafile.tmp", old_data}}, false, 1},
      {"working file's name in capitals", "DATAFILE.TMP", {}, "", {}, false, 1},
      {"a long name", long_name, {{long_name, old_data}}, "", {{long_name, old_data}, {"datafile.tmp", old_data}},
       false, 0},
      {"keys other than digits", "a.kvd", {{"a.kvd", old_data}}, "abc\x1b[ x",
       {{"a.kvd", old_data}, {"datafile.tmp", old_data}}, false, 0},
  };
  for (const Case& c : cases) {
    PipedRun run = run_piped("kvd", c.files, c.keys, {c.argument});
    EXPECT_EQ(run.files, c.left) << c.what;
    EXPECT_EQ(run.screen.find(cannot_read) != std::string::npos, c.says_cannot_read) << c.what;
    EXPECT_FALSE(run.timed_out) << c.what;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
  }
}

}  // namespace
