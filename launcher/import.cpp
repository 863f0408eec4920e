#include "import.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>

#include "console.h"
#include "encoding.h"
#include "export_encoding.h"
#include "export_import.h"
#include "numtext.h"
#include "tokenizer.h"

namespace {

constexpr int max_names = 168;
// Reads and writes go in blocks of this size. The start of the file that
// tells a row of names is a block or more, up to a bound beyond which no
// first line is taken for one.
constexpr std::size_t block = std::size_t(1) << 18;
constexpr std::size_t longest_head = std::size_t(64) << 20;

// Appends up to `size` bytes of the file to `bytes`; `at_end` once the
// file has no more. False on a read error.
bool read_more(int in, std::string& bytes, std::size_t size, bool& at_end) {
  const std::size_t start = bytes.size();
  bytes.resize(start + size);
  std::size_t filled = 0;
  const bool good = read_whole(in, bytes.data() + start, size, filled, at_end);
  bytes.resize(start + filled);
  return good;
}

bool write_all(TempFile& out, std::string_view bytes) {
  return bytes.empty() || temp_file_write(out, bytes.data(), bytes.size());
}

// UTF-8 text taken piece by piece and converted to Shift-JIS, until the
// first character that has no Shift-JIS form; after it the text is only
// checked, since a byte that is no UTF-8 later on makes the file a
// Shift-JIS one after all.
struct Utf8Text {
  std::string sjis;             // converted, not yet written out
  std::uint64_t taken = 0;      // bytes of the file taken so far
  bool high_bytes = false;      // a character beyond ASCII was met
  bool valid = true;
  std::uint64_t invalid_at = 0; // offset of the first byte that is no UTF-8
  bool formless = false;        // a character without a Shift-JIS form was met
  std::uint64_t formless_at = 0;
  std::string character;
  char32_t code = 0;
};

// True when every byte is ASCII: whole words or'd together, without a
// branch per word, so that the compiler makes it a vector loop.
bool is_ascii(std::string_view bytes) {
  std::uint64_t all = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    all |= word;
  }
  for (; i < bytes.size(); ++i) all |= static_cast<unsigned char>(bytes[i]);
  return (all & 0x8080808080808080ull) == 0;
}

// Takes `piece` up to an incomplete character at its end (unless `last`)
// or up to the first byte that is no UTF-8; returns the bytes taken.
std::size_t take_utf8(Utf8Text& text, std::string_view piece, bool last) {
  const std::size_t size = piece.size();
  std::size_t i = 0;
  while (i < size) {
    // Runs of ASCII, eight bytes at a time, pass unchanged.
    std::size_t run = i;
    for (; run + 8 <= size; run += 8) {
      std::uint64_t word;
      std::memcpy(&word, piece.data() + run, 8);
      if (word & 0x8080808080808080ull) break;
    }
    while (run < size && static_cast<unsigned char>(piece[run]) < 0x80) ++run;
    if (!text.formless) text.sjis.append(piece.data() + i, run - i);
    i = run;
    if (i == size) break;
    char32_t code = 0;
    int length = decode_utf8(piece.substr(i), code);
    if (length < 0 && !last) break;
    if (length <= 0) {
      text.valid = false;
      text.invalid_at = text.taken + i;
      break;
    }
    text.high_bytes = true;
    if (!text.formless) {
      // A no-break space is a blank; a byte-order mark inside the text
      // (files joined one after another) is dropped.
      char form[2] = {' ', 0};
      int form_size = code == 0xA0 ? 1 : code == 0xFEFF ? -1 : sjis_form(code, form);
      if (form_size < 0) {
        // nothing
      } else if (form_size == 0) {
        text.formless = true;
        text.formless_at = text.taken + i;
        text.character.assign(piece.substr(i, static_cast<std::size_t>(length)));
        text.code = code;
      } else {
        text.sjis.append(form, static_cast<std::size_t>(form_size));
      }
    }
    i += static_cast<std::size_t>(length);
  }
  text.taken += i;
  return i;
}

// The 1-based line of the file that holds the byte at `offset`: a line end
// is CR LF, LF or CR, as the reader takes them.
std::size_t line_at(int in, std::uint64_t offset) {
  std::size_t line = 1;
  bool after_cr = false;
  char bytes[1 << 16];
  std::uint64_t done = 0;
  while (done < offset) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof bytes, offset - done));
    ssize_t got = pread(in, bytes, want, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t k = 0; k < got; ++k) {
      if (bytes[k] == '\n') {
        ++line;  // LF, or the LF of CR LF
      } else if (after_cr) {
        ++line;  // a CR alone
      }
      after_cr = bytes[k] == '\r';
    }
    done += static_cast<std::uint64_t>(got);
  }
  if (after_cr) ++line;
  return line;
}

