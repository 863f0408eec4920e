// The import of survey exports as services write them: for each shape, the
// kind, codes and name of every column as the working copy shows them; the
// code book followed and rewritten; free text kept in comments.csv; the
// analyses counting what the texts count; and the faults of exports told
// by their place, with nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import.h"
#include "run_program.h"
#include "scratch.h"
#include "survey.h"

namespace {

namespace fs = std::filesystem;

const std::string mark = "\xEF\xBB\xBF";

std::string u(const char8_t* text) { return utf8(text); }

// An export imported in a folder of its own (with `codebook`, when given,
// as the folder's codebook.csv): the result and the files, the working
// copy in UTF-8.
struct Imported {
  Import import;
  std::string working;
  std::string codebook;
  std::string comments;
};

struct Folder {
  ScratchFolder folder;
  Imported import(const std::string& bytes) {
    std::ofstream(folder.at("export.csv"), std::ios::binary) << bytes;
    Imported made;
    made.import = import_data_file(folder.at("export.csv"), folder.at("datafile.tmp"));
    made.working = sjis_to_utf8(file_bytes(folder.at("datafile.tmp")));
    made.codebook = file_bytes(folder.at("codebook.csv"));
    made.comments = file_bytes(folder.at("comments.csv"));
    return made;
  }
};

std::string utf16(const std::string& utf8_text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  std::u32string codes;
  for (std::size_t i = 0; i < utf8_text.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8_text[i]);
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? b : b & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(utf8_text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(length);
    auto unit = [&](char32_t v) {
      const char hi = static_cast<char>(v >> 8), lo = static_cast<char>(v & 0xFF);
      out += big_endian ? hi : lo;
      out += big_endian ? lo : hi;
    };
    if (code >= 0x10000) {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      unit(code);
    }
  }
  return out;
}

// The shapes exports come in. Each row: the export's bytes and the working
// copy that must come of it, in UTF-8 (the names show each column's kind
// and codes: "Q:1男性/2女性" coded, "Q:選択肢" a check-box option,
// "Q:自由記述" free text, the question alone for numbers).
TEST(ExportImport, ShapesServicesWrite) {
  const std::string timestamps =
      u(u8"\"タイムスタンプ\",\"性別\",\"学年\",\"授業は楽しい\",\"よく使う端末\",\"感想\"\r\n"
        u8"\"2026/12/08 10:37:34 午前 GMT+9\",\"男性\",\"1年\",\"とてもそう思う\",\"スマートフォン, パソコン\",\"楽しかった。\"\r\n"
        u8"\"2026/12/08 1:41:40 午後 GMT+9\",\"女性\",\"2年\",\"ややそう思う\",\"スマートフォン\",\"\"\r\n"
        u8"\"2026/12/08 1:50:02 午後 GMT+9\",\"回答しない\",\"4年\",\"まったくそう思わない\",\"パソコン, タブレット\",\"難しい, でも面白い\"\r\n"
        u8"\"2026/12/09 9:02:11 午前 GMT+9\",\"女性\",\"1年\",\"ややそう思う\",\"スマートフォン, タブレット\",\"また受けたい\"\r\n");
  const std::string timestamps_copy =
      u(u8"8\r\n"
        u8"タイムスタンプ:自由記述,性別:1男性/2女性/3回答しない,学年:1年/2年/4年,"
        u8"授業は楽しい:1まったく/2あまり/3どちらとも/4やや/5とても,"
        u8"よく使う端末:スマートフォン,よく使う端末:パソコン,よく使う端末:タブレット,感想:自由記述\r\n"
        u8",1,1,5,1,1,0,\r\n,2,2,4,1,0,0,\r\n,3,4,1,0,1,1,\r\n,2,1,4,1,0,1,\r\n");
  // A workbook's download: ID, times, mail and name, ";"-joined check
  // boxes ending in ";", LF.
  const std::string workbook =
      u(u8"ID,開始時刻,完了時刻,メール,名前,好きな教科,満足度\n"
        u8"1,12/8/26 10:37:34,12/8/26 10:39:01,a@example.jp,山田,国語;数学;,満足\n"
        u8"2,12/8/26 10:40:00,12/8/26 10:41:00,b@example.jp,佐藤,数学;,やや満足\n"
        u8"3,12/8/26 10:42:00,12/8/26 10:43:00,c@example.jp,鈴木,英語;国語;,不満\n"
        u8"4,12/8/26 10:44:00,12/8/26 10:45:00,d@example.jp,田中,,満足\n"
        u8"5,12/8/26 10:46:00,12/8/26 10:47:00,e@example.jp,高橋,国語;,\n");
  const std::string workbook_copy =
      u(u8"9\r\n"
        u8"ID,開始時刻:自由記述,完了時刻:自由記述,メール:自由記述,名前:自由記述,"
        u8"好きな教科:国語,好きな教科:数学,好きな教科:英語,満足度:1不満/2やや不満/3どちらとも/4やや満足/5満足\r\n"
        u8"1,,,,,1,1,0,5\r\n2,,,,,0,1,0,4\r\n3,,,,,1,0,1,1\r\n4,,,,,,,,5\r\n5,,,,,1,0,0,\r\n");
  // Grid items of a long quoted question, full-width numbers, empty
  // answers, no mark, LF.
  const std::string grid =
      u(u8"番号,年齢,\"授業について、あなたは普段の授業の内容がどのくらい理解できていると感じていますか [国語]\","
        u8"\"授業について、あなたは普段の授業の内容がどのくらい理解できていると感じていますか [数学]\"\n"
        u8"1,１９,よくあてはまる,あてはまらない\n2,２０．５,,ややあてはまる\n3,,あまりあてはまらない,\n");
  const std::string grid_copy =
      u(u8"4\r\n番号,年齢,"
        u8"授業について、あなたは普段の授業の内容がどのくらい理解できていると感じ [国語],"
        u8"授業について、あなたは普段の授業の内容がどのくらい理解できていると感じ [数学]\r\n"
        u8"1,19,5,1\r\n2,20.5,,4\r\n3,,2,\r\n");
  const std::string unicode_text = u(u8"性別\t点数\r\n男性\t80\r\n女性\t75\r\n男性\t\r\n");
  const std::string unicode_copy = u(u8"2\r\n性別:1男性/2女性,点数\r\n1,80\r\n2,75\r\n1,\r\n");
  struct Shape {
    const char* what;
    std::string bytes;
    std::string working;
  } shapes[] = {
      {"fully quoted, timestamps with 午前/午後 and the zone, a mark, CR LF", mark + timestamps, timestamps_copy},
      {"the same without the mark, LF", [&] {
         std::string lf;
         for (char c : timestamps)
           if (c != '\r') lf += c;
         return lf;
       }(),
       timestamps_copy},
      {"the same in Shift-JIS", utf8_to_sjis(timestamps), timestamps_copy},
      {"a workbook's download", workbook, workbook_copy},
      {"grid items of a long question, full-width numbers", grid, grid_copy},
      {"UTF-16 LE with its mark, tab-separated", utf16(unicode_text, false), unicode_copy},
      {"UTF-16 BE with its mark, tab-separated", utf16(unicode_text, true), unicode_copy},
      {"semicolons, as spreadsheets of comma-decimal locales save", u(u8"性別;点数\r\n男性;80\r\n女性;75\r\n男性;\r\n"),
       unicode_copy},
      // Numbered answers keep their numbers; other answers come after the
      // largest, in order of first appearance.
      {"numbered answers", u(u8"Q1,Q2\r\n5: とてもそう思う,１．はい\r\n1: まったくそう思わない,２．いいえ\r\n,その他\r\n"),
       u(u8"2\r\nQ1:1: まったくそう思わない/5: とてもそう思う,Q2:１．はい/２．いいえ/3その他\r\n5,1\r\n1,2\r\n,3\r\n")},
      // The long levels are shortened, so that a question's five fit.
      {"English scales", u(u8"The course was useful,R\r\nAgree,Always\r\nStrongly disagree,Never\r\nAgree,\r\n"),
       u(u8"2\r\nThe course was useful:1Str.disagree/2Disagree/3Neutral/4Agree/5Str.agree,"
         u8"R:1Never/2Rarely/3Sometimes/4Often/5Always\r\n4,5\r\n1,1\r\n4,\r\n")},
      // The other wordings forms use: "Somewhat agree" is the agreeing
      // level, "たまに" the occasional one; a level the table gives no short
      // label is named as answered.
      {"other scale wordings", u(u8"Q\tR\r\nSomewhat agree\tたまに\r\nSomewhat disagree\tよく\r\nStrongly agree\tいつも\r\n"),
       u(u8"2\r\nQ:1Str.disagree/2Somewhat disagree/3Neutral/4Somewhat agree/5Str.agree,"
         u8"R:1まったくない/2ほとんどない/3たまに/4よく/5いつも\r\n4,3\r\n2,4\r\n5,5\r\n")},
      // An answer off the scale beside it comes after the scale's top level;
      // the scale's answers keep their levels.
      {"a scale and わからない", u(u8"授業は楽しい\r\nややそう思う\r\nとてもそう思う\r\nわからない\r\nあまりそう思わない\r\n"),
       u(u8"1\r\n授業は楽しい:1まったく/2あまり/3どちらとも/4やや/5とても/6わからない\r\n4\r\n5\r\n6\r\n2\r\n")},
      // One column per option, the others' headers empty; a respondent who
      // ticked none is missing in all.
      {"check boxes spread over columns", u(u8"番号,利用する端末,,,学年\r\n1,スマートフォン,,タブレット,1\r\n"
                                            u8"2,,パソコン,,2\r\n3,,,,1\r\n"),
       u(u8"5\r\n番号,利用する端末:スマートフォン,利用する端末:パソコン,利用する端末:タブレット,学年\r\n"
         u8"1,1,0,1,1\r\n2,0,1,0,2\r\n3,,,,1\r\n")},
      {"blanks at the ends, a no-break space, a mark inside", u(u8"性別\r\n 男性 \r\n男性\u00A0\r\n\uFEFF女性\r\n男性\r\n"),
       u(u8"1\r\n性別:1男性/2女性\r\n1\r\n1\r\n2\r\n1\r\n")},
      {"rows ending in a comma the header lacks", "A,B\r\n1,2,\r\n3,4,\r\n", "2\r\nA,B\r\n1,2\r\n3,4\r\n"},
      {"quoted numbers with thousands separators", "Yen,N\r\n\"1,234\",3\r\n\"12,000\",4\r\n",
       "2\r\nYen,N\r\n1234,3\r\n12000,4\r\n"},
      // Rows of plain numbers go as they stand after the names, their line
      // ends too; a last line gets the line end it lacks.
      {"plain numbers", "A,B\n1,2\n-3.5,\n.5,+2", "2\r\nA,B\r\n1,2\n-3.5,\n.5,+2\r\n"},
      {"numbers with an exponent", "A,B\r\n1e3,2\r\n", "2\r\nA,B\r\n1e3,2\r\n"},
      {"a header of question numbers", "1,2,3\r\n4,5,6\r\n7,8,9\r\n", "3\r\n1,2,3\r\n4,5,6\r\n7,8,9\r\n"},
      {"Shift-JIS half-width katakana that is also UTF-8", "\xCE\xBC,\xC3\xBD\r\n1,2\r\n",
       u(u8"2\r\nﾎｼ,ﾃｽ\r\n1,2\r\n")},
      {"a name with a comma is quoted", u(u8"\"性別, 自己申告\",点数\r\n男性,1\r\n"),
       u(u8"2\r\n\"性別, 自己申告:1男性\",点数\r\n1,1\r\n")},
      // Where the semicolon parts the fields, the comma is the decimal mark.
      {"semicolons with decimal commas and dates with points",
       "Nr;Datum;Height;Weight\r\n1;08.12.2026;1,82;75,5\r\n2;08.12.2026;1,65;58\r\n3;09.12.2026;;62,0\r\n",
       u(u8"4\r\nNr,Datum:自由記述,Height,Weight\r\n1,,1.82,75.5\r\n2,,1.65,58\r\n3,,,62.0\r\n")},
      // A number with a comma after it gives no code: "1,000円未満" and
      // "1,000-3,000円" are two answers, not both 1.
      {"answers that start with a number and a comma",
       u(u8"収入\r\n\"1,000円未満\"\r\n\"1,000-3,000円\"\r\n\"3,000円以上\"\r\n\"1,000円未満\"\r\n"
         u8"\"3,000円以上\"\r\n\"1,000-3,000円\"\r\n"),
       u(u8"1\r\n\"収入:11,000円未満/21,000-3,000円/33,000円以上\"\r\n1\r\n2\r\n3\r\n1\r\n3\r\n2\r\n")},
      // Options joined by ", " are told apart by where their parts stand:
      // "パソコン" also stands without "タブレット", so "パソコン, タブレット"
      // is two options; "Yes" never stands without "sometimes".
      {"check boxes whose parts stand apart",
       u(u8"端末\r\n\"スマートフォン, パソコン\"\r\nスマートフォン\r\n\"パソコン, タブレット\"\r\n"
         u8"\"スマートフォン, パソコン, タブレット\"\r\n"),
       u(u8"3\r\n端末:スマートフォン,端末:パソコン,端末:タブレット\r\n1,1,0\r\n1,0,0\r\n0,1,1\r\n1,1,1\r\n")},
      {"a check-box option with the separator inside", "Q\r\n\"Yes, sometimes\"\r\n\"Yes, sometimes, No\"\r\nNo\r\n",
       "2\r\n\"Q:Yes, sometimes\",Q:No\r\n1,0\r\n1,1\r\n0,1\r\n"},
      // Options that start alike are cut where they differ, not into one
      // name; a name with no room for a label has no colon.
      {"long options that start alike under a long question",
       u(u8"あなたがこの授業を選んだ理由として当てはまるものをすべて選んでください,"
         u8"この授業の以下の点について、どのくらい満足していますか。 [先生の説明の速さ]\r\n"
         u8"授業の内容がわかりやすかったから;,満足\r\n授業の内容がわかりやすかったので;,不満\r\n"
         u8"授業の内容がわかりやすかったから;授業の内容がわかりやすかったので;,満足\r\n"),
       u(u8"3\r\nあなたがこの授業を選んだ理由として当てはまるも:授業の内容がわかりやすかったか,"
         u8"あなたがこの授業を選んだ理由として当てはまるも:授業の内容がわかりやすかったの,"
         u8"この授業の以下の点について、どのくらい満足していますか。 [先生の説明の速さ]\r\n1,0,4\r\n0,1,2\r\n1,1,4\r\n")},
      // Many wrote "特になし", five wrote a sentence of their own: free text.
      {"comments where many wrote the same", [] {
         std::string bytes = u(u8"番号,感想\r\n");
         const char8_t* answers[] = {u8"特になし", u8"特になし", u8"なし", u8"楽しかった。", u8"特になし",
                                     u8"説明が早かった。", u8"特になし", u8"なし", u8"もっと例がほしい。",
                                     u8"特になし", u8"資料が見やすかった！", u8"特になし", u8"なし",
                                     u8"グループワークが良かったです。", u8"特になし", u8"特になし"};
         int number = 0;
         for (const char8_t* answer : answers) bytes += std::to_string(++number) + "," + u(answer) + "\r\n";
         return bytes;
       }(),
       [] {
         std::string copy = u(u8"2\r\n番号,感想:自由記述\r\n");
         for (int number = 1; number <= 16; ++number) copy += std::to_string(number) + ",\r\n";
         return copy;
       }()},
      // Five typed into "その他", beside five options that many chose:
      // the options keep their codes.
      {"a question whose その他 a few typed into", [] {
         std::string bytes = u(u8"部活動\r\n");
         for (int round = 0; round < 5; ++round) bytes += u(u8"運動部\r\n文化部\r\n入っていない\r\n帰宅部\r\n生徒会\r\n");
         return bytes + u(u8"地域のスポーツクラブに入っている\r\n塾があるので入っていません。\r\n家の手伝いがあるから入っていない\r\n"
                          u8"アルバイトをしているので入れない\r\nボランティア部（学校外）です。\r\n");
       }(),
       [] {
         std::string copy = u(u8"1\r\n部活動:1運動部/2文化部/3入っていない/4帰宅部/5生徒会\r\n");
         for (int round = 0; round < 5; ++round) copy += "1\r\n2\r\n3\r\n4\r\n5\r\n";
         return copy + "6\r\n7\r\n8\r\n9\r\n10\r\n";
       }()},
  };
  for (const Shape& shape : shapes) {
    Folder folder;
    const Imported imported = folder.import(shape.bytes);
    EXPECT_EQ(imported.import.result, copy_done) << shape.what;
    EXPECT_EQ(imported.working, shape.working) << shape.what;
  }
}

// Data files of the suite's own format keep going the old way: copied as
// they stand, a count and names on one line too.
TEST(ExportImport, DataFilesWithTheirCountLineAreCopiedAsTheyStand) {
  // The last: Shift-JIS half-width katakana that also reads as UTF-8 ("μ").
  for (const std::string data : {"3 A,B,C\r\n1,2,3\r\n", "3,A,B,C\r\n1,2,3\r\n", " 2\r\nA\r\nB\r\n1,2\r\n",
                                 "1,2,3\r\n4,5\r\n", "2\r\n\xCE\xBC,\xC3\xBD\r\n1,2\r\n"}) {
    Folder folder;
    const Imported imported = folder.import(data);
    EXPECT_EQ(imported.import.result, copy_done) << data;
    EXPECT_EQ(file_bytes(folder.folder.at("datafile.tmp")), data) << data;
    EXPECT_EQ(imported.codebook, "") << data;
  }
  // In UTF-8, a no-break space is a blank and a mark inside is dropped.
  Folder folder;
  const Imported converted = folder.import(u(u8"2\r\n性別\u00A0,\uFEFF学年\r\n1,2\r\n"));
  EXPECT_EQ(converted.import.result, copy_done);
  EXPECT_EQ(converted.working, u(u8"2\r\n性別 ,学年\r\n1,2\r\n"));
  EXPECT_EQ(file_shape("3 A,B,C\r\n", true), FileShape::data_file);
  EXPECT_EQ(file_shape(u(u8"1. 性別,2. 学年\r\n1,2\r\n"), true), FileShape::export_rows);
  EXPECT_EQ(file_shape("1,2,3\r\n4,5,", false), FileShape::more_needed);
}

// The code book: written at the first import, followed at the next (the
// user reversed a set of codes and gave an answer a code of their own),
// new answers of a second wave after the largest, and the book rewritten
// with them; the same export gives the same files every time.
TEST(ExportImport, CodeBookIsFollowedAndKeptForTheNextWave) {
  Folder folder;
  const std::string first_wave = u(u8"性別,端末\r\n男性,A;B;\r\n女性,B;\r\n男性,C;\r\n");
  const Imported first = folder.import(first_wave);
  ASSERT_EQ(first.import.result, copy_done);
  EXPECT_EQ(first.working, u(u8"4\r\n性別:1男性/2女性,端末:A,端末:B,端末:C\r\n1,1,1,0\r\n2,0,1,0\r\n1,0,0,1\r\n"));
  EXPECT_EQ(first.codebook,
            mark + u(u8"質問,値,回答\r\n性別,1,男性\r\n性別,2,女性\r\n端末,1,A\r\n端末,1,B\r\n端末,1,C\r\n"));
  EXPECT_EQ(first.import.first_appearance, std::vector<std::string>{u(u8"性別")});
  EXPECT_EQ(first.import.coded_questions, 2);
  const Imported again = folder.import(first_wave);
  EXPECT_EQ(again.working, first.working);
  EXPECT_EQ(again.codebook, first.codebook);

  // Edited in a spreadsheet and saved back in Shift-JIS, without the mark.
  std::ofstream(folder.folder.at("codebook.csv"), std::ios::binary)
      << utf8_to_sjis(u(u8"質問,値,回答\r\n性別,2,男性\r\n性別,1,女性\r\n端末,1,C\r\n端末,1,A\r\n端末,1,B\r\n")) ;
  const Imported second = folder.import(u(u8"性別,端末\r\n女性,A;\r\nその他,D;B;\r\n男性,\r\n"));
  ASSERT_EQ(second.import.result, copy_done);
  EXPECT_EQ(second.working, u(u8"5\r\n性別:1女性/2男性/3その他,端末:C,端末:A,端末:B,端末:D\r\n"
                              u8"1,0,1,0,0\r\n3,0,0,1,1\r\n2,,,,\r\n"));
  EXPECT_EQ(second.codebook, mark + u(u8"質問,値,回答\r\n性別,1,女性\r\n性別,2,男性\r\n性別,3,その他\r\n"
                                      u8"端末,1,C\r\n端末,1,A\r\n端末,1,B\r\n端末,1,D\r\n"));
  EXPECT_TRUE(second.import.first_appearance.empty());

  // A numbered answer new in a second wave takes its own number, not one
  // after the largest ("3年" would read as "53年").
  Folder grades;
  ASSERT_EQ(grades.import(u(u8"学年\r\n1年\r\n4年\r\n")).import.result, copy_done);
  EXPECT_EQ(grades.import(u(u8"学年\r\n3年\r\n4年\r\n")).working, u(u8"1\r\n学年:3年/4年\r\n3\r\n4\r\n"));

  // A question asked twice, and an empty header after it, are questions of
  // their own in the book, so that a second start gives the same copy.
  Folder twice;
  const std::string asked_twice = u(u8"理由,理由,\r\nはい,A,x\r\nいいえ,B,y\r\nはい,B,x\r\n");
  const Imported once = twice.import(asked_twice);
  EXPECT_EQ(once.working, u(u8"3\r\n理由:1はい/2いいえ,理由(2):1A/2B,理由(3):1x/2y\r\n1,1,1\r\n2,2,2\r\n1,2,1\r\n"));
  EXPECT_EQ(twice.import(asked_twice).working, once.working);

  // Check boxes in the book stay check boxes in a wave where each
  // respondent ticked one option (each answer did code 1).
  Folder boxes;
  ASSERT_EQ(boxes.import(u(u8"端末\r\n\"A, B\"\r\nA\r\n\"B, C\"\r\n")).import.result, copy_done);
  EXPECT_EQ(boxes.import(u(u8"端末\r\nA\r\nB\r\nC\r\nB\r\n")).working,
            u(u8"3\r\n端末:A,端末:B,端末:C\r\n1,0,0\r\n0,1,0\r\n0,0,1\r\n0,1,0\r\n"));

  // A book whose header row the user took away: its first row is a code.
  Folder headless;
  std::ofstream(headless.folder.at("codebook.csv"), std::ios::binary) << u(u8"性別,5,男性\r\n性別,1,女性\r\n");
  EXPECT_EQ(headless.import(u(u8"性別\r\n男性\r\n女性\r\n")).working, u(u8"1\r\n性別:1女性/5男性\r\n5\r\n1\r\n"));
}

// A rating scale through the code book: the second start on the same
// export keeps the whole scale in the name (the book lists only the levels
// chosen), and a level first chosen in a second wave takes its level, not a
// code after the largest; a book that reverses the scale names the answers.
TEST(ExportImport, ScaleCodesAndNamesHoldAcrossStarts) {
  Folder folder;
  const std::string first_wave = u(u8"楽しい\r\nとてもそう思う\r\nややそう思う\r\nまったくそう思わない\r\n");
  const Imported first = folder.import(first_wave);
  ASSERT_EQ(first.import.result, copy_done);
  const std::string name = u(u8"楽しい:1まったく/2あまり/3どちらとも/4やや/5とても");
  EXPECT_EQ(first.working, "1\r\n" + name + "\r\n5\r\n4\r\n1\r\n");
  const Imported again = folder.import(first_wave);
  EXPECT_EQ(again.working, first.working);
  EXPECT_EQ(again.codebook, first.codebook);
  const Imported second = folder.import(u(u8"楽しい\r\nどちらともいえない\r\nとてもそう思う\r\n"));
  EXPECT_EQ(second.working, "1\r\n" + name + "\r\n3\r\n5\r\n");

  std::ofstream(folder.folder.at("codebook.csv"), std::ios::binary)
      << mark + u(u8"質問,値,回答\r\n楽しい,1,とてもそう思う\r\n楽しい,5,まったくそう思わない\r\n");
  const Imported reversed = folder.import(u(u8"楽しい\r\nとてもそう思う\r\nまったくそう思わない\r\n"));
  EXPECT_EQ(reversed.working, u(u8"1\r\n楽しい:1とてもそう思う/5まったくそう思わない\r\n1\r\n5\r\n"));
}

// Free text stays a variable, every value missing, and its texts go to
// comments.csv by question and case, line ends and quotes kept.
TEST(ExportImport, FreeTextGoesToComments) {
  Folder folder;
  const Imported imported = folder.import(
      u(u8"番号,感想\r\n1,\"とても良かった。\r\nまた受けたい\"\r\n2,\r\n3,\"「難しい」, \"\"でも\"\"面白い\"\r\n"
        u8"4,説明が早かった\r\n5,特になし\r\n6,楽しかった\r\n"));
  ASSERT_EQ(imported.import.result, copy_done);
  EXPECT_EQ(imported.working, u(u8"2\r\n番号,感想:自由記述\r\n1,\r\n2,\r\n3,\r\n4,\r\n5,\r\n6,\r\n"));
  EXPECT_EQ(imported.comments,
            mark + u(u8"質問,ケース,回答\r\n感想,1,\"とても良かった。\r\nまた受けたい\"\r\n"
                     u8"感想,3,\"「難しい」, \"\"でも\"\"面白い\"\r\n感想,4,説明が早かった\r\n感想,5,特になし\r\n"
                     u8"感想,6,楽しかった\r\n"));
  EXPECT_TRUE(imported.import.free_text);
  EXPECT_EQ(imported.codebook, "");

  // Started on comments.csv (or codebook.csv) itself, the import would
  // write over the user's file: it is refused, and the file stays.
  for (const char* own : {"comments.csv", "codebook.csv"}) {
    std::ofstream(folder.folder.at("codebook.csv"), std::ios::binary) << u(u8"質問,値,回答\r\n感想,1,なし\r\n");
    const std::string before = file_bytes(folder.folder.at(own));
    const Import refused = import_data_file(folder.folder.at(own), folder.folder.at("datafile.tmp"));
    EXPECT_EQ(refused.result, copy_own_file) << own;
    EXPECT_EQ(refused.file, own);
    EXPECT_EQ(file_bytes(folder.folder.at(own)), before) << own;
  }
}

// The faults of exports: each told by its place, and nothing written (the
// earlier working copy and code book stay).
TEST(ExportImport, FaultsAreToldAndWriteNothing) {
  std::string wide = "Q1";
  for (int i = 2; i <= 169; ++i) wide += ",Q" + std::to_string(i);
  std::string many = "Q1";
  for (int i = 2; i <= 160; ++i) many += ",Q" + std::to_string(i);
  many += u(u8",端末,性別\r\n");
  for (int i = 1; i <= 160; ++i) many += "1,";
  many += "A;B;C;D;E;F;G;H;I;,1\r\n";
  for (int i = 1; i <= 160; ++i) many += "1,";
  many += "A;,2\r\n";
  struct Fault {
    const char* what;
    std::string bytes;
    int result;
    std::size_t line;
    std::size_t columns;
    std::string question;
  } faults[] = {
      {"UTF-8 cut in a character", u(u8"名前,性別\r\n喫茶店,男性\r\nCaf\xE9,女性\r\n") , copy_not_utf8, 3, 0, ""},
      {"Latin-1", "Name,Town\r\nCaf\xE9,Z\xFCrich\r\n", copy_not_utf8, 2, 0, ""},
      {"a NUL byte", std::string("A,B\r\n1,2\r\n3,\0,4\r\n", 15), copy_nul_byte, 3, 0, ""},
      {"a NUL byte at the start of a large file", std::string(1 << 20, '\0'), copy_nul_byte, 1, 0, ""},
      {"169 columns", wide + "\r\n1\r\n", copy_too_many_columns, 0, 169, ""},
      {"169 variables once the check boxes are split", many, copy_too_many_variables, 0, 0, u(u8"端末")},
      {"a row longer than the header", "A,B\r\n1,2\r\n1,2,3\r\n", copy_too_many_values, 3, 2, ""},
      {"a quote left open", "A,B\r\n1,\"2\r\n3,4\r\n", copy_bad_quote, 2, 0, ""},
      {"a header without a Shift-JIS form", u(u8"性別,気分😀\n1,2\n"), copy_no_sjis_form, 1, 0, ""},
  };
  for (const Fault& fault : faults) {
    Folder folder;
    std::ofstream(folder.folder.at("datafile.tmp"), std::ios::binary) << "old";
    std::ofstream(folder.folder.at("codebook.csv"), std::ios::binary) << "old book";
    const Imported imported = folder.import(fault.bytes);
    EXPECT_EQ(imported.import.result, fault.result) << fault.what;
    EXPECT_EQ(imported.import.line, fault.line) << fault.what;
    EXPECT_EQ(imported.import.columns, fault.columns) << fault.what;
    EXPECT_EQ(imported.import.question, fault.question) << fault.what;
    EXPECT_EQ(file_bytes(folder.folder.at("datafile.tmp")), "old") << fault.what;
    EXPECT_EQ(imported.codebook, "old book") << fault.what;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.folder.path)) ++entries;
    EXPECT_EQ(entries, 3u) << fault.what;
  }
}

