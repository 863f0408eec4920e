// The output layer's report channel: whole numbers that fill their field.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "output.h"

namespace {

// What a few whole numbers of width 7 and 2 become in the report, written
// in a scratch folder.
TEST(Output, AWholeNumberAsWideAsItsFieldKeepsABlankFromItsNeighbour) {
  char folder[] = "/tmp/kvd_output_testXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder), 0);
  set_width(report, 160);
  open_report();
  print_whole(report, 2005741, 7);   // at the line's start: no blank
  print_whole(report, 1000000, 7);   // after a digit: one blank
  print_whole(report, 12, 7);        // fits: its own blanks
  print_text(report, "n");
  print_whole(report, 12345, 2);
  print_text(report, " ");
  print_whole(report, 18, 2);        // after a blank: none added
  print_line_end(report);
  ASSERT_TRUE(close_report());
  std::ifstream in("kekka.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "2005741 1000000     12n 12345 18\r\n");
  std::remove("kekka.txt");
  ASSERT_EQ(chdir(previous), 0);
  rmdir(folder);
}

}  // namespace