// The copy as it stands after the count (Shift-JIS, or ASCII only), by
// the kernel where it can.
int copy_whole(int in, TempFile& out, std::string_view count) {
  if (lseek(in, 0, SEEK_SET) != 0) return copy_unreadable;
  if (!write_all(out, count)) return copy_unwritable;
  return copy_rest(in, out);
}

// The converted copy of a UTF-8 file, whose first `head` bytes (`mark`
// of them the byte-order mark) have been read; the rest is read in blocks.
// Sets `shift_jis` and returns copy_done without committing when a byte
// turns out to be no UTF-8 in a file without the mark.
int convert_utf8(int in, TempFile& out, const std::string& head, std::size_t mark, bool at_end, Import& import,
                 bool& shift_jis, std::uint64_t& nul_at, std::uint64_t& not_utf8_at) {
  Utf8Text text;
  text.taken = mark;
  EncodingEvidence evidence;
  std::string_view piece = std::string_view(head).substr(mark);
  // A block and the incomplete character (at most 3 bytes) carried over
  // from the block before.
  std::vector<char> buffer(block + 4);
  for (;;) {
    // A NUL byte would end the data unseen by every program.
    const void* nul = std::memchr(piece.data(), 0, piece.size());
    if (nul != nullptr) {
      nul_at = text.taken + static_cast<std::uint64_t>(static_cast<const char*>(nul) - piece.data());
      return copy_nul_byte;
    }
    std::size_t took;
    if (!text.formless && text.sjis.empty() && is_ascii(piece)) {
      // The common block, all ASCII: written as it stands.
      if (!write_all(out, piece)) return copy_unwritable;
      took = piece.size();
      text.taken += took;
    } else {
      took = take_utf8(text, piece, at_end);
      weigh_text(evidence, piece.substr(0, took), 1);
    }
    if (!text.valid) break;
    if (!text.formless && (text.sjis.size() >= block || at_end)) {
      if (!write_all(out, text.sjis)) return copy_unwritable;
      text.sjis.clear();
    }
    if (at_end) break;
    const std::size_t left = piece.size() - took;
    std::memmove(buffer.data(), piece.data() + took, left);
    std::size_t filled = 0;
    if (!read_whole(in, buffer.data() + left, buffer.size() - left, filled, at_end)) return copy_unreadable;
    filled += left;
    piece = std::string_view(buffer.data(), filled);
  }
  // Half-width katakana of Shift-JIS may be valid UTF-8 too ("ﾎｼ" reads
  // as "μ"): the reading that gives Japanese text is taken.
  if (mark == 0 && (!text.valid || decide_encoding(evidence) == TextEncoding::shift_jis)) {
    shift_jis = true;
    not_utf8_at = text.invalid_at;
    return copy_done;
  }
  import.from_utf8 = true;
  if (!text.valid && (!text.formless || text.invalid_at < text.formless_at)) {
    import.line = line_at(in, text.invalid_at);
    return copy_not_utf8;
  }
  if (text.formless) {
    import.line = line_at(in, text.formless_at);
    import.character = text.character;
    import.code = text.code;
    return copy_no_sjis_form;
  }
  import.from_utf8 = mark > 0 || text.high_bytes;
  return copy_done;
}

// The working copy when the count line is no count (0, above 168, a
// fraction): the first line alone, which the check explains, instead of a
// copy of a file that may be far larger than any survey.
int copy_first_line(TempFile& out, std::string_view head, bool& converted) {
  const std::size_t end = head.find_first_of("\r\n");
  std::string line(head.substr(0, end));
  bool utf8 = true;
  for (std::size_t i = 0; i < line.size() && utf8;) {
    char32_t code = 0;
    const int length = decode_utf8(std::string_view(line).substr(i), code);
    utf8 = length > 0;
    i += static_cast<std::size_t>(length > 0 ? length : 1);
  }
  if (utf8) line = sjis_of_utf8(line);
  converted = utf8;
  line += "\r\n";
  return write_all(out, line) ? copy_done : copy_unwritable;
}

