// The data file reader: fields, numbers, quotes, line ends, the end of the
// data.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "reader.h"
#include "scratch.h"

namespace {

// What one call of the reader gave: a value, a text, or a failure.
struct Field {
  bool ok;
  double value;
};

// Reads the count and the names, then value fields until the data end or
// an error; the result lists the values read and whether an error came.
struct Parsed {
  double count = 0;
  std::vector<std::string> names;
  std::vector<double> values;
  bool failed = false;
};

Parsed parse_file(const std::string& bytes, int names) {
  ScratchFile file(bytes);
  Reader reader;
  Parsed parsed;
  EXPECT_TRUE(reader_open(reader, file.path.c_str()));
  if (!read_number_field(reader, parsed.count)) {
    parsed.failed = true;
    return parsed;
  }
  for (int i = 0; i < names; ++i) {
    std::string_view name;
    if (!read_text_field(reader, name)) {
      parsed.failed = true;
      return parsed;
    }
    parsed.names.emplace_back(name);
  }
  while (!reader_at_end(reader)) {
    double value = 0;
    if (!read_value_field(reader, value)) {
      parsed.failed = true;
      break;
    }
    parsed.values.push_back(value);
  }
  reader_close(reader);
  return parsed;
}

constexpr double M = missing_marker;

struct FileCase {
  const char* what;
  std::string bytes;
  int names;
  std::vector<std::string> expected_names;
  std::vector<double> expected_values;
  bool fails;
};

TEST(Reader, FieldsOfWholeFiles) {
  const FileCase cases[] = {
      {"names and one case with a missing value", "3\r\nA,B,C\r\n1,,3\r\n", 3, {"A", "B", "C"}, {1, M, 3}, false},
      {"a blank field is missing", "3\r\nA,B,C\r\n1, ,3\r\n", 3, {"A", "B", "C"}, {1, M, 3}, false},
      {"a comma before the line end leaves an empty field", "1\r\nA\r\n1,2,\r\n3\r\n", 1, {"A"}, {1, 2, M, 3}, false},
      {"an empty line is one missing value", "2\nA\nB\n1\n\n2\n", 2, {"A", "B"}, {1, M, 2}, false},
      {"blanks around values", "3\r\nA,B,C\r\n 1 , 2 ,3\r\n", 3, {"A", "B", "C"}, {1, 2, 3}, false},
      {"blanks kept at the end of names; quoted names may hold commas", "3\r\n A , B ,\"C,D\"\r\n", 3, {"A ", "B ", "C,D"}, {}, false},
      {"a doubled quote stands for one", "1\r\n'B''s'\r\n", 1, {"B's"}, {}, false},
      {"the count on the names line", "3,A,B,C\r\n1,2,3\r\n", 3, {"A", "B", "C"}, {1, 2, 3}, false},
      {"LF and CR alone end lines too", "2\rA\nB\r1,2\r", 2, {"A", "B"}, {1, 2}, false},
      {"line ends found past the first 16 bytes", "1\r\nA\r\n1234567890123456,7\r8\n9,9,9,9,9,9,9,9,9,1\r\n", 1,
       {"A"}, {1234567890123456, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1}, false},
      {"a value with inner blanks reads as its first number", "1\r\nA\r\n1 2 3\r\n1\t2\r\n", 1, {"A"}, {1, 1}, false},
      {"-99 is the missing marker", "1\r\nA\r\n-99\r\n\r\n", 1, {"A"}, {M, M}, false},
      {"a trailing text after a number is ignored", "1\r\nA\r\n12abc\r\n", 1, {"A"}, {12}, false},
      {"a last line without its line end is still read", "2\r\nA,B\r\n1,2\r\n3,4", 2, {"A", "B"}, {1, 2, 3, 4}, false},
      {"a NUL byte ends the data", std::string("1\r\nA\r\n1\r\n2\r\n") + '\0' + "3\r\n", 1, {"A"}, {1, 2}, false},
      {"a letter is not a number", "1\r\nA\r\nabc\r\n", 1, {"A"}, {}, true},
      {"a second decimal point", "1\r\nA\r\n1.2.3\r\n", 1, {"A"}, {}, true},
      {"full-width digits are not digits", "1\r\nA\r\n１２\r\n", 1, {"A"}, {}, true},
      {"a quote left open at the line end", "2\r\n\"A,B\r\n", 2, {}, {}, true},
      {"a character after a closing quote", "2\r\n'A'x,B\r\n", 2, {}, {}, true},
      {"a value beyond the real range", "1\r\nA\r\n2e38\r\n", 1, {"A"}, {}, true},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed parsed = parse_file(c.bytes, c.names);
    EXPECT_EQ(parsed.failed, c.fails);
    EXPECT_EQ(parsed.names, c.expected_names);
    EXPECT_EQ(parsed.values, c.expected_values);
  }
}

// Rows read in one call give the same values and the same errors as field
// after field, over plain, blank, quoted, empty and faulty fields.
struct RowsCase {
  int variables;
  std::string body;
};

// A case read with the used fields' marks as the frame reads it: the
// inline way for the commonest lines first, then read_values.
bool read_used_values(Reader& reader, double* values, int count, const unsigned char* used) {
  const UsedFields marks = used_fields(used, count);
  return read_short_fields(reader, values, count, marks) ||
         read_values(reader, values, count, nullptr, nullptr, &marks);
}

// The first lines of a data file of `variables` variables, all named V.
std::string header_of(int variables) {
  std::string header = std::to_string(variables) + "\r\n";
  for (int i = 0; i < variables; ++i) header += "V\r\n";
  return header;
}

// Opens the file and reads its count and names: the reader stands at the
// first value.
void open_at_values(Reader& reader, const std::string& path, int variables) {
  ASSERT_TRUE(reader_open(reader, path.c_str()));
  double count;
  std::string_view name;
  ASSERT_TRUE(read_number_field(reader, count));
  for (int i = 0; i < variables; ++i) ASSERT_TRUE(read_text_field(reader, name));
}

// The largest number read_short_line_number takes in its number field here.
constexpr double largest_short_number = 1000;

// Two cases (or what the data hold of them) read five ways: field by
// field, by read_values, by read_values converting only every other field,
// and as the bytes of one-character fields where read_short_line_number
// takes the case with the last field as its number (else by read_values),
// and where read_short_line_fields does, every field one character: the
// same values, and a failure at the same place. Returns how many cases
// the bytes' way took with the last field as the number.
int expect_rows_agree(const RowsCase& c) {
  ScratchFile file(header_of(c.variables) + c.body);
  std::vector<double> by_pass[5];
  bool failed[5] = {};
  int taken_as_bytes = 0;
  // The third way converts only every other field, from the first.
  std::vector<unsigned char> used(static_cast<std::size_t>(c.variables));
  for (std::size_t i = 0; i < used.size(); i += 2) used[i] = 1;
  for (int pass = 0; pass < 5; ++pass) {
    Reader reader;
    open_at_values(reader, file.path, c.variables);
    const int number_field = pass == 3 ? c.variables - 1 : -1;
    for (int row = 0; row < 2; ++row) {
      std::vector<double> values(static_cast<std::size_t>(c.variables));
      bool ok = true;
      unsigned char fields[64];
      double number = 0;
      if (pass == 0) {
        for (double& value : values) ok = ok && read_value_field(reader, value);
      } else if (pass == 1) {
        ok = read_values(reader, values.data(), c.variables);
      } else if (pass == 2) {
        ok = read_used_values(reader, values.data(), c.variables, used.data());
      } else if (pass == 4 ? read_short_line_fields(reader, c.variables, fields)
                           : read_short_line_number(reader, c.variables, fields, number_field, largest_short_number,
                                                    number)) {
        if (pass == 3) ++taken_as_bytes;
        for (int i = 0; i < c.variables; ++i) {
          const unsigned digit = fields[i] - static_cast<unsigned>('0');
          values[static_cast<std::size_t>(i)] = i == number_field ? number : digit <= 9 ? digit : missing_marker;
        }
      } else {
        ok = read_values(reader, values.data(), c.variables);
      }
      if (!ok) {
        failed[pass] = true;
        break;
      }
      by_pass[pass].insert(by_pass[pass].end(), values.begin(), values.end());
    }
    reader_close(reader);
  }
  const std::vector<double>& by_field = by_pass[0];
  const std::vector<double>& by_used_row = by_pass[2];
  for (int pass : {1, 3, 4}) {
    EXPECT_EQ(by_pass[pass], by_field) << "way " << pass;
  }
  for (int pass = 1; pass < 5; ++pass) {
    EXPECT_EQ(failed[pass], failed[0]) << "way " << pass;
  }
  EXPECT_EQ(by_used_row.size(), by_field.size());
  for (std::size_t i = 0; i < std::min(by_field.size(), by_used_row.size()); ++i) {
    if (used[i % used.size()]) {
      EXPECT_EQ(by_used_row[i], by_field[i]) << "field " << i;
    }
  }
  return taken_as_bytes;
}

// The same two cases read as texts, by read_texts and field by field: the
// same texts and the same failure; read_texts gives a case's line whole
// exactly when it is one line of digits and commas.
void expect_texts_agree(const RowsCase& c) {
  ScratchFile file(header_of(c.variables) + c.body);
  // The third reader asks for the first text only.
  Reader rows, fields, first;
  for (Reader* reader : {&rows, &fields, &first}) open_at_values(*reader, file.path, c.variables);
  std::string spill;
  for (int row = 0; row < 2; ++row) {
    std::vector<std::string_view> by_row(static_cast<std::size_t>(c.variables));
    const bool row_ok = read_texts(rows, by_row.data(), c.variables, spill);
    std::vector<std::string_view> first_only(static_cast<std::size_t>(c.variables));
    std::string first_spill;
    ASSERT_EQ(read_texts(first, first_only.data(), c.variables, first_spill, 1), row_ok) << "case " << row;
    if (row_ok) {
      EXPECT_EQ(first_only[0], by_row[0]);
    }
    bool fields_ok = true;
    std::vector<std::string> by_field;
    for (int i = 0; i < c.variables && fields_ok; ++i) {
      std::string_view text;
      fields_ok = read_text_field(fields, text);
      by_field.emplace_back(text);
    }
    ASSERT_EQ(row_ok, fields_ok) << "case " << row;
    if (!row_ok) break;
    for (int i = 0; i < c.variables; ++i) EXPECT_EQ(by_row[static_cast<std::size_t>(i)], by_field[static_cast<std::size_t>(i)]);
    if (!rows.case_line.empty()) {
      EXPECT_EQ(rows.case_line.find_first_not_of("0123456789,"), std::string_view::npos) << rows.case_line;
      EXPECT_EQ(rows.case_line, rows.line);
    }
  }
  for (Reader* reader : {&rows, &fields, &first}) reader_close(*reader);
}

// Every way of sorting the bytes this processor has, each in turn; the
// widest one again afterwards.
template <typename Check>
void for_each_byte_scan(Check check) {
  const ByteScan widest = byte_scan_in_use();
  for (ByteScan way : {ByteScan::portable, ByteScan::sse2, ByteScan::avx2}) {
    if (!use_byte_scan(way)) continue;
    SCOPED_TRACE(way == ByteScan::portable ? "portable" : way == ByteScan::sse2 ? "sse2" : "avx2");
    check();
  }
  use_byte_scan(widest);
}

TEST(Reader, RowsAsFieldAfterField) {
  const RowsCase cases[] = {
      {3, "1,2,3\r\n4,5,6\r\n"},
      {3, " 1, 2 ,  3\r\n4,,6\r\n"},
      {3, "1.5,.5,5.\r\n-1,+2,1e2\r\n"},
      {3, "1,'2',\"3\"\r\n4\t5,6\r\n"},
      {3, "1,2,\r\n3,4,5\r\n"},
      {3, "12345678901234567,0.000000000000001,3\r\n1,2,3\r\n"},
      {3, "1,2,3,4,5,6"},
      {3, "1,2,x\r\n4,5,6\r\n"},
      {3, "1,2,1.2.3\r\n"},
      {3, "1,2,3\r\n4,5\r\n"},
      // Plain lines whose unused fields must still be checked: a run of
      // digits beyond the range, and the same within it; blanks inside a
      // field; sixteen digits; lines of 16 bytes and of more than 256; LF
      // and CR line ends; a single field a line, one of them empty.
      {3, "1,1234567890123456789012345678901234567890,3\r\n4,5,6\r\n"},
      {3, "1,12345678901234567890123456789012345678,3\r\n4,5,6\r\n"},
      {3, " 1 2,3 4 , \r\n4,5,6\r\n"},
      {3, "1234567890123456,2,3\r\n4,5,99999999999999999\r\n"},
      {3, "12345,67890,1234\r\n4,5,6\r\n"},
      {3, std::string(300, ' ') + "1,2," + std::string(300, '7') + "\r\n4,5,6\r\n"},
      {3, "1,2,3\n4,5,6\n"},
      {3, "1,2,3\r4,5,6\r"},
      {1, "7\r\n\r\n"},
      // A line that is not one case and starts with a comma: its first
      // field is the empty one before it.
      {3, ",,1,2\r\n3,4\r\n"},
      // Nine one-digit fields a line, with every kind of break in the run.
      {9, "1,2,3,4,5,6,7,8,9\r\n9,8,7,6,5,4,3,2,1\r\n"},
      {9, "1,2,3,4,5,6,7,8,10\r\n1,2,3,45,6,7,8,9,1\r\n"},
      {9, "1,2,3,4,5,,7,8,9\r\n1,2,3,4,5,6,7,8,\r\n"},
      {9, "1,2,3,4\t5,6,7,8,9\r\n1,2,3,4,5,6,7,8,9\r\n"},
      {9, "1,2,3,4,5,6,7,8,9,1,2,3,4,5,6,7,8,9\r\n"},
      {9, "1,2,/,4,5,6,7,8,9\r\n"},
      {9, "1,2,3,4,:,6,7,8,9\r\n"},
      {9, "1,2,3,4,5,6,7,8,9 \r\n1,2,3,4,5,6,7,8, 9\r\n"},
      // One field empty: the first, the last, one between.
      {3, ",2,3\r\n1,2,\r\n"},
      {17, "1,2,3,4,5,6,7,8,9,1,2,3,4,5,6,,7\r\n,1,2,3,4,5,6,7,8,9,1,2,3,4,5,6,7\r\n"},
      {20, "1,2,3,4,5,6,7,8,,1,2,3,4,5,6,7,8,9,1,2\r\n1,2,3,4,5,6,7,8,9,1,2,3,4,5,6,7,8,9,1,\r\n"},
      // A scale's items and a total of several digits, last or first: with
      // no, one and several empty items; a total beyond the largest taken,
      // of sixteen digits, with a blank, empty; a second wide field.
      {19, "1,4,5,5,1,3,4,2,1,4,5,5,1,3,4,2,1,4,49\r\n5,2,4,3,1,,4,2,5,2,4,1,2,5,2,1,5,3,53\r\n"},
      {19, ",2,,3,1,1,3,4,2,1,2,1,1,4,2,1,1,,38\r\n1,2,3,4,5,1,2,3,4,5,1,2,3,4,5,1,2,3,1000\r\n"},
      {19, "49,1,4,5,5,1,3,4,2,1,4,5,5,1,3,4,2,1,4\r\n53,,,,,,,,,,,,,,,,,,\r\n"},
      {5, "1,2,3,4,1001\r\n1,2,3,4,1234567890123456\r\n"},
      {5, "1,2,3,4, 12\r\n1,2,3,4,12 \r\n"},
      {5, "1,2,3,4,  \r\n12,2,3,4,\r\n"},
      {5, "1,22,3,4,12\r\n12,2,3,4,12\r\n"},
      {4, "1,2,3,1 2\r\n1,2,3,4\r\n"},
  };
  for_each_byte_scan([&] {
    for (const RowsCase& c : cases) {
      SCOPED_TRACE(c.body);
      expect_rows_agree(c);
    }
  });
}

// Lines of eighteen one-digit items and a total of two digits, with one or
// two fields that are not one character (an empty item, or the total of
// two digits in the place of an item) at every pair of places: the bytes'
// way takes every such case, and gives what field-by-field reading gives.
TEST(Reader, ShortLinesBrokenAtEveryPlace) {
  for_each_byte_scan([&] {
    for (int first = 0; first < 19; ++first) {
      for (int second = first; second < 19; ++second) {
        // Totals of every two digits in turn.
        const std::string total = std::to_string(10 + (19 * first + second) % 90);
        std::string lines[2];
        for (int i = 0; i < 19; ++i) {
          for (std::string& line : lines) line += i == 0 ? "" : ",";
          lines[0] += i == first || i == second ? "" : i == 18 ? total : std::to_string(i % 5 + 1);
          lines[1] += i == first ? "" : i == second || i == 18 ? total : std::to_string(i % 5 + 1);
        }
        SCOPED_TRACE(lines[0] + " / " + lines[1]);
        // The second line has two fields of two digits unless they are one.
        const int wide_fields = second == 18 || first == second ? 1 : 2;
        EXPECT_EQ(expect_rows_agree({19, lines[0] + "\r\n" + lines[1] + "\r\n"}), wide_fields == 1 ? 2 : 1);
      }
    }
  });
}

// Rows of every kind starting at every place of the 64-byte pieces the
// bytes are sorted in, so that a line, a field, a quote or a double-byte
// character ends inside a piece, at its end and just after it: the first
// field of the first case is blanks and a digit, one more blank each time.
TEST(Reader, RowsAtEveryOffset) {
  const std::string rows[] = {
      "1,2,3\r\n4,5,6\r\n",
      "1, ,3\r\n4,5, \r\n",  // a blank in the place of a digit: an empty field
      "12,,345\n6,7,8\n",
      "1,\"2,5\",3\r\n4,5,6\r\n",
      // A quoted field holding a comma in a line of as many commas as the
      // case has fields; decimals and blanks that the commas alone tell.
      "\"1,2\",3\r\n4,5,6\r\n",
      " '1,2',3\r\n4,5,6\r\n",
      "1.5, 2 ,-3.25\r\n4,5,6\r\n",
      "1,\x82\xa0,3\r\n4,5,6\r\n",            // あ: not a number
      "1,\"\x82\xa0\",3\r\n4,5,6\r\n",
      "1,2,3\r4,5,6\r",
      "1,2,1234567890123456789012345678901234567890\r\n4,5,6\r\n",
      "1,2,1234567890123456789012345678901234567\r\n4,5,6\r\n",
      "1,2,3\r\n4,5",
      "1,2\t3,4\r\n5,6,7\r\n",
      ",2,3\r\n4,,6\r\n",
      "1,2,34\r\n,,567\r\n",  // a number field of two and three digits
  };
  for_each_byte_scan([&] {
    for (const std::string& row : rows) {
      for (int offset = 0; offset < 140; ++offset) {
        SCOPED_TRACE(testing::Message() << row << " after " << offset << " blanks");
        const int taken_as_bytes = expect_rows_agree({3, std::string(static_cast<std::size_t>(offset), ' ') + row});
        // The cases of one-character fields, wherever they start: the
        // first one only without blanks before it.
        // (A first field of one blank is one character too.)
        if (&row == &rows[0] || &row == &rows[1]) {
          EXPECT_EQ(taken_as_bytes, offset == 0 ? 2 : 1);
        }
        if (&row == &rows[std::size(rows) - 2]) {
          EXPECT_EQ(taken_as_bytes, offset <= 1 ? 2 : 1);
        }
        if (&row == &rows[std::size(rows) - 1]) {
          EXPECT_EQ(taken_as_bytes, offset == 0 ? 2 : 1);
        }
        expect_texts_agree({3, std::string(static_cast<std::size_t>(offset), ' ') + row});
        expect_texts_agree({3, std::string(static_cast<std::size_t>(offset), '1') + row});
      }
    }
  });
}

// A case that is one line of plain fields has only its used fields
// converted, wherever the line starts: the others keep what they held.
TEST(Reader, PlainRowsConvertOnlyTheUsedFields) {
  for_each_byte_scan([&] {
    for (int offset = 0; offset < 140; ++offset) {
      SCOPED_TRACE(testing::Message() << offset << " blanks");
      ScratchFile file(header_of(3) + std::string(static_cast<std::size_t>(offset), ' ') + "1,22,333\r\n4,,6\r\n");
      Reader reader;
      open_at_values(reader, file.path, 3);
      const unsigned char used[3] = {0, 1, 0};
      double values[3] = {-1, -1, -1};
      ASSERT_TRUE(read_used_values(reader, values, 3, used));
      EXPECT_EQ(values[0], -1);
      EXPECT_EQ(values[1], 22);
      EXPECT_EQ(values[2], -1);
      ASSERT_TRUE(read_used_values(reader, values, 3, used));
      EXPECT_EQ(values[0], -1);
      EXPECT_EQ(values[1], missing_marker);
      EXPECT_EQ(values[2], -1);
      reader_close(reader);
    }
  });
}

// Marks changed in the same array, as a program that names further columns
// does, are followed from the next case on, also after the file is opened
// again: nothing of the marks before is kept.
TEST(Reader, UsedFieldsFollowChangedMarks) {
  for_each_byte_scan([&] {
    ScratchFile file(header_of(3) + "1,2,3\r\n4,5,6\r\n7,8,9\r\n");
    Reader reader;
    open_at_values(reader, file.path, 3);
    unsigned char used[3] = {1, 0, 0};
    double values[3] = {-1, -1, -1};
    ASSERT_TRUE(read_used_values(reader, values, 3, used));
    EXPECT_EQ(values[2], -1);
    used[2] = 1;
    ASSERT_TRUE(read_used_values(reader, values, 3, used));
    EXPECT_EQ(values[2], 6);
    used[2] = 0;
    used[1] = 1;
    open_at_values(reader, file.path, 3);
    ASSERT_TRUE(read_used_values(reader, values, 3, used));
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], 6);
    reader_close(reader);
  });
}

