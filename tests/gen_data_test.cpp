// The benchmark survey's generator: the data file reads back through the
// suite's own reader as whole cases of 20 answers, the TSV holds the same
// values, the case count matches, and the same arguments give the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "reader.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

int run_generator(const std::string& args) {
  std::string command = std::string("'") + KVD_BIN_DIR + "/kvd_gen_data' " + args + " 2>/dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GenData, DataFileTsvAndCaseCountAgree) {
  ScratchFolder scratch;
  const int cases = 3000;
  ASSERT_EQ(run_generator(scratch.path.string() + " " + std::to_string(cases)), 0);
  EXPECT_EQ(file_bytes(scratch.path / "ok-ns.kv$"), " 3000 \r\n");

  // The data file through the reader: the count, q1..q20, then the values.
  Reader reader;
  ASSERT_TRUE(reader_open(reader, (scratch.path / "datafile.tmp").c_str()));
  double variable_count = 0;
  ASSERT_TRUE(read_number_field(reader, variable_count));
  ASSERT_EQ(variable_count, 20);
  for (int j = 1; j <= 20; ++j) {
    std::string_view name;
    ASSERT_TRUE(read_text_field(reader, name));
    char expected[8];
    std::snprintf(expected, sizeof expected, "q%d", j);
    EXPECT_EQ(name, expected);
  }
  std::vector<double> values;
  double value = 0;
  for (int i = 0; i < cases * 20; ++i) {
    ASSERT_TRUE(read_value_field(reader, value)) << "field " << i;
    values.push_back(value);
  }
  EXPECT_TRUE(reader_at_end(reader));
  reader_close(reader);

  // The TSV: one line of 20 tab-separated fields per case, NA for missing.
  std::istringstream tsv(file_bytes(scratch.path / "data.tsv"));
  std::string line;
  std::size_t field = 0, missing = 0;
  int lines = 0;
  while (std::getline(tsv, line)) {
    ++lines;
    std::istringstream fields(line);
    std::string text;
    int in_line = 0;
    while (std::getline(fields, text, '\t')) {
      ++in_line;
      ASSERT_LT(field, values.size());
      if (text == "NA") {
        EXPECT_TRUE(is_missing(values[field])) << "field " << field;
        ++missing;
      } else {
        ASSERT_EQ(text.size(), 1u);
        EXPECT_GE(text[0], '1');
        EXPECT_LE(text[0], '5');
        EXPECT_EQ(values[field], text[0] - '0') << "field " << field;
      }
      ++field;
    }
    EXPECT_EQ(in_line, 20) << "line " << lines;
  }
  EXPECT_EQ(lines, cases);
  EXPECT_EQ(field, values.size());
  // About 2 % empty: 1200 of 60000 expected.
  EXPECT_GT(missing, 900u);
  EXPECT_LT(missing, 1500u);

  // One case per line, every line ended by CR LF, no bare LF.
  std::string data = file_bytes(scratch.path / "datafile.tmp");
  std::size_t crlf = 0, lf = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '\n') continue;
    ++lf;
    if (i > 0 && data[i - 1] == '\r') ++crlf;
  }
  EXPECT_EQ(lf, crlf);
  EXPECT_EQ(lf, 1u + 20u + cases);
  EXPECT_EQ(data.back(), '\n');
}

// The survey of a scale: 18 items 1 to 5, about 5 % empty, and as
// variable 19 the sum of the answered ones.
TEST(GenData, ScaleSurveyHoldsItemsAndTheirTotal) {
  ScratchFolder scratch;
  const int cases = 2000;
  ASSERT_EQ(run_generator(scratch.path.string() + " " + std::to_string(cases) + " --no-tsv --scale"), 0);
  Reader reader;
  ASSERT_TRUE(reader_open(reader, (scratch.path / "datafile.tmp").c_str()));
  double variable_count = 0;
  ASSERT_TRUE(read_number_field(reader, variable_count));
  ASSERT_EQ(variable_count, 19);
  std::string_view name;
  for (int j = 1; j <= 19; ++j) ASSERT_TRUE(read_text_field(reader, name));
  EXPECT_EQ(name, "total");
  int missing = 0, two_digit_totals = 0;
  for (int i = 0; i < cases; ++i) {
    double values[19];
    ASSERT_TRUE(read_values(reader, values, 19));
    double sum = 0;
    for (int j = 0; j < 18; ++j) {
      if (is_missing(values[j])) {
        ++missing;
        continue;
      }
      EXPECT_GE(values[j], 1);
      EXPECT_LE(values[j], 5);
      sum += values[j];
    }
    EXPECT_EQ(values[18], sum) << "case " << i;
    two_digit_totals += sum >= 10 ? 1 : 0;
  }
  EXPECT_TRUE(reader_at_end(reader));
  reader_close(reader);
  // About 5 % of 36000 items empty.
  EXPECT_GT(missing, 1500);
  EXPECT_LT(missing, 2100);
  EXPECT_EQ(two_digit_totals, cases);
}

TEST(GenData, SameArgumentsSameBytesAndNoTsvOnRequest) {
  ScratchFolder first, second;
  ASSERT_EQ(run_generator(first.path.string() + " 500"), 0);
  ASSERT_EQ(run_generator(second.path.string() + " 500 --no-tsv"), 0);
  EXPECT_EQ(file_bytes(first.path / "datafile.tmp"), file_bytes(second.path / "datafile.tmp"));
  EXPECT_EQ(file_bytes(first.path / "ok-ns.kv$"), file_bytes(second.path / "ok-ns.kv$"));
  EXPECT_FALSE(fs::exists(second.path / "data.tsv"));
}

TEST(GenData, BadArgumentsAndUnwritableFolderWriteNothing) {
  ScratchFolder scratch;
  const std::string folder = scratch.path.string();
  struct Case {
    std::string args;
    int exit_code;
  };
  const Case cases[] = {
      {"", 2},
      {folder + " 0", 2},
      {folder + " 12x", 2},
      {folder + " 100000000", 2},
      {folder + " 10 20", 2},
      {folder + "/no-such-folder 10", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(run_generator(c.args), c.exit_code) << c.args;
  EXPECT_TRUE(fs::is_empty(scratch.path));
}

}  // namespace
