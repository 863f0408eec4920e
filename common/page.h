// The page kekka.html beside the report: one <section> per analysis, in
// the order of the report's sections, each with its heading, its numbers as
// an HTML table, a chart and the exact statistics. The page is UTF-8 and
// self-contained (its style sheet and charts inline, nothing loaded); the
// texts put into it are Shift-JIS, as every text of the system, and the
// section is converted as it is appended.
//
// The page keeps its end as a fixed text, so that a section is appended by
// copying what stands before the end, the section and the end into a
// temporary file that is renamed into place: a run that stops leaves the
// page of the runs before.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frame.h"
#include "svg.h"

// `text` with the characters that mean markup as references; a control
// byte becomes "?". Shift-JIS is escaped byte by byte, as no second byte
// of a character is one of them.
std::string html_escaped(std::string_view text);

// A number as the report prints it (string_form, fixed_text, whole_text),
// as a spreadsheet takes it: a zero before the point, an ASCII minus, no
// exponent and no blanks (" .5" gives "0.5", " 1.2345679E+08" "123456790").
std::string plain_number(std::string_view printed);

// Exact statistics as a report writes them: a statistic to two decimals
// ("5.21"), a value that cannot exceed 1 without the zero before its point
// (".12", "-.45"), a probability ("p = .028", "p < .001", "p > .999"; ""
// when it is not defined), the last as markup ("p &lt; .001").
std::string apa_statistic(double x);
std::string apa_fraction(double x);
std::string apa_p(double p);
// A degree of freedom: its whole number, or one decimal for an unweighted
// or fractional one.
std::string apa_df(double df);

// The label of `value` in a name that lists its categories after a colon,
// "出身:1ミナモ県/2九州他県/3その他" (half- or full-width colon and slash);
// "" when the name gives none.
std::string category_label(std::string_view name, int value);

// A section's markup, Shift-JIS.
struct PageSection {
  std::string html;
};

// The section's start: its program (the class of the <section>) and its
// heading, a text.
void section_begin(PageSection& section, std::string_view program, std::string_view heading);
// The restriction as the report's line states it, when there is one.
void section_restriction(PageSection& section, const Frame& frame, const char* label_other);
// A paragraph of markup of the caller's (its texts escaped by the caller).
void section_paragraph(PageSection& section, std::string_view markup, std::string_view css_class = "");

// A table: head rows of column titles, then body rows of cells.
struct PageTable {
  std::string head, body;
};
// `as_markup`: the titles are markup of the caller's ("偏η&#178;").
void table_head(PageTable& table, const std::vector<std::string>& titles, bool as_markup = false);
void table_row_begin(PageTable& table);
void table_row_end(PageTable& table);
void table_label(PageTable& table, std::string_view text);      // a row's title
void table_text(PageTable& table, std::string_view text);
void table_number(PageTable& table, std::string_view printed);  // see plain_number
void section_table(PageSection& section, const PageTable& table, std::string_view caption);

void section_figure(PageSection& section, const Svg& chart, std::string_view caption);

// Appends the section to kekka.html, begun afresh when it is missing or
// does not end as the page ends; false when it cannot be written.
bool page_append(const PageSection& section);