// The analyses on the imported file count what the texts count: kvd
// imports the export and runs crstab and tally from its menu; the reports
// are those of the same codes written by hand.
TEST(ExportImport, AnalysesCountWhatTheTextsCount) {
  const std::string survey = u(u8"性別,授業は楽しい\r\n男性,とてもそう思う\r\n女性,ややそう思う\r\n男性,ややそう思う\r\n"
                               u8"女性,とてもそう思う\r\n男性,まったくそう思わない\r\n,ややそう思う\r\n");
  const std::string keys = "31\n2\n0\n 12\n0\n 0 ";
  PipedRun imported = run_piped("kvd", {{"survey.csv", survey}}, keys, {"survey.csv"});
  ASSERT_EQ(imported.exit_code, 0) << sjis_to_utf8(imported.screen);
  const std::string names = utf8_to_sjis(
      u(u8"性別:1男性/2女性,授業は楽しい:1まったく/2あまり/3どちらとも/4やや/5とても"));
  Files by_hand = survey_files(names, {"1,5", "2,4", "1,4", "2,5", "1,1", ",4"});
  PipedRun crstab = run_piped("crstab", by_hand, "1\n2\n0\n");
  PipedRun tally = run_piped("tally", by_hand, "2\n0\n");
  EXPECT_EQ(imported.files["kekka.txt"], report_of(crstab) + report_of(tally));
  EXPECT_NE(report_of(tally).find(" 5 "), std::string::npos);

  // The first menu says what the import did, and which questions were
  // coded in order of first appearance, for the user to check.
  TerminalRun shown = run_in_terminal("kvd", {{"survey.csv", survey}}, {"0", " "}, {"survey.csv"});
  ASSERT_FALSE(shown.snapshots.empty());
  EXPECT_EQ(shown.snapshots[0][23], u(u8"テキストの回答を数値に置き換えました（2問、出現順1問、対応は codebook.csv）"));
  EXPECT_EQ(shown.snapshots[0][24], u(u8"出現順に番号を付けた問: 性別"));
}

}  // namespace
