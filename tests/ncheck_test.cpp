// ncheck: ok-ns.kv$ exists afterwards exactly when the values of
// datafile.tmp form whole cases, and then holds their number.
#include <gtest/gtest.h>

#include "run_program.h"

namespace {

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

}  // namespace
