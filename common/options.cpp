/*
 * Takes the arguments in order and lets the first help, version or unknown option end the program;
 * the encoding setting is checked only after the loop, so --help still answers under a bad
 * KVD_ENCODING.
 */
#include "options.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "console.h"
#include "encoding.h"

void refuse_unknown_encoding(const char* name) {
  if (files_encoding() != FilesEncoding::unknown) return;
  console_write_error(std::string(name) + ": KVD_ENCODING=" + std::getenv("KVD_ENCODING") +
                      " は使えません（UTF-8 か Shift-JIS）\n");
  std::exit(usage_error);
}

void read_options(int argc, char** argv, const char* name, const char* purpose) {
  for (int i = 1; i < argc; ++i) {
    // A lone "-" or an empty argument is shorter than two characters, so it passes as an operand.
    std::string_view option = argv[i];
    std::string line;
    if (option == "--help" || option == "-h") line = std::string(name) + ": " + purpose;
    else if (option == "--version" || option == "-V") line = std::string(name) + " (kvd) " KVD_VERSION;
    else if (option == "--") break;
    // An operand is left alone, as before; only an option is refused.
    else if (option.size() < 2 || option[0] != '-') continue;
    else {
      console_write_error(std::string(name) + ": " + argv[i] + " というオプションはありません（" + name +
                          " --help で使い方を表示）\n");
      std::exit(usage_error);
    }
    // Only help and version get here: the other branches continue, break or exit.
    console_write(line);
    console_write("\n");
    console_flush();
    std::exit(0);
  }
  refuse_unknown_encoding(name);
}