// Files of plain rows larger than the read buffer, the rows moved one byte
// further each time, so that a line, its CR or its LF meets the buffer's
// edge at every place: every case read by read_values with used fields
// agrees with field-by-field reading.
TEST(Reader, PlainRowsAcrossTheBufferEdge) {
  // Twenty values of 1 to 5, a few of them empty, as a survey has them.
  std::srand(3);
  std::string rows;
  // More than two buffers, the second fill overwriting the first; and a
  // file large enough to be read ahead, its blocks taken whole.
  while (rows.size() < 1200000) {
    for (int i = 0; i < 20; ++i) {
      if (i > 0) rows += ',';
      if (std::rand() % 50 != 0) rows += static_cast<char>('1' + std::rand() % 5);
    }
    rows += "\r\n";
  }
  const std::string header = header_of(20);
  unsigned char used[20] = {};
  used[0] = used[7] = used[19] = 1;
  for (int offset = 0; offset < 84; ++offset) {
    const bool read_ahead = offset >= 42;
    SCOPED_TRACE(testing::Message() << offset % 42 << (read_ahead ? " read ahead" : ""));
    ScratchFile file(header + std::string(static_cast<std::size_t>(offset % 42), ' ') +
                     (read_ahead ? rows : rows.substr(0, rows.find('\n', 600000) + 1)));
    Reader masked, fields;
    for (Reader* reader : {&masked, &fields}) open_at_values(*reader, file.path, 20);
    for (int case_number = 1; !reader_at_end(fields); ++case_number) {
      double by_row[20], by_field[20];
      ASSERT_TRUE(read_used_values(masked, by_row, 20, used)) << case_number;
      for (double& value : by_field) ASSERT_TRUE(read_value_field(fields, value));
      for (int i = 0; i < 20; ++i) {
        if (used[i]) {
          ASSERT_EQ(by_row[i], by_field[i]) << case_number << " field " << i;
        }
      }
    }
    EXPECT_TRUE(reader_at_end(masked));
    EXPECT_EQ(masked.source.ahead != nullptr, read_ahead);
    for (Reader* reader : {&masked, &fields}) reader_close(*reader);
  }
}

