#include "run_end.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "console.h"
#include "encoding.h"
#include "files.h"
#include "terminal.h"

namespace {

int report_fd = -1;
std::string report_buffer;
bool report_utf8 = false;

constexpr std::size_t report_block = 1 << 16;

// The report goes out in Shift-JIS as it stands, or converted to UTF-8
// when that is asked for: the text and its columns are those of the
// Shift-JIS report either way. A lead byte at the end waits for its trail
// byte, unless this is the `last` flush.
bool flush_report(bool last) {
  if (report_fd < 0 || report_buffer.empty()) return true;
  if (!report_utf8) {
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

// The encoding of a report that is there already, told from its last
// bytes (every section holds Japanese text): UTF-8 when they are UTF-8 with
// a character beyond ASCII, Shift-JIS when they are not UTF-8, and what
// KVD_ENCODING asks for when they are ASCII only or there is no report.
bool report_is_utf8() {
  constexpr off_t tail = 1 << 16;
  const int fd = ::open("kekka.txt", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return utf8_files_wanted();
  struct stat status;
  if (fstat(fd, &status) != 0 || status.st_size == 0) {
    ::close(fd);
    return utf8_files_wanted();
  }
  const off_t from = status.st_size > tail ? status.st_size - tail : 0;
  std::string bytes(static_cast<std::size_t>(status.st_size - from), '\0');
  const ssize_t got = pread(fd, bytes.data(), bytes.size(), from);
  ::close(fd);
  if (got <= 0) return utf8_files_wanted();
  bytes.resize(static_cast<std::size_t>(got));
  std::string_view text = bytes;
  // The tail may begin inside a character.
  while (from > 0 && !text.empty() && (static_cast<unsigned char>(text[0]) & 0xC0) == 0x80) text.remove_prefix(1);
  bool beyond_ascii = false;
  while (!text.empty()) {
    char32_t code = 0;
    const int length = decode_utf8(text, code);
    if (length < 0) break;  // a character cut at the end
    if (length == 0) return false;
    beyond_ascii |= length > 1;
    text.remove_prefix(static_cast<std::size_t>(length));
  }
  return beyond_ascii || utf8_files_wanted();
}

}  // namespace

void report_file_open() {
  if (report_fd >= 0) return;
  report_fd = ::open("kekka.txt", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (report_fd < 0) error_handler("kekka.txt cannot be opened");
  // Appended in the report's own encoding, so that it reads in one.
  report_utf8 = report_is_utf8();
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
