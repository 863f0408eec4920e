// The tokenizer: the fields of a record in both dialects, a buffer that
// ends inside a record, the kinds against the number syntax, and the data
// file's fields against the reader's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "byte_masks.h"
#include "numtext.h"
#include "reader.h"
#include "scratch.h"
#include "tokenizer.h"

namespace {

const char* kind_name(FieldKind kind) {
  static const char* const names[] = {"empty", "digits", "number", "quoted", "text"};
  return names[static_cast<int>(kind)];
}

struct Field {
  FieldKind kind;
  std::string text;  // quotes undone
};

std::string describe(const std::vector<Field>& fields) {
  std::string text;
  for (const Field& field : fields) text += std::string(kind_name(field.kind)) + "[" + field.text + "] ";
  return text;
}

std::vector<Field> fields_of(std::string_view bytes, const std::vector<FieldSpan>& spans) {
  std::vector<Field> fields;
  std::string scratch;
  for (const FieldSpan& span : spans) fields.push_back({span.kind, std::string(field_text(bytes, span, scratch))});
  return fields;
}

constexpr Dialect csv = export_dialect(',');
constexpr Dialect tsv = export_dialect('\t');
constexpr Dialect semicolons = export_dialect(';');
constexpr FieldKind E = FieldKind::empty, D = FieldKind::digits, N = FieldKind::number, Q = FieldKind::quoted,
                    T = FieldKind::text;
constexpr FirstField count_line = FirstField::number;

struct RecordRow {
  const char* what;
  Dialect dialect;
  FirstField first;
  std::string bytes;
  Scan status;
  std::vector<Field> fields;  // for ok
  std::size_t next;           // for ok: where the next record starts
  bool line_ended = true;
};

const std::vector<RecordRow>& record_rows() {
  static const std::vector<RecordRow> rows = {
      // The data file.
      {"a comma before the line end leaves an empty field", data_file_dialect, FirstField::text, "1,2,\r\n3\r\n",
       Scan::ok, {{D, "1"}, {D, "2"}, {E, ""}}, 6},
      {"an empty line is one empty field", data_file_dialect, FirstField::text, "\r\n1\r\n", Scan::ok, {{E, ""}}, 2},
      {"a line of blanks is one empty field", data_file_dialect, FirstField::text, " \t \n", Scan::ok, {{E, ""}}, 4},
      {"blanks first dropped, blanks last kept", data_file_dialect, FirstField::text, " 1 , 2 ,3\n", Scan::ok,
       {{N, "1 "}, {N, "2 "}, {D, "3"}}, 10},
      {"names with blanks and a quoted comma", data_file_dialect, FirstField::text, " A , B ,\"C,D\"\r\n", Scan::ok,
       {{T, "A "}, {T, "B "}, {Q, "C,D"}}, 15},
      {"a doubled apostrophe is one, blanks after the closing quote", data_file_dialect, FirstField::text,
       "'B''s' \t,\"\"\"\"\n", Scan::ok, {{Q, "B's"}, {Q, "\""}}, 14},
      {"an empty quoted field", data_file_dialect, FirstField::text, "\"\",''\n", Scan::ok, {{Q, ""}, {Q, ""}}, 6},
      {"a quote inside an unquoted field is text", data_file_dialect, FirstField::text, "a\"b,c'\n", Scan::ok,
       {{T, "a\"b"}, {T, "c'"}}, 7},
      {"blanks and tabs inside a value do not split it", data_file_dialect, FirstField::text, "1 2 3,4\t5\n",
       Scan::ok, {{N, "1 2 3"}, {N, "4\t5"}}, 10},
      {"a CR alone ends the line", data_file_dialect, FirstField::text, "a\rb\n", Scan::ok, {{T, "a"}}, 2},
      {"a LF alone ends the line", data_file_dialect, FirstField::text, "a\n\rb", Scan::ok, {{T, "a"}}, 2},
      {"the kinds", data_file_dialect, FirstField::text,
       "abc,12abc,-5,.5,+1,\x82\x50\x82\x51,1.5,1e3,123456789012345,1234567890123456\n", Scan::ok,
       {{T, "abc"},
        {N, "12abc"},
        {N, "-5"},
        {N, ".5"},
        {N, "+1"},
        {T, "\x82\x50\x82\x51"},
        {N, "1.5"},
        {N, "1e3"},
        {D, "123456789012345"},
        {N, "1234567890123456"}},
       65},
      {"the last line without its line end, the data complete", data_file_dialect, FirstField::text, "1,2", Scan::ok,
       {{D, "1"}, {D, "2"}}, 3, false},
      {"a comma at the end of the data", data_file_dialect, FirstField::text, "1,", Scan::ok, {{D, "1"}, {E, ""}}, 2,
       false},
      {"no record at the end of the data", data_file_dialect, FirstField::text, "", Scan::no_data, {}, 0},
      {"something after the closing quote", data_file_dialect, FirstField::text, "\"a\" x\n", Scan::malformed, {}, 0},
      {"a quote left open at the line end", data_file_dialect, FirstField::text, "\"a\nb\"\n", Scan::malformed, {},
       0},
      {"a quote left open at the end of the data", data_file_dialect, FirstField::text, "'a", Scan::malformed, {}, 0},
      // A number field ends at a blank, a text or value field does not.
      {"value fields: the count and a name are one field", data_file_dialect, FirstField::text, "3 A,B,C\r\n",
       Scan::ok, {{N, "3 A"}, {T, "B"}, {T, "C"}}, 9},
      {"a count line: the number ends at the blank", data_file_dialect, count_line, "3 A,B,C\r\n", Scan::ok,
       {{D, "3"}, {T, "A"}, {T, "B"}, {T, "C"}}, 9},
      {"a count line: comma", data_file_dialect, count_line, "3,A\n", Scan::ok, {{D, "3"}, {T, "A"}}, 4},
      {"a count line: spaces and one comma", data_file_dialect, count_line, " 3  ,A\n", Scan::ok,
       {{D, "3"}, {T, "A"}}, 7},
      {"a count line: a tab", data_file_dialect, count_line, "3\tA\n", Scan::ok, {{D, "3"}, {T, "A"}}, 4},
      {"a count line with trailing blanks", data_file_dialect, count_line, " 20  \r\n", Scan::ok, {{D, "20"}}, 7},
      {"a count line: a tab before the line end is a separator", data_file_dialect, count_line, "3\t\n", Scan::ok,
       {{D, "3"}, {E, ""}}, 3},
      {"a count line: spaces and a comma before the line end", data_file_dialect, count_line, "3 ,\n", Scan::ok,
       {{D, "3"}, {E, ""}}, 4},
      {"a count line written with a point", data_file_dialect, count_line, "3.0\n", Scan::ok, {{N, "3.0"}}, 4},
      {"an empty count line", data_file_dialect, count_line, "\n", Scan::ok, {{E, ""}}, 1},
      {"a count line: letters after the number", data_file_dialect, count_line, "3x\n", Scan::malformed, {}, 0},
      {"a count line of names", data_file_dialect, count_line, "A,B\n", Scan::malformed, {}, 0},
      {"a count line out of range", data_file_dialect, count_line, "1e999\n", Scan::malformed, {}, 0},
      // Survey exports.
      {"csv: a quoted field holds a line end", csv, FirstField::text, "a,\"b\r\nc\",d\r\ne\r\n", Scan::ok,
       {{T, "a"}, {Q, "b\r\nc"}, {T, "d"}}, 12},
      {"csv: doubled quotes", csv, FirstField::text, "\"say \"\"hi\"\"\",2\n", Scan::ok, {{Q, "say \"hi\""}, {D, "2"}},
       15},
      {"csv: the apostrophe does not quote", csv, FirstField::text, "'a,b'\n", Scan::ok, {{T, "'a"}, {T, "b'"}}, 6},
      {"csv: blanks first are the field's", csv, FirstField::text, " 1, x\n", Scan::ok, {{N, " 1"}, {T, " x"}}, 6},
      {"csv: a quote after blanks is text", csv, FirstField::text, " \"a\n", Scan::ok, {{T, " \"a"}}, 4},
      {"csv: something after the closing quote", csv, FirstField::text, "\"a\"b\n", Scan::malformed, {}, 0},
      {"csv: a quote left open at the end of the data", csv, FirstField::text, "\"a\r\n", Scan::malformed, {}, 0},
      {"tsv: commas and blanks are text", tsv, FirstField::text, "a,b\tc d\t\"x\"\"y\" \n", Scan::ok,
       {{T, "a,b"}, {T, "c d"}, {Q, "x\"y"}}, 16},
      {"tsv: a tab after the closing quote separates", tsv, FirstField::text, "\"x\"\t\t\n", Scan::ok,
       {{Q, "x"}, {E, ""}, {E, ""}}, 6},
      {"semicolons: a decimal comma is one field", semicolons, FirstField::text, "1;2,5;\r\n", Scan::ok,
       {{D, "1"}, {N, "2,5"}, {E, ""}}, 8},
  };
  return rows;
}

Record scan_row(const RecordRow& row, std::string_view bytes, bool complete, std::vector<FieldSpan>& spans) {
  return scan_record(row.dialect, bytes, 0, complete, spans, row.first);
}

TEST(Tokenizer, RecordsOfBothDialects) {
  for (const RecordRow& row : record_rows()) {
    SCOPED_TRACE(row.what);
    std::vector<FieldSpan> spans;
    const Record record = scan_row(row, row.bytes, true, spans);
    ASSERT_EQ(static_cast<int>(record.status), static_cast<int>(row.status));
    if (row.status != Scan::ok) continue;
    EXPECT_EQ(describe(fields_of(row.bytes, spans)), describe(row.fields));
    EXPECT_EQ(record.next, row.next);
    EXPECT_EQ(record.line_ended, row.line_ended);
  }
}

// Every cut of a row's bytes, read as a buffer that more may follow,
// either asks for more or gives what the whole bytes give: a record is
// never taken from bytes that do not yet hold its end.
TEST(Tokenizer, ABufferCutAnywhereAsksForMoreOrAgrees) {
  for (const RecordRow& row : record_rows()) {
    std::vector<FieldSpan> whole_spans, spans;
    const Record whole = scan_row(row, row.bytes, true, whole_spans);
    for (std::size_t cut = 0; cut <= row.bytes.size(); ++cut) {
      SCOPED_TRACE(std::string(row.what) + ", cut at " + std::to_string(cut));
      const std::string_view part = std::string_view(row.bytes).substr(0, cut);
      const Record record = scan_row(row, part, false, spans);
      if (record.status == Scan::need_more) continue;
      ASSERT_EQ(static_cast<int>(record.status), static_cast<int>(whole.status));
      if (record.status == Scan::malformed) {
        EXPECT_EQ(record.fault, whole.fault);
        continue;
      }
      EXPECT_TRUE(record.line_ended);
      EXPECT_EQ(record.next, whole.next);
      EXPECT_EQ(record.end, whole.end);
      EXPECT_EQ(describe(fields_of(part, spans)), describe(fields_of(row.bytes, whole_spans)));
    }
  }
}

TEST(Tokenizer, RecordsFollowOneAnother) {
  const std::string bytes = "3\r\nA,\"B\r\n1\",3\r\n";
  std::vector<FieldSpan> spans;
  Record record = scan_record(data_file_dialect, bytes, 0, true, spans, count_line);
  ASSERT_EQ(record.status, Scan::ok);
  EXPECT_EQ(describe(fields_of(bytes, spans)), describe({{D, "3"}}));
  record = scan_record(data_file_dialect, bytes, record.next, true, spans);
  ASSERT_EQ(record.status, Scan::malformed);
  EXPECT_EQ(record.fault, 7u);  // the CR inside the quotes
  record = scan_record(csv, bytes, 3, true, spans);
  ASSERT_EQ(record.status, Scan::ok);
  EXPECT_EQ(describe(fields_of(bytes, spans)), describe({{T, "A"}, {Q, "B\r\n1"}, {D, "3"}}));
  EXPECT_EQ(record.next, bytes.size());
}

// The quick kinds say what the number syntax says: a field of digits is
// the whole number its digits make, exact, with no places; a text is
// refused; an empty field reads as 0.
TEST(Tokenizer, KindsAgreeWithTheNumberSyntax) {
  const std::string alphabet = "0123456789.+-eE \tx\x82,";
  std::mt19937 random(21);
  int seen[5] = {};
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 20);
    for (int i = 0; i < length; ++i) {
      // Mostly digits, so that long runs of them come up.
      text += random() % 2 ? static_cast<char>('0' + random() % 10) : alphabet[random() % alphabet.size()];
    }
    const FieldKind kind = kind_of_text(text);
    ++seen[static_cast<int>(kind)];
    const NumberText number = parse_number(text);
    SCOPED_TRACE("[" + text + "] " + kind_name(kind));
    // The in-place conversion takes the digits kind and nothing else.
    double in_place = -1;
    ASSERT_EQ(digits_value(text, in_place), kind == FieldKind::digits);
    if (kind == FieldKind::digits) {
      ASSERT_EQ(in_place, number.value);
    }
    switch (kind) {
      case FieldKind::digits: {
        ASSERT_EQ(number.status, NumberStatus::ok);
        ASSERT_EQ(number.length, text.size());
        ASSERT_EQ(number.value, static_cast<double>(std::stoull(text)));
        ASSERT_EQ(number.places, 0);
        ASSERT_EQ(number.low, 0);
        break;
      }
      case FieldKind::empty:
        ASSERT_EQ(number.status, NumberStatus::ok);
        ASSERT_EQ(number.value, 0);
        break;
      case FieldKind::text:
        ASSERT_EQ(number.status, NumberStatus::syntax);
        break;
      case FieldKind::number:
        // A field of digits alone is a number here only when too long to
        // be exact.
        if (text.find_first_not_of("0123456789") == std::string::npos) {
          ASSERT_GT(text.size(), static_cast<std::size_t>(longest_exact_digits));
        }
        break;
      case FieldKind::quoted:
        FAIL() << "an unquoted text sorted as quoted";
    }
  }
  for (int kind : {0, 1, 2, 4}) EXPECT_GT(seen[kind], 100) << kind_name(static_cast<FieldKind>(kind));
}

