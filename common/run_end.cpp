#include "run_end.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "console.h"
#include "encoding.h"
#include "files.h"
#include "terminal.h"

namespace {

int report_fd = -1;
std::string report_buffer;

constexpr std::size_t report_block = 1 << 16;

// The report goes out in Shift-JIS as it stands, or converted to UTF-8
// when that is asked for: the text and its columns are those of the
// Shift-JIS report either way. A lead byte at the end waits for its trail
// byte, unless this is the `last` flush.
bool flush_report(bool last) {
  if (report_fd < 0 || report_buffer.empty()) return true;
  if (!utf8_files_wanted()) {
    bool ok = write_whole(report_fd, report_buffer.data(), report_buffer.size());
    report_buffer.clear();
    return ok;
  }
  static std::string converted;
  converted.clear();
  std::size_t taken = append_utf8_of_sjis(converted, report_buffer, last);
  report_buffer.erase(0, taken);
  return write_whole(report_fd, converted.data(), converted.size());
}

}  // namespace

void report_file_open() {
  if (report_fd >= 0) return;
  report_fd = ::open("kekka.txt", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (report_fd < 0) error_handler("kekka.txt cannot be opened");
}

void report_file_write(std::string_view bytes) {
  report_buffer.append(bytes);
  if (report_buffer.size() >= report_block && !flush_report(false))
    error_handler("kekka.txt cannot be written");
}

bool report_file_flush() { return flush_report(false); }

bool report_file_close() {
  if (report_fd < 0) return true;
  bool ok = flush_report(true);
  if (::close(report_fd) != 0) ok = false;
  report_fd = -1;
  return ok;
}

[[noreturn]] void error_handler(const char* reason) {
  static bool handling = false;
  if (handling) _exit(1);  // a failure while ending through the handler
  handling = true;
  console_write("\x1b[2J\x1b[H");
  console_write("不適切な処理か操作！\r\n");
  report_file_close();
  temp_files_remove_all();
  if (isatty(STDERR_FILENO) != 1) {
    std::string line = program_invocation_short_name;
    line += ": ";
    line += reason;
    line += '\n';
    console_write_error(line);
  }
  console_flush();
  terminal_restore();
  std::exit(1);
}
