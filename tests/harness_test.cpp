// The harness that every end-to-end test stands on, tried on a probe
// program that reads the keyboard and draws on the screen as the suite's
// programs do.
#include "run_program.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

int open_descriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder)) ++count;
    closedir(folder);
  }
  return count;
}

// No child of the test process is left, running or unreaped.
bool no_child_left() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// True once the process is gone or only a zombie waiting for its new parent.
bool process_ended(const std::string& pid) {
  for (int tries = 0; tries < 100; ++tries) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string number, name, state;
    if (!(stat >> number >> name >> state) || state == "Z") return true;
    usleep(10000);
  }
  return false;
}

TEST(RunPiped, GivesTheExactBytesAndFilesAndLeavesNothingBehind) {
  int descriptors = open_descriptors();
  // The key, the line (its CR dropped), then the child's key: all from one
  // pipe, which parent and child share; "z" stays unread.
  PipedRun run = run_piped("kvd_probe", {{"in.txt", "a\r\nb"}}, "xhello\r\nyz", {"session"});

  EXPECT_EQ(run.screen, "\x1b[2J\x1b[HLC_ALL=ja_JP.SJIS TERM=xterm fds=0 ignored=0"
                        "\x1b[5;10Hat 5,10"
                        "\x1b[7;1H\xe4\xbb\xb6\xe6\x95\xb0" "ab"
                        "\x1b[10;1H" + std::string(80, '-') + "\r\nbelow"
                        "\x1b[12;1Hkey?"
                        "\x1b[13;1Hkey=x\x1b[14;1Hline?"
                        "\x1b[15;1Hline=hello"
                        "\x1b[16;1Hchild key?"
                        "\x1b[17;1Hchild key=y"
                        "\x1b[18;1H");
  EXPECT_EQ(run.errors, "probe ends\r\n");
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.signal, 0);
  EXPECT_FALSE(run.timed_out);
  ASSERT_EQ(run.files.size(), 4u);
  EXPECT_EQ(run.files["in.txt"], "a\r\nb");
  EXPECT_EQ(run.files["out.txt"], "key=x line=hello\r\n");
  EXPECT_EQ(run.files["child.txt"], "child=y");

  std::string folder = run.files["cwd.txt"];
  EXPECT_NE(folder, std::filesystem::current_path().string());
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_TRUE(no_child_left());
}

// Reads at the end of the keys get nothing; keys the program leaves unread,
// more than a pipe holds, are dropped when it ends.
TEST(RunPiped, TakesTooFewOrTooManyKeys) {
  struct Case {
    std::string keys;
    std::string out, child;
  } cases[] = {{"", "key= line=\r\n", "child="},
               {"xhello\r\ny" + std::string(200000, 'z'), "key=x line=hello\r\n", "child=y"}};
  for (const Case& c : cases) {
    PipedRun run = run_piped("kvd_probe", {}, c.keys, {"session"});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.files["out.txt"], c.out);
    EXPECT_EQ(run.files["child.txt"], c.child);
  }
}

TEST(RunInTerminal, TypesEachStepWhenTheProgramWaitsAndReadsTheScreen) {
  int descriptors = open_descriptors();
  TerminalRun run = run_in_terminal("kvd_probe", {{"in.txt", "1"}}, {"k", "hello\r", "c"}, {"session"});
  ASSERT_EQ(run.snapshots.size(), 4u);
  for (const auto& rows : run.snapshots) ASSERT_EQ(rows.size(), 25u);

  // First wait: the key entry, after the drawing.
  const auto& first = run.snapshots[0];
  EXPECT_EQ(first[0], "LC_ALL=C.UTF-8 TERM=xterm fds=0 ignored=0");
  EXPECT_EQ(first[4], "         at 5,10");
  EXPECT_EQ(first[6], utf8(u8"件数ab"));
  EXPECT_EQ(first[9], std::string(80, '-'));
  EXPECT_EQ(first[10], "below");  // CR LF after column 80 starts one row, not two
  EXPECT_EQ(first[11], "key?");
  EXPECT_EQ(first[12], "");

  // The key is not echoed; what the probe wrote after it, a moment later,
  // is there before the line is typed.
  EXPECT_EQ(run.snapshots[1][11], "key?");
  EXPECT_EQ(run.snapshots[1][12], "key=k");
  EXPECT_EQ(run.snapshots[1][13], "line?");

  // The line was typed once the probe was back in canonical mode: echoed.
  EXPECT_EQ(run.snapshots[2][13], "line?hello");
  EXPECT_EQ(run.snapshots[2][14], "line=hello");
  EXPECT_EQ(run.snapshots[2][15], "child key?");  // the child waits, not the probe
  EXPECT_EQ(run.snapshots[2][16], "");

  const auto& last = run.snapshots[3];
  EXPECT_EQ(last[16], "child key=c");
  EXPECT_EQ(last[17], "probe ends");
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_TRUE(run.mode_restored);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.files["in.txt"], "1");
  EXPECT_EQ(run.files["out.txt"], "key=k line=hello\r\n");
  EXPECT_EQ(run.files["child.txt"], "child=c");
  EXPECT_FALSE(std::filesystem::exists(run.files["cwd.txt"]));
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_TRUE(no_child_left());
}

