// The end of input at every prompt of every program: the keys of a whole
// run, refused entries included, are cut after every byte, and every cut
// run ends by itself (no loop, no hang), leaving the working file as it was
// and no temporary file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_program.h"
#include "survey.h"

namespace {

struct Dialog {
  const char* program;
  std::vector<std::string> args;
  Files files;
  // A whole run: a refused number ("abc"), a number above N, a refused
  // text (a quote left open) where the program has one, and a restriction.
  std::string keys;
  // Files the whole run makes besides those it was given, and files a cut
  // run may leave besides (kvd's flag, which key 0 removes; the page of a
  // cut grptab run that ends before the restriction on which the whole run
  // stops).
  std::vector<std::string> made;
  std::vector<std::string> may_leave = {};
};

std::vector<Dialog> dialogs() {
  return {
      {"tally", {}, spread_survey(), "abc\n9\n3\n2\n'1\n1\n1\n", {"kekka.txt", "kekka.html"}},
      {"grptab", {}, spread_survey(), "abc\n3\n9\n2\n2\n'1\n1\n1\n", {"kekka.txt"}, {"kekka.html"}},
      {"crstab", {}, spread_survey(), "1\nabc\n2\n3\n'1\n1\n1\n", {"kekka.txt", "kekka.html"}},
      {"scatr", {}, spread_survey(), "2\n9\n3\n1\n'1\n1\n1\n", {"kekka.txt", "kekka.html"}},
      {"twoway", {}, spread_survey(), "1\n9\nabc\n2\n0\n2\n3\n", {"kekka.txt", "kekka.html"}},
      {"alpha", {}, spread_survey(), "3\n9\n1\nabc\n2\n\n", {"kekka.txt", "kekka.html"}},
      {"transf", {}, spread_survey(), "x4abc\n1\n9\n3\n\n1\n'1\n1\n1\n1\n", {"datafile.new", "datafile.csv", "kekka.html"}, {"ok-ns.kv$"}},
      {"transf", {}, spread_survey(), "13\n0\n3\n3\n9\n999\n'R\nR\n", {"datafile.new", "kekka.html"}},
      {"transf", {}, spread_survey(), "2abc\n1\n2\n1\nL\n", {"datafile.new", "kekka.html"}},
      {"transf", {}, spread_survey(), "5'2\n2\n", {"datafile.new", "kekka.html"}},
      {"vcheck", {}, {{"datafile.err", spread_survey_data()}}, "xyz0", {}},
      {"ncheck", {}, {{"datafile.tmp", spread_survey_data()}}, "", {"ok-ns.kv$"}},
      {"kvd", {"rei.kvd"}, {{"rei.kvd", spread_survey_data()}}, "x1abc\n3\n0\n 93\n1\n2\n0\n 0 ",
       {"datafile.tmp", "kekka.txt", "kekka.html"}, {"ok-ns.kv$"}},
  };
}

TEST(RobustnessInput, EndOfInputAtEveryPromptEndsTheRun) {
  for (const Dialog& dialog : dialogs()) {
    for (std::size_t cut = 0; cut <= dialog.keys.size(); ++cut) {
      std::string keys = dialog.keys.substr(0, cut);
      std::string label = std::string(dialog.program) + " after \"" + keys + "\"";
      PipedRun run = run_piped(dialog.program, dialog.files, keys, dialog.args, 10);
      EXPECT_FALSE(run.timed_out) << label;
      EXPECT_EQ(run.signal, 0) << label;
      // The whole dialog is a complete run: it makes its files.
      if (cut == dialog.keys.size()) {
        for (const std::string& name : dialog.made) EXPECT_FALSE(run.files[name].empty()) << label << ": " << name;
      }
      for (const auto& [name, bytes] : run.files) {
        bool given = dialog.files.count(name) == 1;
        bool made = std::find(dialog.made.begin(), dialog.made.end(), name) != dialog.made.end() ||
                    std::find(dialog.may_leave.begin(), dialog.may_leave.end(), name) != dialog.may_leave.end();
        EXPECT_TRUE(given || made) << label << ": " << name;
        if (given && name != "ok-ns.kv$") {
          EXPECT_EQ(bytes, dialog.files.at(name)) << label << ": " << name;
        }
      }
    }
  }
}

}  // namespace
