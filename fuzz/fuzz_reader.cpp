// The data file reader over arbitrary bytes. Two readers go through the
// same file in step: where one takes a row with read_values, the other takes
// as many read_value_field calls, and from then on both must give the same
// results, field for field; the same holds for read_texts against
// read_text_field, and count_value_fields counts what read_value_field reads
// to the end. First, the tokenizer's records over the whole file must give
// the texts read_text_field gives. No field may come from outside the
// file. The way the reader
// sorts bytes in pieces (portable, 16 or 32 bytes a step) is chosen by the
// input's size, each one this processor has.
//
// Input: one byte n, n operation bytes, a filler header of four bytes, then
// the file. A filler (a run of one byte, about 256 KiB) put into the
// file carries lines across the read buffer's edges and past its size.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <sys/mman.h>
#include <unistd.h>

#include "reader.h"
#include "tokenizer.h"

namespace {

constexpr int longest_row = 200;
constexpr long most_steps = 1 << 20;

void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

void expect(bool holds, const char* what) {
  if (!holds) fail(what);
}

// The file is a memfd, reopened by path as a data file is.
const char* file_path(int& fd) {
  static char path[64];
  if (fd < 0) {
    fd = memfd_create("kvd-fuzz", MFD_CLOEXEC);
    if (fd < 0) fail("memfd_create");
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  }
  return path;
}

struct Input {
  const std::uint8_t* ops = nullptr;
  std::size_t op_count = 0;
  std::string file;
};

Input split(const std::uint8_t* data, std::size_t size) {
  Input input;
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  std::size_t n = next();
  input.ops = data + at;
  input.op_count = std::min(n, size - at);
  at += input.op_count;
  std::uint8_t filler_units = next(), filler_fine = next(), filler_byte = next(), filler_place = next();
  std::string content(reinterpret_cast<const char*>(data) + at, size - at);
  // Few inputs have a filler, so that most runs stay quick. Its length
  // puts the reader's first buffer edge (256 KiB) anywhere near the filler's
  // end, and a filler of one byte but CR or LF makes a line longer than the
  // buffer.
  if (filler_units == 255) {
    std::size_t length = 240000 + std::size_t{filler_fine} * 128;
    std::size_t place = content.size() * filler_place / 256;
    input.file = content.substr(0, place);
    input.file.append(length, static_cast<char>(filler_byte));
    input.file += content.substr(place);
  } else {
    input.file = std::move(content);
  }
  return input;
}

// The reader's current line lies in the filled part of its buffer, holds no
// line end and no NUL, and is a piece of the file. `checked` is the line
// seen last, whose bytes need no second search.
void check_line(const Reader& reader, const std::string& file, std::string_view& checked) {
  if (reader.line_number == 0) return;
  const char* begin = reader.source.buffer.data();
  const char* end = begin + reader.source.data_end;
  std::string_view line = reader.line;
  expect(reader.pos <= line.size(), "read position inside the line");
  if (line.empty() || (line.data() == checked.data() && line.size() == checked.size())) return;
  checked = line;
  expect(line.data() >= begin && line.data() + line.size() <= end, "line inside the filled buffer");
  for (char end_byte : {'\r', '\n', '\0'})
    expect(std::memchr(line.data(), end_byte, line.size()) == nullptr, "no line end or NUL in a line");
  expect(memmem(file.data(), file.size(), line.data(), line.size()) != nullptr, "line is a piece of the file");
}

void check_value(double value) {
  expect(std::isfinite(value) && std::fabs(value) <= largest_magnitude, "value finite and in range");
}

struct Step {
  bool ok = false;
  double value = 0;
  std::string text;
};

Step number_field(Reader& reader) {
  Step step;
  step.ok = read_number_field(reader, step.value);
  if (step.ok) check_value(step.value);
  return step;
}

Step text_field(Reader& reader) {
  Step step;
  std::string_view text;
  step.ok = read_text_field(reader, text);
  if (step.ok) {
    step.text = text;
    // A field is a view into the current line, or a quoted one with its
    // doubled quotes undone a copy.
    const bool in_line = text.data() >= reader.line.data() &&
                         text.data() + text.size() <= reader.line.data() + reader.line.size();
    const bool copied = text.data() == reader.quoted.data();
    const bool quoted = copied || (in_line && text.data() > reader.line.data() &&
                                   (text.data()[-1] == '"' || text.data()[-1] == '\''));
    expect(in_line || copied || text.empty(), "text from the line or its quoted copy");
    if (!quoted) expect(text.find(',') == std::string_view::npos, "no comma in an unquoted field");
  }
  return step;
}

Step value_field(Reader& reader) {
  Step step;
  step.ok = read_value_field(reader, step.value);
  if (step.ok) check_value(step.value);
  return step;
}

void same(const Step& a, const Step& b) {
  expect(a.ok == b.ok, "both readers fail together");
  if (!a.ok) return;
  expect(a.text == b.text, "both readers give the same text");
  expect(std::memcmp(&a.value, &b.value, sizeof a.value) == 0, "both readers give the same value");
}

// A case as the bytes of its fields with one number field, as alpha reads
// it, valued as the reader values one-character fields: false when that
// way does not take it.
bool short_line_values(Reader& rows, double* values, int count, int number_field) {
  unsigned char bytes[64];
  double number = 0;
  if (count > 32 || !read_short_line_number(rows, count, bytes, number_field, 1e15, number)) return false;
  for (int i = 0; i < count; ++i) values[i] = i == number_field ? number : rows.field_values[bytes[i]];
  return true;
}

// Rows by read_values on `rows`, by read_value_field on `fields`: the same
// values and the same failure. False when they failed. With `masked`, only
// every other field (from the first or the second, by `from_second`) is
// asked for, and only those are compared; with both, the case is read as
// the bytes of its fields where that way takes it, field `number_field`
// its number, every field compared.
bool row(Reader& rows, Reader& fields, int count, bool masked = false, bool from_second = false,
         int number_field = 0) {
  double by_row[longest_row] = {};
  double by_field[longest_row];
  unsigned char used[longest_row] = {};
  const bool as_bytes = masked && from_second;
  if (as_bytes) masked = false;
  for (int i = from_second ? 1 : 0; i < count; i += 2) used[i] = 1;
  // With the marks, as the frame reads a case: the inline way first.
  const UsedFields marks = used_fields(used, count);
  // The number field is the last one half the time, as a scale's total
  // mostly is.
  const int number_at = number_field % 2 == 0 ? count - 1 : number_field / 2 % count;
  const bool row_ok = (as_bytes && short_line_values(rows, by_row, count, number_at)) ||
                      (masked && read_short_fields(rows, by_row, count, marks)) ||
                      read_values(rows, by_row, count, nullptr, nullptr, masked ? &marks : nullptr);
  bool fields_ok = true;
  for (int i = 0; i < count && fields_ok; ++i) fields_ok = read_value_field(fields, by_field[i]);
  expect(row_ok == fields_ok, "read_values fails exactly when a value field fails");
  if (!row_ok) return false;
  for (int i = 0; i < count; ++i) {
    if (masked && !used[i]) continue;
    check_value(by_row[i]);
    expect(std::memcmp(&by_row[i], &by_field[i], sizeof(double)) == 0,
           "read_values gives what read_value_field gives");
  }
  return true;
}

// Texts by read_texts on `rows`, by read_text_field on `fields`: the same
// texts and the same failure. False when they failed.
bool text_row(Reader& rows, Reader& fields, int count) {
  static std::string spill;
  std::string_view by_row[longest_row];
  std::string by_field[longest_row];
  const bool row_ok = read_texts(rows, by_row, count, spill);
  bool fields_ok = true;
  for (int i = 0; i < count && fields_ok; ++i) {
    std::string_view text;
    fields_ok = read_text_field(fields, text);
    if (fields_ok) by_field[i] = text;
  }
  expect(row_ok == fields_ok, "read_texts fails exactly when a text field fails");
  if (!row_ok) return false;
  for (int i = 0; i < count; ++i) expect(by_row[i] == by_field[i], "read_texts gives what read_text_field gives");
  return true;
}

// The value fields left, counted in one pass on `counted` and read one by
// one on `fields`: the same count, and the same failure.
void count_to_end(Reader& counted, Reader& fields) {
  double count = 0;
  const bool counted_ok = count_value_fields(counted, count);
  double read = 0;
  bool fields_ok = true;
  double value;
  while (!reader_at_end(fields)) {
    if (!read_value_field(fields, value)) {
      fields_ok = false;
      break;
    }
    read += 1;
  }
  expect(counted_ok == fields_ok, "count_value_fields fails exactly when a value field fails");
  if (counted_ok) expect(count == read, "count_value_fields counts the value fields");
}

// The tokenizer's records over the whole data give, field for field, the
// texts that read_text_field gives one by one on `reader`, and a faulty
// record ends both at the same field. Up to a few thousand fields, so that
// a filler of commas does not take most of the run.
void records_against_fields(Reader& reader, const std::string& file) {
  const std::string_view data = std::string_view(file).substr(0, file.find('\0'));
  static std::vector<FieldSpan> spans;
  static std::string scratch;
  std::size_t fields = 0;
  for (std::size_t at = 0; fields < 4096; fields += spans.size()) {
    const Record record = scan_record(data_file_dialect, data, at, true, spans);
    if (record.status == Scan::no_data) break;
    for (const FieldSpan& span : spans) {
      std::string_view text;
      expect(read_text_field(reader, text), "the reader reads every field the tokenizer finds");
      expect(text == field_text(data, span, scratch), "the reader's text is the tokenizer's");
    }
    if (record.status != Scan::ok) {
      std::string_view text;
      expect(!read_text_field(reader, text), "the reader fails at the tokenizer's fault");
      return;
    }
    at = record.next;
  }
  if (fields < 4096) expect(reader_at_end(reader), "the reader's data end with the tokenizer's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int fd = -1;
  const char* path = file_path(fd);
  static const ByteScan ways[] = {ByteScan::portable, ByteScan::sse2, ByteScan::avx2};
  use_byte_scan(ways[size % 3]);
  Input input = split(data, size);
  if (ftruncate(fd, 0) != 0) fail("ftruncate");
  if (!input.file.empty() &&
      pwrite(fd, input.file.data(), input.file.size(), 0) != static_cast<ssize_t>(input.file.size()))
    fail("pwrite");

  // The readers and their buffers are kept from run to run (a fresh large
  // buffer per run costs more than the run), each buffer back at the size a
  // reader starts with.
  static Reader rows, fields;
  rows.source.buffer.clear();
  fields.source.buffer.clear();
  if (!reader_open(fields, path)) fail("reader_open");
  records_against_fields(fields, input.file);
  if (!reader_open(rows, path) || !reader_open(fields, path)) fail("reader_open");
  std::string_view rows_line, fields_line;
  // The operations given, then rows of five until the data end or fail.
  for (long step = 0; step < most_steps; ++step) {
    const std::uint8_t op = step < static_cast<long>(input.op_count) ? input.ops[step] : 3 + 7 * 4;
    bool go_on = true;
    switch (op % 7) {
      case 0: {
        Step a = number_field(rows), b = number_field(fields);
        same(a, b);
        go_on = a.ok;
        break;
      }
      case 1: {
        Step a = text_field(rows), b = text_field(fields);
        same(a, b);
        go_on = a.ok;
        break;
      }
      case 2: {
        Step a = value_field(rows), b = value_field(fields);
        same(a, b);
        go_on = a.ok;
        break;
      }
      case 3:
        go_on = row(rows, fields, op / 7 % longest_row + 1, (op & 0x80) != 0, (op & 0x40) != 0, op / 3);
        break;
      case 4: {
        const bool a = reader_at_end(rows), b = reader_at_end(fields);
        expect(a == b, "both readers see the end together");
        if (a) {
          Step after = text_field(rows);
          expect(!after.ok, "no field after the end of the data");
          go_on = false;
        }
        break;
      }
      case 5:
        count_to_end(rows, fields);
        go_on = false;
        break;
      case 6:
        go_on = text_row(rows, fields, op / 7 + 1);
        break;
    }
    if (!go_on) break;
    // After a field the line it came from is current (after a failure or a
    // look for the end it may be stale).
    if (op % 7 < 4 || op % 7 == 6) {
      check_line(rows, input.file, rows_line);
      check_line(fields, input.file, fields_line);
    }
  }
  reader_close(rows);
  reader_close(fields);
  return 0;
}
