// ncheck: ok-ns.kv$ exists afterwards exactly when the values of
// datafile.tmp form whole cases, and then holds their number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "reader.h"
#include "rows.h"
#include "run_program.h"

namespace {

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// A flag of an earlier run is there first: it must never survive.
Row counted(const char* what, const std::string& data, const char* flag) {
  Row row{
      .name = what, .files = {{"datafile.tmp", data}, {"ok-ns.kv$", " 9 \r\n"}}, .keys = "", .screen = ""};
  if (flag)
    row.changed = {{"ok-ns.kv$", flag}};
  else
    row.removed = {"ok-ns.kv$"};
  return row;
}

TEST(Ncheck, WritesTheCaseCountExactlyForWholeCases) {
  expect_rows("ncheck",
              {
                  counted("whole cases", "3\r\nA,B,C\r\n1,2,3\r\n4,5,6\r\n", " 2 \r\n"),
                  counted("empty values", "3\r\nA,B,C\r\n1,,3\r\n, ,6\r\n", " 2 \r\n"),
                  counted("cases across lines", "3\r\nA,B,C\r\n1,2\r\n3,4,5,6\r\n", " 2 \r\n"),
                  counted("count and names on one line", "2,A,B\r\n1,2\r\n", " 1 \r\n"),
                  counted("last line without its line end", "3\r\nA,B,C\r\n1,2,3\r\n4,5,6", " 2 \r\n"),
                  counted("no case at all", "3\r\nA,B,C\r\n", " 0 \r\n"),
                  counted("quoted values", "2\r\nA,B\r\n\"1,5\", '2'\r\n", " 1 \r\n"),
                  counted("signs, points, blanks and exponents",
                          "3\r\nA,B,C\r\n-1.5, +2 ,\t3e2\r\n7 8,.5,9x\r\n", " 2 \r\n"),
                  counted("38 digits", "1\r\nA\r\n" + std::string(38, '9') + "\r\n", " 1 \r\n"),
                  counted("forty values on a line", "1\r\nA\r\n1" + repeated(",1", 39) + "\r\n", " 40 \r\n"),
                  counted("a number out of range", "1\r\nA\r\n" + std::string(39, '9') + "\r\n", nullptr),
                  counted("seven values", "3\r\nA,B,C\r\n1,2,3\r\n4,5,6\r\n7\r\n", nullptr),
                  counted("comma before the line end", "3\r\nA,B,C\r\n1,2,3\r\n4,5,6,\r\n", nullptr),
                  counted("empty line at the end", "3\r\nA,B,C\r\n1,2,3\r\n\r\n", nullptr),
                  counted("point for a comma", "3\r\nA,B,C\r\n1,2.3\r\n4,5,6\r\n", nullptr),
                  counted("value not a number", "3\r\nA,B,C\r\n1,x,3\r\n", nullptr),
                  counted("quote left open", "3\r\nA,B,C\r\n1,\"2,3\r\n", nullptr),
                  counted("names cut short", "3\r\nA,B\r\n", nullptr),
                  counted("count not a number", "x\r\nA\r\n1\r\n", nullptr),
                  counted("count of 0", "0\r\n", nullptr),
                  counted("count above 168", "169\r\nA\r\n", nullptr),
                  counted("empty file", "", nullptr),
              });
}

TEST(Ncheck, RemovesAStaleFlagWhenThereIsNoWorkingFile) {
  expect_rows("ncheck", {{.name = "no datafile.tmp",
                          .files = {{"ok-ns.kv$", " 9 \r\n"}},
                          .keys = "",
                          .removed = {"ok-ns.kv$"}}});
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
