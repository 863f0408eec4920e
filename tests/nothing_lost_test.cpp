// Nothing lost, nothing hidden: what a start, a stop and a failure leave
// and show. Each row is one way a user or a tester met a lost file or a
// silent failure: its runs, one after another in one folder, each typed in
// a terminal, and what the folder holds afterwards.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "rows.h"
#include "run_program.h"
#include "survey.h"

namespace {

struct Step {
  std::string program = "kvd";
  std::vector<std::string> args = {};
  std::vector<std::string> steps = {};
  std::vector<Shown> shown = {};  // rows of the snapshots, as in a Dialog
  int exit_code = 0;
  int signal = 0;  // the run ends by this signal instead
  RunConditions conditions = {};
};

// A text a file must hold so many times, in its Shift-JIS form or (utf8)
// as UTF-8.
struct Holds {
  std::string file;
  std::string text;  // UTF-8
  std::size_t times;
  bool utf8 = false;
};

struct Reproduction {
  std::string name;
  Files files;
  std::vector<Step> runs;
  // The folder afterwards: these files exactly, every other file of
  // `names` as `holds` says, and nothing else.
  Files left = {};
  std::vector<std::string> names = {};
  std::vector<Holds> holds = {};
};

const std::string end_prompt = utf8(u8"何かキーを押してください。");

// Four cases of two variables.
const std::string four_cases = "2\r\nA,B\r\n1,1\r\n2,3\r\n3,2\r\n4,4\r\n";
// One case in each cell of two factors: twoway's analysis of variance has
// no error degree of freedom.
const std::string one_case_a_cell = "3\r\nA,B,Y\r\n1,1,1\r\n1,2,2\r\n2,1,3\r\n2,2,4\r\n";

std::string cases_of(int count) {
  std::string data = "2\r\nX,Y\r\n";
  for (int i = 1; i <= count; ++i) data += std::to_string(i) + "," + std::to_string(i % 3) + "\r\n";
  return data;
}

RunConditions with_signal(int signal_number, std::size_t after_steps, const std::string& when_shown = "") {
  RunConditions conditions;
  conditions.signal = signal_number;
  conditions.signal_after_steps = after_steps;
  conditions.signal_when_shown = when_shown;
  return conditions;
}

RunConditions with_environment(const std::string& variable) {
  RunConditions conditions;
  conditions.environment = {variable};
  return conditions;
}

RunConditions with_disk(long long bytes) {
  RunConditions conditions;
  conditions.disk_space = bytes;
  return conditions;
}

RunConditions beside(const std::vector<std::string>& session) {
  RunConditions conditions;
  conditions.session_beside = session;
  return conditions;
}

// One tabulation under kvd: key 1, the variable, no restriction, the key
// after it, key 0 and the key at the end.
Step tabulation(const std::string& variable) {
  return {.args = {"rei.kvd"}, .steps = {"1", variable + "\r", "0\r", " ", "0", " "}};
}
const Step start_and_end{.args = {"rei.kvd"}, .steps = {"0", " "}};

// A survey an analysis reads as kvd leaves it: the working copy and the
// case count.
Files working(const std::string& data, int cases) {
  return {{"datafile.tmp", data}, {"ok-ns.kv$", count_file(static_cast<std::size_t>(cases))}};
}

std::vector<Reproduction> reproductions() {
  const std::string sample = sample_survey();
  const std::string earlier = "1\r\nA\r\n5\r\n";
  const std::string variable_count_error =
      utf8(u8"■ 変数の個数（1～168）が指定されていないか、正しくありません。");
  const std::string ncheck_line = utf8(u8"ncheck: --bogus というオプションはありません（ncheck --help で使い方を表示）");
  return {
      {.name = "a stale datafile.new is never taken",
       .files = {{"rei.kvd", sample}, {"datafile.new", cases_of(40)}},
       .runs = {{.args = {"rei.kvd"}, .steps = {"6", "0", "0", " "}}},
       .left = {{"rei.kvd", sample}, {"datafile.tmp", sample}}},
      {.name = "the error handler's message and reason stay until a key under kvd",
       .files = {{"rei.kvd", one_case_a_cell}},
       .runs = {{.args = {"rei.kvd"},
                 .steps = {"5", "1\r", "2\r", "3\r", " ", "0", " "},
                 .shown = {{4, 0, utf8(u8"不適切な処理か操作！")},
                           {4, 1, utf8(u8"理由：twoway: no error degrees of freedom or no spread within cells")},
                           {4, 22, end_prompt},
                           {5, 0, utf8(u8" 1/集計  2/群別〃 3/クロス〃 4/散布図  5/２要因  6/変換等  7/α 係数      0/終了")}}}},
       .left = {{"rei.kvd", one_case_a_cell}, {"datafile.tmp", one_case_a_cell}},
       .names = {"kekka.txt"}},
      // Room for the start (the working copy and its case count) and none
      // for transf's new working file.
      {.name = "transf on a full disk says so and keeps the working file",
       .files = {{"rei.kvd", four_cases}},
       .runs = {{.args = {"rei.kvd"},
                 .steps = {"6", "2", "1\r", "2\r", "1\r", "L\r", " ", "0", " "},
                 .shown = {{6, 0, utf8(u8"不適切な処理か操作！")},
                           {6, 1, utf8(u8"理由：transf: an output file cannot be written")},
                           {6, 22, end_prompt}},
                 .conditions = with_disk(static_cast<long long>(four_cases.size() + count_file(4).size() + 3))}},
       .left = {{"rei.kvd", four_cases}, {"datafile.tmp", four_cases}}},
      // Each start keeps the report before as kekka.bak, and the kekka.bak
      // before that as kekka.bak.1; the page likewise.
      {.name = "three starts keep every report",
       .files = {{"rei.kvd", sample}},
       .runs = {tabulation("1"), tabulation("2"),
                {.args = {"rei.kvd"},
                 .steps = {"1", "3\r", "0\r", " ", "0", " "},
                 .shown = {{0, 23, utf8(u8"残したファイル：kekka.bak→ kekka.bak.1、kekka.bak.html→ kekka.bak.html.1")}}}},
       .left = {{"rei.kvd", sample}, {"datafile.tmp", sample}},
       .names = {"kekka.bak.1", "kekka.bak", "kekka.txt", "kekka.bak.html.1", "kekka.bak.html", "kekka.html"},
       .holds = {{"kekka.bak.1", utf8(u8"性別"), 1}, {"kekka.bak.1", utf8(u8"平均"), 1},
                 {"kekka.bak", utf8(u8"学年"), 1}, {"kekka.bak", utf8(u8"平均"), 1},
                 {"kekka.txt", utf8(u8"授業満足"), 1}, {"kekka.txt", utf8(u8"平均"), 1},
                 {"kekka.bak.html.1", utf8(u8"<h2>集計：[性別:1男/2女]</h2>"), 1, true},
                 {"kekka.bak.html", utf8(u8"<h2>集計：[学年:1年～4年]</h2>"), 1, true},
                 {"kekka.html", utf8(u8"<h2>集計：[授業満足:1低～5高]</h2>"), 1, true}}},
      {.name = "a transformed working copy is kept as datafile.bak at the next start",
       .files = {{"rei.kvd", sample}},
       .runs = {{.args = {"rei.kvd"}, .steps = {"6", "2", "3\r", "-1\r", "6\r", "LIN\r", "0", " "}},
                {.args = {"rei.kvd"},
                 .steps = {"0", " "},
                 .shown = {{0, 23, utf8(u8"残したファイル：datafile.tmp→ datafile.bak")}}}},
       .left = {{"rei.kvd", sample}, {"datafile.tmp", sample}},
       .names = {"datafile.bak", "kekka.bak.html"},
       .holds = {{"datafile.bak", "LIN", 1}, {"datafile.bak", utf8(u8"課題量"), 1}}},
      {.name = "a start that fails the check leaves the earlier working copy",
       .files = {{"bad.kvd", "2\r\nA,B\r\n1,x\r\n"}, {"datafile.tmp", earlier}, {"datafile.bak", "older\r\n"}},
       .runs = {{.args = {"bad.kvd"}, .steps = {" ", "0", " "}, .exit_code = 1}},
       .left = {{"bad.kvd", "2\r\nA,B\r\n1,x\r\n"}, {"datafile.tmp", earlier}, {"datafile.bak", "older\r\n"}}},
      {.name = "a start on an old .xls leaves the earlier working copy",
       .files = {{"old.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\r\n", 14)}, {"datafile.tmp", earlier}},
       .runs = {{.args = {"old.xls"},
                 .steps = {" "},
                 .shown = {{0, 3, utf8(u8" 古い形式(.xls)のワークブックです。")}},
                 .exit_code = 1}},
       .left = {{"old.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\r\n", 14)}, {"datafile.tmp", earlier}}},
      // Room for the working copy (and for the earlier one, on a file
      // system without hard links) and three bytes more, too few for the
      // case count.
      {.name = "a full disk at the check says so and keeps the working copy",
       .files = {{"rei.kvd", sample}, {"datafile.tmp", earlier}},
       .runs = {{.args = {"rei.kvd"},
                 .steps = {" "},
                 .shown = {{0, 1, utf8(u8" ok-ns.kv$を書き込めません（ディスクに空きがないか、書き込めないフォルダです）。")},
                           {0, 22, end_prompt}},
                 .exit_code = 1,
                 .conditions = with_disk(static_cast<long long>(sample.size() + earlier.size() + 3))}},
       .left = {{"rei.kvd", sample}, {"datafile.tmp", earlier}}},
      // The signal comes while tally waits for its variable, to kvd started
      // from a shell (which passes it on): nothing outlives kvd, as the
      // shell's exit status tells.
      {.name = "SIGTERM to kvd at an analysis' prompt ends the analysis too",
       .files = {{"rei.kvd", sample}},
       .runs = {{.program = "kvd_shell",
                 .args = {"kvd", "rei.kvd"},
                 .steps = {"1"},
                 .conditions = with_signal(SIGTERM, 1)}},
       .left = {{"rei.kvd", sample}, {"datafile.tmp", sample}, {"ok-ns.kv$", count_file(30)}}},
      // kvd killed outright while transf waits for the new name: transf
      // ends too, and what processes killed so leave is gone at the next
      // start; a numbered backup is no temporary file.
      {.name = "a killed run's leftovers are removed at the next start",
       .files = {{"rei.kvd", sample},
                 {"datafile.new.Ab12Cd", "half"},
                 {"datafile.tmp.x9Y8z7", "half"},
                 {"kekka.html.Qw3Er4", "half"},
                 {"kekka.bak.1", "report\r\n"},
                 {"kekka.bak.123456", "report\r\n"}},
       .runs = {{.args = {"rei.kvd"},
                 .steps = {"6", "2", "1\r", "2\r", "1\r"},
                 .signal = SIGKILL,
                 .conditions = with_signal(SIGKILL, 5)},
                {.args = {"rei.kvd"}, .steps = {"0", " "}}},
       .left = {{"rei.kvd", sample},
                {"datafile.tmp", sample},
                {"kekka.bak.1", "report\r\n"},
                {"kekka.bak.123456", "report\r\n"}}},
      {.name = "a second session in one folder is refused",
       .files = {{"rei.kvd", sample}},
       .runs = {{.args = {"rei.kvd"},
                 .shown = {{0, 0, utf8(u8"kvd: このフォルダでは別の kvd が動いています。")}},
                 .exit_code = 1,
                 .conditions = beside({"kvd", "rei.kvd"})}},
       .left = {{"rei.kvd", sample}, {"datafile.tmp", sample}}},
      // A report is appended to in its own encoding, whatever KVD_ENCODING
      // says.
      {.name = "a Shift-JIS report stays Shift-JIS",
       .files = working(sample, 30),
       .runs = {{.program = "tally", .steps = {"3\r", "0\r"}},
                {.program = "tally", .steps = {"3\r", "0\r"}, .conditions = with_environment("KVD_ENCODING=UTF-8")}},
       .left = working(sample, 30),
       .names = {"kekka.txt", "kekka.html"},
       .holds = {{"kekka.txt", utf8(u8"平均"), 2}, {"kekka.txt", utf8(u8"平均"), 0, true}}},
      {.name = "a UTF-8 report stays UTF-8",
       .files = working(sample, 30),
       .runs = {{.program = "tally", .steps = {"3\r", "0\r"}, .conditions = with_environment("KVD_ENCODING=UTF-8")},
                {.program = "tally", .steps = {"3\r", "0\r"}}},
       .left = working(sample, 30),
       .names = {"kekka.txt", "kekka.html"},
       .holds = {{"kekka.txt", utf8(u8"平均"), 0}, {"kekka.txt", utf8(u8"平均"), 2, true}}},
      {.name = "an unknown option of a program is refused",
       .files = working(sample, 99),
       .runs = {{.program = "ncheck", .args = {"--bogus"}, .shown = {{0, 0, ncheck_line}}, .exit_code = 2}},
       .left = working(sample, 99)},
      {.name = "an unknown KVD_ENCODING is refused",
       .files = {{"rei.kvd", sample}},
       .runs = {{.args = {"rei.kvd"},
                 .shown = {{0, 0, utf8(u8"kvd: KVD_ENCODING=bogus は使えません（UTF-8 か Shift-JIS）")}},
                 .exit_code = 2,
                 .conditions = with_environment("KVD_ENCODING=bogus")},
                {.program = "tally",
                 .shown = {{0, 0, utf8(u8"tally: KVD_ENCODING=bogus は使えません（UTF-8 か Shift-JIS）")}},
                 .exit_code = 2,
                 .conditions = with_environment("KVD_ENCODING=bogus")}},
       .left = {{"rei.kvd", sample}}},
      {.name = "a count line that is not a whole number gets the explanation",
       .files = {{"bad.kvd", "2.5\r\nA,B,C\r\n1,2,3\r\n"}},
       .runs = {{.args = {"bad.kvd"}, .steps = {" "}, .shown = {{0, 2, variable_count_error}}, .exit_code = 1}},
       // The count line is copied alone: the rest is never needed.
       .left = {{"bad.kvd", "2.5\r\nA,B,C\r\n1,2,3\r\n"}, {"datafile.tmp", "2.5\r\n"}}},
  };
}

