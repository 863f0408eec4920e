// The import of a data file over arbitrary bytes, and over exports whose
// answers are texts. Whatever the bytes, the import ends with one of its
// results, and:
// - the shape that the start of the file tells (a data file, an export) is
//   the one that the whole file gives: a shorter part gives either the
//   same or "more needed";
// - a data file with a count line is copied as it stands when taken as
//   Shift-JIS, or as the Shift-JIS forms of its characters one by one, the
//   mark dropped, when taken as UTF-8; a count line that is no count is
//   copied alone;
// - an export's working copy reads back as a valid data file: its count,
//   as many names, then whole cases of numbers or missing values, one per
//   line, as many as the export's rows;
// - a fault leaves no working file.
// A file that is a workbook by its content is only checked for the last.
//
// Half of the inputs (the first byte odd) are made into an export first:
// the rest of the bytes become fields of a header row and of rows of
// answers drawn from a few texts, numbers, check-box answers and quotes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "encoding.h"
#include "fuzz_place.h"
#include "import.h"
#include "numtext.h"
#include "reader.h"

namespace {

void expect(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

std::string read_all(const std::string& path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(got));
  close(fd);
  return bytes;
}

// A place of its own; what an input leaves there is removed before the next.
struct Place {
  FuzzPlace files;
  int fd;
  std::string user;
  std::string working;
};

const Place& place() {
  static const Place p = [] {
    FuzzPlace files = make_fuzz_place("kvd-fuzz-import", {"datafile.tmp", "codebook.csv", "comments.csv"});
    return Place{files, files.fd, files.user, files.at("datafile.tmp")};
  }();
  return p;
}

// An export made of the bytes: each byte picks a piece (an answer, a
// separator, a line end), so that rows of text answers come often.
std::string export_of(std::string_view bytes) {
  static const char* const pieces[] = {
      "\xE7\x94\xB7\xE6\x80\xA7", "\xE5\xA5\xB3\xE6\x80\xA7",  // 男性, 女性
      "\xE3\x81\xA8\xE3\x81\xA6\xE3\x82\x82\xE3\x81\x9D\xE3\x81\x86\xE6\x80\x9D\xE3\x81\x86",  // とてもそう思う
      "1\xE5\xB9\xB4", "12", "\"1,234\"", "A;B;", "A, B", "\"x\r\ny\"", "\"\"", "\xEF\xBC\x91",  // 1年 … １
      "2026/12/08 10:37:34", ",", ",", ",", ";", "\t", "\r\n", "\n", "\r", " ", "\"", "Q", "\xE2\x80\x8B",
      "1,82", "08.12.2026", "\xE3\x82\x8F\xE3\x81\x8B\xE3\x82\x89\xE3\x81\xAA\xE3\x81\x84",  // … わからない
  };
  std::string text = "Q1,Q2,Q3\r\n";
  for (unsigned char b : bytes) {
    const std::size_t pick = b % (sizeof pieces / sizeof pieces[0] + 4);
    if (pick < sizeof pieces / sizeof pieces[0]) {
      text += pieces[pick];
    } else {
      text += static_cast<char>(b);
    }
  }
  return text;
}

// The working copy of an export read back by the reader: a count of 1 to
// 168, as many names, then whole cases of numbers or missing values, one
// case per line.
void expect_valid_working_copy(const std::string& path, const std::string& bytes, std::uint64_t cases) {
  Reader reader;
  expect(reader_open(reader, path.c_str()), "the working copy opens");
  double count = 0;
  expect(read_number_field(reader, count) && count >= 1 && count <= 168 && count == static_cast<int>(count),
         "a count of 1 to 168");
  for (int i = 0; i < static_cast<int>(count); ++i) {
    std::string_view name;
    expect(read_text_field(reader, name), "every name reads");
  }
  double values = 0;
  expect(count_value_fields(reader, values), "every value is a number or missing");
  reader_close(reader);
  expect(values == count * static_cast<double>(cases), "whole cases, as many as the export's rows");
  // Line ends as the reader takes them: CR LF, LF or CR (an export of
  // plain numbers keeps its own).
  std::uint64_t lines = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] != '\r' && bytes[at] != '\n') continue;
    ++lines;
    if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ++at;
  }
  expect(lines == cases + 2, "the count line, the names and one line per case");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Place& p = place();
  std::string made;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (size > 0 && (data[0] & 1) != 0) {
    made = export_of(bytes.substr(1));
    bytes = made;
  }
  expect(ftruncate(p.fd, 0) == 0 && pwrite(p.fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
         "write the file");
  unlink(p.working.c_str());
  // Each input on its own: no code book of the input before.
  const std::string folder = p.working.substr(0, p.working.rfind('/') + 1);
  unlink((folder + "codebook.csv").c_str());
  unlink((folder + "comments.csv").c_str());

  Import import = import_data_file(p.user, p.working);
  const std::string working = read_all(p.working);
  // A workbook (a zip or an OLE file) is the workbook target's.
  if (import.workbook.found) {
    expect(import.result == copy_done || access(p.working.c_str(), F_OK) != 0, "no working file after a fault");
    return 0;
  }
  const std::size_t mark = bytes.starts_with(utf8_mark) ? utf8_mark.size() : 0;
  const std::string_view text = bytes.substr(mark);
  const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");

  const FileShape shape = file_shape(text, true);
  expect(shape != FileShape::more_needed, "the whole file tells");
  // Every part of a short file, some parts of a longer one.
  const std::size_t step = text.size() <= 512 ? 1 : text.size() / 64;
  for (std::size_t part = 0; part < text.size(); part += step) {
    const FileShape early = file_shape(text.substr(0, part), false);
    expect(early == FileShape::more_needed || early == shape, "a part of the file tells what the whole tells");
  }

  switch (import.result) {
    case copy_done: {
      if (utf16 || shape == FileShape::export_rows) {
        // UTF-16 is read as the UTF-8 it stands for, which may be a data
        // file whose count is no count: its first line alone.
        const NumberText count = parse_number(working);
        const bool counted = count.status == NumberStatus::ok && count.value >= 1 && count.value <= 168;
        if (utf16 && !counted) {
          expect(working.find_first_of("\r\n") + 2 == working.size(), "the first line alone");
          break;
        }
        expect_valid_working_copy(p.working, working, import.cases);
        break;
      }
      const double count = parse_number(text).value;
      const bool counted = parse_number(text).status == NumberStatus::ok && count >= 1 && count <= 168 &&
                           count == static_cast<int>(count);
      std::string_view copied = text;
      if (!counted) copied = text.substr(0, text.find_first_of("\r\n"));
      std::string expected;
      if (!counted) {
        // The first line alone, in the host's Shift-JIS form of UTF-8.
        expected = import.from_utf8 ? sjis_of_utf8(copied) : std::string(copied);
      } else if (!import.from_utf8) {
        expect(mark == 0, "a marked file is UTF-8");
        expected += copied;
      } else {
        for (std::string_view rest = copied; !rest.empty();) {
          char32_t code = 0;
          int length = decode_utf8(rest, code);
          expect(length > 0, "UTF-8 taken whole");
          char form[2];
          int form_size = code == 0xA0 || code == 0xFEFF ? 1 : sjis_form(code, form);
          expect(form_size > 0, "every character has its form");
          if (code == 0xA0) {
            expected += ' ';  // a no-break space is a blank
          } else if (code != 0xFEFF) {  // a mark inside is dropped
            expected.append(form, static_cast<std::size_t>(form_size));
          }
          rest.remove_prefix(static_cast<std::size_t>(length));
        }
      }
      if (!counted) expected += "\r\n";
      expect(working == expected, "the working copy");
      break;
    }
    case copy_empty:
      expect(text.empty() || shape == FileShape::export_rows || utf16, "only an empty file is empty");
      [[fallthrough]];
    case copy_no_sjis_form:
    case copy_not_utf8:
    case copy_nul_byte:
    case copy_too_many_columns:
    case copy_too_many_variables:
    case copy_too_many_values:
    case copy_bad_quote:
      expect(access(p.working.c_str(), F_OK) != 0, "no working file after a fault");
      break;
    default:
      expect(false, "an import of a readable file reads it");
  }
  return 0;
}