// The texts of a data file, record after record, and whether a fault ended
// them; the first record's first field a number field when `counted`.
struct Texts {
  std::vector<std::string> texts;
  bool failed = false;
};

Texts tokenized(const std::string& bytes, bool counted) {
  Texts result;
  std::vector<FieldSpan> spans;
  std::string scratch;
  std::size_t at = 0;
  for (bool first = true;; first = false) {
    const Record record =
        scan_record(data_file_dialect, bytes, at, true, spans, first && counted ? count_line : FirstField::text);
    if (record.status == Scan::no_data) break;
    for (const FieldSpan& span : spans) result.texts.emplace_back(field_text(bytes, span, scratch));
    if (record.status != Scan::ok) {
      result.failed = true;
      break;
    }
    at = record.next;
  }
  return result;
}

Texts read_by_reader(const std::string& bytes, bool counted) {
  ScratchFile file(bytes);
  Reader reader;
  Texts result;
  EXPECT_TRUE(reader_open(reader, file.path.c_str()));
  if (counted) {
    // The number field's text: the first line's number, blanks first left.
    double count = 0;
    if (!read_number_field(reader, count)) {
      result.failed = true;
      return result;
    }
    std::string_view line = reader.line;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    result.texts.emplace_back(line.substr(0, parse_number(line).length));
  }
  while (!reader_at_end(reader)) {
    std::string_view text;
    if (!read_text_field(reader, text)) {
      // Blanks after a count at the end of the data are not yet known to
      // end it: the reader finds out on the next field.
      result.failed = !reader.data_ended;
      break;
    }
    result.texts.emplace_back(text);
  }
  reader_close(reader);
  return result;
}

