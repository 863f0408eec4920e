// Starts of data files, with what the suite reads in them: one table that
// the reader, the case check and the import are all run over, so that they
// agree on every field of a count line, a row of names and the values.
#pragma once

#include <string>
#include <vector>

// What a data file holds as the reader reads it.
struct DataFileReading {
  bool readable = false;           // the count (1 to 168), its names and every value read
  double count = 0;
  std::vector<std::string> names;
  std::vector<double> values;      // the missing marker for an empty field
  bool operator==(const DataFileReading&) const = default;
};

struct DataFileRow {
  const char* what;
  std::string bytes;
  DataFileReading reading;
  double cases = -1;               // the count the case check writes; -1: it writes none
};

const std::vector<DataFileRow>& data_file_rows();

// The reader's operations over `bytes` as a data file: the count, as many
// names as it rounds to when that is 1 to 168, then every value field to
// the end of the data.
DataFileReading read_as_data_file(const std::string& bytes);
