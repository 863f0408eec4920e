/*
 * Supplies sample data files with their expected readings, and reads bytes through the reader into
 * the same structure so that the two can be compared with ==. The reader moves forward through one
 * stream, so the count has to be read before the names and the names before the values. A reading
 * that fails at any point comes back as the default one.
 */
#include "data_file_table.h"

#include "reader.h"
#include "scratch.h"

namespace {

std::string names_line(int count) {
  std::string line;
  for (int i = 1; i <= count; ++i) line += (i > 1 ? "," : "") + ("V" + std::to_string(i));
  return line + "\r\n";
}

std::vector<std::string> names(int count) {
  std::vector<std::string> all;
  for (int i = 1; i <= count; ++i) all.push_back("V" + std::to_string(i));
  return all;
}

// The first 1 is written before the loop, which adds count - 1 more: 3 gives "1,1,1" and the line
// end.
std::string ones_line(int count) {
  std::string line = "1";
  for (int i = 1; i < count; ++i) line += ",1";
  return line + "\r\n";
}

constexpr double M = missing_marker;
// Equal to what read_as_data_file returns after any failure, however much it had read.
const DataFileReading unreadable{};

}  // namespace

const std::vector<DataFileRow>& data_file_rows() {
  static const std::vector<DataFileRow> rows = {
      {"count and names on one line, a blank between", "3 A,B,C\r\n1,2,3\r\n", {true, 3, {"A", "B", "C"}, {1, 2, 3}},
       1},
      {"count and names on one line, a comma between", "3,A,B,C\r\n1,,3\r\n", {true, 3, {"A", "B", "C"}, {1, M, 3}},
       1},
      {"a count line with trailing blanks", " 3  \r\nA,B,C\r\n1,2,3\r\n4,5,6\r\n",
       {true, 3, {"A", "B", "C"}, {1, 2, 3, 4, 5, 6}}, 2},
      {"a tab after the count", "3\tA,B,C\r\n1,2,3\r\n", {true, 3, {"A", "B", "C"}, {1, 2, 3}}, 1},
      {"a tab before the count line's end is an empty first name", "3\t\r\nA,B\r\n1,2,3\r\n",
       {true, 3, {"", "A", "B"}, {1, 2, 3}}, 1},
      {"quoted names and values", "2\r\n\"A,1\", 'B''s' \r\n\"1\",'2'\r\n", {true, 2, {"A,1", "B's"}, {1, 2}}, 1},
      {"names keep their blanks at the end", "2\r\n A , B \r\n1 , 2\r\n", {true, 2, {"A ", "B "}, {1, 2}}, 1},
      {"CR alone ends the lines", "2\rA,B\r1,2\r3,4\r", {true, 2, {"A", "B"}, {1, 2, 3, 4}}, 2},
      {"a row of names without a count", "A,B,C\r\n1,2,3\r\n", unreadable},
      {"a row of names whose first name starts with a digit", "1st,2nd\r\n1,2\r\n", unreadable},
      {"168 names", "168\r\n" + names_line(168) + ones_line(168),
       {true, 168, names(168), std::vector<double>(168, 1)}, 1},
      {"169 names", "169\r\n" + names_line(169) + ones_line(169), unreadable},
  };
  return rows;
}

DataFileReading read_as_data_file(const std::string& bytes) {
  const ScratchFile file(bytes);
  DataFileReading reading;
  Reader reader;
  if (reader_open(reader, file.path.c_str()) && read_number_field(reader, reading.count)) {
    const double whole = round_half_away(reading.count);
    // The range is checked before the loop, so a count of 169 fails without a single name being
    // read.
    bool ok = whole >= 1 && whole <= max_variables;
    for (int i = 0; ok && i < whole; ++i) {
      std::string_view name;
      ok = read_text_field(reader, name);
      // The name is copied out of the view here, before the next read.
      if (ok) reading.names.emplace_back(name);
    }
    // Values form one flat list without row boundaries: two rows of three give six values. Nothing
    // here checks that the last row is full.
    while (ok && !reader_at_end(reader)) {
      double value = 0;
      ok = read_value_field(reader, value);
      if (ok) reading.values.push_back(value);
    }
    reading.readable = ok;
  }
  reader_close(reader);
  // The count and names read before a failure are dropped, so that the result equals `unreadable`.
  if (!reading.readable) return {};
  return reading;
}
