// Workbooks (.xlsx) as data files: the sheet chosen, every kind of cell as
// its CSV field, workbooks that cannot be read, and kvd started on them.
// The fixtures of tests/data/workbooks/ are written by openpyxl
// (make_workbooks.py there); the small zips made here, with libzip, hold
// the hand-written XML of shapes openpyxl does not write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "import.h"
#include "rows.h"
#include "run_program.h"
#include "scratch.h"
#include "workbook.h"

namespace {

const std::string mark = "\xEF\xBB\xBF";

std::string fixture(const std::string& name) {
  return file_bytes(std::string(KVD_SOURCE_DIR) + "/tests/data/workbooks/" + name);
}

// A zip of the given parts, stored as libzip writes them.
std::string zip_of(const std::map<std::string, std::string>& parts) {
  ScratchFolder folder;
  const std::string path = folder.at("book.zip");
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(zip, nullptr);
  for (const auto& [name, text] : parts) {
    zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
    EXPECT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  EXPECT_EQ(zip_close(zip), 0);
  return file_bytes(path);
}

const std::string spreadsheet_ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
const std::string relation_ns = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
const std::string worksheet_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

// A workbook of hand-written sheets (name, the XML inside sheetData), with
// `workbook_extra` inside its workbook element and further parts.
std::string book_of(const std::vector<std::pair<std::string, std::string>>& sheets,
                    const std::string& workbook_extra = "", std::map<std::string, std::string> parts = {}) {
  std::string list, relations;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    list += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    relations += "<Relationship Id=\"rId" + n + "\" Type=\"" + worksheet_type + "\" Target=\"worksheets/sheet" + n +
                 ".xml\"/>";
    parts["xl/worksheets/sheet" + n + ".xml"] =
        "<worksheet " + spreadsheet_ns + "><sheetData>" + sheets[i].second + "</sheetData></worksheet>";
  }
  parts["xl/workbook.xml"] =
      "<workbook " + spreadsheet_ns + " " + relation_ns + ">" + workbook_extra + "<sheets>" + list + "</sheets></workbook>";
  parts["xl/_rels/workbook.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + relations +
      "</Relationships>";
  return zip_of(parts);
}

struct Read {
  Workbook book;
  std::string csv;
};

// The workbook `bytes` read as the file `name`, its CSV whole.
Read read_bytes(const std::string& bytes, const std::string& sheet = "", const std::string& name = "book.xlsx") {
  ScratchFolder folder;
  std::ofstream(folder.at(name), std::ios::binary) << bytes;
  int in = open(folder.at(name).c_str(), O_RDONLY | O_CLOEXEC);
  Read read;
  read.book = read_workbook(in, name, sheet, folder.path.string());
  close(in);
  if (read.book.csv >= 0) {
    char block[4096];
    for (ssize_t got; (got = ::read(read.book.csv, block, sizeof block)) > 0;)
      read.csv.append(block, static_cast<std::size_t>(got));
    close(read.book.csv);
  }
  return read;
}

std::string csv_of(const std::vector<const char8_t*>& lines) {
  std::string csv = mark;
  for (const char8_t* line : lines) csv += utf8(line) + "\r\n";
  return csv;
}

// The sheet of cells.xlsx as CSV.
const std::vector<const char8_t*> cells_csv = {
    u8"数値,テキスト,日付,日時,時刻,真偽,数式,空,和暦,インライン,日付14",
    u8"2.3,男性,2026/12/08,2026/12/08 10:37:34,10:37:34,1,4.6,,2027/01/02,太字と普通!,2026/01/15",
    u8"0.3,女性,,2026/12/09 00:00:00,,0,,,,,",
    u8"-5,\"カンマ, と \"\"引用\"\"\",,,,,,,,,",
    u8"1234567.891,\"一行目\n二行目\",,,,,,,,,",
    u8"100000000000000000000,\" 前に空白\",,,,,,,,,",
    u8",,,,,,,,,,",
    u8"0.0000001,,1900/03/01,,,,,,,,",
};

// Every kind of cell as openpyxl and spreadsheets write it: the header of
// inline strings; numbers in their shortest form (Excel's 17 digits of 2.3
// read back as 2.3, no exponent form); shared strings with their reading
// left out and their runs joined, quoted where the CSV needs it; dates and
// times of built-in and custom formats; booleans; a formula's cached value,
// one without (missing and counted) and an error value (missing); an empty
// row between answers; skipped cells; trailing styled cells and rows
// dropped.
TEST(Workbook, EveryKindOfCellBecomesItsField) {
  Read read = read_bytes(fixture("cells.xlsx"));
  ASSERT_EQ(read.book.fault, WorkbookFault::none);
  EXPECT_TRUE(read.book.found);
  EXPECT_EQ(read.book.sheet, "data");
  EXPECT_EQ(read.book.uncached_formulas, 1u);
  EXPECT_EQ(read.csv, csv_of(cells_csv));
}

// The sheet taken: the data after a read-me, or the one named; a name that
// is no sheet's is a fault that lists the sheets.
TEST(Workbook, ChoosesTheSheetOfAnswers) {
  const std::string survey = fixture("survey.xlsx");
  struct Case {
    const char8_t* wanted;
    const char8_t* taken;
    std::vector<const char8_t*> lines;
  };
  const Case cases[] = {
      {u8"", u8"回答", {u8"番号,性別,満足度,身長", u8"1,1,4,165.2", u8"2,2,5,158", u8"3,1,,171.5"}},
      {u8"集計", u8"集計", {u8"性別,人数", u8"1,2", u8"2,1"}},
      {u8"説明", u8"説明", {u8"このファイルについて", u8"回答は次のシート「回答」にあります。", u8"", u8"2026年12月"}},
  };
  for (const Case& c : cases) {
    Read read = read_bytes(survey, utf8(c.wanted));
    EXPECT_EQ(read.book.fault, WorkbookFault::none) << utf8(c.wanted);
    EXPECT_EQ(read.book.sheet, utf8(c.taken));
    EXPECT_EQ(read.csv, csv_of(c.lines)) << utf8(c.wanted);
  }
  Read missing = read_bytes(survey, utf8(u8"回答 "));
  EXPECT_EQ(missing.book.fault, WorkbookFault::no_such_sheet);
  EXPECT_EQ(missing.book.sheets, (std::vector<std::string>{utf8(u8"説明"), utf8(u8"回答"), utf8(u8"集計")}));
  EXPECT_EQ(missing.book.csv, -1);
}

// Shapes of hand-written sheets: a row wider than the rows before it makes
// every row that wide; rows and cells without their references; leading
// empty rows; a sheet of one cell before the data passed over; the 1904
// date system; escapes of characters XML cannot hold.
TEST(Workbook, ReadsTheShapesSheetsComeIn) {
  struct Case {
    const char* name;
    std::string book;
    std::string csv;
  };
  const std::string date_style =
      "<styleSheet " + spreadsheet_ns + "><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
  const Case cases[] = {
      {"a wider row later",
       book_of({{"s", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>b</t></is></c></row>"
                      "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"3\"><c r=\"D3\"><v>4</v></c></row>"}}),
       mark + "a,b,,\r\n1,,,\r\n,,,4\r\n"},
      {"no references, leading empty rows",
       book_of({{"s", "<row r=\"3\"/><row r=\"4\"><c t=\"inlineStr\"><is><t>x</t></is></c><c t=\"inlineStr\"><is><t>y</t></is></c></row>"
                      "<row><c><v>1</v></c><c><v>2</v></c></row>"}}),
       mark + "x,y\r\n1,2\r\n"},
      {"a title sheet of one cell before the data",
       book_of({{"title", "<row><c t=\"inlineStr\"><is><t>t</t></is></c></row><row><c t=\"inlineStr\"><is><t>u</t></is></c></row>"},
                {"data", "<row><c t=\"inlineStr\"><is><t>p</t></is></c><c t=\"inlineStr\"><is><t>q</t></is></c></row><row><c><v>1</v></c></row>"}}),
       mark + "p,q\r\n1,\r\n"},
      {"escapes and a character of four bytes",
       book_of({{"s", "<row><c t=\"inlineStr\"><is><t>a_x000D__x005F_x_xD83D__xDE00_b_x0001_</t></is></c></row>"}}),
       mark + "\"a\r_x" + utf8(u8"😀") + "b_x0001_\"\r\n"},
  };
  for (const Case& c : cases) {
    Read read = read_bytes(c.book);
    EXPECT_EQ(read.book.fault, WorkbookFault::none) << c.name;
    EXPECT_EQ(read.csv, c.csv) << c.name;
  }
  // The 1904 date system, through a built-in date format.
  const std::string book = book_of({{"s", "<row><c s=\"1\"><v>0</v></c><c s=\"1\"><v>45000.5</v></c></row>"}},
                                   "<workbookPr date1904=\"1\"/>", {{"xl/styles.xml", date_style}});
  Read read = read_bytes(book);
  EXPECT_EQ(read.csv, mark + "1904/01/01,2027/03/16\r\n");
}

// What cannot be read as a sheet is a fault of its own; the user's file is
// never changed and the working file stays as it was.
TEST(Workbook, FaultsLeaveTheWorkingFileAsItWas) {
  const std::string survey = fixture("survey.xlsx");
  std::string ole(2048, '\0');
  const unsigned char magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  ole.replace(0, 8, reinterpret_cast<const char*>(magic), 8);
  // An encrypted workbook: the OLE directory's second entry is EncryptionInfo.
  std::string encrypted = ole;
  const char16_t name[] = u"EncryptionInfo";
  for (std::size_t i = 0; i < 14; ++i) encrypted[512 + 128 + 2 * i] = static_cast<char>(name[i]);
  encrypted[512 + 128 + 64] = 30;
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    WorkbookFault fault;
  };
  const Case cases[] = {
      {"cut in half", "survey.xlsx", survey.substr(0, survey.size() / 2), WorkbookFault::damaged},
      {"cut by a byte", "data", survey.substr(0, survey.size() - 1), WorkbookFault::damaged},
      {"a text named as a workbook", "survey.XLSX", "A,B\r\n1,2\r\n", WorkbookFault::damaged},
      {"a zip without a workbook", "data.zip", zip_of({{"content.xml", "<a/>"}}), WorkbookFault::damaged},
      {"XML that is not well-formed", "b.xlsx", book_of({{"s", "<row><c><v>1</c></row>"}}), WorkbookFault::damaged},
      {"rows out of order", "b.xlsx", book_of({{"s", "<row r=\"2\"/><row r=\"1\"/>"}}), WorkbookFault::damaged},
      {"a cell left of the one before", "b.xlsx", book_of({{"s", "<row><c r=\"B1\"><v>1</v></c><c r=\"A1\"><v>1</v></c></row>"}}),
       WorkbookFault::damaged},
      {"a shared string that is not there", "b.xlsx", book_of({{"s", "<row><c t=\"s\"><v>0</v></c></row>"}}),
       WorkbookFault::damaged},
      {"no worksheet", "b.xlsx", book_of({}), WorkbookFault::no_sheet},
      {"only empty sheets", "b.xlsx", book_of({{"a", "<row r=\"1\"/>"}, {"b", ""}}), WorkbookFault::empty},
      {"the old binary format", "survey.xls", ole, WorkbookFault::old_format},
      {"an encrypted workbook", "survey.xlsx", encrypted, WorkbookFault::encrypted},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    std::ofstream(folder.at(c.name), std::ios::binary) << c.bytes;
    std::ofstream(folder.at("datafile.tmp"), std::ios::binary) << "1\r\nA\r\n5\r\n";
    Import import = import_data_file(folder.at(c.name), folder.at("datafile.tmp"));
    EXPECT_EQ(import.result, copy_not_a_sheet) << c.what;
    EXPECT_TRUE(import.workbook.found) << c.what;
    EXPECT_EQ(import.workbook.fault, c.fault) << c.what;
    EXPECT_EQ(file_bytes(folder.at("datafile.tmp")), "1\r\nA\r\n5\r\n") << c.what;
    EXPECT_EQ(file_bytes(folder.at(c.name)), c.bytes) << c.what;
    // Nothing else is left in the folder.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) files += entry.exists();
    EXPECT_EQ(files, 2u) << c.what;
  }
}

// The same answers saved as a workbook and as CSV UTF-8 (as a spreadsheet
// saves it) give the same working copy and leave the same files beside it:
// answers of numbers, and answers of every kind of cell.
TEST(Workbook, GivesTheWorkingCopyOfTheSameAnswersInCsv) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"survey.xlsx", csv_of({u8"番号,性別,満足度,身長", u8"1,1,4,165.2", u8"2,2,5,158", u8"3,1,,171.5"})},
      {"cells.xlsx", csv_of(cells_csv)},
  };
  for (const auto& [book, csv] : cases) {
    // Each in a folder of its own: what the import writes beside the
    // working copy is compared too.
    ScratchFolder from_book, from_csv;
    std::ofstream(from_book.at(book), std::ios::binary) << fixture(book);
    std::ofstream(from_csv.at("survey.csv"), std::ios::binary) << csv;
    const Import read_book = import_data_file(from_book.at(book), from_book.at("datafile.tmp"));
    const Import read_csv = import_data_file(from_csv.at("survey.csv"), from_csv.at("datafile.tmp"));
    EXPECT_EQ(read_book.result, copy_done) << book;
    EXPECT_EQ(read_book.result, read_csv.result) << book;
    std::map<std::string, std::string> book_files, csv_files;
    for (const auto& entry : std::filesystem::directory_iterator(from_book.path))
      if (entry.path().filename() != book) book_files[entry.path().filename()] = file_bytes(entry.path());
    for (const auto& entry : std::filesystem::directory_iterator(from_csv.path))
      if (entry.path().filename() != "survey.csv") csv_files[entry.path().filename()] = file_bytes(entry.path());
    EXPECT_FALSE(book_files["datafile.tmp"].empty()) << book;
    EXPECT_EQ(book_files, csv_files) << book;
  }
}