TEST(RunInTerminal, CtrlCInterruptsTheProgramOrIsIgnored) {
  TerminalRun run = run_in_terminal("kvd_probe", {}, {"\x03"}, {"session"});
  EXPECT_EQ(run.signal, SIGINT);
  EXPECT_EQ(run.exit_code, -1);
  ASSERT_EQ(run.snapshots.size(), 2u);
  EXPECT_EQ(run.snapshots[1][11], "key?");
  EXPECT_EQ(run.files.count("out.txt"), 0u);

  // Ignored, Ctrl-C never ends the read: the next step is typed all the same.
  TerminalRun ignored = run_in_terminal("kvd_probe", {}, {"\x03", "k"}, {"ignore"});
  EXPECT_EQ(ignored.signal, 0);
  EXPECT_EQ(ignored.exit_code, 0);
  ASSERT_EQ(ignored.snapshots.size(), 3u);
  EXPECT_EQ(ignored.snapshots[1], ignored.snapshots[0]);
  EXPECT_EQ(ignored.snapshots[2][1], "key=k");
}

TEST(RunInTerminal, TellsWhetherTheTerminalModeWasRestored) {
  TerminalRun raw = run_in_terminal("kvd_probe", {}, {}, {"raw"});
  EXPECT_EQ(raw.exit_code, 0);
  ASSERT_EQ(raw.snapshots.size(), 1u);
  EXPECT_EQ(raw.snapshots[0][0], "raw");
  EXPECT_FALSE(raw.mode_restored);
}

// The failures are checked through statics: gtest's failure checks cannot
// see local variables.
TEST(Harness, KillsAProgramThatNeverEndsAndFails) {
  static PipedRun piped;
  static TerminalRun terminal;
  time_t start = time(nullptr);
  EXPECT_NONFATAL_FAILURE(piped = run_piped("kvd_probe", {}, "", {"hang"}, 1), "did not end within 1 s");
  EXPECT_NONFATAL_FAILURE(terminal = run_in_terminal("kvd_probe", {}, {}, {"hang"}, 1), "did not end within 1 s");
  EXPECT_LT(time(nullptr) - start, 6);

  EXPECT_TRUE(piped.timed_out);
  EXPECT_EQ(piped.signal, SIGKILL);
  EXPECT_EQ(piped.screen, "hang");
  EXPECT_TRUE(terminal.timed_out);
  EXPECT_EQ(terminal.signal, SIGKILL);
  // The child holding the pipe or the terminal is killed with the program.
  for (const Files& files : {piped.files, terminal.files}) {
    ASSERT_EQ(files.count("child.pid"), 1u);
    EXPECT_TRUE(process_ended(files.at("child.pid"))) << files.at("child.pid");
  }
  EXPECT_TRUE(no_child_left());
}

TEST(Harness, FailsOnAMissingProgramOrAStepNeverTyped) {
  EXPECT_NONFATAL_FAILURE(run_piped("no_such_program", {}, ""), "no program");
  EXPECT_NONFATAL_FAILURE(run_in_terminal("kvd_probe", {}, {"a"}, {"raw"}), "ended before step 1 of 1");
  EXPECT_NONFATAL_FAILURE(run_in_terminal("kvd_probe", {}, {"k"}, {"session"}), "waits for the keyboard after the last step");
  EXPECT_TRUE(no_child_left());
}

