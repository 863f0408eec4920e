// The working files an analysis program reads, made from variable names and
// case lines, and what the tests read back from a run: the report, the
// error handler's screen, counts of a text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "run_program.h"

// The error handler's message in Shift-JIS, and the end of the screen when
// it stops a run: the cleared screen, the cursor home, the message.
extern const std::string error_message;
extern const std::string error_screen;

// Lines joined with CR LF, each one ended.
std::string lines(const std::vector<std::string>& each);

// The case count file: the count in free format and a line end.
std::string count_file(std::size_t count);

// datafile.tmp of the comma-separated `names` (as many variables as names)
// and one line per case, with ok-ns.kv$ counting the cases.
Files survey_files(const std::string& names, const std::vector<std::string>& cases);

// Three variables A, B, C over 20 cases, with spread enough for every
// analysis: the data file alone, and with its ok-ns.kv$.
std::string spread_survey_data();
Files spread_survey();

// The report a run left; empty when there is none.
std::string report_of(const PipedRun& run);

// The error handler's message, shown on the cleared screen.
bool ended_by_error(const std::string& screen);

// How often `part` stands in `text`, overlapping places included.
std::size_t occurrences(const std::string& text, const std::string& part);

// The cells of each body row of the page's table that starts at `from`,
// as texts.
std::vector<std::vector<std::string>> table_rows(const std::string& html, std::size_t from);

// The sample survey of examples/, byte for byte.
std::string sample_survey();

// Entries of the 20-column layout of the variable list, as a terminal row
// shows them.
std::string grid_row(const std::vector<const char*>& entries);