TEST(Reader, ReadingPastTheEndFails) {
  ScratchFile file("1\r\nA\r\n5\r\n");
  Reader reader;
  ASSERT_TRUE(reader_open(reader, file.path.c_str()));
  double value;
  std::string_view name;
  ASSERT_TRUE(read_number_field(reader, value));
  ASSERT_TRUE(read_text_field(reader, name));
  ASSERT_TRUE(read_value_field(reader, value));
  EXPECT_EQ(value, 5);
  EXPECT_TRUE(reader_at_end(reader));
  EXPECT_FALSE(read_value_field(reader, value));
  reader_close(reader);
}

// The line number of the current line, which says where a field stands:
// CR LF, LF and CR each end one line, an empty line counts, and the lines
// that count_value_fields passes over in blocks are counted too.
TEST(Reader, CountsTheLinesItReads) {
  ScratchFile file("2\r\nA,\"B\"\n1,2\r3\r\n\r\n4\n");
  Reader reader;
  ASSERT_TRUE(reader_open(reader, file.path.c_str()));
  EXPECT_EQ(reader.line_number, 0u);
  double value = 0;
  std::string_view text;
  const std::size_t lines[] = {1, 2, 2, 3, 3, 4, 5, 6};
  ASSERT_TRUE(read_number_field(reader, value));
  EXPECT_EQ(reader.line_number, lines[0]);
  for (std::size_t i = 1; i < std::size(lines); ++i) {
    ASSERT_TRUE(read_text_field(reader, text)) << i;
    EXPECT_EQ(reader.line_number, lines[i]) << i;
  }
  EXPECT_TRUE(reader_at_end(reader));

  std::string plain = "1\r\nA\r\n";
  for (int i = 0; i < 100000; ++i) plain += i % 2 ? "1,2\n" : "3\r\n";
  ScratchFile plain_file(plain);
  ASSERT_TRUE(reader_open(reader, plain_file.path.c_str()));
  ASSERT_TRUE(read_number_field(reader, value));
  ASSERT_TRUE(read_text_field(reader, text));
  ASSERT_TRUE(count_value_fields(reader, value));
  EXPECT_EQ(value, 150000);
  EXPECT_EQ(reader.line_number, 100002u);
  reader_close(reader);
}

