// The import of the user's data file into the working copy: the choice of
// encoding both ways with real Japanese names, the conversion, the count
// put before a row of names, and the working copy whole or not at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "import.h"
#include "reader.h"
#include "run_program.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder with the user's file `data.kvd` holding `bytes`.
struct Scratch {
  ScratchFolder folder;
  explicit Scratch(const std::string& bytes) { std::ofstream(folder.path / "data.kvd", std::ios::binary) << bytes; }
  std::string user() const { return folder.at("data.kvd"); }
  std::string working() const { return folder.at("datafile.tmp"); }
};

const std::string mark = "\xEF\xBB\xBF";

// Names as surveys have them: kanji, kana of both widths, the wave dash
// of Japanese input methods and its full-width twin, a circled number, a
// rare kanji of code page 932.
const char8_t* const japanese_names[] = {
    u8"性別:1男/2女", u8"学年:1年〜4年", u8"満足度（１～５）", u8"ｱﾝｹｰﾄ番号", u8"通学時間・分",
    u8"①自己評価",    u8"髙橋ゼミ",       u8"ー－‐",               u8"所属「A組」",
};

// Both ways: the Shift-JIS form is never taken for UTF-8 and is copied as
// it stands; the UTF-8 form, with or without the mark, becomes exactly the
// Shift-JIS one.
TEST(Import, ShiftJisStaysAndUtf8BecomesShiftJisForRealJapaneseNames) {
  for (const char8_t* name : japanese_names) {
    const std::string text = utf8(u8"2\r\n") + utf8(name) + utf8(u8",回答\r\n1,2\r\n");
    const std::string sjis = utf8_to_sjis(text);
    for (const std::string& bytes : {sjis, text, mark + text}) {
      Scratch scratch(bytes);
      Import import = import_data_file(scratch.user(), scratch.working());
      EXPECT_EQ(import.result, copy_done) << utf8(name);
      EXPECT_EQ(import.from_utf8, bytes != sjis) << utf8(name);
      EXPECT_EQ(file_bytes(scratch.working()), sjis) << utf8(name);
      EXPECT_EQ(file_bytes(scratch.user()), bytes) << utf8(name);
    }
  }
}

// Large files go block by block: characters of two and three bytes in
// turn over several blocks, so that block ends fall in every place of a
// character; a last line without its line end; and a byte that is no UTF-8
// far into the file, which makes it a Shift-JIS one, copied as it stands.
TEST(Import, ConvertsAcrossBlocksAndDecidesOnTheWholeFile) {
  const std::string pair = utf8(u8"×満");  // 2 + 3 bytes
  std::string long_name;
  while (long_name.size() < (std::size_t(5) << 20)) long_name += pair;
  std::string values;
  while (values.size() < (std::size_t(1) << 20)) values += "1,2,3,4,5\r\n";
  const std::string text = "1\r\n" + long_name + "\r\n" + values + "9";
  Scratch scratch(text);
  Import import = import_data_file(scratch.user(), scratch.working());
  EXPECT_EQ(import.result, copy_done);
  EXPECT_TRUE(import.from_utf8);
  EXPECT_TRUE(file_bytes(scratch.working()) == utf8_to_sjis(text));

  const std::string late_fault = "1\r\n" + pair + "\r\n" + long_name + values + "\x81\x40\r\n";
  Scratch late(late_fault);
  import = import_data_file(late.user(), late.working());
  EXPECT_EQ(import.result, copy_done);
  EXPECT_FALSE(import.from_utf8);
  EXPECT_TRUE(file_bytes(late.working()) == late_fault);
}