// The count line's number when it is one the suite takes: a whole number
// from 1 to 168.
bool is_valid_count(std::string_view head) {
  const NumberText number = parse_number(head);
  return number.status == NumberStatus::ok && number.value >= 1 && number.value <= max_names &&
         number.value == static_cast<double>(static_cast<int>(number.value));
}

// What a look over the whole file finds: the offset of its first NUL byte
// (-1 for none), and whether it is valid Shift-JIS. Runs of ASCII are
// passed eight bytes at a time.
struct FileScan {
  long long nul = -1;
  bool shift_jis = true;
};

FileScan scan_file(int in) {
  FileScan scan;
  std::vector<char> bytes(block + 1);
  std::size_t carried = 0;  // a lead byte whose trail byte is in the next block
  for (std::uint64_t done = 0;;) {
    ssize_t got = pread(in, bytes.data() + carried, block, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      scan.shift_jis = scan.shift_jis && carried == 0;
      return scan;
    }
    const std::size_t size = carried + static_cast<std::size_t>(got);
    const void* nul = std::memchr(bytes.data() + carried, 0, static_cast<std::size_t>(got));
    if (nul != nullptr) {
      scan.nul = static_cast<long long>(done) + (static_cast<const char*>(nul) - (bytes.data() + carried));
      return scan;
    }
    std::size_t i = 0;
    while (scan.shift_jis && i < size) {
      if (i + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if ((word & 0x8080808080808080ull) == 0) {
          i += 8;
          continue;
        }
      }
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) {
        ++i;
      } else if (!is_lead_byte(b)) {
        scan.shift_jis = false;
      } else if (i + 1 == size) {
        break;  // its trail byte comes with the next block
      } else {
        scan.shift_jis = is_trail_byte(static_cast<unsigned char>(bytes[i + 1]));
        i += 2;
      }
    }
    carried = scan.shift_jis && i < size ? size - i : 0;
    if (carried > 0) bytes[0] = bytes[i];
    done += static_cast<std::uint64_t>(got);
  }
}

// A file of UTF-16 as UTF-8 with its mark, in memory, to be read as any
// other file; -1 when it cannot be read.
int utf16_as_utf8(int in) {
  ExportSource source;
  if (!source_open(source, in)) return -1;
  const int copy = memfd_create("kvd-utf16", MFD_CLOEXEC);
  if (copy < 0) return -1;
  bool fine = write_whole(copy, utf8_mark.data(), utf8_mark.size());
  for (std::string_view piece; fine;) {
    fine = source_next(source, piece);
    if (!fine || piece.empty()) break;
    fine = write_whole(copy, piece.data(), piece.size());
  }
  if (!fine || lseek(copy, 0, SEEK_SET) != 0) {
    close(copy);
    return -1;
  }
  return copy;
}

Import import_from(int in, const std::string& to, const std::string& beside);

// The copy of a data file of the suite's own format, as it stands or
// converted from UTF-8; `head` is the file's start, `mark` bytes of it the
// UTF-8 mark.
Import import_data(int in, const std::string& to, const std::string& head, std::size_t mark, bool at_end) {
  Import import;
  TempFile out;
  if (!temp_file_create(out, to.c_str())) {
    import.result = copy_unwritable;
    return import;
  }
  const std::string_view text = std::string_view(head).substr(mark);
  if (!is_valid_count(text)) {
    import.result = copy_first_line(out, text, import.from_utf8);
    if (import.result == copy_done && !temp_file_commit_unsynced(out)) import.result = copy_unwritable;
    if (import.result != copy_done) temp_file_abandon(out);
    return import;
  }
  // UTF-8 until a byte says otherwise (Shift-JIS text is practically never
  // valid UTF-8); then the plain copy from the start.
  bool shift_jis = false;
  std::uint64_t nul_at = 0;
  std::uint64_t not_utf8_at = 0;
  int result = convert_utf8(in, out, head, mark, at_end, import, shift_jis, nul_at, not_utf8_at);
  bool open = true;
  if (result == copy_done && shift_jis) {
    temp_file_abandon(out);
    open = false;
    const FileScan scan = scan_file(in);
    if (scan.nul >= 0) {
      result = copy_nul_byte;
      nul_at = static_cast<std::uint64_t>(scan.nul);
    } else if (!scan.shift_jis) {
      // Neither UTF-8 nor Shift-JIS: UTF-8 with a stray byte ("Caf\xE9", a
      // file cut in a character), told by its line.
      result = copy_not_utf8;
      nul_at = not_utf8_at;
    } else if (!temp_file_create(out, to.c_str())) {
      import.result = copy_unwritable;
      return import;
    } else {
      open = true;
      result = copy_whole(in, out, "");
    }
  }
  if (result == copy_nul_byte || (result == copy_not_utf8 && shift_jis)) import.line = line_at(in, nul_at);
  if (result == copy_done && !temp_file_commit_unsynced(out)) result = copy_unwritable;
  if (result != copy_done && open) temp_file_abandon(out);
  import.result = result;
  return import;
}