TEST(Workbook, DateFormatsAreToldFromNumberFormats) {
  const std::pair<const char8_t*, DateKind> formats[] = {
      {u8"General", DateKind::none},
      {u8"0.00E+00", DateKind::none},
      {u8"#,##0_);[Red](#,##0)", DateKind::none},
      {u8"0\"日\"", DateKind::none},
      {u8"\"days\" 0", DateKind::none},
      {u8"@", DateKind::none},
      {u8"yyyy-mm-dd", DateKind::date},
      {u8"yyyy\"年\"m\"月\"d\"日\"", DateKind::date},
      {u8"[$-411]ggge\"年\"m\"月\"d\"日\"", DateKind::date},
      {u8"mmm-yy", DateKind::date},
      {u8"[Red]dd/mm/yyyy", DateKind::date},
      {u8"h:mm AM/PM", DateKind::time},
      {u8"mm:ss", DateKind::time},
      {u8"h\"時\"mm\"分\"", DateKind::time},
      {u8"[h]:mm:ss", DateKind::duration},
      {u8"yyyy/m/d h:mm:ss", DateKind::date_time},
      {u8"\\d\\a\\y 0", DateKind::none},
  };
  for (const auto& [code, kind] : formats) EXPECT_EQ(date_kind_of_format(utf8(code)), kind) << utf8(code);
}

