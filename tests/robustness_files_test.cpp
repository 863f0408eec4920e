// Failing files: a read-only folder, a disk that fills up at every byte a
// run writes, a working file that changes between two passes, files that
// cannot be read. Every run ends through the error handler (or, in kvd,
// with a message), leaves the working file whole, no half-written file
// under a real name and every line the report held before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include "rows.h"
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

RunConditions read_only() {
  RunConditions conditions;
  conditions.read_only_folder = true;
  return conditions;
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
  for (const Analysis& a : analyses)
    expect_rows(a.program, {{.name = "read-only folder",
                             .files = spread_survey(),
                             .keys = a.keys,
                             .end = End::error_handler,
                             .conditions = read_only()}});
}

TEST(RobustnessFiles, UnreadableWorkingFilesEndThroughTheHandler) {
  // A folder in place of a file: it opens, but reads fail.
  for (const char* unreadable : {"datafile.tmp", "ok-ns.kv$", "kekka.txt"}) {
    for (const Analysis& a : analyses) {
      Files files = spread_survey();
      files.erase(unreadable);
      files[std::string(unreadable) + "/"] = "";
      expect_rows(a.program, {{.name = std::string(unreadable) + " a folder",
                               .files = files,
                               .keys = a.keys,
                               .end = End::error_handler}});
    }
  }
}

TEST(RobustnessFiles, ScatrEndsThroughTheHandlerWhenTheWorkingFileChangesBetweenItsPasses) {
  const std::string data = spread_survey_data();
  Files files = spread_survey();
  files["kekka.txt"] = earlier_report();
  // The working file is a named pipe, gone after its last opening.
  auto changing = [&](const char* what, const std::vector<std::string>& openings) {
    Row row{.name = what,
            .files = files,
            .keys = "2\n3\n0\n",
            .end = End::error_handler,
            .removed = {"datafile.tmp"}};
    row.conditions.pipe_name = "datafile.tmp";
    row.conditions.pipe_openings = openings;
    return row;
  };
  expect_rows("scatr",
              {changing("removed", {data}), changing("truncated", {data, data.substr(0, data.size() / 2)}),
               changing("emptied", {data, ""})});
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
  std::vector<Row> rows;
  for (const Analysis& t : transformations) {
    PipedRun whole = run_piped("transf", spread_survey(), t.keys);
    ASSERT_EQ(whole.files.count("datafile.new"), 1u) << t.program;
    rows.push_back({.name = std::string(t.program) + " in a read-only folder",
                    .files = spread_survey(),
                    .keys = t.keys,
                    .end = End::error_handler,
                    .conditions = read_only()});
  }
  expect_rows("transf", rows);
}

// A disk that fills up at the last file of a keep, the rewritten case
// count, on a file system of its own: the new working file is not put in
// place without it.
TEST(RobustnessFiles, TransfOnADiskFullAtTheCaseCountLeavesTheWorkingFilesAsTheyWere) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system of the run's own needs root";
  RunConditions small_disk;
  // One page each for datafile.tmp, ok-ns.kv$ and datafile.new: none left
  // for the new count.
  small_disk.folder_size_limit = 3 * 4096;
  const char* keys = "4" "1\n" "2\n" "3\n" "\n" "1\n" "1\n" "1\n" "\n";
  PipedRun whole = run_piped("transf", spread_survey(), keys);
  ASSERT_EQ(whole.files["ok-ns.kv$"], " 10 \r\n");
  expect_rows("transf", {{.name = "no room for the case count",
                          .files = spread_survey(),
                          .keys = keys,
                          .end = End::error_handler,
                          .conditions = small_disk}});
}

// kvd: a copy that cannot be written in a read-only folder ends the run
// with a message and exit status 1; the working file and the report of the
// earlier run stay whole.
TEST(RobustnessFiles, KvdCannotWriteItsCopies) {
  const Files files = {{"rei.kvd", spread_survey_data()},
                       {"datafile.tmp", "1\r\nA\r\n5\r\n"},
                       {"kekka.txt", earlier_report()}};
  PipedRun run = run_piped("kvd", files, "0 ", {"rei.kvd"}, 20, read_only());
  EXPECT_NE(run.screen.find("作業ファイル(datafile.tmp)を作成できません。"), std::string::npos) << run.screen;
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.files, files);
}

// A disk that fills up at every byte a whole run writes, in turn: the run
// that cannot write ends as the row says, and every file it leaves is as it
// was before the run or as the whole run leaves it, never a part of it.
// The report, which a run appends to in place, keeps every earlier line
// and a part of the new section.
struct DiskFull : testing::TestWithParam<std::pair<std::string, Row>> {};

