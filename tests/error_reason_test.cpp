// The error handler's reason: which check ended a run, on standard error
// when that is not the terminal, while the screen shows only the message.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"
#include "survey.h"

namespace {

// One failing run per row. The loop below feeds files and keys to the program and compares errors
// with everything it wrote to standard error, so a second line or a missing line end fails the row
// too.
struct Failure {
  const char* what;
  std::string program;
  Files files;
  std::string keys;
  std::string errors;  // all of standard error
};

// Takes the files by value, so the caller's map stays as it was and can serve other rows; a name
// already there has its content replaced.
Files with(Files files, const std::string& name, const std::string& content) {
  files[name] = content;
  return files;
}

TEST(ErrorReason, NamesTheCheckOnStandardError) {
  // Three cases of two variables. Paired with count_file(4) below, the count promises a fourth
  // case that the data do not hold.
  const Files three = survey_files("A,B", {"1,1", "2,1", "3,2"});
  const Failure failures[] = {
      {"a value that is not a number", "tally", survey_files("A", {"1", "x", "3"}), "1\n\n",
       "tally: a value field is not a number\n"},
      {"fewer cases than counted", "tally", with(three, "ok-ns.kv$", count_file(4)), "1\n\n",
       "tally: the data end before the last case\n"},
      {"no case count", "grptab", {{"datafile.tmp", three.at("datafile.tmp")}}, "",
       "grptab: no case count in ok-ns.kv$\n"},
      {"a restriction value that is not a number", "crstab", three, "1\n2\n1\nabc\n",
       "crstab: a typed answer is not a number\n"},
      {"a report that cannot be opened", "twoway",
       with(survey_files("A,B,C", {"1,1,1"}), "kekka.txt/", ""), "1\n2\n3\n",
       "twoway: kekka.txt cannot be opened\n"},
      {"all described values equal", "grptab", survey_files("A,B", {"1,1", "1,2"}), "1\n2\n\n",
       "grptab: all described values are equal\n"},
      {"one case a cell", "twoway", survey_files("A,B,Y", {"1,1,1", "1,2,2", "2,1,3", "2,2,4"}), "1\n2\n3\n",
       "twoway: no error degrees of freedom or no spread within cells\n"},
      {"a scale of one item", "alpha", survey_files("A,T", {"1,2", "2,2", "3,5"}), "2\n1\n\n",
       "alpha: one item only, or the total has no spread\n"},
      {"recode of a value that is not a number", "transf", survey_files("A", {"1", "2", "x"}),
       "1" "1\n", "transf: a value field is not a number\n"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    const PipedRun run = run_piped(f.program, f.files, f.keys);
    EXPECT_EQ(run.exit_code, 1);
    // Only the end is compared, since prompts and answers may come before the message; a reason
    // printed after it on the screen would fail here.
    EXPECT_TRUE(run.screen.ends_with(error_screen));
    EXPECT_EQ(run.errors, f.errors);
  }
}

// On a terminal the reason would land on the screen: it is left out there.
TEST(ErrorReason, StaysOffTheTerminal) {
  // The same bad value as the first row above, with the keys sent to a terminal and ended by a
  // carriage return.
  const TerminalRun run =
      run_in_terminal("tally", survey_files("A", {"1", "x", "3"}), {"1\r", "\r"});
  // Stops the test here, because back() on an empty vector is undefined.
  ASSERT_FALSE(run.snapshots.empty());
  const std::vector<std::string>& screen = run.snapshots.back();
  EXPECT_EQ(screen[0], utf8(u8"不適切な処理か操作！"));
  // Row 0 holds the message, so every row from 1 on must be blank.
  for (std::size_t row = 1; row < screen.size(); ++row) EXPECT_EQ(screen[row], "") << row;
  EXPECT_EQ(run.exit_code, 1);
}

}  // namespace