TEST(Workbook, NumbersAndDatesAsTheirTexts) {
  const std::pair<double, const char*> numbers[] = {
      {2.2999999999999998, "2.3"}, {0.1 + 0.2, "0.30000000000000004"}, {-0.0, "0"}, {3.0, "3"},
      {1e-7, "0.0000001"},         {-1234.5, "-1234.5"},                {1e21, "1000000000000000000000"},
      {123456789012345678.0, "123456789012345680"},
  };
  for (const auto& [value, text] : numbers) EXPECT_EQ(number_text(value), text) << text;
  struct Date {
    double serial;
    DateKind kind;
    bool from_1904;
    const char* text;
  };
  const Date dates[] = {
      {46364.44275462963, DateKind::date_time, false, "2026/12/08 10:37:34"},
      {46364.44275462963, DateKind::date, false, "2026/12/08"},
      {0.4427546296296296, DateKind::time, false, "10:37:34"},
      {1.5, DateKind::duration, false, "36:00:00"},
      {0.99999999, DateKind::time, false, "00:00:00"},  // rounded to the next day's start
      {1, DateKind::date, false, "1900/01/01"},
      {59, DateKind::date, false, "1900/02/28"},
      {60, DateKind::date, false, "1900/02/29"},
      {61, DateKind::date, false, "1900/03/01"},
      {2958465, DateKind::date, false, "9999/12/31"},
      {0, DateKind::date, true, "1904/01/01"},
      {-1, DateKind::date, false, ""},
      {2958466, DateKind::date, false, ""},
  };
  for (const Date& d : dates) EXPECT_EQ(date_text(d.serial, d.kind, d.from_1904), d.text) << d.serial;
}

