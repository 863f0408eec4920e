/*
 * Builds a run's input files as exact bytes and picks apart what the run leaves. count_file
 * supplies the case count for both survey_files and spread_survey, whose results are handed to a
 * run as its Files. The readers then search the screen, report or page text.
 */
#include "survey.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

// The support library is compiled in UTF-8, the tests in Shift-JIS.
const std::string error_message = utf8_to_sjis("不適切な処理か操作！");
// Must stay below error_message: namespace-scope objects of one file are initialised in order of
// definition.
const std::string error_screen = "\x1b[2J\x1b[H" + error_message + "\r\n";

std::string lines(const std::vector<std::string>& each) {
  std::string text;
  for (const std::string& line : each) text += line + "\r\n";
  return text;
}

std::string count_file(std::size_t count) {
  std::string text = " ";
  text += std::to_string(count);
  text += " \r\n";
  return text;
}

Files survey_files(const std::string& names, const std::vector<std::string>& cases) {
  // One more than the commas: "ID,性別,満足度" has two, giving 3. No Shift-JIS character has a comma as
  // its second byte, so counting bytes works.
  const auto variables = 1 + std::count(names.begin(), names.end(), ',');
  std::string data = std::to_string(variables) + "\r\n" + names + "\r\n";
  for (const std::string& line : cases) data += line + "\r\n";
  return {{"datafile.tmp", data}, {"ok-ns.kv$", count_file(cases.size())}};
}

std::string report_of(const PipedRun& run) {
  auto found = run.files.find("kekka.txt");
  return found == run.files.end() ? "" : found->second;
}

bool ended_by_error(const std::string& screen) {
  const std::size_t message = screen.rfind(error_message);
  // When the screen was never cleared, the second rfind gives npos, which is not below message, so
  // the answer is false.
  return message != std::string::npos && screen.rfind("\x1b[2J") < message;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

std::vector<std::vector<std::string>> table_rows(const std::string& html, std::size_t from) {
  // A repeated group keeps only its last match, so `row` captures the whole run of cells and
  // `cell` then takes them one by one.
  static const std::regex row(R"(<tr>((<td[^>]*>[^<]*</td>)+)</tr>)"), cell(R"(<td[^>]*>([^<]*)</td>)");
  const std::string table = html.substr(from, html.find("</table>", from) - from);
  std::vector<std::vector<std::string>> rows;
  for (auto r = std::sregex_iterator(table.begin(), table.end(), row); r != std::sregex_iterator(); ++r) {
    const std::string cells = (*r)[1];
    rows.emplace_back();
    for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell); c != std::sregex_iterator(); ++c)
      rows.back().push_back((*c)[1]);
  }
  return rows;
}

std::string sample_survey() {
  std::ifstream in(KVD_SOURCE_DIR "/examples/rei.kvd", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string grid_row(const std::vector<const char*>& entries) {
  std::string row;
  for (const char* entry : entries) {
    // Pads to the next multiple of 20 bytes: 5 becomes 20, 20 stays, 21 becomes 40.
    row.resize(row.empty() ? 0 : 20 * ((row.size() + 19) / 20), ' ');
    row += entry;
  }
  return row;
}

std::string spread_survey_data() {
  std::string data = "3\r\nA,B,C\r\n";
  for (int i = 1; i <= 20; ++i) {
    // Case 1 is "1,1,3" and case 7 is "1,1,5"; C stays within 0 to 5.
    data += std::to_string(i % 2) + "," + std::to_string(i % 3) + "," + std::to_string((i * 7) % 5 + i % 2) + "\r\n";
  }
  return data;
}

Files spread_survey() { return {{"datafile.tmp", spread_survey_data()}, {"ok-ns.kv$", count_file(20)}}; }