// Random data files of the bytes that decide fields: the reader and the
// tokenizer find the same texts, and fail at the same field.
TEST(Tokenizer, FieldsAgreeWithTheReader) {
  const std::string alphabet = "1a ,,\t\"'\r\n\n.";
  std::mt19937 random(2101);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) bytes += alphabet[random() % alphabet.size()];
    for (bool counted : {false, true}) {
      const std::string file = counted ? std::string(random() % 2 ? " 3 " : "2") + bytes : bytes;
      SCOPED_TRACE(::testing::PrintToString(file) + (counted ? " counted" : ""));
      const Texts by_reader = read_by_reader(file, counted);
      const Texts by_tokenizer = tokenized(file, counted);
      ASSERT_EQ(by_tokenizer.failed, by_reader.failed);
      if (!by_reader.failed) {
        ASSERT_EQ(by_tokenizer.texts, by_reader.texts);
      } else {
        // The reader gives a number before the fault that follows it
        // ("3x"); the tokenizer takes the field and its end as one.
        const std::vector<std::string>& shorter = by_tokenizer.texts;
        ASSERT_LE(by_reader.texts.size(), shorter.size() + 1);
        ASSERT_GE(by_reader.texts.size(), shorter.size());
        ASSERT_TRUE(std::equal(shorter.begin(), shorter.end(), by_reader.texts.begin()));
      }
    }
  }
}

