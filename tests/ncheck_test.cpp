// ncheck: ok-ns.kv$ exists afterwards exactly when the values of
// datafile.tmp form whole cases, and then holds their number.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "reader.h"
#include "run_program.h"

namespace {

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(Ncheck, WritesTheCaseCountExactlyForWholeCases) {
  struct Case {
    const char* what;
    std::string data;
    const char* flag;  // nullptr: no ok-ns.kv$
  } cases[] = {
      {"whole cases", "3\r\nA,B,C\r\n1,2,3\r\n4,5,6\r\n", " 2 \r\n"},
      {"empty values", "3\r\nA,B,C\r\n1,,3\r\n, ,6\r\n", " 2 \r\n"},
      {"cases across lines", "3\r\nA,B,C\r\n1,2\r\n3,4,5,6\r\n", " 2 \r\n"},
      {"count and names on one line", "2,A,B\r\n1,2\r\n", " 1 \r\n"},
      {"last line without its line end", "3\r\nA,B,C\r\n1,2,3\r\n4,5,6", " 2 \r\n"},
      {"no case at all", "3\r\nA,B,C\r\n", " 0 \r\n"},
      {"quoted values", "2\r\nA,B\r\n\"1,5\", '2'\r\n", " 1 \r\n"},
      {"signs, points, blanks and exponents", "3\r\nA,B,C\r\n-1.5, +2 ,\t3e2\r\n7 8,.5,9x\r\n", " 2 \r\n"},
      {"38 digits", "1\r\nA\r\n" + std::string(38, '9') + "\r\n", " 1 \r\n"},
      {"forty values on a line", "1\r\nA\r\n1" + repeated(",1", 39) + "\r\n", " 40 \r\n"},
      {"a number out of range", "1\r\nA\r\n" + std::string(39, '9') + "\r\n", nullptr},
      {"seven values", "3\r\nA,B,C\r\n1,2,3\r\n4,5,6\r\n7\r\n", nullptr},
      {"comma before the line end", "3\r\nA,B,C\r\n1,2,3\r\n4,5,6,\r\n", nullptr},
      {"empty line at the end", "3\r\nA,B,C\r\n1,2,3\r\n\r\n", nullptr},
      {"point for a comma", "3\r\nA,B,C\r\n1,2.3\r\n4,5,6\r\n", nullptr},
      {"value not a number", "3\r\nA,B,C\r\n1,x,3\r\n", nullptr},
      {"quote left open", "3\r\nA,B,C\r\n1,\"2,3\r\n", nullptr},
      {"names cut short", "3\r\nA,B\r\n", nullptr},
      {"count not a number", "x\r\nA\r\n1\r\n", nullptr},
      {"count of 0", "0\r\n", nullptr},
      {"count above 168", "169\r\nA\r\n", nullptr},
      {"empty file", "", nullptr},
  };
  for (const Case& c : cases) {
    // A flag of an earlier run is there first: it must never survive.
    Files files = {{"datafile.tmp", c.data}, {"ok-ns.kv$", " 9 \r\n"}};
    PipedRun run = run_piped("ncheck", files, "");
    Files expected = {{"datafile.tmp", c.data}};
    if (c.flag) expected["ok-ns.kv$"] = c.flag;
    EXPECT_EQ(run.files, expected) << c.what;
    EXPECT_EQ(run.screen, "") << c.what;
    EXPECT_EQ(run.exit_code, 0) << c.what;
  }
}

TEST(Ncheck, RemovesAStaleFlagWhenThereIsNoWorkingFile) {
  PipedRun run = run_piped("ncheck", {{"ok-ns.kv$", " 9 \r\n"}}, "");
  EXPECT_EQ(run.files, Files{});
}

// The fast count agrees with reading every value field one by one, on
// random texts made of the characters that matter to the field rules.
TEST(Ncheck, FastCountAgreesWithTheFieldReader) {
  // Every other text is made of plain-looking characters only, where the
  // fast count decides most.
  // The third, longer texts of digits, blanks, commas and line ends only
  // are counted sixteen bytes at a time, line ends across the blocks too.
  const std::string alphabets[] = {"0123456789012345 ,,,,.-+eE\t\"'x\r\n\n", "0123456789 ,,.\r\n",
                                   "0123456789 ,,,\r\n\r\n"};
  std::mt19937 random(20240601);
  char path[] = "/tmp/kvd-count-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int length = int(random() % (round % 3 == 2 ? 600 : 60));
    const std::string& alphabet = alphabets[round % 3];
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    if (round % 4 == 0) text += std::string(37 + random() % 4, '9');
    text += "\r\n";
    std::ofstream(path, std::ios::binary) << text;

    Reader one_by_one;
    ASSERT_TRUE(reader_open(one_by_one, path));
    double expected = 0;
    double value = 0;
    bool expected_ok = true;
    while (!reader_at_end(one_by_one)) {
      if (!read_value_field(one_by_one, value)) {
        expected_ok = false;
        break;
      }
      expected += 1;
    }
    reader_close(one_by_one);

    Reader fast;
    ASSERT_TRUE(reader_open(fast, path));
    double count = 0;
    bool ok = count_value_fields(fast, count);
    reader_close(fast);
    EXPECT_EQ(ok, expected_ok) << text;
    if (ok && expected_ok) {
      EXPECT_EQ(count, expected) << text;
    }
  }
  unlink(path);
}

}  // namespace
