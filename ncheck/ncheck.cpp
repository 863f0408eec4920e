// ncheck: checks that the values of the working file form whole cases and
// publishes their number in ok-ns.kv$, which the launcher tests and every
// analysis reads first. It shows nothing.
#include "files.h"
#include "numtext.h"
#include "reader.h"
#include "terminal.h"

int main() {
  terminal_start();
  terminal_on_signal(temp_files_remove_all);
  // A flag from an earlier run must not survive a failed check.
  if (!remove_file("ok-ns.kv$")) return 0;

  Reader data;
  double variable_count = 0;
  // The count is taken as the analyses take it: rounded to a whole number.
  if (!reader_open(data, "datafile.tmp") || !read_number_field(data, variable_count)) return 0;
  double whole = round_half_away(variable_count);
  if (!(whole >= 1 && whole <= 168)) return 0;
  int variables = int(whole);
  for (int i = 0; i < variables; ++i) {
    std::string_view name;
    if (!read_text_field(data, name)) return 0;
  }

  // Every value must be a number (or empty, for a missing one), so that a
  // faulty file is shown at once rather than stopping an analysis half-way.
  double cases = 0;
  int position = 0;  // of the next value within its case
  double value = 0;
  while (!reader_at_end(data)) {
    if (!read_value_field(data, value)) return 0;
    if (++position == variables) {
      position = 0;
      cases += 1;
    }
  }
  reader_close(data);
  if (position != 0) return 0;

  std::string text = string_form(cases) + " \r\n";
  TempFile flag;
  if (temp_file_create(flag, "ok-ns.kv$") && temp_file_write(flag, text.data(), text.size()))
    temp_file_commit(flag);
  else
    temp_file_abandon(flag);
  return 0;
}
