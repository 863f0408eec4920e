// The table of data file starts through the reader, the tokenizer, the
// case check (ncheck) and the checker (vcheck): each finds the same count,
// names and values.
#include <gtest/gtest.h>

#include <cmath>

#include "data_file_table.h"
#include "numtext.h"
#include "reader.h"
#include "run_program.h"
#include "tokenizer.h"

namespace {

// The data file by its records: the count line's first field a number
// field, then every field a name or a value in turn.
DataFileReading read_by_tokenizer(const std::string& bytes) {
  std::vector<std::string> texts;
  std::vector<FieldSpan> spans;
  std::string scratch;
  for (std::size_t at = 0;;) {
    const Record record =
        scan_record(data_file_dialect, bytes, at, true, spans, texts.empty() ? FirstField::number : FirstField::text);
    if (record.status == Scan::no_data) break;
    if (record.status != Scan::ok) return {};
    for (const FieldSpan& span : spans) texts.emplace_back(field_text(bytes, span, scratch));
    at = record.next;
  }
  if (texts.empty()) return {};
  DataFileReading reading;
  reading.count = parse_number(texts[0]).value;
  const double whole = round_half_away(reading.count);
  if (!(whole >= 1 && whole <= max_variables) || texts.size() < 1 + static_cast<std::size_t>(whole)) return {};
  reading.names.assign(texts.begin() + 1, texts.begin() + 1 + static_cast<std::size_t>(whole));
  for (std::size_t i = 1 + static_cast<std::size_t>(whole); i < texts.size(); ++i) {
    const NumberText number = parse_number(texts[i]);
    if (number.status != NumberStatus::ok) return {};
    reading.values.push_back(texts[i].empty() ? missing_marker : number.value);
  }
  reading.readable = true;
  return reading;
}

std::string describe(const DataFileReading& reading) {
  if (!reading.readable) return "unreadable";
  std::string text = "count " + std::to_string(reading.count) + ", names";
  for (const std::string& name : reading.names) text += " [" + name + "]";
  text += ", values";
  for (double value : reading.values) text += " " + std::to_string(value);
  return text;
}

TEST(DataFileTable, TheReaderFindsTheFields) {
  for (const DataFileRow& row : data_file_rows()) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(describe(read_as_data_file(row.bytes)), describe(row.reading));
  }
}

TEST(DataFileTable, TheTokenizerFindsTheSameFields) {
  for (const DataFileRow& row : data_file_rows()) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(describe(read_by_tokenizer(row.bytes)), describe(row.reading));
  }
}

TEST(DataFileTable, TheCaseCheckCountsTheSameCases) {
  for (const DataFileRow& row : data_file_rows()) {
    SCOPED_TRACE(row.what);
    const PipedRun run = run_piped("ncheck", {{"datafile.tmp", row.bytes}}, "");
    const auto flag = run.files.find("ok-ns.kv$");
    if (row.cases < 0) {
      EXPECT_EQ(flag, run.files.end());
    } else {
      ASSERT_NE(flag, run.files.end());
      EXPECT_EQ(flag->second, count_text(row.cases) + " \r\n");
    }
  }
}

// The checker shows the names the reader reads, each as its number, a
// colon and the name, and flags a file the reader cannot take.
TEST(DataFileTable, TheCheckerListsTheSameNames) {
  for (const DataFileRow& row : data_file_rows()) {
    SCOPED_TRACE(row.what);
    const PipedRun run = run_piped("vcheck", {{"datafile.tmp", row.bytes}}, "");
    EXPECT_EQ(run.files.count("nv-er.kv$"), row.reading.readable ? 0u : 1u);
    if (!row.reading.readable) continue;
    for (std::size_t i = 0; i < row.reading.names.size(); ++i) {
      const std::string entry = " " + std::to_string(i + 1) + ":" + row.reading.names[i] + "\x1b";
      EXPECT_NE(run.screen.find(entry), std::string::npos) << entry;
    }
  }
}

}  // namespace
