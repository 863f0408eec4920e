// ncheck: checks that the values of the working file form whole cases and
// publishes their number in ok-ns.kv$, which the launcher tests and every
// analysis reads first. It shows nothing.
#include <cmath>

#include "files.h"
#include "numtext.h"
#include "options.h"
#include "reader.h"
#include "terminal.h"

// The exit status when the flag cannot be removed or written (a full disk,
// a read-only folder); every other way out ends with 0, the flag's
// existence telling the rest.
constexpr int flag_unwritten = 1;

int main(int argc, char** argv) {
  read_options(argc, argv, "ncheck", "データファイルの値が件数分そろっているかを調べ、件数を ok-ns.kv$ に書きます。kvd が起動します。");
  terminal_start();
  terminal_on_signal(temp_files_remove_all);
  // A flag from an earlier run must not survive a failed check.
  if (!remove_file("ok-ns.kv$")) return flag_unwritten;

  Reader data;
  double variable_count = 0;
  // The count is taken as the analyses take it: rounded to a whole number.
  if (!reader_open(data, "datafile.tmp") || !read_number_field(data, variable_count)) return 0;
  double whole = round_half_away(variable_count);
  if (!(whole >= 1 && whole <= max_variables)) return 0;
  int variables = int(whole);
  for (int i = 0; i < variables; ++i) {
    std::string_view name;
    if (!read_text_field(data, name)) return 0;
  }

  // Every value must be a number (or empty, for a missing one), so that a
  // faulty file is shown at once rather than stopping an analysis half-way.
  double fields = 0;
  bool all_values = count_value_fields(data, fields);
  reader_close(data);
  if (!all_values || std::fmod(fields, variables) != 0) return 0;
  double cases = fields / variables;

  // Written whole or not at all, but not synced to the disk: like the
  // working file it checks, the flag is made again at every start, and the
  // wait for the disk would be most of the launcher's start-up.
  std::string text = count_text(cases) + " \r\n";
  TempFile flag;
  if (temp_file_create(flag, "ok-ns.kv$") && temp_file_write(flag, text.data(), text.size()) &&
      temp_file_commit_unsynced(flag))
    return 0;
  temp_file_abandon(flag);
  // Whole cases, but no flag (a full disk): the launcher says so rather
  // than taking the data for faulty.
  return flag_unwritten;
}
