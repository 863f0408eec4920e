// SIGINT, SIGTERM and SIGHUP at every kind of wait (a line entry, a key, the
// menu key of kvd) and in the middle of a long case loop: the program ends
// by the signal (kvd ignores Ctrl-C at its menu), the terminal is back in
// its original mode, and no temporary file is left behind.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

std::string survey_data(int cases) {
  std::string data = "3\r\nA,B,C\r\n";
  for (int i = 1; i <= cases; ++i)
    data += std::to_string(i % 2) + "," + std::to_string(i % 3) + "," + std::to_string(i % 5) + "\r\n";
  return data;
}

Files survey(int cases = 20) {
  return {{"datafile.tmp", survey_data(cases)}, {"ok-ns.kv$", " " + std::to_string(cases) + " \r\n"}};
}

// A long survey with an earlier report, which must stay as it was.
Files long_survey() {
  Files files = survey(400000);
  files["kekka.txt"] = "earlier\r\n";
  return files;
}

struct Wait {
  const char* what;
  const char* program;
  std::vector<std::string> args;
  Files files;
  std::vector<std::string> steps;  // typed before the signal
  std::string shown;               // the signal comes once this is shown
  // kvd does nothing on Ctrl-C at its own waits: the keys that end it then.
  std::vector<std::string> after_ignored_interrupt = {};
};

std::vector<Wait> waits() {
  Files rejected = {{"datafile.err", survey_data(3)}};
  Files user_file = {{"rei.kvd", survey_data(20)}};
  return {
      {"number entry", "tally", {}, survey(), {}, ""},
      {"text entry", "crstab", {}, survey(), {"1\r", "2\r", "1\r"}, ""},
      {"key of the file viewer", "vcheck", {}, rejected, {}, ""},
      {"menu key", "kvd", {"rei.kvd"}, user_file, {}, "", {"0", " "}},
      {"key after an analysis", "kvd", {"rei.kvd"}, user_file, {"1", "3\r", "0\r"}, "", {" ", "0", " "}},
      {"tally's case loop", "tally", {}, long_survey(), {"3\r", "0\r"}, utf8(u8"件数:")},
      {"crstab's case loop", "crstab", {}, long_survey(), {"1\r", "2\r", "0\r"}, utf8(u8"件数:")},
      // The new working file is half written when the signal comes.
      {"transf writing datafile.new", "transf", {}, long_survey(), {"4", "1\r", "2\r", "3\r", "\r", "\r", "1\r"},
       utf8(u8"件数:")},
      {"transf's key", "transf", {}, survey(), {}, ""},
  };
}

// The files a run may leave: those it was given, and what kvd makes
// (its working copy and the case-count flag). Nothing under another name.
void expect_no_stray_files(const Wait& wait, const Files& left, const std::string& label) {
  for (const auto& [name, bytes] : left) {
    bool given = wait.files.count(name) == 1;
    bool kvd_file = std::string(wait.program) == "kvd" && (name == "datafile.tmp" || name == "ok-ns.kv$" ||
                                                           name == "kekka.txt" || name == "kekka.html");
    EXPECT_TRUE(given || kvd_file) << label << ": " << name;
    if (given) {
      EXPECT_EQ(bytes, wait.files.at(name)) << label << ": " << name;
    }
  }
}

TEST(RobustnessSignals, EndTheProgramAtEveryWaitAndRestoreTheTerminal) {
  for (const Wait& wait : waits()) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      std::string label = std::string(wait.what) + ", signal " + std::to_string(signal_number);
      RunConditions conditions;
      conditions.signal = signal_number;
      conditions.signal_after_steps = wait.steps.size();
      conditions.signal_when_shown = wait.shown;
      std::vector<std::string> steps = wait.steps;
      bool menu_ignores = std::string(wait.program) == "kvd" && signal_number == SIGINT;
      if (menu_ignores) steps.insert(steps.end(), wait.after_ignored_interrupt.begin(), wait.after_ignored_interrupt.end());
      TerminalRun run = run_in_terminal(wait.program, wait.files, steps, wait.args, 60, conditions);
      EXPECT_FALSE(run.timed_out) << label;
      if (menu_ignores) {
        EXPECT_EQ(run.exit_code, 0) << label;
      } else {
        EXPECT_EQ(run.signal, signal_number) << label;
      }
      EXPECT_TRUE(run.mode_restored) << label;
      expect_no_stray_files(wait, run.files, label);
    }
  }
}

}  // namespace
