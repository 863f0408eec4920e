// The batch host on small scripts of its own constructs, run in a child
// process with a scratch folder as current folder, the keys on standard
// input and the screen captured.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "batch_host.h"
#include "console.h"
#include "process.h"
#include "run_program.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

// What one script run leaves behind. `files` lists the scratch folder in the form `run_host` takes
// its input, a folder being a name ending in "/" with empty bytes, so a test can compare it
// directly with a `Files` literal.
struct HostRun {
  std::string screen;
  Files files;
  // Stays -1 for a child that did not exit by itself; 100 means `run_host` could not set the child
  // up.
  int exit_code = -1;
};

// Binary mode keeps every "\r\n" as given. The unnamed stream closes at the end of its statement,
// so the bytes are in the file before its permissions change or anything runs it.
void write_file(const fs::path& path, const std::string& bytes, bool executable = false) {
  std::ofstream(path, std::ios::binary) << bytes;
  if (executable) fs::permissions(path, fs::perms::owner_all);
}

// `files` go into the scratch folder (a name ending in "/" makes a folder,
// a text starting with "#!" an executable);
// each entry of `program_folders` is a folder of executables, searched in
// that order. The child ignores Ctrl-C as kvd does.
HostRun run_host(const std::string& script, const Files& files, const std::string& keys,
                 const std::string& argument = "", const std::vector<Files>& program_folders = {}) {
  // Must live until the results are read back. The scripts run in a subfolder of it, so that the
  // keys, the captured screen and the program folders do not turn up among the files compared.
  const ScratchFolder base_folder;
  const fs::path& base = base_folder.path;
  fs::path scratch = base / "scratch";
  fs::create_directory(scratch);
  for (const auto& [name, bytes] : files) {
    // `back()` needs a name that is not empty.
    if (name.back() == '/')
      fs::create_directory(scratch / name);
    else
      write_file(scratch / name, bytes, bytes.starts_with("#!"));
  }
  BatchHost host;
  host.argument = argument;
  for (std::size_t i = 0; i < program_folders.size(); ++i) {
    fs::path folder = base / ("programs" + std::to_string(i));
    fs::create_directory(folder);
    for (const auto& [name, bytes] : program_folders[i]) write_file(folder / name, bytes, true);
    host.program_folders.push_back(folder);
  }
  write_file(base / "keys", keys);

  // The current folder, descriptors, environment and signal settings are changed in the child
  // only, so the test process and the next run are untouched.
  pid_t child = fork();
  if (child == 0) {
    int in = open((base / "keys").c_str(), O_RDONLY);
    int out = open((base / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // `_exit` rather than `exit` or a return: the child must not run the test process's exit
    // handlers or go on into the remaining tests.
    if (in < 0 || out < 0 || chdir(scratch.c_str()) != 0) _exit(100);
    // The host and the programs it starts share this one open file and its read position, so each
    // goes on where the last one stopped reading.
    dup2(in, 0);
    dup2(out, 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // An ignored signal stays ignored across fork and exec, so a started program reacts to Ctrl-C
    // only if the host sets the signal back first.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    int code = run_batch(host, script);
    // Needed before `_exit`, which flushes no buffers: screen text still held would be lost.
    console_flush();
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  HostRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.screen = file_bytes(base / "screen");
  // Only the top level is listed; what lies inside a folder is not looked at.
  for (const auto& entry : fs::directory_iterator(scratch))
    run.files[entry.path().filename().string() + (entry.is_directory() ? "/" : "")] =
        entry.is_directory() ? "" : file_bytes(entry.path());
  return run;
}

// The "#!" start also makes `run_host` mark such a file executable in the scratch folder, so a
// planted program would really run if the host picked it up.
std::string program(const std::string& body) { return "#!/bin/sh\n" + body + "\n"; }

TEST(BatchHost, EchoesNoCommandAndWritesEchoTextsAsTheyStand) {
  // Indentation before a command goes, blanks at the end stay. One blank after `echo` separates,
  // so three before "two" leave two on the screen.
  HostRun run = run_host("  echo off\r\necho hello  \r\necho:\r\n  cls\r\necho   two\r\n"
                         "echo \x1b[1;60Hbar \x1b[0m\r\n",
                         {}, "");
  EXPECT_EQ(run.screen, "hello  \r\n\r\n\x1b[2J\x1b[H  two\r\n\x1b[1;60Hbar \x1b[0m\r\n");
}

TEST(BatchHost, ComparesTheArgumentExactlyAsOneValue) {
  const std::string script =
      "  if \"\"==\"%1\" goto hlp\r\n"
      "  if \"DATAFILE.TMP\"==\"%1\" goto tmp\r\n"
      "  if \"datafile.tmp\"==\"%1\" goto tmp\r\n"
      "  echo other\r\n"
      "  goto end\r\n"
      ":hlp\r\n"
      "echo help\r\n"
      "goto end\r\n"
      ":tmp\r\n"
      "  echo refused\r\n"
      ":end\r\n";
  // The argument `" goto tmp` is the telling one: pasted into the first line as text it would read
  // `if ""=="" goto tmp" ...`, a true comparison and a jump. Taken as one value it equals nothing,
  // and "other" is shown.
  struct Case {
    std::string argument, screen;
  } cases[] = {
      {"", "help\r\n"},
      {"DATAFILE.TMP", "refused\r\n"},
      {"datafile.tmp", "refused\r\n"},
      {"DataFile.tmp", "other\r\n"},
      {"rei.kvd", "other\r\n"},
      {"\" goto tmp", "other\r\n"},
      {"\"", "other\r\n"},
      {"a b", "other\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_host(script, {}, "", c.argument).screen, c.screen) << c.argument;
}

TEST(BatchHost, CopyTakesTheArgumentWholeAndNeverHarmsItsFiles) {
  const std::string script = "  copy %1 data.tmp>nul\r\n  if errorlevel 1 echo failed\r\n";
  const Files files = {{"data.tmp", "old"}, {"x.kvd", "new"}, {"my data.kvd", "spaced"}, {"folder/", ""}};
  struct Case {
    std::string argument, data, screen;
  } cases[] = {
      {"x.kvd", "new", ""},
      {"my data.kvd", "spaced", ""},
      {"missing.kvd", "old", "failed\r\n"},
      {"data.tmp", "old", "failed\r\n"},    // onto itself
      {"./data.tmp", "old", "failed\r\n"},  // onto itself under another name
      {"folder", "old", "failed\r\n"},
      {"x.kvd data.tmp", "old", "failed\r\n"},
      {"x.kvd; touch planted", "old", "failed\r\n"},
  };
  for (const Case& c : cases) {
    HostRun run = run_host(script, files, "", c.argument);
    EXPECT_EQ(run.screen, c.screen) << c.argument;
    // Only data.tmp may differ from the start, so the comparison also fails if a "planted" file
    // appears or a source file changes.
    Files expected = files;
    expected["data.tmp"] = c.data;
    EXPECT_EQ(run.files, expected) << c.argument;
  }
}

TEST(BatchHost, TestsRenamesAndDeletesFiles) {
  // The "*" in a target stands for the source's name without its extension: a.txt gives a.bak,
  // c.tmp gives c.err.
  HostRun run = run_host(
      "  if exist a.txt copy a.txt *.bak>nul\r\n"
      "  if exist a.txt del a.txt\r\n"
      "  if not exist b.txt echo no b\r\n"
      "  if exist b.txt echo b\r\n"
      "  if not exist c.tmp echo no c\r\n"
      "  ren c.tmp *.err\r\n"
      "  ren d.new d.tmp\r\n",
      {{"a.txt", "A\r\n"}, {"c.tmp", "C"}, {"d.new", "D"}}, "");
  EXPECT_EQ(run.screen, "no b\r\n");
  EXPECT_EQ(run.files, (Files{{"a.bak", "A\r\n"}, {"c.err", "C"}, {"d.tmp", "D"}}));
}

// `keep` moves a file up the numbered names, as far as they run without a
// gap; `hold`, `settle` and `restore` keep the working file a start
// replaces, or put it back.
TEST(BatchHost, KeepsWhatAStartReplaces) {
  // In the first case k.bak.2 is free, so k.bak.1 moves there and k.bak to k.bak.1, while k.bak.3
  // beyond the gap stays. The last case starts with a d.old, the name a held file has: it ends as
  // d.bak, and d.tmp comes back with its own bytes.
  struct Case {
    const char* what;
    std::string script;
    Files files, left;
  } cases[] = {
      {"numbered up to a gap", "keep k.bak\r\n",
       {{"k.bak", "2"}, {"k.bak.1", "1"}, {"k.bak.3", "0"}},
       {{"k.bak.1", "2"}, {"k.bak.2", "1"}, {"k.bak.3", "0"}}},
      {"nothing to keep", "keep k.bak\r\n", {{"k.bak.1", "1"}}, {{"k.bak.1", "1"}}},
      {"a different working file kept", "hold d.tmp\r\ncopy n.kvd d.tmp>nul\r\nsettle d.tmp\r\n",
       {{"d.tmp", "old"}, {"d.bak", "older"}, {"n.kvd", "new"}},
       {{"d.tmp", "new"}, {"d.bak", "old"}, {"d.bak.1", "older"}, {"n.kvd", "new"}}},
      {"the same one dropped", "hold d.tmp\r\ncopy n.kvd d.tmp>nul\r\nsettle d.tmp\r\n",
       {{"d.tmp", "same"}, {"n.kvd", "same"}}, {{"d.tmp", "same"}, {"n.kvd", "same"}}},
      {"put back after a failed start", "hold d.tmp\r\ncopy n.kvd d.tmp>nul\r\nrestore d.tmp\r\n",
       {{"d.tmp", "old"}, {"n.kvd", "new"}}, {{"d.tmp", "old"}, {"n.kvd", "new"}}},
      {"put back when nothing replaced it", "hold d.tmp\r\nrestore d.tmp\r\n",
       {{"d.tmp", "old"}}, {{"d.tmp", "old"}}},
      {"a hold left by a start that never ended kept", "hold d.tmp\r\nrestore d.tmp\r\n",
       {{"d.tmp", "new"}, {"d.old", "old"}}, {{"d.tmp", "new"}, {"d.bak", "old"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(run_host(c.script, c.files, "").files, c.left) << c.what;
}

TEST(BatchHost, KeyReaderTakesOneDigitAndSetsTheErrorlevel) {
  // "bu" in the program folder and in the current folder is never run.
  const std::string planted = program("echo planted; exit 9");
  // `if errorlevel n` holds from n upwards, so key 5 fails the test for 6 and passes that for 5.
  // The reader skips "a", the escape, "[" and the blank; the second call gets "0", and the third
  // finds no input left and also gives 0.
  HostRun run = run_host(
      "  bu @keynum\r\n"
      "  if errorlevel 6 echo six or more\r\n"
      "  if errorlevel 5 echo five or more\r\n"
      "  BU @KeyNum\r\n"
      "  if errorlevel 1 goto 1\r\n"
      "  echo zero\r\n"
      "  bu @keynum\r\n"
      "  if errorlevel 1 goto 1\r\n"
      "  echo zero at the end of input\r\n"
      "  goto end\r\n"
      ":1\r\n"
      "  echo one or more\r\n"
      ":end\r\n",
      {{"bu", planted}}, "a\x1b[5 0", "", {{{"bu", planted}}});
  EXPECT_EQ(run.screen, "five or more\r\nzero\r\nzero at the end of input\r\n");
}

TEST(BatchHost, StartsProgramsFromItsFoldersInOrderNeverFromTheCurrentOne) {
  // "first" is in both folders and the earlier one wins. "third" exists only in the current
  // folder, so it counts as not found and the script goes on. The exit code, 4, is that of the
  // last program run.
  HostRun run = run_host(
      "  first\r\n"
      "  if errorlevel 3 echo level 3\r\n"
      "  third\r\n"
      "  echo next line\r\n"
      "  second\r\n",
      {{"third", program("echo planted")}}, "", "",
      {{{"first", program("echo A-first; exit 3")}},
       {{"first", program("echo B-first")}, {"second", program("echo B-second; exit 4")}}});
  // Programs end their lines with "\n" and the host with "\r\n", which shows who wrote each line.
  EXPECT_EQ(run.screen, "A-first\nlevel 3\r\n" + utf8(u8"third: プログラムが見つかりません。\r\n") +
                            "next line\r\nB-second\n");
  EXPECT_EQ(run.exit_code, 4);
}

// A program file that exec refuses (no "#!" line, no binary) is told as
// one that cannot be started, with the shell's exit code 127.
TEST(BatchHost, TellsAProgramThatCannotBeStarted) {
  HostRun run = run_host("  broken\r\n  if errorlevel 127 echo level 127\r\n", {}, "", "",
                         {{{"broken", "not a program\n"}}});
  EXPECT_EQ(run.screen, utf8(u8"broken: プログラムを起動できません。\r\n") + "level 127\r\n");
  EXPECT_EQ(run.exit_code, 127);
}

TEST(BatchHost, ProgramsShareTheKeyboardAndGetCtrlCBack) {
  // `read line` takes "hello" up to its newline and leaves the "7" for the key reader. "survived"
  // must not show: the interrupt has to end the program although the host ignores it, giving 130,
  // that is 128 + 2 for SIGINT.
  HostRun run = run_host(
      "  reader\r\n"
      "  bu @keynum\r\n"
      "  if errorlevel 7 echo seven\r\n"
      "  interrupted\r\n"
      "  if errorlevel 130 echo ended by Ctrl-C\r\n",
      {}, "hello\n7", "",
      {{{"reader", program("read line; echo \"got $line\"")},
        {"interrupted", program("kill -INT $$; echo survived")}}});
  EXPECT_EQ(run.screen, "got hello\nseven\r\nended by Ctrl-C\r\n");
  EXPECT_EQ(run.exit_code, 130);
}

TEST(BatchHost, MissingLabelEndsTheScript) {
  HostRun run = run_host("  echo before\r\n  goto nowhere\r\n  echo after\r\n", {}, "");
  EXPECT_EQ(run.screen, "before\r\n" + utf8(u8"ラベル nowhere がありません。\r\n"));
}

// A program killed while the terminal is in its raw mode: the host puts the
// mode back before the next line.
TEST(BatchHost, PutsTheTerminalBackAfterAProgram) {
  const ScratchFolder scratch;
  const fs::path& folder = scratch.path;
  write_file(folder / "messer", program("stty raw -echo; kill -KILL $$"), true);
  int master = -1;
  // A pseudoterminal is needed here, as the files `run_host` uses for input and output have no
  // terminal mode to save or put back.
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    termios before{};
    termios after{};
    tcgetattr(0, &before);
    BatchHost host;
    host.program_folders = {folder};
    run_batch(host, "  messer\r\n");
    tcgetattr(0, &after);
    // Raw mode changes both local and input flags, so both are compared. The verdict travels as
    // the exit code, since an expectation failing in the child would not reach the parent's
    // results.
    _exit(after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  char drain[256];
  // Reads until the child's side of the terminal closes. This comes before `waitpid`, because a
  // child blocked on output nobody reads would never end.
  while (read(master, drain, sizeof drain) > 0) {
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(BatchHost, LauncherSearchesItsOwnFolderThenLibexecOnly) {
  const char* path = std::getenv("PATH");
  // Copied, because the `setenv` below may invalidate the pointer `getenv` returned.
  std::string saved = path ? path : "";
  // Holds an empty entry, a relative one, "." and absolute folders; none of them may appear in the
  // result.
  setenv("PATH", ":relative:/usr/bin:.:/bin", 1);
  std::vector<std::string> folders = launcher_program_folders();
  setenv("PATH", saved.c_str(), 1);
  // The launcher's own folder is here that of the running test binary, found through the link to
  // its executable.
  std::string own = fs::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(folders, (std::vector<std::string>{own, own + "/../libexec/kvd"}));
}

}  // namespace