// The file of the import's own that `in` is, beside the working file `to`
// (codebook.csv, comments.csv), or empty: an export of that name would be
// written over by its own import.
std::string own_file_of(int in, const std::string& to) {
  struct stat user;
  if (fstat(in, &user) != 0) return "";
  const std::size_t slash = to.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : to.substr(0, slash + 1);
  for (const char* name : {"codebook.csv", "comments.csv"}) {
    struct stat own;
    if (stat((folder + name).c_str(), &own) == 0 && own.st_dev == user.st_dev && own.st_ino == user.st_ino) return name;
  }
  return "";
}

Import import_from(int in, const std::string& to, const std::string& beside) {
  Import import;
  std::string head;
  bool at_end = false;
  if (!read_more(in, head, block, at_end)) {
    import.result = copy_unreadable;
    return import;
  }
  if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
    const int copy = utf16_as_utf8(in);
    if (copy < 0) {
      import.result = copy_unreadable;
      return import;
    }
    import = import_from(copy, to, beside);
    close(copy);
    return import;
  }
  const std::size_t mark = std::string_view(head).starts_with(utf8_mark) ? utf8_mark.size() : 0;
  if (head.size() == mark && at_end) {
    import.result = copy_empty;
    return import;
  }
  // A NUL byte at the start (a sparse file) is told before anything is copied.
  const std::size_t nul = head.find('\0');
  if (nul != std::string::npos) {
    import.result = copy_nul_byte;
    import.line = line_at(in, nul);
    return import;
  }
  // The shape is told from the bytes as they stand: commas, quotes, blanks
  // and line ends are the same bytes in UTF-8 and Shift-JIS, and no byte of
  // another character of either is one of them. The head doubles until it
  // tells, so that a long first line is looked at a few times only.
  FileShape shape;
  while ((shape = file_shape(std::string_view(head).substr(mark), at_end)) == FileShape::more_needed &&
         head.size() < longest_head) {
    if (!read_more(in, head, head.size(), at_end)) {
      import.result = copy_unreadable;
      return import;
    }
  }
  if (shape == FileShape::data_file) return import_data(in, to, head, mark, at_end);
  if (!beside.empty()) {
    import.result = copy_own_file;
    import.file = beside;
    return import;
  }
  return import_export(in, to);
}

}  // namespace

FileShape file_shape(std::string_view text, bool complete) {
  // The count line read as the reader reads it: a number field, then the
  // names (if any) on the same line.
  const FieldScan count = scan_number_field(text, 0, complete);
  if (count.status == Scan::need_more) return FileShape::more_needed;
  if (count.status != Scan::ok) return FileShape::export_rows;
  std::vector<FieldSpan> names;
  Record record;
  if (count.ended_by == FieldEnd::separator) {
    record = scan_record(data_file_dialect, text, count.next, complete, names);
    if (record.status == Scan::need_more) return FileShape::more_needed;
    if (record.status != Scan::ok) return FileShape::export_rows;
  } else {
    record.next = count.next;
  }
  // A header of question numbers ("1,2,3") over rows of as many values.
  bool numbers = !names.empty();
  for (const FieldSpan& name : names) numbers = numbers && (name.kind == FieldKind::digits || name.kind == FieldKind::number);
  if (numbers && count.span.kind == FieldKind::digits) {
    std::vector<FieldSpan> values;
    const Record next = scan_record(data_file_dialect, text, record.next, complete, values);
    if (next.status == Scan::need_more) return FileShape::more_needed;
    if (next.status == Scan::ok && values.size() == names.size() + 1) return FileShape::export_rows;
    return FileShape::data_file;
  }
  // The count and names apart by blanks ("3 A,B,C"): as many names as the
  // count says; else the line is a header that begins with a number
  // ("1. 性別,2. 学年").
  if (count.next == count.stop && !names.empty()) {
    const NumberText number = parse_number(text.substr(count.span.start, count.span.end - count.span.start));
    if (static_cast<double>(names.size()) != number.value) return FileShape::export_rows;
  }
  return FileShape::data_file;
}

