#include "import.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "console.h"
#include "encoding.h"
#include "reader.h"

namespace {

constexpr int max_names = 168;
// Reads and writes go in blocks of this size. The start of the file that
// tells a row of names is a block or more, up to a bound beyond which no
// first line is taken for one.
constexpr std::size_t block = std::size_t(1) << 18;
constexpr std::size_t longest_head = std::size_t(64) << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_blank_text(std::string_view text) {
  for (char c : text)
    if (!is_blank(c)) return false;
  return true;
}

// A count line's number: a number of the number syntax with digits, and
// nothing but blanks after it.
bool is_number_text(std::string_view text) {
  NumberText number = parse_number(text);
  if (number.status != NumberStatus::ok) return false;
  bool digits = false;
  for (std::size_t i = 0; i < number.length; ++i) digits |= text[i] >= '0' && text[i] <= '9';
  return digits && is_blank_text(text.substr(number.length));
}

// The next field of `line` from `pos` by the reader's rules for text
// fields: blanks first are dropped; a field that starts with a double
// quote or an apostrophe runs to the same quote again (written twice, it
// stands for one), and only blanks may follow it before the comma; any
// other field runs to the next comma. `pos` ends after the comma, or at
// npos after the last field. False for a malformed quoted field.
bool next_field(std::string_view line, std::size_t& pos, std::string& text) {
  text.clear();
  while (pos < line.size() && is_blank(line[pos])) ++pos;
  if (pos < line.size() && (line[pos] == '"' || line[pos] == '\'')) {
    const char quote = line[pos++];
    for (;;) {
      if (pos >= line.size()) return false;
      const char c = line[pos++];
      if (c == quote) {
        if (pos < line.size() && line[pos] == quote) {
          text += quote;
          ++pos;
          continue;
        }
        break;
      }
      text += c;
    }
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    if (pos < line.size() && line[pos] != ',') return false;
  } else {
    std::size_t end = line.find(',', pos);
    if (end == std::string_view::npos) end = line.size();
    text.assign(line.substr(pos, end - pos));
    pos = end;
  }
  pos = pos < line.size() ? pos + 1 : std::string_view::npos;
  return true;
}

// Appends up to `size` bytes of the file to `bytes`; `at_end` once the
// file has no more. False on a read error.
bool read_more(int in, std::string& bytes, std::size_t size, bool& at_end) {
  const std::size_t start = bytes.size();
  bytes.resize(start + size);
  std::size_t filled = start;
  while (filled < bytes.size()) {
    ssize_t got = read(in, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      bytes.resize(filled);
      return false;
    }
    if (got == 0) {
      at_end = true;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return true;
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
      char form[2];
      int form_size = sjis_form(code, form);
      if (form_size == 0) {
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
                 bool& shift_jis) {
  Utf8Text text;
  text.taken = mark;
  std::string_view piece = std::string_view(head).substr(mark);
  // A block and the incomplete character (at most 3 bytes) carried over
  // from the block before.
  std::vector<char> buffer(block + 4);
  for (;;) {
    std::size_t took;
    if (!text.formless && text.sjis.empty() && is_ascii(piece)) {
      // The common block, all ASCII: written as it stands.
      if (!write_all(out, piece)) return copy_unwritable;
      took = piece.size();
      text.taken += took;
    } else {
      took = take_utf8(text, piece, at_end);
    }
    if (!text.valid) break;
    if (!text.formless && (text.sjis.size() >= block || at_end)) {
      if (!write_all(out, text.sjis)) return copy_unwritable;
      text.sjis.clear();
    }
    if (at_end) break;
    const std::size_t left = piece.size() - took;
    std::memmove(buffer.data(), piece.data() + took, left);
    std::size_t filled = left;
    while (filled < buffer.size()) {
      ssize_t got = read(in, buffer.data() + filled, buffer.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return copy_unreadable;
      if (got == 0) {
        at_end = true;
        break;
      }
      filled += static_cast<std::size_t>(got);
    }
    piece = std::string_view(buffer.data(), filled);
  }
  if (!text.valid && mark == 0) {
    shift_jis = true;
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

// A sheet's name (UTF-8) for the screen, in Shift-JIS with "〓" for a
// character it lacks, cut so that the line keeps to its row.
std::string sheet_name_text(std::string_view name) {
  constexpr std::size_t room = 31 * 2;  // a sheet name's 31 characters, all full-width
  std::string text;
  while (!name.empty()) {
    char32_t code = 0;
    int length = decode_utf8(name, code);
    if (length <= 0) break;
    char form[2];
    int form_size = sjis_form(code, form);
    const std::string shown = form_size > 0 ? std::string(form, static_cast<std::size_t>(form_size)) : "〓";
    if (text.size() + shown.size() > room) break;
    text += shown;
    name.remove_prefix(static_cast<std::size_t>(length));
  }
  return text;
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

int count_of_names_row(std::string_view text, bool complete) {
  const std::size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos) return complete ? 0 : -1;
  std::size_t next = end + 1;
  if (text[end] == '\r') {
    if (next == text.size() && !complete) return -1;
    if (next < text.size() && text[next] == '\n') ++next;
  }
  // The first line: a first field that is no number, and names.
  const std::string_view names_line = text.substr(0, end);
  std::string field;
  std::size_t pos = 0;
  int count = 0;
  bool names = false;
  while (pos != std::string_view::npos) {
    if (!next_field(names_line, pos, field)) return 0;
    const bool number = is_number_text(field);
    if (count == 0 && number) return 0;
    names |= !number && !is_blank_text(field);
    if (++count > max_names) return 0;
  }
  if (!names) return 0;
  // The next line begins with a value: a number, or an empty field before
  // more of the line.
  const std::string_view rest = text.substr(next);
  const std::size_t rest_end = rest.find_first_of("\r\n");
  if (rest_end == std::string_view::npos && !complete) return -1;
  const std::string_view values_line = rest.substr(0, rest_end);
  if (is_blank_text(values_line)) return 0;
  pos = 0;
  if (!next_field(values_line, pos, field)) return 0;
  if (!is_blank_text(field) && parse_number(field).status != NumberStatus::ok) return 0;
  return count;
}

Import import_data_file(const std::string& from, const std::string& to, const std::string& sheet) {
  Import import;
  int in = open_copy_source(from, to);
  if (in < 0) {
    import.result = copy_unreadable;
    return import;
  }
  // A workbook goes on as the CSV export of its sheet.
  import.workbook = read_workbook(in, from, sheet, to.substr(0, to.find_last_of('/') + 1));
  if (import.workbook.found) {
    close(in);
    in = std::exchange(import.workbook.csv, -1);
    if (import.workbook.fault != WorkbookFault::none) {
      import.result = import.workbook.fault == WorkbookFault::unwritable ? int(copy_unwritable) : int(copy_not_a_sheet);
      return import;
    }
  }
  std::string head;
  bool at_end = false;
  if (!read_more(in, head, block, at_end)) {
    close(in);
    import.result = copy_unreadable;
    return import;
  }
  const std::size_t mark = std::string_view(head).starts_with(utf8_mark) ? utf8_mark.size() : 0;
  if (head.size() == mark && at_end) {
    close(in);
    import.result = copy_empty;
    return import;
  }
  // A row of names is told from the bytes as they stand: commas, quotes,
  // blanks and line ends are the same bytes in UTF-8 and Shift-JIS, and no
  // byte of another character of either is one of them. The head doubles
  // until it tells, so that a long first line is looked at a few times only.
  int names;
  while ((names = count_of_names_row(std::string_view(head).substr(mark), at_end)) < 0 &&
         head.size() < longest_head) {
    if (!read_more(in, head, head.size(), at_end)) {
      close(in);
      import.result = copy_unreadable;
      return import;
    }
  }
  import.counted_names = names > 0 ? names : 0;
  std::string count;
  if (import.counted_names > 0) count = std::to_string(import.counted_names) + ",";

  // UTF-8 until a byte says otherwise (Shift-JIS text is practically never
  // valid UTF-8); then the plain copy from the start.
  TempFile out;
  if (!temp_file_create(out, to.c_str())) {
    close(in);
    import.result = copy_unwritable;
    return import;
  }
  bool shift_jis = false;
  int result = write_all(out, count) ? convert_utf8(in, out, head, mark, at_end, import, shift_jis) : copy_unwritable;
  if (result == copy_done && shift_jis) {
    temp_file_abandon(out);
    if (!temp_file_create(out, to.c_str())) {
      close(in);
      import.result = copy_unwritable;
      return import;
    }
    result = copy_whole(in, out, count);
  }
  close(in);
  if (result == copy_done && !temp_file_commit_unsynced(out)) result = copy_unwritable;
  if (result != copy_done) temp_file_abandon(out);
  import.result = result;
  return import;
}

int run_import(const std::string& from, const std::string& to, std::string& notice, const std::string& sheet) {
  Import import = import_data_file(from, to, sheet);
  notice.clear();
  if (import.result == copy_done) {
    if (import.counted_names > 0)
      notice = "変数名の行から変数の個数(" + std::to_string(import.counted_names) + ")を数えました。";
    if (import.workbook.found) notice = workbook_notice(import.workbook, notice);
    return copy_done;
  }
  console_write("\x1b[3;2H");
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
    case copy_no_sjis_form: {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(import.code));
      console_write(std::to_string(import.line) + "行目の文字「");
      console_write_utf8(import.character);
      console_write(std::string("」(") + code + ")はShift-JISにないため、読み込めません。");
      break;
    }
    case copy_not_utf8:
      console_write(std::to_string(import.line) + "行目に、UTF-8として読めないバイトがあります。");
      break;
  }
  console_write("\r\n");
  return import.result;
}
