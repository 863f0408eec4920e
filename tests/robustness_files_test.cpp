// Failing files: a read-only folder, a full disk while a file is written, a
// working file that changes between two passes, files that cannot be read.
// Every run ends through the error handler (or, in kvd, with a message),
// leaves the working file whole, no half-written file under a real name and
// every line the report held before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "survey.h"

namespace {

// Every analysis with the keys of one complete run.
struct Analysis {
  const char* program;
  const char* keys;
};
const Analysis analyses[] = {
    {"tally", "3\n0\n"},    {"grptab", "3\n2\n0\n"}, {"crstab", "1\n2\n0\n"},
    {"scatr", "2\n3\n0\n"}, {"twoway", "1\n2\n3\n"}, {"alpha", "3\n1\n2\n\n"},
};

// An earlier report of several sections.
std::string earlier_report() {
  std::string report;
  for (int i = 0; i < 40; ++i) report += "earlier section line " + std::to_string(i) + "\r\n";
  return report;
}

bool ends_through_handler(const PipedRun& run) {
  return run.screen.ends_with(error_screen) && run.signal == 0 && !run.timed_out;
}

TEST(RobustnessFiles, EveryAnalysisWritesAWholeSectionWithoutFailures) {
  // The runs below fail only by what they are put under.
  for (const Analysis& a : analyses) {
    Files files = spread_survey();
    files["kekka.txt"] = earlier_report();
    PipedRun run = run_piped(a.program, files, a.keys);
    EXPECT_FALSE(run.screen.ends_with(error_screen)) << a.program;
    EXPECT_GT(run.files["kekka.txt"].size(), earlier_report().size() + 100) << a.program;
  }
}

TEST(RobustnessFiles, ReadOnlyFolderEndsThroughTheHandlerAndChangesNothing) {
  RunConditions read_only;
  read_only.read_only_folder = true;
  for (const Analysis& a : analyses) {
    PipedRun run = run_piped(a.program, spread_survey(), a.keys, {}, 20, read_only);
    EXPECT_TRUE(ends_through_handler(run)) << a.program << "\n" << run.screen;
    EXPECT_EQ(run.files, spread_survey()) << a.program;
  }
}

TEST(RobustnessFiles, FullDiskWhileTheReportIsWrittenKeepsEveryEarlierLine) {
  const std::string earlier = earlier_report();
  RunConditions full;
  full.file_size_limit = static_cast<long long>(earlier.size()) + 40;
  for (const Analysis& a : analyses) {
    Files files = spread_survey();
    files["kekka.txt"] = earlier;
    PipedRun run = run_piped(a.program, files, a.keys, {}, 20, full);
    EXPECT_TRUE(ends_through_handler(run)) << a.program << "\n" << run.screen;
    EXPECT_TRUE(run.files["kekka.txt"].starts_with(earlier)) << a.program;
    EXPECT_LE(run.files["kekka.txt"].size(), earlier.size() + 40) << a.program;
    Files others = run.files;
    others.erase("kekka.txt");
    EXPECT_EQ(others, spread_survey()) << a.program;
  }
}

TEST(RobustnessFiles, UnreadableWorkingFilesEndThroughTheHandler) {
  // A folder in place of a file: it opens, but reads fail.
  for (const char* unreadable : {"datafile.tmp", "ok-ns.kv$", "kekka.txt"}) {
    for (const Analysis& a : analyses) {
      Files files = spread_survey();
      files.erase(unreadable);
      files[std::string(unreadable) + "/"] = "";
      PipedRun run = run_piped(a.program, files, a.keys);
      EXPECT_TRUE(ends_through_handler(run)) << a.program << " " << unreadable << "\n" << run.screen;
      files.erase(std::string(unreadable) + "/");
      EXPECT_EQ(run.files, files) << a.program << " " << unreadable;
    }
  }
}

TEST(RobustnessFiles, ScatrEndsThroughTheHandlerWhenTheWorkingFileChangesBetweenItsPasses) {
  const std::string data = spread_survey_data();
  struct Case {
    const char* what;
    std::vector<std::string> openings;
  } cases[] = {
      {"removed", {data}},
      {"truncated", {data, data.substr(0, data.size() / 2)}},
      {"emptied", {data, ""}},
  };
  for (const Case& c : cases) {
    RunConditions changing;
    changing.pipe_name = "datafile.tmp";
    changing.pipe_openings = c.openings;
    Files files = spread_survey();
    files["kekka.txt"] = earlier_report();
    PipedRun run = run_piped("scatr", files, "2\n3\n0\n", {}, 20, changing);
    EXPECT_TRUE(ends_through_handler(run)) << c.what << "\n" << run.screen;
    EXPECT_EQ(run.files["kekka.txt"], earlier_report()) << c.what;
  }
}

TEST(RobustnessFiles, NcheckOnAFullDiskLeavesNoFlag) {
  RunConditions full;
  full.file_size_limit = 3;  // the flag " 20 \r\n" does not fit
  Files files = spread_survey();    // with a flag of an earlier run
  PipedRun run = run_piped("ncheck", files, "", {}, 20, full);
  EXPECT_EQ(run.files, (Files{{"datafile.tmp", spread_survey_data()}}));
  EXPECT_EQ(run.signal, 0);
}

// Every operation of transf that writes a new working file.
const Analysis transformations[] = {
    {"recode", "1" "3\n" "0\n" "3\n" "3\n" "9\n" "999\n" "R\n"},
    {"linear", "2" "1\n" "2\n" "1\n" "L\n"},
    {"sum", "3" "1\n" "2\n" "\n" "S\n"},
    {"keep with a restriction and a CSV copy", "4" "1\n" "2\n" "3\n" "\n" "1\n" "1\n" "1\n" "1\n"},
    {"delete", "5" "2\n"},
    {"ratio", "6" "3\n" "2\n" "Q\n"},
};

TEST(RobustnessFiles, TransfThatCannotWriteEndsThroughTheHandlerAndWritesNothing) {
  RunConditions read_only;
  read_only.read_only_folder = true;
  RunConditions full;
  full.file_size_limit = 30;
  for (const Analysis& t : transformations) {
    PipedRun whole = run_piped("transf", spread_survey(), t.keys);
    ASSERT_EQ(whole.files.count("datafile.new"), 1u) << t.program;
    for (const RunConditions& conditions : {read_only, full}) {
      PipedRun run = run_piped("transf", spread_survey(), t.keys, {}, 20, conditions);
      EXPECT_TRUE(ends_through_handler(run)) << t.program << "\n" << run.screen;
      EXPECT_EQ(run.files, spread_survey()) << t.program;
    }
  }
}

// The CSV copy, the new working file and its case count are renamed into
// place only when all three are written: one that does not fit leaves none.
TEST(RobustnessFiles, TransfKeepsAllOfItsFilesOrNone) {
  const char* keys = transformations[3].keys;
  PipedRun whole = run_piped("transf", spread_survey(), keys);
  const std::size_t csv_size = whole.files["datafile.csv"].size();
  const std::size_t new_size = whole.files["datafile.new"].size();
  ASSERT_LT(csv_size, new_size);
  RunConditions full;  // the CSV copy fits, the new working file does not
  full.file_size_limit = static_cast<long long>(csv_size + new_size) / 2;
  PipedRun run = run_piped("transf", spread_survey(), keys, {}, 20, full);
  EXPECT_TRUE(ends_through_handler(run)) << run.screen;
  EXPECT_EQ(run.files, spread_survey());
}

// A disk that fills up at the last file of a keep, the rewritten case
// count: the new working file is not put in place without it.
TEST(RobustnessFiles, TransfOnADiskFullAtTheCaseCountLeavesTheWorkingFilesAsTheyWere) {
  RunConditions small_disk;
  // One page each for datafile.tmp, ok-ns.kv$ and datafile.new: none left
  // for the new count.
  small_disk.folder_size_limit = 3 * 4096;
  const char* keys = "4" "1\n" "2\n" "3\n" "\n" "1\n" "1\n" "1\n" "\n";
  PipedRun whole = run_piped("transf", spread_survey(), keys);
  ASSERT_EQ(whole.files["ok-ns.kv$"], " 10 \r\n");
  PipedRun run = run_piped("transf", spread_survey(), keys, {}, 20, small_disk);
  EXPECT_TRUE(ends_through_handler(run)) << run.screen;
  EXPECT_EQ(run.files, spread_survey());
}

// kvd: a copy that cannot be written ends the run with a message and exit
// status 1; the working file and the report of the earlier run stay whole.
TEST(RobustnessFiles, KvdCannotWriteItsCopies) {
  const std::string data = spread_survey_data();
  const std::string old_data = "1\r\nA\r\n5\r\n";
  const std::string earlier = earlier_report();
  struct Case {
    const char* what;
    Files files;
    RunConditions conditions;
    std::string message;
  };
  RunConditions read_only;
  read_only.read_only_folder = true;
  RunConditions small_disk;  // the data file does not fit
  small_disk.file_size_limit = static_cast<long long>(data.size()) - 10;
  RunConditions report_disk;  // the data fit, the earlier report does not
  report_disk.file_size_limit = static_cast<long long>(earlier.size()) - 10;
  ASSERT_GT(report_disk.file_size_limit, static_cast<long long>(data.size()));
  const std::string cannot_copy = "作業ファイル(datafile.tmp)を作成できません。";
  const std::string cannot_back_up = "kekka.txtをkekka.bakに保存できません。";
  Case cases[] = {
      {"read-only folder", {{"rei.kvd", data}, {"datafile.tmp", old_data}, {"kekka.txt", earlier}}, read_only,
       cannot_copy},
      {"disk full at the working file", {{"rei.kvd", data}, {"datafile.tmp", old_data}, {"kekka.txt", earlier}},
       small_disk, cannot_copy},
      {"disk full at the report's backup", {{"rei.kvd", data}, {"kekka.txt", earlier}}, report_disk, cannot_back_up},
  };
  for (const Case& c : cases) {
    PipedRun run = run_piped("kvd", c.files, "0 ", {"rei.kvd"}, 20, c.conditions);
    EXPECT_NE(run.screen.find(c.message), std::string::npos) << c.what << "\n" << run.screen;
    EXPECT_FALSE(run.timed_out) << c.what;
    EXPECT_EQ(run.exit_code, 1) << c.what;
    // Nothing is lost: the earlier report stays where it was, the working
    // file is the old one or a whole copy, no temporary is left.
    EXPECT_EQ(run.files["kekka.txt"], earlier) << c.what;
    EXPECT_EQ(run.files["rei.kvd"], data) << c.what;
    for (const auto& [name, bytes] : run.files) {
      EXPECT_TRUE(name == "rei.kvd" || name == "kekka.txt" || name == "datafile.tmp" || name == "kekka.bak")
          << c.what << ": " << name;
      if (name == "datafile.tmp") {
        EXPECT_TRUE(bytes == old_data || bytes == data) << c.what;
      }
    }
  }
}

}  // namespace