Import import_data_file(const std::string& from, const std::string& to, const std::string& sheet) {
  Import import;
  int in = open_copy_source(from, to);
  if (in < 0) {
    import.result = copy_unreadable;
    return import;
  }
  const std::string beside = own_file_of(in, to);
  // A workbook goes on as the CSV export of its sheet.
  Workbook workbook = read_workbook(in, from, sheet, to.substr(0, to.find_last_of('/') + 1));
  if (workbook.found) {
    close(in);
    in = std::exchange(workbook.csv, -1);
    if (workbook.fault != WorkbookFault::none) {
      import.result = workbook.fault == WorkbookFault::unwritable ? int(copy_unwritable) : int(copy_not_a_sheet);
      import.workbook = std::move(workbook);
      return import;
    }
  }
  import = import_from(in, to, beside);
  import.workbook = std::move(workbook);
  close(in);
  return import;
}

namespace {

// Characters that show nothing (controls, zero widths, marks of direction,
// the byte-order mark): a message names their code point alone.
bool is_invisible(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0xA0) || code == 0xAD || (code >= 0x200B && code <= 0x200F) ||
         (code >= 0x2028 && code <= 0x202F) || (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF;
}

// The question in a message: up to 20 characters.
std::string shown_question(const std::string& question) {
  std::string shown;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < question.size(); ++i) {
    const bool start = (static_cast<unsigned char>(question[i]) & 0xC0) != 0x80;
    if (start && ++characters > 20) return shown + "...";
    shown += question[i];
  }
  return shown;
}

// The second line of the start screen's notice: the questions coded in
// order of first appearance, and where the free texts went (the batch
// host cuts it to the row).
std::string second_notice_line(const Import& import) {
  std::string line;
  if (!import.first_appearance.empty()) {
    line = "出現順に番号を付けた問: ";
    for (std::size_t i = 0; i < import.first_appearance.size(); ++i) {
      if (i > 0) line += "、";
      line += sjis_of_utf8(import.first_appearance[i]);
    }
  }
  if (import.free_text) line = "自由記述は comments.csv に。" + std::string(line.empty() ? "" : "　") + line;
  return line;
}

// A sheet's name (UTF-8) for the screen, in Shift-JIS, cut so that the
// line keeps to its row.
std::string sheet_name_text(std::string_view name) {
  constexpr std::size_t room = 31 * 2;  // a sheet name's 31 characters, all full-width
  const std::string text = sjis_of_utf8(name);
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t step = is_lead_byte(static_cast<unsigned char>(text[end])) ? 2 : 1;
    if (end + step > room) break;
    end += step;
  }
  return text.substr(0, end);
}

// The sheet taken and the formulas without a value before the import's own
// line, on the row that is always shown (the batch host cuts it to the row;
// the row below gives way to the files a start kept).
std::string workbook_notice(const Workbook& workbook, const std::string& line) {
  std::string notice = "シート「" + sheet_name_text(workbook.sheet) + "」";
  if (workbook.uncached_formulas > 0)
    notice += "（値のない数式" + std::to_string(workbook.uncached_formulas) + "個は欠測）";
  return notice + (line.empty() ? "を読み込みました。" : ": " + line);
}

