// The command line: kvd's options and exit statuses, and the one-line
// answers of the programs it starts to --help and --version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "survey.h"

namespace {

const std::string version = KVD_VERSION;

// What kvd prints is the first line of its output (Shift-JIS: the piped
// runs have a Shift-JIS locale); "" when it prints nothing there.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(Options, KvdOptionsAndExitStatus) {
  const std::string data = "1\r\nA\r\n5\r\n";
  const std::string usage = "使い方: kvd [オプション] [--] データファイル";
  struct Case {
    std::vector<std::string> args;
    Files files;
    int exit_code;
    std::string output;  // first line of standard output, or "" to skip
    std::string errors;  // all of standard error
    bool copies;         // the run made datafile.tmp
  } cases[] = {
      {{"--help"}, {{"rei.kvd", data}}, 0, usage, "", false},
      {{"-h"}, {}, 0, usage, "", false},
      {{"rei.kvd", "--help"}, {{"rei.kvd", data}}, 0, usage, "", false},
      {{"--version"}, {}, 0, "kvd " + version, "", false},
      {{"-V", "rei.kvd"}, {{"rei.kvd", data}}, 0, "kvd " + version, "", false},
      {{"-x"}, {}, 2, "", "kvd: -x というオプションはありません（kvd --help で使い方を表示）\n", false},
      {{"--colour", "rei.kvd"}, {{"rei.kvd", data}}, 2, "", "kvd: --colour というオプションはありません（kvd --help で使い方を表示）\n", false},
      {{"-data.kvd"}, {{"-data.kvd", data}}, 2, "", "kvd: -data.kvd というオプションはありません（kvd --help で使い方を表示）\n", false},
      // The sheet of a workbook wants its name; a file of text has no sheets.
      {{"--sheet"}, {}, 2, "", "kvd: --sheet のあとにシートの名前を書いてください（kvd --help で使い方を表示）\n", false},
      {{"rei.kvd", "--sheet="}, {{"rei.kvd", data}}, 2, "", "kvd: --sheet のあとにシートの名前を書いてください（kvd --help で使い方を表示）\n", false},
      {{"--sheet", "回答", "rei.kvd"}, {{"rei.kvd", data}}, 0, "", "", true},
      // "--" ends the options: a file whose name begins with "-".
      {{"--", "-data.kvd"}, {{"-data.kvd", data}}, 0, "", "", true},
      {{"--", "--help"}, {}, 1, "", "", false},
      {{"-"}, {}, 1, "", "", false},
      {{"rei.kvd"}, {{"rei.kvd", data}}, 0, "", "", true},
      {{}, {}, 0, "", "", false},  // the help screen
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    // The keyboard is at its end: a key read gives 0, which ends the menu.
    PipedRun run = run_piped("kvd", c.files, "", c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << label;
    if (!c.output.empty()) {
      EXPECT_EQ(first_line(run.screen), c.output) << label;
    }
    if (c.exit_code == 2) {
      EXPECT_EQ(run.screen, "") << label;
    }
    EXPECT_EQ(run.errors, c.errors) << label;
    Files left = c.files;
    if (c.copies) left["datafile.tmp"] = data;
    EXPECT_EQ(run.files, left) << label;
  }
}

// The usage fits the screen, and carries no character of ambiguous width,
// which a UTF-8 terminal would get padded.
TEST(Options, KvdUsageFitsTheScreen) {
  PipedRun run = run_piped("kvd", {}, "", {"--help"});
  std::vector<std::string> rows;
  for (std::size_t start = 0; start < run.screen.size();) {
    std::size_t end = run.screen.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "every line ends";
    rows.push_back(run.screen.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_GT(rows.size(), 5u);
  for (const std::string& row : rows) EXPECT_LE(row.size(), 80u) << sjis_to_utf8(row);
  for (const char* option : {"--help", "--version", "-h", "-V", "kekka.txt", "datafile.tmp"})
    EXPECT_NE(run.screen.find(option), std::string::npos) << option;
}

TEST(Options, ProgramsAnswerHelpAndVersionWithOneLine) {
  for (const char* program : {"vcheck", "ncheck", "tally", "grptab", "crstab", "scatr", "twoway", "transf", "alpha"}) {
    const std::string name = program;
    for (const char* option : {"--help", "-h"}) {
      PipedRun run = run_piped(program, {}, "", {option});
      EXPECT_EQ(run.exit_code, 0) << name << " " << option;
      EXPECT_TRUE(run.screen.starts_with(name + ": ")) << name << " " << option;
      EXPECT_NE(run.screen.find("。"), std::string::npos) << name;
      EXPECT_EQ(run.screen.find('\n'), run.screen.size() - 1) << name << ": one line";
      EXPECT_TRUE(run.files.empty()) << name;
    }
    for (const char* option : {"--version", "-V"}) {
      PipedRun run = run_piped(program, {}, "", {option});
      EXPECT_EQ(run.exit_code, 0) << name << " " << option;
      EXPECT_EQ(run.screen, name + " (kvd) " + version + "\n") << name << " " << option;
    }
    // Any other option is refused before the program touches a file.
    const Files files = survey_files("A,B", {"1,2", "2,1"});
    for (const char* option : {"--bogus", "-x"}) {
      PipedRun run = run_piped(program, files, "", {option});
      EXPECT_EQ(run.exit_code, 2) << name << " " << option;
      EXPECT_EQ(run.screen, "") << name << " " << option;
      EXPECT_EQ(run.errors, name + ": " + option + " というオプションはありません（" + name + " --help で使い方を表示）\n")
          << name << " " << option;
      EXPECT_EQ(run.files, files) << name << " " << option;
    }
  }
}

}  // namespace
