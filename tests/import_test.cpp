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
// character; a last line without its line end; a byte that is no UTF-8 far
// into the file; and Shift-JIS whose pairs fall across blocks.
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

  // A byte that is no UTF-8 far into it: the file is no Shift-JIS either
  // (UTF-8 with a stray byte), and the line of the byte is told.
  const std::string late_fault = "1\r\n" + pair + "\r\n" + long_name + values + "\x81\x40\r\n";
  Scratch late(late_fault);
  import = import_data_file(late.user(), late.working());
  EXPECT_EQ(import.result, copy_not_utf8);
  EXPECT_EQ(import.line, 3 + values.size() / 11);
  EXPECT_FALSE(fs::exists(late.working()));

  // Shift-JIS all through, with a long first block of kana, is copied as
  // it stands.
  const std::string sjis = utf8_to_sjis(utf8(u8"1\r\n") + long_name.substr(0, ((std::size_t(3) << 20) / pair.size()) * pair.size()) + "\r\n") + values;
  Scratch whole(sjis);
  import = import_data_file(whole.user(), whole.working());
  EXPECT_EQ(import.result, copy_done);
  EXPECT_FALSE(import.from_utf8);
  EXPECT_TRUE(file_bytes(whole.working()) == sjis);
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
      {"neither UTF-8 nor Shift-JIS", "2\r\nCaf\xE9,B\r\n1,2\r\n", copy_not_utf8, 2, ""},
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
