// read_next_text gives the same fields as read_text_field, whatever the
// field looks like: plain, empty, quoted, after blanks, at a line end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "reader.h"

namespace {

std::vector<std::string> fields(const std::string& bytes, bool next_text) {
  char path[] = "/tmp/kvd-next-text-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  Reader reader;
  EXPECT_TRUE(reader_open(reader, path));
  std::vector<std::string> read;
  std::string_view text;
  while (!reader_at_end(reader)) {
    bool ok = next_text ? read_next_text(reader, text) : read_text_field(reader, text);
    if (!ok) {
      read.push_back("<error>");
      break;
    }
    read.emplace_back(text);
  }
  reader_close(reader);
  std::remove(path);
  return read;
}

TEST(ReadNextText, SameFieldsAsReadTextField) {
  const std::vector<std::string> files = {
      "1,22,333\r\n4444\r\n",
      "1,,3,\r\n\r\n ,5\r\n",
      " 1 , 2 ,3\r\n\t4,\t5\n6\r7\r\n",
      "\"a,b\",'c''d',\"\"\r\nx,\"y\" ,z\r\n",
      "1,\"open\r\n",
      "1,\"x\" y\r\n",
      "A ,B  ,C\r\n",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::vector<std::string> expected = fields(file, false);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(fields(file, true), expected);
  }
}

}  // namespace