TEST(Reader, MissingFileCannotBeOpened) {
  Reader reader;
  EXPECT_FALSE(reader_open(reader, "/nonexistent/datafile.tmp"));
}

// Lines far longer than the read buffer and files of many buffers come
// through whole, with CR LF split across two reads.
TEST(Reader, LongLinesAndManyBuffers) {
  std::string bytes = "1\r\nA\r\n";
  std::string long_line;
  for (int i = 0; i < 200000; ++i) long_line += "7,";
  long_line += "7\r\n";
  bytes += long_line;
  for (int i = 0; i < 300000; ++i) bytes += "12345\r\n";
  Parsed parsed = parse_file(bytes, 1);
  ASSERT_FALSE(parsed.failed);
  ASSERT_EQ(parsed.values.size(), 200001u + 300000u);
  EXPECT_EQ(parsed.values[200000], 7);
  EXPECT_EQ(parsed.values.back(), 12345);
}

// A file large enough to be read ahead by a thread comes through whole and
// in order, across the thread's blocks, the thread starting only once more
// than the first read is wanted; a NUL byte still ends its data; and a
// reader closed early, while the thread waits with every block full, stops
// it.
TEST(Reader, LargeFilesReadAhead) {
  std::string bytes = "3\r\nA\r\nB\r\nC\r\n";
  const int cases = 400000;
  for (int i = 0; i < cases; ++i) bytes += std::to_string(i) + "," + std::to_string(i % 7) + ",12\r\n";
  ASSERT_GT(bytes.size(), std::size_t(4) << 20);
  const unsigned char used[3] = {1, 1, 0};
  for (bool with_nul : {false, true}) {
    SCOPED_TRACE(with_nul ? "NUL after 300000 cases" : "whole");
    std::string file_bytes = bytes;
    const int readable = with_nul ? 300000 : cases;
    if (with_nul) {
      std::size_t at = 14;
      for (int i = 0; i < readable; ++i) at = file_bytes.find('\n', at) + 1;
      file_bytes[at] = '\0';
    }
    ScratchFile file(file_bytes);
    Reader reader;
    open_at_values(reader, file.path, 3);
    // Only the header read: no thread yet.
    EXPECT_EQ(reader.source.ahead, nullptr);
    double values[3];
    int wrong = 0;
    for (int i = 0; i < readable; ++i) {
      ASSERT_TRUE(read_used_values(reader, values, 3, used)) << i;
      wrong += values[0] != i || values[1] != i % 7;
    }
    EXPECT_NE(reader.source.ahead, nullptr);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(reader_at_end(reader));
    reader_close(reader);
  }
  ScratchFile file(bytes);
  Reader reader;
  open_at_values(reader, file.path, 3);
  double values[3];
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(read_values(reader, values, 3));
  ASSERT_NE(reader.source.ahead, nullptr);
  usleep(50000);  // the thread fills every block meanwhile
  reader_close(reader);
  EXPECT_EQ(reader.source.ahead, nullptr);
}

