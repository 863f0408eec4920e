// UTF-8 against the system's Shift-JIS: the decoder and the Shift-JIS
// forms the import relies on, the conversion of reports in pieces, and the
// reports and CSV exports of every program in UTF-8 on request, which are
// the Shift-JIS ones converted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding.h"
#include "run_program.h"
#include "survey.h"

namespace {

TEST(Encoding, DecodesWholeUtf8CharactersOnly) {
  struct Case {
    std::string bytes;
    int length;
    char32_t code;
  } cases[] = {
      {"A", 1, U'A'},
      {"\xC2\xA9", 2, 0xA9},
      {"\xE3\x81\x82", 3, 0x3042},
      {"\xEF\xBB\xBF", 3, 0xFEFF},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC0\x80", 0, 0},          // overlong
      {"\xC1\xBF", 0, 0},          // overlong
      {"\xE0\x9F\xBF", 0, 0},      // overlong
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\x80", 0, 0},              // a stray continuation byte
      {"\xE3\x41\x82", 0, 0},
      {"\x82\xA0", 0, 0},          // Shift-JIS あ
      {"\xE3\x81", -1, 0},         // the rest still to come
      {"", -1, 0},
  };
  for (const Case& c : cases) {
    char32_t code = 0;
    EXPECT_EQ(decode_utf8(c.bytes, code), c.length) << c.bytes;
    if (c.length > 0) {
      EXPECT_EQ(static_cast<unsigned>(code), static_cast<unsigned>(c.code)) << c.bytes;
    }
  }
}

TEST(Encoding, ShiftJisFormsOfCodePage932) {
  struct Case {
    char32_t code;
    std::string form;
  } cases[] = {
      {U'A', "A"},           {0x3042, "\x82\xA0"},  // あ
      {0x301C, "\x81\x60"},  // the wave dash of Japanese input methods
      {0xFF5E, "\x81\x60"},  // and its full-width twin
      {0xFF71, "\xB1"},      // half-width ｱ
      {0x2460, "\x87\x40"},  // ①
      {0x9AD9, "\xFB\xFC"},  // 髙
      {0x1F600, ""},         {0x20AC, ""},  // an emoji, the euro sign
      {0xFEFF, ""},
  };
  for (const Case& c : cases) {
    char form[2];
    int size = sjis_form(c.code, form);
    EXPECT_EQ(std::string(form, static_cast<std::size_t>(size)), c.form) << std::hex << static_cast<unsigned>(c.code);
  }
}

// A report written out in pieces comes out as the whole converted at once,
// wherever a piece ends; bytes that are no Shift-JIS character become '?'.
TEST(Encoding, ShiftJisConvertedInPiecesIsTheWholeConverted) {
  const std::string valid = utf8_to_sjis(utf8(u8"件数: 12 ｱﾝｹｰﾄ「満足度～」①髙 \r\nend"));
  std::string whole;
  EXPECT_EQ(append_utf8_of_sjis(whole, valid, true), valid.size());
  EXPECT_EQ(whole, sjis_to_utf8(valid));
  for (std::size_t split = 0; split <= valid.size(); ++split) {
    std::string pieces;
    std::size_t taken = append_utf8_of_sjis(pieces, std::string_view(valid).substr(0, split), false);
    append_utf8_of_sjis(pieces, std::string_view(valid).substr(taken), true);
    EXPECT_EQ(pieces, whole) << split;
  }
  struct Case {
    std::string sjis;
    std::string utf8;
  } faulty[] = {
      {"\x80\xA0\xFD", "???"},
      {"\x82\x20", "? "},      // a lead byte before a space
      {"A\x82", "A?"},          // a lead byte at the very end
      {"\x85\x40", "??"},       // an unassigned pair
  };
  for (const Case& c : faulty) {
    std::string out;
    append_utf8_of_sjis(out, c.sjis, true);
    EXPECT_EQ(out, c.utf8);
  }
}

// The sample survey with its case count.
Files sample_files() {
  Files files = {{"datafile.tmp", sample_survey()}};
  PipedRun counted = run_piped("ncheck", files, "");
  files["ok-ns.kv$"] = counted.files["ok-ns.kv$"];
  return files;
}

// Every program, run alone with KVD_ENCODING and under kvd with --utf-8,
// writes the report and the CSV export that it writes without the setting,
// converted to UTF-8 (the CSV with the mark first); the screen and every
// working file stay as they were.
TEST(Encoding, Utf8ReportsAndExportsAreTheShiftJisOnesConverted) {
  const Files survey = sample_files();
  ASSERT_FALSE(survey.at("ok-ns.kv$").empty());
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string keys;
    std::string setting;  // how UTF-8 is asked for
  } cases[] = {
      {"tally", {}, "3\n0\n", "KVD_ENCODING=UTF-8"},
      {"grptab", {}, "3\n1\n0\n", "KVD_ENCODING=utf-8"},
      {"crstab", {}, "1\n2\n0\n", "KVD_ENCODING=UTF8"},
      {"scatr", {}, "3\n5\n0\n", "KVD_ENCODING=UTF-8"},
      {"twoway", {}, "1\n2\n3\n", "KVD_ENCODING=UTF-8"},
      {"alpha", {}, "8\n3\n5\n6\n\n", "KVD_ENCODING=UTF-8"},
      {"transf", {}, "4" "1\n2\n3\n\n" "\n" "1\n", "KVD_ENCODING=UTF-8"},
      // kvd: key 1 and the tabulation, key 6 and the export, key 0.
      {"kvd", {"rei.kvd"}, "1" "3\n0\n" " " "6" "4" "1\n2\n\n" "\n" "1\n" "0" " ", "--utf-8"},
      {"kvd", {"rei.kvd"}, "1" "3\n0\n" " " "0" " ", "KVD_ENCODING=UTF-8"},
  };
  for (const Case& c : cases) {
    Files files = survey;
    if (std::string(c.program) == "kvd") files = {{"rei.kvd", sample_survey()}};
    PipedRun sjis = run_piped(c.program, files, c.keys, c.args);
    RunConditions asked;
    std::vector<std::string> args = c.args;
    if (c.setting.starts_with("--"))
      args.insert(args.begin(), c.setting);
    else
      asked.environment = {c.setting};
    PipedRun run = run_piped(c.program, files, c.keys, args, 20, asked);
    const bool csv = sjis.files.count("datafile.csv") == 1;
    EXPECT_EQ(csv, std::string(c.program) == "transf" || c.setting == "--utf-8") << c.program;
    EXPECT_EQ(sjis.files.count("kekka.txt"), std::string(c.program) == "transf" ? 0u : 1u) << c.program;
    EXPECT_EQ(run.screen, sjis.screen) << c.program << " " << c.setting;
    ASSERT_EQ(run.files.size(), sjis.files.size()) << c.program << " " << c.setting;
    for (const auto& [name, bytes] : sjis.files) {
      std::string expected = bytes;
      if (name == "kekka.txt") {
        // Headings and names of the sample: not ASCII only.
        EXPECT_NE(sjis_to_utf8(bytes), bytes) << c.program;
        expected = sjis_to_utf8(bytes);
      } else if (name == "datafile.csv") {
        expected = "\xEF\xBB\xBF" + sjis_to_utf8(bytes);
      }
      EXPECT_TRUE(run.files[name] == expected) << c.program << " " << c.setting << ": " << name;
    }
  }
}

}  // namespace
