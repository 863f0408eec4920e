// The platform layer: screen encoding, keyboard reads from a stream and
// from a terminal, the terminal's mode on every way out, temporary files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "console.h"
#include "console_internal.h"
#include "escape_sequence.h"
#include "files.h"
#include "read_ahead.h"
#include "run_program.h"
#include "scratch.h"
#include "terminal.h"

namespace {

// Everything readable from `fd` until its writers are gone.
std::string read_to_end(int fd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

// Standard output goes to a pipe while the object lives; `taken()` flushes
// the console and returns what reached the pipe so far.
struct ScreenCapture {
  int saved = -1;
  int pipe_ends[2] = {-1, -1};
  ScreenCapture() {
    std::fflush(stdout);
    EXPECT_EQ(pipe(pipe_ends), 0);
    fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
    saved = dup(1);
    dup2(pipe_ends[1], 1);
  }
  std::string taken() {
    console_flush();
    return read_to_end(pipe_ends[0]);
  }
  ~ScreenCapture() {
    console_flush();
    dup2(saved, 1);
    close(saved);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
  }
};

// Standard input is a pipe holding `bytes`, closed after them.
struct KeyboardFrom {
  int saved = -1;
  explicit KeyboardFrom(const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    saved = dup(0);
    dup2(ends[0], 0);
    close(ends[0]);
  }
  ~KeyboardFrom() {
    dup2(saved, 0);
    close(saved);
  }
};

std::string screen_of(const std::vector<std::string>& writes) {
  ScreenCapture capture;
  for (const std::string& text : writes) console_write(text);
  return capture.taken();
}

TEST(ScreenEncoding, OnlyShiftJisCodesetsGetRawBytes) {
  struct Case {
    const char* codeset;
    ScreenEncoding expected;
  } cases[] = {
      {"SHIFT_JIS", ScreenEncoding::shift_jis}, {"Shift_JIS", ScreenEncoding::shift_jis},
      {"SJIS", ScreenEncoding::shift_jis},      {"CP932", ScreenEncoding::shift_jis},
      {"WINDOWS-31J", ScreenEncoding::shift_jis}, {"UTF-8", ScreenEncoding::utf8},
      {"ANSI_X3.4-1968", ScreenEncoding::utf8}, {"EUC-JP", ScreenEncoding::utf8},
  };
  for (const Case& c : cases) EXPECT_EQ(encoding_for_codeset(c.codeset), c.expected) << c.codeset;
}

// Only names that certainly mean UTF-8 (or no Shift-JIS) skip asking the
// system; anything else is left to the locale.
TEST(ScreenEncoding, LocaleNamesThatSayUtf8) {
  struct Case {
    const char* name;
    bool says_utf8;
  } cases[] = {
      {"", true},          {"C", true},           {"POSIX", true},       {"C.UTF-8", true},
      {"ja_JP.UTF-8", true}, {"en_US.utf8", true}, {"de_DE.UTF-8@euro", true},
      {"ja_JP.SJIS", false}, {"ja_JP.CP932", false}, {"ja_JP", false}, {"ja_JP.eucJP", false},
      {"C.UTF-16", false},  {"ja_JP.UTF-8x", false}, {"c", false},
  };
  for (const Case& c : cases) EXPECT_EQ(locale_name_says_utf8(c.name), c.says_utf8) << c.name;
}

TEST(ScreenEncoding, Utf8TerminalGetsWholeCharactersAndTwoCellsForAmbiguousOnes) {
  console_use_encoding(ScreenEncoding::utf8);
  struct Case {
    std::vector<std::string> writes;
    std::string expected;
  } cases[] = {
      {{"ok\x1b[2;3H\x1b[K\r\n"}, "ok\x1b[2;3H\x1b[K\r\n"},
      {{"件数:"}, utf8(u8"件数:")},
      {{"■※→α“”○Ω"}, utf8(u8"■ ※ → α “ ” ○ Ω ")},
      {{"\xB6\xC5\xDF"}, utf8(u8"ｶﾅﾟ")},  // half-width katakana
      {{"a\x8c", "\x8f", "b"}, utf8(u8"a件b")},  // one character over two writes
      {{"\x80|\xA0|\xFD|\xFF"}, "?|?|?|?"},
      {{"\x81\x1b[K"}, "?\x1b[K"},  // a lead byte never swallows an escape
      {{"\x85\x40x"}, "??x"},      // a pair that is no character keeps its columns
  };
  for (const Case& c : cases) EXPECT_EQ(screen_of(c.writes), c.expected) << c.writes[0];
}

// A character of a user's file shown as it stands on a UTF-8 terminal, but
// a control (C0, DEL or C1) as '?'; on a Shift-JIS one in Shift-JIS.
TEST(ScreenEncoding, AUserFilesCharacterIsShownAsTextOnly) {
  struct Case {
    ScreenEncoding encoding;
    std::string utf8, shown;
  } cases[] = {
      {ScreenEncoding::utf8, utf8(u8"名😀"), utf8(u8"名😀")},
      {ScreenEncoding::utf8, "a\x1b[31m\xC2\x9B" "1m\x7F\xC2\xA0", "a?[31m?1m?\xC2\xA0"},
      {ScreenEncoding::shift_jis, utf8(u8"名😀"), "名〓"},
  };
  for (const Case& c : cases) {
    console_use_encoding(c.encoding);
    ScreenCapture capture;
    console_write_utf8(c.utf8);
    EXPECT_EQ(capture.taken(), c.shown) << c.utf8;
  }
  console_use_encoding(ScreenEncoding::utf8);
}

TEST(ScreenEncoding, AHalfCharacterIsHeldBackUntilItsSecondByte) {
  console_use_encoding(ScreenEncoding::utf8);
  ScreenCapture capture;
  console_write("A\x8c");
  EXPECT_EQ(capture.taken(), "A");
  console_write("\x8f");
  EXPECT_EQ(capture.taken(), utf8(u8"件"));
}

// A screen form made once and sent again gives what console_write gives,
// also when a lead byte of an earlier write is still waiting for its trail.
TEST(ScreenEncoding, AScreenFormMadeOnceIsWhatTheTextWouldGive) {
  for (ScreenEncoding encoding : {ScreenEncoding::utf8, ScreenEncoding::shift_jis}) {
    console_use_encoding(encoding);
    const std::string text = "\x1b[1;2H件数: 13  欠測: 0 \r\n";
    const std::string form = console_screen_form(text);
    for (const char* before : {"", "a\x8c"}) {
      SCOPED_TRACE(before);
      const std::string expected = screen_of({before, text});
      ScreenCapture capture;
      console_write(before);
      console_write_screen_form(text, form);
      console_flush();
      EXPECT_EQ(capture.taken(), expected);
    }
  }
  console_use_encoding(ScreenEncoding::utf8);
}

TEST(ScreenEncoding, ShiftJisTerminalGetsTheBytesUnchanged) {
  console_use_encoding(ScreenEncoding::shift_jis);
  std::string text = "■件\xB6\x80\x1b[1;1H";
  EXPECT_EQ(screen_of({text}), text);
  console_use_encoding(ScreenEncoding::utf8);
}

TEST(ScreenEncoding, OutputIsFlushedAtExitWithAnUnfinishedCharacterReplaced) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::fflush(stdout);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(ends[1], 1);
    close(ends[0]);
    console_use_encoding(ScreenEncoding::utf8);
    console_write("end\x88");
    std::exit(0);
  }
  close(ends[1]);
  std::string screen = read_to_end(ends[0]);
  close(ends[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(screen, "end?");
}

TEST(StreamKeyboard, KeyReadTakesOneByteAndGivesZeroAtTheEnd) {
  KeyboardFrom keyboard("3\x1b[A");
  const char* expected[] = {"3", "\x1b", "[", "A", "0", "0"};
  for (const char* text : expected) {
    Key key = read_key();
    EXPECT_EQ(key.text, text);
    EXPECT_FALSE(key.special);
  }
}

TEST(StreamKeyboard, LineReadStopsAtItsLineEndAndEchoes) {
  console_use_encoding(ScreenEncoding::utf8);
  ScreenCapture capture;
  KeyboardFrom keyboard("12\r\nnext bytes\n");
  EXPECT_EQ(read_line(), "12");
  EXPECT_EQ(capture.taken(), "12\r\n");
  // Nothing beyond the line end was read: the next program gets it.
  EXPECT_EQ(read_to_end(0), "next bytes\n");
  EXPECT_EQ(read_line(), "");
  EXPECT_EQ(capture.taken(), "\r\n");
}

TEST(StreamKeyboard, LinesComeBackAsShiftJis) {
  console_use_encoding(ScreenEncoding::utf8);
  std::string long_line(200, 'a');
  std::string cut_before_character = std::string(126, 'b') + utf8(u8"名");
  struct Case {
    std::string typed;
    std::string expected;
  } cases[] = {
      {utf8(u8"名前 ｶﾅ\n"), "名前 \xB6\xC5"},
      {utf8(u8"a😀b\n"), "a〓b"},      // no Shift-JIS form
      {"a\xFF\xC3(b\n", "a〓〓(b"},     // malformed UTF-8
      {"a\rb\x1b[D\tc\x1bOP\x7f\x1b\r\n", "abc"},  // no escape sequence or control byte
      // Escape sequences read as a terminal's keys are: the Linux console's
      // function keys whole, and an escape before a character beyond ASCII
      // on its own.
      {"a\x1b[[Ab\x1b" + utf8(u8"名") + "c\n", "ab名c"},
      {"last line", "last line"},       // the input ends without a line end
      {long_line + "\n", std::string(127, 'a')},
      {cut_before_character + "\n", std::string(126, 'b')},
  };
  for (const Case& c : cases) {
    ScreenCapture capture;
    KeyboardFrom keyboard(c.typed);
    EXPECT_EQ(read_line(), c.expected) << c.typed;
    EXPECT_EQ(read_line(), "") << "after " << c.typed;
  }
}

// --- In a pseudo-terminal ------------------------------------------------

std::string hex(const std::string& bytes) {
  std::string text;
  char digits[3];
  for (unsigned char b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

// A child on a pseudo-terminal that runs the reads of `reads` ('k' a key,
// 'l' a line, 'a' no read but "α|" written to the screen) and reports each
// result on a pipe: "k1 <hex>" for a special key, "k0 <hex>" for another,
// "l <hex>" for a line, "a" once "α|" is written.
struct TerminalChild {
  pid_t pid = -1;
  int master = -1;
  int reports = -1;
  std::string screen;  // what the child wrote to the terminal
};

TerminalChild start_on_terminal(const char* reads, void (*before)() = nullptr) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  winsize size{25, 80, 0, 0};
  TerminalChild child;
  std::fflush(stdout);
  child.pid = forkpty(&child.master, nullptr, nullptr, &size);
  if (child.pid == 0) {
    close(ends[0]);
    terminal_start();
    console_use_encoding(ScreenEncoding::utf8);
    if (before != nullptr) before();
    for (const char* op = reads; *op != '\0'; ++op) {
      std::string report;
      if (*op == 'k') {
        Key key = read_key();
        report = std::string(key.special ? "k1 " : "k0 ") + hex(key.text);
      } else if (*op == 'a') {
        console_write("α|");
        console_flush();
        report = "a";
      } else {
        report = "l " + hex(read_line());
      }
      report += '\n';
      if (write(ends[1], report.data(), report.size()) < 0) _exit(2);
    }
    std::exit(0);
  }
  close(ends[1]);
  child.reports = ends[0];
  return child;
}

// Reads what the terminal shows meanwhile, so that the child never blocks.
void drain_screen(TerminalChild& child, int wait_ms) {
  pollfd screen{child.master, POLLIN, 0};
  char chunk[1024];
  while (poll(&screen, 1, wait_ms) > 0) {
    ssize_t got = read(child.master, chunk, sizeof chunk);
    if (got <= 0) return;
    child.screen.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string next_report(TerminalChild& child) {
  std::string line;
  for (int tries = 0; tries < 500; ++tries) {
    drain_screen(child, 0);
    pollfd report{child.reports, POLLIN, 0};
    if (poll(&report, 1, 20) <= 0) continue;
    char c;
    if (read(child.reports, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return "no report: " + line;
}

bool canonical(const TerminalChild& child) {
  termios mode;
  return tcgetattr(child.master, &mode) == 0 && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

// Waits until the child has put the terminal in the keyboard's mode.
bool wait_for_key_mode(TerminalChild& child) {
  for (int tries = 0; tries < 500; ++tries) {
    if (!canonical(child)) return true;
    drain_screen(child, 0);
    usleep(10000);
  }
  return false;
}

void type(TerminalChild& child, const std::string& keys) {
  ASSERT_EQ(write(child.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// The way the child ended; the screen is drained meanwhile.
int finish(TerminalChild& child) {
  int status = 0;
  for (int tries = 0; tries < 500; ++tries) {
    drain_screen(child, 0);
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) break;
    usleep(10000);
  }
  drain_screen(child, 0);
  close(child.reports);
  return status;
}

// The one reading of escape sequences that key reads and piped lines share:
// how many bytes of each text (from its ESC) are the sequence.
TEST(EscapeSequence, WhereEachKindEnds) {
  struct Case {
    std::string bytes;
    std::size_t length;
  } cases[] = {
      {"\x1b[A", 3},         {"\x1b[15~x", 5},     {"\x1b[1;5Cx", 6},   {"\x1bOPx", 3},
      {"\x1b\x1b[Ax", 4},    {"\x1b[[Ax", 4},      {"\x1bxy", 2},       {"\x1b\x7f", 2},
      {"\x1b", 1},           {"\x1b[12", 4},       {"\x1b\xE5\x90\x8D", 1},
      {"\x1bO\xE5", 2},      {"\x1b[1\r", 3},      {"\x1b[" + std::string(40, '1') + "A", longest_escape_sequence},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_sequence_length(c.bytes), c.length) << hex(c.bytes);
}

TEST(TerminalKeyboard, EachKeystrokeIsOneKey) {
  TerminalChild child = start_on_terminal("kkkkkkkkkk");
  struct Case {
    std::string typed;
    std::string report;
  } cases[] = {
      {"\x1b[A", "k1 " + hex("\x1b[A")},      // cursor up
      {"\x1b[15~", "k1 " + hex("\x1b[15~")},  // F5
      {"\x1bOP", "k1 " + hex("\x1bOP")},      // F1
      {"\x1b", "k0 1b"},                       // Escape alone
      {"\x1b[[A", "k1 " + hex("\x1b[[A")},    // F1 on the Linux console
      // An escape before a character beyond ASCII is a key of its own, and
      // the character the next one.
      {"\x1b" + utf8(u8"名"), "k0 1b"},
      {"", "k0 " + hex("名")},
      {utf8(u8"名"), "k0 " + hex("名")},
      {utf8(u8"😀"), "k0 " + hex("〓")},
      {"5", "k0 35"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(wait_for_key_mode(child));
    type(child, c.typed);
    EXPECT_EQ(next_report(child), c.report) << hex(c.typed);
  }
  int status = finish(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(canonical(child)) << "the mode is restored at the end";
  // Keys are read without echo.
  EXPECT_EQ(child.screen.find('5'), std::string::npos) << child.screen;
  close(child.master);
}

// Keys and lines typed at once, ahead of the reads, are taken in order by
// the reads one after another; the terminal stays in its key mode, so that
// it echoes nothing itself.
TEST(TerminalKeyboard, WhatIsTypedAheadIsReadInOrder) {
  TerminalChild child = start_on_terminal("klklk");
  ASSERT_TRUE(wait_for_key_mode(child));
  type(child, "7abc\r8" + utf8(u8"x名\x7f") + "yz\r9");
  EXPECT_EQ(next_report(child), "k0 37");
  EXPECT_EQ(next_report(child), "l " + hex("abc"));
  EXPECT_EQ(next_report(child), "k0 38");
  EXPECT_EQ(next_report(child), "l " + hex("xyz"));
  EXPECT_EQ(next_report(child), "k0 39");
  int status = finish(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(child.screen.find("abc\r"), std::string::npos) << child.screen;
  EXPECT_EQ(child.screen.find('7'), std::string::npos) << "a key is not echoed";
  EXPECT_TRUE(canonical(child));
  close(child.master);
}

void find_ambiguous_width() {
  unsetenv("KVD_AMBIGUOUS_WIDTH");
  console_find_ambiguous_width();
}

// The terminal is asked how it draws an ambiguous-width character; its
// answer, on time or late, is neither a key nor part of a line, and the keys
// typed around it are read in order.
TEST(TerminalKeyboard, TheTerminalsAnswerIsNoKey) {
  struct Case {
    const char* what;
    std::string before, answer, after;
    int answer_after_ms;
    bool wide;
  } cases[] = {
      {"two cells, keys around the answer", "ab", "\x1b[1;3R", "c\r", 0, true},
      {"one cell", "", "\x1b[1;2R", "abc\r", 0, false},
      {"an answer after the time limit", "", "\x1b[1;3R", "abc\r", 400, false},
      {"no answer", "a", "", "bc\r", 400, false},
  };
  for (const Case& c : cases) {
    TerminalChild child = start_on_terminal("akl", find_ambiguous_width);
    for (int tries = 0; tries < 500 && child.screen.find("\x1b[6n") == std::string::npos; ++tries) drain_screen(child, 10);
    ASSERT_NE(child.screen.find("\x1b[6n"), std::string::npos) << c.what;
    type(child, c.before);
    usleep(static_cast<useconds_t>(c.answer_after_ms) * 1000);
    type(child, c.answer + c.after);
    EXPECT_EQ(next_report(child), "a") << c.what;
    EXPECT_EQ(next_report(child), "k0 " + hex("a")) << c.what;
    EXPECT_EQ(next_report(child), "l " + hex("bc")) << c.what;
    finish(child);
    EXPECT_NE(child.screen.find(c.wide ? utf8(u8"α|") : utf8(u8"α |")), std::string::npos) << c.what;
    close(child.master);
  }
}

// The scratch folder of the signal test, and the temporary file its child
// leaves when nothing removes it.
char signal_folder[] = "/tmp/kvd-host-XXXXXX";

void start_temp_file() {
  terminal_on_signal(temp_files_remove_all);
  static TempFile file;
  std::string path = std::string(signal_folder) + "/datafile.new";
  if (!temp_file_create(file, path.c_str())) _exit(3);
}

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

TEST(TerminalKeyboard, ASignalRestoresTheModeRemovesTemporariesAndEndsTheProgram) {
  ASSERT_NE(mkdtemp(signal_folder), nullptr);
  struct Case {
    int signal_number;
    bool typed;  // Ctrl-C typed on the terminal rather than sent
  } cases[] = {{SIGINT, true}, {SIGTERM, false}, {SIGHUP, false}};
  for (const Case& c : cases) {
    TerminalChild child = start_on_terminal("k", start_temp_file);
    ASSERT_TRUE(wait_for_key_mode(child));
    EXPECT_EQ(folder_entries(signal_folder).size(), 1u);
    if (c.typed) type(child, "\x03");
    else kill(child.pid, c.signal_number);
    int status = finish(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << c.signal_number;
    EXPECT_TRUE(canonical(child)) << c.signal_number;
    EXPECT_TRUE(folder_entries(signal_folder).empty()) << c.signal_number;
    close(child.master);
  }
  rmdir(signal_folder);
}

// --- Files -----------------------------------------------------------------

TEST(Files, ExistsOnlyForARegularFile) {
  ScratchFolder folder;
  std::string file = folder.at("kekka.txt");
  std::string sub = folder.at("sub");
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0644));
  mkdir(sub.c_str(), 0755);
  EXPECT_TRUE(file_exists(file.c_str()));
  EXPECT_FALSE(file_exists(sub.c_str()));
  EXPECT_FALSE(file_exists(folder.at("missing").c_str()));
  EXPECT_TRUE(rename_file(file.c_str(), folder.at("kekka.bak").c_str()));
  EXPECT_FALSE(file_exists(file.c_str()));
  EXPECT_TRUE(remove_file(folder.at("kekka.bak").c_str()));
  EXPECT_TRUE(remove_file(folder.at("kekka.bak").c_str())) << "already gone";
  EXPECT_FALSE(remove_file(sub.c_str()));
}

TEST(Files, TempFileAppearsUnderItsNameOnlyWhenCommitted) {
  ScratchFolder folder;
  std::string path = folder.at("ok-ns.kv$");
  TempFile file;
  ASSERT_TRUE(temp_file_create(file, path.c_str()));
  ASSERT_TRUE(temp_file_write(file, "12", 2));
  ASSERT_TRUE(temp_file_write(file, "\r\n", 2));
  std::vector<std::string> while_writing = folder_entries(folder.path.string());
  ASSERT_EQ(while_writing.size(), 1u);
  EXPECT_EQ(while_writing[0].rfind("ok-ns.kv$.", 0), 0u) << while_writing[0];
  EXPECT_FALSE(file_exists(path.c_str()));
  ASSERT_TRUE(temp_file_commit(file));
  EXPECT_EQ(file_bytes(path), "12\r\n");
  EXPECT_EQ(folder_entries(folder.path.string()), std::vector<std::string>{"ok-ns.kv$"});
  mode_t mask = umask(0);
  umask(mask);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST(Files, TempFileAbandonedOrFailedLeavesNothing) {
  ScratchFolder folder;
  std::string path = folder.at("datafile.new");
  TempFile abandoned;
  ASSERT_TRUE(temp_file_create(abandoned, path.c_str()));
  ASSERT_TRUE(temp_file_write(abandoned, "x", 1));
  temp_file_abandon(abandoned);
  EXPECT_TRUE(folder_entries(folder.path.string()).empty());
  // The final name is taken by a folder: the rename fails, and the
  // temporary goes.
  mkdir(path.c_str(), 0755);
  TempFile failed;
  ASSERT_TRUE(temp_file_create(failed, path.c_str()));
  ASSERT_TRUE(temp_file_write(failed, "x", 1));
  EXPECT_FALSE(temp_file_commit(failed));
  EXPECT_EQ(folder_entries(folder.path.string()), std::vector<std::string>{"datafile.new"});
  TempFile nowhere;
  EXPECT_FALSE(temp_file_create(nowhere, folder.at("no-folder/datafile.new").c_str()));
}

// A file large enough to be written behind by a thread: whole and in
// order when committed, in pieces of every size; gone when abandoned while
// the thread has blocks to write; and a write that fails afterwards (the
// descriptor turned to a full disk) fails a later write or the commit,
// and the temporary goes.
TEST(Files, LargeTempFileWrittenBehind) {
  ScratchFolder folder;
  const std::string path = folder.at("datafile.new");
  std::string bytes;
  for (int i = 0; bytes.size() < (std::size_t(9) << 20); ++i) bytes += std::to_string(i) + ",1,2\r\n";
  TempFile whole;
  ASSERT_TRUE(temp_file_create(whole, path.c_str()));
  for (std::size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 3 % 300007 + 1) {
    ASSERT_TRUE(temp_file_write(whole, bytes.data() + at, std::min(piece, bytes.size() - at)));
  }
  EXPECT_NE(whole.behind, nullptr);
  ASSERT_TRUE(temp_file_commit(whole));
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bytes);
  remove_file(path.c_str());

  TempFile abandoned;
  ASSERT_TRUE(temp_file_create(abandoned, path.c_str()));
  ASSERT_TRUE(temp_file_write(abandoned, bytes.data(), bytes.size()));
  temp_file_abandon(abandoned);
  EXPECT_TRUE(folder_entries(folder.path.string()).empty());

  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  for (bool more_writes : {false, true}) {
    TempFile failed;
    ASSERT_TRUE(temp_file_create(failed, path.c_str()));
    ASSERT_TRUE(temp_file_write(failed, bytes.data(), std::size_t(5) << 20));
    ASSERT_NE(failed.behind, nullptr);
    dup2(full, failed.fd);
    bool wrote = temp_file_write(failed, bytes.data(), std::size_t(4) << 20);
    for (int i = 0; more_writes && wrote && i < 100; ++i) wrote = temp_file_write(failed, bytes.data(), 1 << 16);
    bool failure_told = !wrote;
    if (wrote) {
      failure_told = !temp_file_commit(failed);
    } else {
      temp_file_abandon(failed);
    }
    EXPECT_TRUE(failure_told);
    EXPECT_TRUE(folder_entries(folder.path.string()).empty());
  }
  close(full);
}

// Who filled each block: the thread, held up now and then, or the program,
// which reads the block it needs itself when it is not there yet.
std::atomic<int> blocks_filled_by_program{0}, blocks_filled_by_thread{0};
pthread_t program_thread;

std::size_t note_who_filled(const char*, std::size_t start, std::size_t end, BlockWords&, std::size_t& prepared_end) {
  prepared_end = start;
  if (pthread_equal(pthread_self(), program_thread)) {
    ++blocks_filled_by_program;
  } else if (++blocks_filled_by_thread % 3 == 0) {
    usleep(2000);
  }
  return end;
}

// A file read ahead comes whole and in order from where its descriptor
// stood, block after block, whether the thread or the program read them,
// taken whole or copied out; after its end there is nothing more.
TEST(ReadAhead, BlocksComeWholeAndInOrderWhoeverReadsThem) {
  ScratchFolder folder;
  const std::string path = folder.at("datafile.tmp");
  std::string bytes;
  for (int i = 0; bytes.size() < 60 * read_ahead_block + 1234; ++i) bytes += std::to_string(i) + ",";
  {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  const std::size_t from = 1000;
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, static_cast<off_t>(from), SEEK_SET), static_cast<off_t>(from));
  program_thread = pthread_self();
  blocks_filled_by_program = 0;
  blocks_filled_by_thread = 0;
  ReadAhead* ahead = read_ahead_start(fd, note_who_filled);
  ASSERT_NE(ahead, nullptr);
  std::string got;
  std::vector<char> buffer(read_ahead_buffer_size);
  BlockWords words;
  for (int turn = 0;; ++turn) {
    if (turn % 4 == 3) {  // a block copied out a piece at a time
      std::size_t in_block = 0;
      bool at_end = false;
      while (!at_end && in_block < read_ahead_block) {
        char piece[5000];
        const ssize_t n = read_ahead_take(ahead, piece, sizeof piece);
        ASSERT_GE(n, 0);
        at_end = n == 0;
        got.append(piece, static_cast<std::size_t>(n));
        in_block += static_cast<std::size_t>(n);
      }
      if (at_end) break;
      continue;
    }
    std::size_t start, end, prepared_end;
    bool ended;
    if (!read_ahead_swap(ahead, buffer, words, 0, 0, start, end, ended, prepared_end)) {
      char piece[16];
      EXPECT_EQ(read_ahead_take(ahead, piece, sizeof piece), 0);
      break;
    }
    EXPECT_FALSE(ended);
    got.append(buffer.data() + start, end - start);
  }
  read_ahead_stop(ahead);
  close(fd);
  EXPECT_EQ(got.size(), bytes.size() - from);
  EXPECT_TRUE(got == bytes.substr(from));
  EXPECT_GT(blocks_filled_by_program.load(), 0);
  EXPECT_GT(blocks_filled_by_thread.load(), 0);
}

TEST(Files, RemoveAllTakesEveryLiveTemporaryAndNothingElse) {
  ScratchFolder folder;
  TempFile report, csv, committed;
  ASSERT_TRUE(temp_file_create(report, folder.at("datafile.new").c_str()));
  ASSERT_TRUE(temp_file_create(csv, folder.at("datafile.csv").c_str()));
  ASSERT_TRUE(temp_file_create(committed, folder.at("ok-ns.kv$").c_str()));
  ASSERT_TRUE(temp_file_commit(committed));
  EXPECT_EQ(folder_entries(folder.path.string()).size(), 3u);
  temp_files_remove_all();
  EXPECT_EQ(folder_entries(folder.path.string()), std::vector<std::string>{"ok-ns.kv$"});
  close(report.fd);
  close(csv.fd);
}

}  // namespace