struct NumberCase {
  const char* text;
  NumberStatus status;
  double value;
};

TEST(Reader, NumberSyntax) {
  const NumberCase cases[] = {
      {"", NumberStatus::ok, 0},        {"   ", NumberStatus::ok, 0},     {"-", NumberStatus::ok, 0},
      {".", NumberStatus::ok, 0},       {"+", NumberStatus::ok, 0},       {"12abc", NumberStatus::ok, 12},
      {"1e3", NumberStatus::ok, 1000},  {".5", NumberStatus::ok, 0.5},    {"5.", NumberStatus::ok, 5},
      {"-2.5", NumberStatus::ok, -2.5}, {"+7", NumberStatus::ok, 7},      {" \t3", NumberStatus::ok, 3},
      {"1E-2", NumberStatus::ok, 0.01}, {"1e", NumberStatus::ok, 1},      {"1e-400", NumberStatus::ok, 0},
      {"1.7E+38", NumberStatus::ok, 1.7e38},
      {"5.8774717541114375e-39", NumberStatus::ok, 5.8774717541114375e-39},  // 2^-127, the smallest
      {"-1.7014118346046923e38", NumberStatus::ok, -1.7014118346046923e38},  // 2^127, the largest
      {"1.7976931348623157e308", NumberStatus::range, 0},
      {"abc", NumberStatus::syntax, 0}, {"1.2.3", NumberStatus::syntax, 0}, {"１", NumberStatus::syntax, 0},
      {"1.8E+38", NumberStatus::range, 0}, {"1e999", NumberStatus::range, 0}, {"-2e38", NumberStatus::range, 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    NumberText number = parse_number(c.text);
    EXPECT_EQ(number.status, c.status);
    if (c.status == NumberStatus::ok) {
      EXPECT_EQ(number.value, c.value);
    }
  }
}

// Below 2^-127 (the double's subnormals and the smallest normals among
// them) a magnitude reads as 0 however its digits put it there; only a
// magnitude too large is out of range.
TEST(Reader, NumbersTooSmallForTheRangeReadAsZero) {
  const std::string zeros(400, '0');
  const struct {
    std::string text;
    NumberStatus status;
  } cases[] = {
      {"1e-400", NumberStatus::ok},
      {"-1e-400", NumberStatus::ok},
      {"5e-324", NumberStatus::ok},
      {"-2.2250738585072014e-308", NumberStatus::ok},
      {"1e-300", NumberStatus::ok},
      {"5.87e-39", NumberStatus::ok},
      {"0." + zeros + "1", NumberStatus::ok},
      {"-0." + zeros + "1e+10", NumberStatus::ok},
      {"1" + zeros + "e-10", NumberStatus::range},
      {"1" + zeros + ".5", NumberStatus::range},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 12));
    NumberText number = parse_number(c.text);
    EXPECT_EQ(number.status, c.status);
    EXPECT_EQ(number.value, 0);
    EXPECT_EQ(number.length, c.text.size());
  }
}

TEST(Reader, MissingTestByRounding) {
  EXPECT_TRUE(is_missing(-99));
  EXPECT_TRUE(is_missing(-98.5));
  EXPECT_TRUE(is_missing(-99.4));
  EXPECT_FALSE(is_missing(-99.5));
  EXPECT_FALSE(is_missing(-98.4));
  EXPECT_FALSE(is_missing(1e300));
}

}  // namespace
