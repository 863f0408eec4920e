// kvd: the launcher. Reads its options, then runs the menu script in its
// batch host, with the user's data file as the script's argument.
#include <csignal>
#include <iterator>
#include <cstdlib>
#include <string>
#include <string_view>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "batch_host.h"
#include "console.h"
#include "files.h"
#include "menu_script.h"
#include "options.h"
#include "process.h"
#include "terminal.h"

namespace {

// The options kvd knows, one row each; an option is looked up by its long
// name.
struct Option {
  std::string_view long_name;
  std::string_view short_name;  // empty when there is none
  bool given = false;
};
Option options[] = {
    {"--help", "-h"},
    {"--version", "-V"},
    // The reports and CSV exports of the run in UTF-8: the programs the
    // menu runs read it from KVD_ENCODING, as they do when run alone.
    {"--utf-8", ""},
};

// The sheet of a workbook to read, from `--sheet NAME` or `--sheet=NAME`;
// empty: the sheet the workbook's content shows.
std::string sheet_option;
bool sheet_option_given = false;

bool option_given(std::string_view long_name) {
  for (const Option& option : options)
    if (option.long_name == long_name) return option.given;
  return false;
}

// Exit statuses: a run that ends through key 0 or the help screen, one
// that ends on a data file or a working file that cannot be used (or in a
// folder where another session runs), and a command line kvd does not
// understand (usage_error, options.h).
constexpr int run_ended = 0;
constexpr int run_failed = 1;

// The files of the suite that are written under a temporary name first: a
// process killed outright leaves that name behind, which the next start
// removes.
constexpr const char* written_whole[] = {"datafile.tmp", "datafile.new", "datafile.csv",  "ok-ns.kv$",
                                         "nv-er.kv$",    "kekka.bak",    "datafile.old",  "kekka.html",
                                         "kekka.bak.html"};

// kvd ended by a signal: the program it runs ends first, then what it
// was writing is removed.
void end_on_signal() {
  end_running_program();
  temp_files_remove_all();
}

constexpr char usage[] =
    "使い方: kvd [オプション] [--] データファイル\n"
    "アンケートのデータファイルを作業ファイル datafile.tmp に写し、メニューから\n"
    "集計、分析、変換を行います。データファイルそのものは変更しません。\n"
    "結果は今のフォルダの kekka.txt に追記され（前回の分は kekka.bak）、変換した\n"
    "データは datafile.tmp に残ります。データファイルなしではヘルプ画面を表示します。\n"
    "\n"
    "  -h, --help     この使い方を表示して終了\n"
    "  -V, --version  プログラム名と版を表示して終了\n"
    "  --utf-8        kekka.txt と datafile.csv を UTF-8 で書く\n"
    "                 （環境変数 KVD_ENCODING=UTF-8 でも同じ）\n"
    "  --sheet 名前   ワークブック(.xlsx)のこのシートを読む（ないときはデータの\n"
    "                 あるシートを選ぶ）\n"
    "  --             オプションの終わり（- で始まるファイル名の前に）\n"
    "\n"
    "kekka.txt は Shift-JIS です。UTF-8 の端末では iconv -f CP932 kekka.txt\n"
    "で読めます。\n"
    "\n"
    "終了状態: 0 メニューのキー0 かヘルプ画面で終了、1 データファイルや作業ファイルの\n"
    "誤りか、別の kvd が動くフォルダで終了、2 オプションか KVD_ENCODING の誤り。\n"
    "前回までの結果と作業ファイルは kekka.bak(.1, .2, ...) と datafile.bak(.1, ...)\n"
    "に残ります。詳しくは man kvd を参照してください。\n";

// Marks the options given and takes the first operand as the data file;
// false, with `unknown` set, for an option kvd does not know. Options may
// stand anywhere before "--".
bool read_command_line(int argc, char** argv, std::string& data_file, std::string& unknown) {
  bool options_end = false;
  bool have_file = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (!options_end && word == "--") {
      options_end = true;
      continue;
    }
    if (!options_end && (word == "--sheet" || word.starts_with("--sheet="))) {
      sheet_option_given = true;
      if (word == "--sheet" && i + 1 == argc) return false;
      sheet_option = word == "--sheet" ? argv[++i] : word.substr(8);
      if (sheet_option.empty()) return false;
      continue;
    }
    if (!options_end && word.size() > 1 && word[0] == '-') {
      Option* known = nullptr;
      for (Option& option : options)
        if (word == option.long_name || (!option.short_name.empty() && word == option.short_name)) known = &option;
      if (known == nullptr) {
        unknown = word;
        return false;
      }
      known->given = true;
      continue;
    }
    // As before: only the first operand reaches the script.
    if (!have_file) data_file = word;
    have_file = true;
  }
  return true;
}

// A terminal smaller than the screen the suite draws gets one line at the
// start, shown for a moment (a key typed meanwhile ends the wait and stays
// for the menu); the run then goes on.
void warn_of_small_terminal() {
  winsize size{};
  if (!isatty(1) || ioctl(1, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return;
  if (size.ws_col >= 80 && size.ws_row >= 25) return;
  console_write("kvd: 端末の大きさ " + std::to_string(size.ws_col) + "x" + std::to_string(size.ws_row) +
                " は 80x25 より小さいため、画面が乱れます。\r\n");
  console_flush();
  pollfd keyboard{0, POLLIN, 0};
  poll(&keyboard, 1, 2000);
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_file;
  std::string unknown;
  if (!read_command_line(argc, argv, data_file, unknown)) {
    if (unknown.empty() && sheet_option_given)
      console_write_error("kvd: --sheet のあとにシートの名前を書いてください（kvd --help で使い方を表示）\n");
    else
      console_write_error("kvd: " + unknown + " というオプションはありません（kvd --help で使い方を表示）\n");
    return usage_error;
  }
  if (option_given("--help")) {
    console_write(usage);
    console_flush();
    return run_ended;
  }
  if (option_given("--version")) {
    console_write("kvd " KVD_VERSION "\n");
    console_flush();
    return run_ended;
  }

  if (!option_given("--utf-8")) refuse_unknown_encoding("kvd");
  // Two sessions in one folder would take each other's working files.
  if (!lock_folder()) {
    console_write_error("kvd: このフォルダでは別の kvd が動いています。\n");
    return run_failed;
  }
  remove_leftover_temporaries(written_whole, std::size(written_whole));

  terminal_start();
  // Keys typed ahead are read by the programs in order and echoed by their
  // entries, never by the terminal while a program starts.
  terminal_use_key_mode();
  // Neither the program it runs nor a copy under way outlives kvd.
  terminal_on_signal(end_on_signal);
  // Ctrl-C and Ctrl-Break do nothing at the script's level; the programs it
  // starts get the default handling back.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  if (option_given("--utf-8")) setenv("KVD_ENCODING", "UTF-8", 1);
  // Asked once here; the programs take the answer from the environment.
  console_find_ambiguous_width();
  warn_of_small_terminal();
  BatchHost host;
  host.argument = data_file;
  host.sheet = sheet_option;
  host.program_folders = launcher_program_folders();
  run_batch(host, menu_script);
  terminal_restore();
  // The script ends with the level of the last step that set one, as a
  // batch file does: a failed copy, or vcheck after explaining a faulty
  // file. The refusal of the working file's own name is a failed start too.
  bool refused = data_file == "datafile.tmp" || data_file == "DATAFILE.TMP";
  return host.errorlevel != 0 || refused ? run_failed : run_ended;
}