// Every byte at every place of a chunk, by every way of sorting bytes this
// processor has: a line end, a comma and a byte no plain line holds
// exactly as the byte classes say; and a run of digits is odd only where
// it fills an aligned sixteen.
TEST(Tokenizer, TheByteMasksSortBytesAsTheClassesSay) {
  const ByteScan widest = byte_scan_in_use();
  for (ByteScan way : {ByteScan::portable, ByteScan::sse2, ByteScan::avx2}) {
    if (!use_byte_scan(way)) continue;
    SCOPED_TRACE(way == ByteScan::portable ? "portable" : way == ByteScan::sse2 ? "sse2" : "avx2");
    for (int shift = 0; shift < 64; ++shift) {
      char text[256];
      for (int i = 0; i < 256; ++i) text[i] = static_cast<char>((i + shift) % 256);
      std::uint64_t planes[3][4];
      compute_byte_masks(text, 4, {planes[0], planes[1], planes[2]});
      for (int i = 0; i < 256; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const ByteClass kind = data_byte_class(byte);
        const auto bit = [&](int plane) { return (planes[plane][i / 64] >> (i % 64) & 1) != 0; };
        ASSERT_EQ(bit(0), kind == ByteClass::line_end) << "byte " << int{byte};
        ASSERT_EQ(bit(1), kind == ByteClass::separator) << "byte " << int{byte};
        ASSERT_EQ(bit(2), !is_plain_byte(byte)) << "byte " << int{byte};
      }
    }
    // Sixteen digits from byte 16, and fifteen from byte 33: only the first
    // run, which fills a lane, is odd.
    char digits[64];
    std::memset(digits, ',', sizeof digits);
    std::memset(digits + 16, '7', 16);
    std::memset(digits + 33, '7', 15);
    std::uint64_t planes[3][1];
    compute_byte_masks(digits, 1, {planes[0], planes[1], planes[2]});
    EXPECT_EQ(planes[2][0], 0xffffull << 16);
  }
  use_byte_scan(widest);
}

}  // namespace