// Rows 3 to 5: the file, what is wrong with it, and what to do.
void show_workbook_fault(const std::string& from, const Workbook& workbook) {
  struct Fault {
    WorkbookFault fault;
    const char* what;
    const char* remedy;
  };
  static const Fault faults[] = {
      {WorkbookFault::damaged, "壊れているか、途中で切れています。", "表計算ソフトで開いて、CSVで保存し直してください。"},
      {WorkbookFault::encrypted, "パスワードで保護されています。",
       "パスワードを外して保存し直すか、CSVで保存し直してください。"},
      {WorkbookFault::old_format, "古い形式(.xls)のワークブックです。",
       "表計算ソフトで開いて、.xlsx か CSVで保存し直してください。"},
      {WorkbookFault::no_sheet, "表のシートがありません。", "データのシートをCSVで保存し直してください。"},
      {WorkbookFault::no_such_sheet, "", "--sheet にはシートの名前をそのとおりに書いてください。"},
      {WorkbookFault::empty, "どのシートにもデータがありません。", "データのシートをCSVで保存し直してください。"},
  };
  console_write("データファイル「");
  console_write_as_typed(from);
  console_write("」はワークブックとして読めません。");
  for (const Fault& fault : faults) {
    if (fault.fault != workbook.fault) continue;
    console_write("\x1b[4;2H");
    if (fault.fault == WorkbookFault::no_such_sheet) {
      // As many of the sheets' names as the row holds.
      std::string line = "そのシートはありません。シートは";
      const std::size_t first = line.size();
      for (const std::string& name : workbook.sheets) {
        const std::string entry = (line.size() == first ? "「" : "、「") + sheet_name_text(name) + "」";
        if (line.size() + entry.size() > 74) {
          line += "…";
          break;
        }
        line += entry;
      }
      console_write(line);
    } else {
      console_write(fault.what);
    }
    console_write("\x1b[5;2H");
    console_write(fault.remedy);
  }
}

}  // namespace

int run_import(const std::string& from, const std::string& to, std::string& notice, const std::string& sheet) {
  Import import = import_data_file(from, to, sheet);
  notice.clear();
  if (import.result == copy_done) {
    if (import.coded_questions > 0) {
      // How many were coded in order of first appearance stays on the row
      // that is always shown; their names follow on the next if there is
      // room.
      const std::string by_appearance =
          import.first_appearance.empty() ? ""
                                          : "出現順" + std::to_string(import.first_appearance.size()) + "問、";
      notice = "テキストの回答を数値に置き換えました（" + std::to_string(import.coded_questions) + "問、" +
               by_appearance + "対応は codebook.csv）";
    } else if (import.counted_names > 0) {
      notice = "変数名の行から変数の個数(" + std::to_string(import.counted_names) + ")を数えました。";
    }
    if (import.workbook.found) notice = workbook_notice(import.workbook, notice);
    const std::string second = second_notice_line(import);
    if (!second.empty()) notice += "\n" + second;
    return copy_done;
  }
  console_write("\x1b[3;2H");
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(import.code));
  switch (import.result) {
    case copy_not_a_sheet:
      show_workbook_fault(from, import.workbook);
      break;
    case copy_unreadable:
      console_write("データファイル「");
      console_write_as_typed(from);
      console_write("」を読み込めません。");
      break;
    case copy_unwritable:
      console_write("作業ファイル(datafile.tmp)を作成できません。");
      break;
    case copy_empty:
      console_write("データファイルが空です。");
      break;
    case copy_no_sjis_form:
      if (is_invisible(import.code)) {
        console_write(std::to_string(import.line) + "行目の見えない文字 " + code + " はShift-JISにないため、読み込めません。");
        break;
      }
      console_write(std::to_string(import.line) + "行目の文字「");
      console_write_utf8(import.character);
      console_write(std::string("」(") + code + ")はShift-JISにないため、読み込めません。");
      break;
    case copy_not_utf8:
      console_write(std::to_string(import.line) + "行目に、UTF-8として読めないバイトがあります。");
      break;
    case copy_nul_byte:
      console_write(std::to_string(import.line) + "行目にNUL文字(U+0000)があるため、読み込めません。");
      break;
    case copy_too_many_columns:
      console_write("エクスポートは" + std::to_string(import.columns) + "列ありますが、扱える変数は168個までです。");
      break;
    case copy_too_many_variables:
      console_write("「");
      console_write_utf8(shown_question(import.question));
      console_write("」で変数の個数が168を超えます（選択肢ごとに1変数）。");
      break;
    case copy_too_many_values:
      console_write(std::to_string(import.line) + "行目の値の数が、見出しの列の数(" + std::to_string(import.columns) +
                    ")より多くあります。");
      break;
    case copy_bad_quote:
      console_write(std::to_string(import.line) + "行目の引用符(\")が閉じていないか、閉じた後に区切り以外の文字があります。");
      break;
    case copy_book_unreadable:
      console_write(import.file + "を読み込めません。");
      break;
    case copy_book_unwritable:
      console_write(import.file + "を作成できません。");
      break;
    case copy_own_file:
      console_write("「" + import.file + "」はkvdが書き直すファイルです。別の名前に写してください。");
      break;
  }
  console_write("\r\n");
  return import.result;
}