TEST(NothingLost, EveryReproductionKeepsTheFilesAndTellsWhatHappened) {
  for (const Reproduction& r : reproductions()) {
    SCOPED_TRACE(r.name);
    Files files = r.files;
    for (std::size_t i = 0; i < r.runs.size(); ++i) {
      const Step& run = r.runs[i];
      SCOPED_TRACE("run " + std::to_string(i + 1) + ", " + run.program);
      const TerminalRun done = run_in_terminal(run.program, files, run.steps, run.args, 60, run.conditions);
      ASSERT_FALSE(done.timed_out);
      for (const Shown& shown : run.shown) {
        ASSERT_LT(shown.snapshot, done.snapshots.size());
        EXPECT_EQ(done.snapshots[shown.snapshot].at(shown.row), shown.text)
            << "snapshot " << shown.snapshot << ", row " << shown.row + 1;
      }
      if (run.signal != 0) {
        EXPECT_EQ(done.signal, run.signal);
      } else {
        EXPECT_EQ(done.exit_code, run.exit_code);
      }
      if (run.signal != SIGKILL) {
        EXPECT_TRUE(done.mode_restored);
      }
      // Nothing kvd started outlives it on the terminal.
      EXPECT_FALSE(done.terminal_left_open);
      if (!run.conditions.session_beside.empty()) {
        EXPECT_EQ(done.beside_exit_code, 0);
      }
      files = done.files;
    }
    Files exact = files;
    for (const std::string& name : r.names) {
      EXPECT_EQ(exact.count(name), 1u) << name;
      exact.erase(name);
    }
    EXPECT_EQ(exact, r.left);
    for (const Holds& h : r.holds) {
      const std::string text = h.utf8 ? h.text : utf8_to_sjis(h.text);
      EXPECT_EQ(occurrences(files[h.file], text), h.times) << h.file << ": " << h.text;
    }
  }
}

}  // namespace
