// The output layer's report channel: whole numbers that fill their field,
// and the automatic line end before a character.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "output.h"

namespace {

// The report that `write` leaves, written with the report's width set to
// `width` in a scratch folder.
std::string report_written(int width, void (*write)()) {
  char folder[] = "/tmp/kvd_output_testXXXXXX";
  if (mkdtemp(folder) == nullptr) return "(no folder)";
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(folder) != 0) return "(no folder)";
  set_width(report, width);
  open_report();
  write();
  EXPECT_TRUE(close_report());
  set_width(report, 160);
  std::ifstream in("kekka.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::remove("kekka.txt");
  EXPECT_EQ(chdir(previous), 0);
  rmdir(folder);
  return text.str();
}

// What a few whole numbers of width 7 and 2 become in the report.
TEST(Output, AWholeNumberAsWideAsItsFieldKeepsABlankFromItsNeighbour) {
  EXPECT_EQ(report_written(160,
                           [] {
                             print_whole(report, 2005741, 7);  // at the line's start: no blank
                             print_whole(report, 1000000, 7);  // after a digit: one blank
                             print_whole(report, 12, 7);       // fits: its own blanks
                             print_text(report, "n");
                             print_whole(report, 12345, 2);
                             print_text(report, " ");
                             print_whole(report, 18, 2);  // after a blank: none added
                             print_line_end(report);
                           }),
            "2005741 1000000     12n 12345 18\r\n");
}

// The automatic line end never splits a double-byte character: when its
// lead byte would take the last column, the line end comes first.
TEST(Output, TheLineEndComesBeforeACharacterThatWouldTakeTheLastColumn) {
  EXPECT_EQ(report_written(10,
                           [] {
                             print_text(report, "123456789あい");  // あ would start in column 10
                             print_line_end(report);
                             print_text(report, "12345678あい");  // あ fills columns 9 and 10
                             print_line_end(report);
                           }),
            "123456789\r\nあい\r\n12345678あ\r\nい\r\n");
}

}  // namespace
