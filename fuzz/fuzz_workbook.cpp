// The workbook reader over arbitrary bytes. The first byte chooses how the
// rest is taken: as the user's file as it stands (bit 0 clear), or as the
// texts of a workbook's parts, separated by 0xFF bytes, put into a zip here
// (bit 0 set), so that the fuzzer reaches the XML without having to keep a
// zip's checksums right; bit 1 names the sheet "s2" instead of leaving the
// choice to the content. Whatever the bytes:
// - the reader ends with a fault, or with a CSV (the byte-order mark, then
//   records of valid UTF-8 that all have the same number of fields, each
//   ended by CR LF, the first and the last holding a value);
// - the import ends in a working copy or a message, and a fault leaves no
//   working file.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.h"
#include "fuzz_place.h"
#include "import.h"
#include "workbook.h"

namespace {

void expect(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

const char* const part_names[] = {
    "xl/workbook.xml",          "xl/_rels/workbook.xml.rels", "xl/styles.xml",
    "xl/sharedStrings.xml",     "xl/worksheets/sheet1.xml",   "xl/worksheets/sheet2.xml",
};

struct Place {
  FuzzPlace files;
  std::string working;
  std::string zip;
};

const Place& place() {
  static const Place p = [] {
    Place made{make_fuzz_place("kvd-fuzz-workbook", {"datafile.tmp", "book.zip"}), "", ""};
    made.working = made.files.at("datafile.tmp");
    made.zip = made.files.at("book.zip");
    // A sheet may stand for far more CSV than its bytes (a cell at the
    // last column of the last row): the output stops at 64 MB, as a full
    // disk would stop it.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{rlim_t(64) << 20, rlim_t(64) << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    return made;
  }();
  return p;
}

std::string zip_of_parts(const Place& p, std::string_view text) {
  int error = 0;
  zip_t* zip = zip_open(p.zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  expect(zip != nullptr, "zip_open");
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < std::size(part_names) && !text.empty(); ++i) {
    const std::size_t end = text.find('\xFF');
    parts.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    zip_source_t* source = zip_source_buffer(zip, parts[i].data(), parts[i].size(), 0);
    expect(source != nullptr && zip_file_add(zip, part_names[i], source, 0) >= 0, "zip_file_add");
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  }
  expect(zip_close(zip) == 0, "zip_close");
  std::string bytes;
  int fd = open(p.zip.c_str(), O_RDONLY | O_CLOEXEC);
  char block[4096];
  for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<std::size_t>(got));
  close(fd);
  return bytes;
}

// The records of the CSV, each its fields' count and whether one holds a
// value; false when the text is no such CSV.
bool records_of(std::string_view csv, std::vector<std::pair<std::size_t, bool>>& records) {
  std::size_t fields = 1;
  bool value = false;
  std::size_t i = 0;
  while (i < csv.size()) {
    if (csv[i] == '"') {
      for (++i;; ++i) {
        if (i >= csv.size()) return false;
        if (csv[i] == '"') {
          if (i + 1 < csv.size() && csv[i + 1] == '"') {
            ++i;
            continue;
          }
          break;
        }
      }
      ++i;
      value = true;
      if (i < csv.size() && csv[i] != ',' && csv[i] != '\r') return false;
    } else if (csv[i] == ',') {
      ++fields;
      ++i;
    } else if (csv[i] == '\r') {
      if (i + 1 >= csv.size() || csv[i + 1] != '\n') return false;
      records.push_back({fields, value});
      fields = 1;
      value = false;
      i += 2;
    } else if (csv[i] == '\n') {
      return false;  // a line break only inside quotes
    } else {
      value = true;
      ++i;
    }
  }
  return fields == 1 && !value;  // the last record ended by CR LF
}

void expect_csv(int fd) {
  std::string csv;
  char block[1 << 14];
  for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;) csv.append(block, static_cast<std::size_t>(got));
  expect(std::string_view(csv).starts_with(utf8_mark), "the CSV starts with the mark");
  std::string_view text = std::string_view(csv).substr(utf8_mark.size());
  for (std::string_view rest = text; !rest.empty();) {
    char32_t code = 0;
    const int length = decode_utf8(rest, code);
    expect(length > 0, "the CSV is UTF-8");
    rest.remove_prefix(static_cast<std::size_t>(length));
  }
  std::vector<std::pair<std::size_t, bool>> records;
  expect(records_of(text, records), "the CSV is well-formed");
  expect(!records.empty(), "the CSV has a row");
  for (const auto& record : records) expect(record.first == records.front().first, "every row is as wide");
  expect(records.front().second && records.back().second, "the first and the last row hold a value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Place& p = place();
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string bytes = data[0] & 1 ? zip_of_parts(p, rest) : std::string(rest);
  const std::string sheet = data[0] & 2 ? "s2" : "";
  expect(ftruncate(p.files.fd, 0) == 0 &&
             pwrite(p.files.fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
         "write the file");

  Workbook book = read_workbook(p.files.fd, p.files.user, sheet, p.files.folder);
  expect(book.found ? (book.fault == WorkbookFault::none) == (book.csv >= 0)
                    : book.fault == WorkbookFault::none && book.csv < 0,
         "a CSV exactly for a workbook without a fault");
  if (book.csv >= 0) {
    expect_csv(book.csv);
    close(book.csv);
  }

  unlink(p.working.c_str());
  Import import = import_data_file(p.files.user, p.working, sheet);
  expect(import.workbook.found == book.found && import.workbook.fault == book.fault, "the import reads the same");
  if (import.result == copy_done) {
    expect(access(p.working.c_str(), F_OK) == 0, "a working file");
  } else {
    // Every fault of the import has its message (run_import's table).
    expect(import.result >= copy_unreadable && import.result <= copy_not_a_sheet, "a message for every fault");
    expect(access(p.working.c_str(), F_OK) != 0, "no working file after a fault");
  }
  return 0;
}