const std::string end_prompt = utf8(u8"何かキーを押してください。");

// kvd on workbooks: the sheet named on the first menu screen, the one the
// user names, the faults on rows 3 to 5 with the earlier working file kept.
TEST(Workbook, KvdStartsOnAWorkbookOrSaysWhyNot) {
  const std::string old_data = "1\r\nA\r\n5\r\n";
  const std::string survey = fixture("survey.xlsx");
  auto start = [&](const char* what, const std::string& bytes, std::vector<std::string> args,
                   const std::map<int, std::string>& rows, const std::string& working) {
    Dialog dialog{.name = what, .files = {{"datafile.tmp", old_data}, {"survey.xlsx", bytes}}, .steps = {}, .args = args};
    for (const auto& [row, text] : rows) dialog.shown.push_back({0, row, text});
    if (working.empty()) {
      dialog.steps = {" "};
      dialog.exit_code = 1;
    } else {
      // The start keeps the earlier working copy as datafile.bak.
      dialog.steps = {"0", " "};
      dialog.changed["datafile.tmp"] = working;
      dialog.changed["datafile.bak"] = old_data;
    }
    return dialog;
  };
  const std::string answers = utf8_to_sjis(utf8(u8"4\r\n番号,性別,満足度,身長\r\n1,1,4,165.2\r\n2,2,5,158\r\n3,1,,171.5\r\n"));
  const std::string reading = utf8(u8" データファイル「survey.xlsx」はワークブックとして読めません。");
  const std::vector<Dialog> dialogs = {
      start("the answers after a read-me", survey, {"survey.xlsx"},
            {{2, utf8(u8" 1:番号              2:性別              3:満足度            4:身長")},
             {23, utf8(u8"シート「回答」: 変数名の行から変数の個数(4)を数えました。")}},
            answers),
      start("the sheet named", survey, {"--sheet", utf8(u8"集計"), "survey.xlsx"},
            {{2, utf8(u8" 1:性別              2:人数")}, {23, utf8(u8"シート「集計」: 変数名の行から変数の個数(2)を数えました。")}},
            utf8_to_sjis(utf8(u8"2\r\n性別,人数\r\n1,2\r\n2,1\r\n"))),
      start("a formula without its value",
            book_of({{"s", "<row><c t=\"inlineStr\"><is><t>a</t></is></c><c t=\"inlineStr\"><is><t>b</t></is></c></row>"
                           "<row><c><v>1</v></c><c><f>A2</f></c></row><row><c><v>2</v></c><c><f>A3</f><v>2</v></c></row>"
                           "<row><c><v>3</v></c><c t=\"str\"><f>\"\"</f><v></v></c></row>"}}),
            {"survey.xlsx", "--sheet=s"},
            {{23, utf8(u8"シート「s」（値のない数式1個は欠測）: 変数名の行から変数の個数(2)を数えました。")},
             {24, utf8(u8"残したファイル：datafile.tmp→ datafile.bak")}},
            "2\r\na,b\r\n1,\r\n2,2\r\n3,\r\n"),
      start("a sheet that is not there", survey, {"--sheet", utf8(u8"回答2"), "survey.xlsx"},
            {{2, reading},
             {3, utf8(u8" そのシートはありません。シートは「説明」、「回答」、「集計」")},
             {4, utf8(u8" --sheet にはシートの名前をそのとおりに書いてください。")},
             {22, end_prompt}},
            ""),
      start("a cut workbook", survey.substr(0, 3000), {"survey.xlsx"},
            {{2, reading},
             {3, utf8(u8" 壊れているか、途中で切れています。")},
             {4, utf8(u8" 表計算ソフトで開いて、CSVで保存し直してください。")}},
            ""),
      start("an old binary workbook", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1024, '\0'),
            {"survey.xlsx"},
            {{3, utf8(u8" 古い形式(.xls)のワークブックです。")},
             {4, utf8(u8" 表計算ソフトで開いて、.xlsx か CSVで保存し直してください。")}},
            ""),
  };
  expect_dialogs("kvd", dialogs);
}

// A disk that takes no more than a few bytes: the sheet's CSV cannot be
// written, which is told as for any working copy, and nothing is left.
TEST(Workbook, KvdOnAFullDiskSaysSoAndKeepsTheWorkingFile) {
  RunConditions conditions;
  conditions.file_size_limit = 16;
  const Files files = {{"datafile.tmp", "1\r\nA\r\n5\r\n"}, {"survey.xlsx", fixture("survey.xlsx")}};
  TerminalRun run = run_in_terminal("kvd", files, {" "}, {"survey.xlsx"}, 20, conditions);
  ASSERT_FALSE(run.snapshots.empty());
  EXPECT_EQ(run.snapshots[0][2], utf8(u8" 作業ファイル(datafile.tmp)を作成できません。"));
  EXPECT_EQ(run.files, files);
  EXPECT_EQ(run.exit_code, 1);
}

}  // namespace