// A row of names: the count and the names as they stand, read back by the
// reader as the count, then exactly the fields of that row, with the
// values from the line after it.
TEST(Import, CountsTheNamesOfAFirstRow) {
  struct Case {
    const char* what;
    std::string text;
    bool complete;
    int count;
  } cases[] = {
      {"names", "A,B,C\r\n1,2,3\r\n", true, 3},
      {"LF", "A,B\n1,2\n", true, 2},
      {"CR", "A,B\r1,2\r", true, 2},
      {"quoted names with commas and a doubled quote", "\"A, 1\",'B,2',\"say \"\"hi\"\"\"\r\n1,2,3\r\n", true, 3},
      {"blanks around names", "  A , \"B\"  ,C\r\n1,2,3\r\n", true, 3},
      {"an empty name first", ",Q1,Q2\r\n1,3,4\r\n", true, 3},
      {"a trailing comma is an empty last name", "A,B,\r\n1,2,\r\n", true, 3},
      {"a name that starts like a number", "1.A,2.B\r\n1,2\r\n", true, 2},
      {"a form's timestamps", "Timestamp,Q1\r\n2026/01/15 10:23:45,4\r\n", true, 2},
      {"a missing first value", "A,B\r\n,2\r\n", true, 2},
      {"a quoted first value", "A,B\r\n\"3\",2\r\n", true, 2},
      {"168 names", "A" + std::string(167, ',') + "\r\n1\r\n", true, 168},
      {"a count line", "3\r\nA,B,C\r\n", true, 0},
      {"a count line with the names", "3,A,B,C\r\n1,2,3\r\n", true, 0},
      {"a count of 0", "0\r\n1\r\n", true, 0},
      {"a fraction", "2.5\r\n1,2\r\n", true, 0},
      {"numbers only", "1,2,3\r\n4,5,6\r\n", true, 0},
      {"no names at all", ",,\r\n1,2,3\r\n", true, 0},
      {"169 names", "A" + std::string(168, ',') + "\r\n1\r\n", true, 0},
      {"names on the next line too", "A,B\r\nC,D\r\n1,2\r\n", true, 0},
      {"an empty next line", "A,B\r\n\r\n1,2\r\n", true, 0},
      {"no next line", "A,B\r\n", true, 0},
      {"one line without its end", "A,B", true, 0},
      {"a quote left open", "\"A,B\r\n1,2\r\n", true, 0},
      {"text after a closing quote", "\"A\"x,B\r\n1,2\r\n", true, 0},
      {"the first line not yet whole", "A,B", false, -1},
      {"the CR of CR LF at the end", "A,B\r", false, -1},
      {"the next line not yet whole", "A,B\r\n1,2", false, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_of_names_row(c.text, c.complete), c.count) << c.what;
    if (c.count <= 0) continue;
    Scratch scratch(std::to_string(c.count) + "," + c.text);
    Reader reader;
    ASSERT_TRUE(reader_open(reader, scratch.user().c_str()));
    double count = 0;
    ASSERT_TRUE(read_number_field(reader, count)) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
    for (int i = 0; i < c.count; ++i) {
      std::string_view name;
      ASSERT_TRUE(read_text_field(reader, name)) << c.what << " " << i;
      EXPECT_EQ(reader.line_number, 1u) << c.what << " " << i;
    }
    double value = 0;
    EXPECT_TRUE(read_value_field(reader, value)) << c.what;
    EXPECT_EQ(reader.line_number, 2u) << c.what;
    reader_close(reader);
  }
}

// Every way the import fails leaves the working file of an earlier run as
// it was and no temporary beside it.
TEST(Import, FailuresLeaveTheWorkingFileAsItWas) {
  struct Case {
    const char* what;
    std::string bytes;
    int result;
    std::size_t line;
    std::string character;
  } cases[] = {
      {"empty", "", copy_empty, 0, ""},
      {"only the mark", mark, copy_empty, 0, ""},
      {"an emoji in a name", utf8(u8"2\r\nA,B😀\r\n1,2\r\n"), copy_no_sjis_form, 2, utf8(u8"😀")},
      {"a character of no Japanese", utf8(u8"Ω,ŉ\n1,2\n"), copy_no_sjis_form, 1, utf8(u8"ŉ")},
      {"after CR line ends", utf8(u8"1\rA\r\r€\r"), copy_no_sjis_form, 4, utf8(u8"€")},
      {"marked, then a byte that is no UTF-8", mark + "2\r\nA,B\r\n1,\xFF\r\n", copy_not_utf8, 3, ""},
      {"marked, the emoji before the bad byte", mark + utf8(u8"😀\n") + "\xC0\x80", copy_no_sjis_form, 1,
       utf8(u8"😀")},
  };
  for (const Case& c : cases) {
    Scratch scratch(c.bytes);
    std::ofstream(scratch.working(), std::ios::binary) << "old";
    Import import = import_data_file(scratch.user(), scratch.working());
    EXPECT_EQ(import.result, c.result) << c.what;
    EXPECT_EQ(import.line, c.line) << c.what;
    EXPECT_EQ(import.character, c.character) << c.what;
    EXPECT_EQ(file_bytes(scratch.working()), "old") << c.what;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.folder.path)) ++entries;
    EXPECT_EQ(entries, 2u) << c.what;
  }
  Scratch scratch("1\r\nA\r\n");
  EXPECT_EQ(import_data_file(scratch.folder.at("none.kvd"), scratch.working()).result, copy_unreadable);
  EXPECT_EQ(import_data_file(scratch.folder.path.string(), scratch.working()).result, copy_unreadable);
  EXPECT_EQ(import_data_file(scratch.user(), scratch.user()).result, copy_unreadable);
  EXPECT_EQ(file_bytes(scratch.user()), "1\r\nA\r\n");
}

}  // namespace
