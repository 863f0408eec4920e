// read_texts gives the same texts as read_text_field field after field,
// whatever the fields look like (plain, empty, quoted, after blanks) and
// however the cases run over the lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "reader.h"

namespace {

// Every field of the file, `group` at a time, through read_texts or one by
// one through read_text_field; "<error>" where the reader failed.
std::vector<std::string> fields(const std::string& bytes, int group, bool in_groups) {
  char path[] = "/tmp/kvd-read-texts-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  Reader reader;
  EXPECT_TRUE(reader_open(reader, path));
  std::vector<std::string> read;
  std::string spill = "left from before";
  std::string_view texts[8];
  while (!reader_at_end(reader)) {
    std::vector<std::string> case_texts;
    bool ok = true;
    if (in_groups) {
      ok = read_texts(reader, texts, group, spill);
      if (ok) case_texts.assign(texts, texts + group);
    } else {
      // Each text is taken before the next read.
      for (int i = 0; i < group && ok; ++i) {
        ok = read_text_field(reader, texts[0]);
        case_texts.emplace_back(texts[0]);
      }
    }
    if (!ok) {
      read.push_back("<error>");
      break;
    }
    read.insert(read.end(), case_texts.begin(), case_texts.end());
  }
  reader_close(reader);
  std::remove(path);
  return read;
}

TEST(ReadTexts, SameTextsAsReadTextField) {
  std::vector<std::string> files = {
      "1,22,333\r\n4444,5,66\r\n",
      "1,,3\r\n,,\r\n ,5,\r\n",
      " 1 , 2 ,3\r\n\t4,\t5\n6\r",
      "\"a,b\",'c''d',\"\"\r\nx,\"y\" ,z\r\n",
      "1,2\r\n3\r\n4,5,6\r\n",
      "1,\"two\r\nlines\"\r\n",
      "1,\"x\" y,3\r\n",
      "A ,B  ,C\r\n",
  };
  // Cases over two lines, the second one long, so that the reader's buffer
  // is refilled while a case is half read.
  std::string large;
  for (int k = 0; k < 200; ++k) {
    large += std::to_string(k) + "," + std::to_string(k * 7) + "\r\n";
    large += std::string(30000 + k * 13, static_cast<char>('a' + k % 26)) + "\r\n";
  }
  files.push_back(large);
  for (const std::string& file : files) {
    SCOPED_TRACE(file.substr(0, 40));
    std::vector<std::string> expected = fields(file, 3, false);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(fields(file, 3, true), expected);
  }
}

}  // namespace
