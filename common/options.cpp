/*
 * Matches the first argument alone, then either ends the process with status 0 or returns having
 * printed nothing.
 */
#include "options.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "console.h"

void answer_help_or_version(int argc, char** argv, const char* name, const char* purpose) {
  // Without an argument argv[1] is null, and a string_view must not be built from that.
  if (argc < 2) return;
  std::string_view option = argv[1];
  std::string line;
  if (option == "--help" || option == "-h") line = std::string(name) + ": " + purpose;
  else if (option == "--version" || option == "-V") line = std::string(name) + " (kvd) " KVD_VERSION;
  else return;
  console_write(line);
  console_write("\n");
  console_flush();
  std::exit(0);
}
