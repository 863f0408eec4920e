// kvd: the launcher. Runs the menu script in its batch host, with the user's
// data file as the script's argument.
#include <csignal>
#include <string>

#include "batch_host.h"
#include "files.h"
#include "menu_script.h"
#include "terminal.h"

int main(int argc, char** argv) {
  terminal_start();
  // Keys typed ahead are read by the programs in order and echoed by their
  // entries, never by the terminal while a program starts.
  terminal_use_key_mode();
  // A copy under way when kvd is ended leaves no temporary file behind.
  terminal_on_signal(temp_files_remove_all);
  // Ctrl-C and Ctrl-Break do nothing at the script's level; the programs it
  // starts get the default handling back.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  BatchHost host;
  if (argc > 1) host.argument = argv[1];
  host.program_folders = launcher_program_folders();
  int code = run_batch(host, menu_script);
  terminal_restore();
  return code;
}