TEST(Harness, PutsTheRunUnderItsConditions) {
  PipedRun plain = run_piped("kvd_probe", {}, "", {"files"});
  EXPECT_EQ(plain.screen, "big=ok new=ok pipe=ENOENT,ENOENT");

  RunConditions full;
  full.file_size_limit = 50;
  full.pipe_name = "pipe.txt";
  full.pipe_openings = {std::string(100000, 'a'), "abc"};
  PipedRun limited = run_piped("kvd_probe", {}, "", {"files"}, 20, full);
  EXPECT_EQ(limited.screen, "big=EFBIG new=ok pipe=100000,3");
  EXPECT_EQ(limited.signal, 0);
  EXPECT_EQ(limited.files.count("pipe.txt"), 0u);

  // The full disk counts the bytes written to files only, not the screen's.
  RunConditions full_disk;
  full_disk.disk_space = 60;
  PipedRun no_space = run_piped("kvd_probe", {{"old.txt", "old"}}, "", {"files"}, 20, full_disk);
  EXPECT_EQ(no_space.screen, "big=ENOSPC new=ok pipe=ENOENT,ENOENT");
  EXPECT_EQ(no_space.files, (Files{{"old.txt", "old"}, {"big.txt", std::string(60, 'x')}, {"new.txt", ""}}));
  EXPECT_EQ(no_space.disk_written, 60);
  full_disk.disk_space = 1000;
  EXPECT_EQ(run_piped("kvd_probe", {}, "", {"files"}, 20, full_disk).disk_written, 100);
  EXPECT_EQ(plain.disk_written, -1);
  EXPECT_TRUE(no_child_left());
}

// The program runs without the capabilities that would let root write in
// the read-only folder; the harness itself removes the named pipe there.
TEST(Harness, MakesTheFolderReadOnlyEvenForRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "removing the named pipe from the read-only folder needs root";
  RunConditions read_only;
  read_only.read_only_folder = true;
  read_only.pipe_name = "pipe.txt";
  read_only.pipe_openings = {"abc"};
  PipedRun refused = run_piped("kvd_probe", {{"old.txt", "old"}}, "", {"files"}, 20, read_only);
  EXPECT_EQ(refused.screen, "big=EACCES new=EACCES pipe=3,ENOENT");
  EXPECT_EQ(refused.files, (Files{{"old.txt", "old"}}));
  EXPECT_TRUE(no_child_left());
}

TEST(Harness, PutsTheRunOnAFileSystemOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system of the run's own needs root";
  RunConditions small_disk;
  small_disk.folder_size_limit = 4096;  // one page, which old.txt takes
  PipedRun no_room = run_piped("kvd_probe", {{"old.txt", std::string(4096, 'o')}}, "", {"files"}, 20, small_disk);
  EXPECT_EQ(no_room.screen, "big=ENOSPC new=ok pipe=ENOENT,ENOENT");
  EXPECT_EQ(no_room.files["old.txt"], std::string(4096, 'o'));
  EXPECT_TRUE(no_child_left());
}

TEST(RunInTerminal, SendsASignalAtAStepOrWhenTextIsShown) {
  RunConditions at_line;
  at_line.signal = SIGTERM;
  at_line.signal_after_steps = 1;
  TerminalRun run = run_in_terminal("kvd_probe", {}, {"k"}, {"session"}, 20, at_line);
  EXPECT_EQ(run.signal, SIGTERM);
  ASSERT_EQ(run.snapshots.size(), 3u);
  EXPECT_EQ(run.snapshots[1][13], "line?");

  RunConditions shown;
  shown.signal = SIGHUP;
  shown.signal_when_shown = "key?";
  run = run_in_terminal("kvd_probe", {}, {}, {"session"}, 20, shown);
  EXPECT_EQ(run.signal, SIGHUP);
  EXPECT_EQ(run.files.count("out.txt"), 0u);
  EXPECT_TRUE(no_child_left());
}

TEST(Conversions, ShiftJisAndLines) {
  EXPECT_EQ(utf8_to_sjis(utf8(u8"件数")), "\x8c\x8f\x90\x94");
  EXPECT_EQ(utf8_to_sjis(utf8(u8"件数")), "件数");  // literals are compiled to Shift-JIS
  EXPECT_EQ(sjis_to_utf8("\x8c\x8f\x90\x94 a"), utf8(u8"件数 a"));
  EXPECT_EQ(sjis_to_utf8("\x81\x60"), utf8(u8"～"));  // the code page 932 form of the wave dash
  EXPECT_NONFATAL_FAILURE(sjis_to_utf8("\x81"), "cannot convert");

  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  for (const Case& c : std::vector<Case>{{"", {}},
                                         {"\r\n", {""}},
                                         {"a\r\nb\r\n", {"a", "b"}},
                                         {"a\r\n\r\nb", {"a", "", "b"}},
                                         {"a\nb\r", {"a\nb\r"}}})
    EXPECT_EQ(crlf_lines(c.text), c.lines) << c.text;
}

}  // namespace
