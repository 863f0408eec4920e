// kvd: the launcher. Runs the menu script in its batch host, with the user's
// data file as the script's argument.
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "batch_host.h"
#include "files.h"
#include "menu_script.h"
#include "terminal.h"

namespace {

// `--utf-8`: the reports and CSV exports of this run in UTF-8. The setting
// reaches the programs the menu runs through KVD_ENCODING, which they also
// read when run alone. Returns the arguments without the option.
std::vector<std::string> take_utf8_option(int argc, char** argv) {
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--utf-8")
      setenv("KVD_ENCODING", "UTF-8", 1);
    else
      rest.emplace_back(argv[i]);
  }
  return rest;
}

}  // namespace

int main(int argc, char** argv) {
  terminal_start();
  // A copy under way when kvd is ended leaves no temporary file behind.
  terminal_on_signal(temp_files_remove_all);
  // Ctrl-C and Ctrl-Break do nothing at the script's level; the programs it
  // starts get the default handling back.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  std::vector<std::string> arguments = take_utf8_option(argc, argv);
  BatchHost host;
  if (!arguments.empty()) host.argument = arguments[0];
  host.program_folders = launcher_program_folders();
  int code = run_batch(host, menu_script);
  terminal_restore();
  return code;
}
