// The writer is the reader's inverse: whatever texts it writes, as names or
// as the values of a case, the reader gives back; and the file appears
// under its name only once it is complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "reader.h"
#include "writer.h"

namespace {

// A scratch folder as the current one for the length of a test.
struct InScratch {
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::path folder;
  InScratch() {
    char name[] = "/tmp/kvd-writer-XXXXXX";
    folder = mkdtemp(name);
    std::filesystem::current_path(folder);
  }
  ~InScratch() {
    std::filesystem::current_path(before);
    std::filesystem::remove_all(folder);
  }
};

std::string file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Texts that a plain copy would split, or whose quotes the reader would
// take away, among plain ones; none starts with a blank, which the reader
// skips before a field.
const std::vector<std::string> texts = {
    "1",   "",      "a,b",     ",",    "\"quoted\"", "'single'", "x\"y",  "\"",
    "ab'", "-99",   "12.5",    "a b ", "\"a\"b",     "'",        ",,,",   "1e3",
    "end", "\x88\xea,\x93\xf1",  // two Shift-JIS characters around a comma
};

TEST(Writer, TextsReadBackAsWritten) {
  InScratch scratch;
  const int count = static_cast<int>(texts.size());
  std::vector<std::string_view> row(1);  // 1-based, as a case's texts are
  row.insert(row.end(), texts.begin(), texts.end());
  Writer out;
  writer_create(out, "datafile.new");
  writer_line(out, " " + std::to_string(count));
  for (const std::string& text : texts) writer_field_line(out, text);
  write_case(out, row.data(), count, 0);
  write_case(out, row.data(), count, 3);  // the third left out
  writer_commit(out);

  Reader in;
  ASSERT_TRUE(reader_open(in, "datafile.new"));
  double written_count = 0;
  ASSERT_TRUE(read_number_field(in, written_count));
  EXPECT_EQ(written_count, count);
  for (const std::string& text : texts) {
    std::string_view name;
    ASSERT_TRUE(read_text_field(in, name));
    EXPECT_EQ(name, text);
  }
  std::string spill;
  std::vector<std::string_view> read(texts.size());
  ASSERT_TRUE(read_texts(in, read.data(), count, spill));
  for (int j = 0; j < count; ++j) EXPECT_EQ(read[j], texts[j]) << j;
  ASSERT_TRUE(read_texts(in, read.data(), count - 1, spill));
  for (int j = 0, k = 0; j < count; ++j) {
    if (j != 2) {
      EXPECT_EQ(read[k++], texts[j]) << j;
    }
  }
  EXPECT_TRUE(reader_at_end(in));
  reader_close(in);
  // Every line of the file ends with CR LF, and no lone CR or LF stands in it.
  const std::string bytes = file_bytes("datafile.new");
  ASSERT_TRUE(bytes.ends_with("\r\n"));
  for (std::size_t i = bytes.find_first_of("\r\n"); i != std::string::npos;
       i = bytes.find_first_of("\r\n", i + 2)) {
    EXPECT_EQ(bytes.substr(i, 2), "\r\n") << i;
  }
}

// The fields of one line of digits and commas, copied in runs as the line
// holds them, give the bytes that writing them text by text gives: the
// line breaks after every 15th variable and past 69 characters, a variable
// left out anywhere, short and long lines.
// A case written from its texts as the reader found them, or from its line
// alone, gives the bytes of the case written text by text.
TEST(Writer, ACaseAsWrittenIsCopiedToTheSameBytes) {
  InScratch scratch;
  std::srand(7);
  for (int trial = 0; trial < 400; ++trial) {
    const int count = 1 + std::rand() % 40;
    const int skip = std::rand() % 3 == 0 ? 0 : 1 + std::rand() % count;
    std::string line;
    for (int j = 1; j <= count; ++j) {
      if (j > 1) line += ',';
      const int digits = std::rand() % 5 == 0 ? 0 : 1 + std::rand() % (trial % 2 ? 2 : 9);
      for (int d = 0; d < digits; ++d) line += static_cast<char>('0' + std::rand() % 10);
    }
    std::vector<std::string_view> row(1);  // 1-based, views into the line
    for (std::size_t start = 0;;) {
      const std::size_t end = std::min(line.find(',', start), line.size());
      row.emplace_back(line.data() + start, end - start);
      if (end == line.size()) break;
      start = end + 1;
    }
    ASSERT_EQ(static_cast<int>(row.size()) - 1, count);
    Writer by_text, as_written, from_line;
    writer_create(by_text, "by-text");
    writer_create(as_written, "as-written");
    writer_create(from_line, "from-line");
    write_case(by_text, row.data(), count, skip);
    write_case(as_written, row.data(), count, skip, true);
    write_line_as_written(from_line, line, count, skip);
    writer_commit(by_text);
    writer_commit(as_written);
    writer_commit(from_line);
    ASSERT_EQ(file_bytes("as-written"), file_bytes("by-text")) << line << " without " << skip;
    ASSERT_EQ(file_bytes("from-line"), file_bytes("by-text")) << line << " without " << skip;
  }
}

TEST(Writer, FileAppearsOnlyWhenCommitted) {
  InScratch scratch;
  std::ofstream("datafile.new") << "the one before";
  Writer out;
  writer_create(out, "datafile.new");
  // More than one block, so that some of it is written out before the end.
  for (int i = 0; i < 20000; ++i) writer_line(out, "1,2,3,4,5");
  EXPECT_EQ(file_bytes("datafile.new"), "the one before");
  writer_commit(out);
  EXPECT_EQ(file_bytes("datafile.new").size(), 20000u * 11);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(".")) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"datafile.new"});
}

}  // namespace
