// The import of a data file over arbitrary bytes. Whatever the bytes, the
// import ends with one of its results, and:
// - the count of a row of names it put first is the one that the whole
//   file gives, and no shorter part of the file gives another (a part
//   gives either that count or "more needed");
// - a copy taken as Shift-JIS is the count and the bytes as they stand;
// - a copy taken as UTF-8 is the count and the Shift-JIS forms of the
//   file's characters, one by one, the mark dropped;
// - a fault leaves no working file.
// A file that is a workbook by its content is only checked for the last.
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

const FuzzPlace& place() {
  static const FuzzPlace p = make_fuzz_place("kvd-fuzz-import", {"datafile.tmp"});
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzPlace& p = place();
  const std::string working_path = p.at("datafile.tmp");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  expect(ftruncate(p.fd, 0) == 0 && pwrite(p.fd, data, size, 0) == static_cast<ssize_t>(size), "write the file");
  unlink(working_path.c_str());

  Import import = import_data_file(p.user, working_path);
  const std::string working = read_all(working_path);
  // A workbook (a zip or an OLE file) is the workbook target's.
  if (import.workbook.found) {
    expect(import.result == copy_done || access(working_path.c_str(), F_OK) != 0, "no working file after a fault");
    return 0;
  }
  const std::size_t mark = bytes.starts_with(utf8_mark) ? utf8_mark.size() : 0;
  const std::string_view text = bytes.substr(mark);

  const int names = count_of_names_row(text, true);
  expect(names >= 0, "the whole file tells");
  // Every part of a short file, some parts of a longer one.
  const std::size_t step = text.size() <= 512 ? 1 : text.size() / 64;
  for (std::size_t part = 0; part < text.size(); part += step) {
    int early = count_of_names_row(text.substr(0, part), false);
    expect(early == -1 || early == names, "a part of the file tells what the whole tells");
  }

  switch (import.result) {
    case copy_done: {
      expect(import.counted_names == names, "the count put first is the row's");
      std::string expected = names > 0 ? std::to_string(names) + "," : "";
      if (!import.from_utf8) {
        expect(mark == 0, "a marked file is UTF-8");
        expected += bytes;
      } else {
        for (std::string_view rest = text; !rest.empty();) {
          char32_t code = 0;
          int length = decode_utf8(rest, code);
          expect(length > 0, "UTF-8 taken whole");
          char form[2];
          int form_size = sjis_form(code, form);
          expect(form_size > 0, "every character has its form");
          expected.append(form, static_cast<std::size_t>(form_size));
          rest.remove_prefix(static_cast<std::size_t>(length));
        }
      }
      expect(working == expected, "the working copy");
      break;
    }
    case copy_empty:
      expect(text.empty(), "only an empty file is empty");
      [[fallthrough]];
    case copy_no_sjis_form:
    case copy_not_utf8:
      expect(access(working_path.c_str(), F_OK) != 0, "no working file after a fault");
      break;
    default:
      expect(false, "an import of a readable file reads it");
  }
  return 0;
}