TEST_P(DiskFull, LeavesEveryFileAsItWasOrWhole) {
  const auto& [program, row] = GetParam();
  RunConditions unbounded;
  unbounded.disk_space = std::numeric_limits<long long>::max();
  const PipedRun whole = run_piped(program, row.files, row.keys, row.args, 20, unbounded);
  ASSERT_EQ(whole.exit_code, 0) << whole.screen;
  ASSERT_GT(whole.disk_written, 0);
  // The page (kekka.html) goes out last and whole, in one write: the disks
  // that fill up within it all meet the same short write, so its first
  // bytes, its middle and its last stand for the rest of them.
  const auto page = whole.files.find("kekka.html");
  const long long page_from =
      whole.disk_written - (page == whole.files.end() ? 0 : static_cast<long long>(page->second.size()));
  std::vector<long long> spaces;
  for (long long space = 0; space <= page_from; ++space) spaces.push_back(space);
  for (const long long space : {page_from + 1, (page_from + whole.disk_written) / 2, whole.disk_written - 1,
                                whole.disk_written})
    if (space > spaces.back() && space <= whole.disk_written) spaces.push_back(space);
  for (const long long space : spaces) {
    SCOPED_TRACE(program + ", " + row.name + ", a disk of " + std::to_string(space) + " bytes");
    RunConditions full;
    full.disk_space = space;
    const PipedRun run = run_piped(program, row.files, row.keys, row.args, 20, full);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0);
    if (space == whole.disk_written) {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.files, whole.files);
      continue;
    }
    EXPECT_EQ(run.exit_code, row.end == End::normally ? 0 : 1);
    EXPECT_EQ(run.screen.ends_with(error_screen), row.end == End::error_handler) << run.screen;
    for (const auto& [name, bytes] : run.files) {
      const auto before = row.files.find(name);
      const auto after = whole.files.find(name);
      const bool as_before = before != row.files.end() && bytes == before->second;
      const bool as_after = after != whole.files.end() && bytes == after->second;
      if (name == "kekka.txt" && !as_before && !as_after) {
        const std::string earlier = before != row.files.end() ? before->second : "";
        EXPECT_TRUE(bytes.starts_with(earlier) && after != whole.files.end() &&
                    after->second.starts_with(bytes))
            << "the report is not the earlier one and a part of the new section";
      } else {
        EXPECT_TRUE(as_before || as_after)
            << name << " is neither as it was nor whole: " << bytes.size() << " bytes";
      }
    }
  }
}

Files with_report(Files files) {
  files["kekka.txt"] = "earlier\r\n";
  return files;
}

// A small survey, so that the files written are short.
Files small_survey() { return survey_files("A,B,C", {"1,1,2", "2,1,3", "1,2,5", "2,2,4", "1,1,4", "2,2,1"}); }

std::vector<std::pair<std::string, Row>> disk_full_runs() {
  std::vector<std::pair<std::string, Row>> runs;
  for (const Analysis& a : analyses)
    runs.push_back({a.program,
                    {.name = a.program,
                     .files = with_report(small_survey()),
                     .keys = a.keys,
                     .end = End::error_handler}});
  for (const Analysis& t : transformations)
    runs.push_back({"transf",
                    {.name = std::string("transf ") + t.program,
                     .files = small_survey(),
                     .keys = t.keys,
                     .end = End::error_handler}});
  // ncheck says nothing: the flag is there whole or not at all, and a flag
  // it cannot write ends it with exit status 1, which kvd tells.
  runs.push_back({"ncheck", {.name = "ncheck", .files = small_survey(), .keys = "", .end = End::failure}});
  // kvd's copies of the data file (as it stands, or converted from UTF-8
  // with a count before its row of names) and of the report, and the case
  // count that ncheck writes for it.
  const std::string data = small_survey().at("datafile.tmp");
  runs.push_back({"kvd",
                  {.name = "kvd",
                   .files = with_report({{"rei.kvd", data}}),
                   .keys = "0 ",
                   .end = End::failure,
                   .args = {"rei.kvd"}}});
  // Over an earlier run's files: the working copy kept as datafile.bak
  // (copied, as on a file system without hard links) and kekka.bak moved to
  // kekka.bak.1; a copy that cannot be made ends the start before anything
  // is replaced.
  runs.push_back({"kvd",
                  {.name = "kvd over an earlier run",
                   .files = {{"rei.kvd", data},
                             {"datafile.tmp", "1\r\nA\r\n5\r\n"},
                             {"kekka.txt", "earlier\r\n"},
                             {"kekka.bak", "older\r\n"}},
                   .keys = "0 ",
                   .end = End::failure,
                   .args = {"rei.kvd"}}});
  runs.push_back({"kvd",
                  {.name = "kvd from UTF-8",
                   .files = with_report({{"u.csv", utf8(u8"性別,学年\r\n1,2\r\n2,3\r\n")}}),
                   .keys = "0 ",
                   .end = End::failure,
                   .args = {"u.csv"}}});
  return runs;
}

std::string test_name(const testing::TestParamInfo<std::pair<std::string, Row>>& info) {
  std::string name = info.param.second.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(RobustnessFiles, DiskFull, testing::ValuesIn(disk_full_runs()), test_name);

}  // namespace
