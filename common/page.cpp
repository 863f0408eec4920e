/*
 * Builds the markup of one analysis in memory and then joins it to the page on disk. A caller
 * starts a PageSection with section_begin, adds paragraphs, tables and figures in the order they
 * are to appear, and hands it to page_append, which closes the section, converts it and replaces
 * the file. A table is collected apart, head and body in two strings, and enters the section only
 * through section_table. Texts are escaped where they enter the markup, while numbers go through
 * plain_number and the apa functions give finished strings for paragraphs.
 */
#include "page.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "encoding.h"
#include "files.h"

namespace {

// A relative name, so the page is read and replaced in the directory the program runs in.
const char* const page_name = "kekka.html";

// The page's start, for a page begun afresh. The fonts are those that hold
// Japanese on Linux, macOS and Windows; the print rules keep a section on
// one A4 page where it fits and repeat a table's head on the next.
const char* const page_start =
    "<!DOCTYPE html>\n"
    "<html lang=\"ja\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width\">\n"
    "<title>kvd 結果</title>\n"
    "<style>\n"
    "body{font-family:\"Noto Sans JP\",\"Noto Sans CJK JP\",\"Hiragino Sans\",\"Hiragino Kaku Gothic ProN\","
    "\"Yu Gothic\",YuGothic,Meiryo,sans-serif;color:#222;max-width:52em;margin:1em auto;padding:0 1em}\n"
    "h1{font-size:1.3em}h2{font-size:1.1em;margin:0 0 .4em}\n"
    "section{break-inside:avoid;page-break-inside:avoid;border-top:1px solid #999;padding:.6em 0 1em}\n"
    "table{border-collapse:collapse;margin:.4em 0;font-size:.9em}caption{text-align:left;font-weight:bold}\n"
    "thead{display:table-header-group}tr{break-inside:avoid;height:1.5em}\n"
    "th,td{border:1px solid #bbb;padding:.1em .5em}th{background:#eee;font-weight:normal}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}\n"
    "figure{margin:.4em 0}svg{max-width:100%;height:auto}figcaption{font-size:.85em;color:#555}\n"
    "svg text{font-size:12px;fill:#222}.axis{stroke:#444;stroke-width:1}.grid{stroke:#ddd;stroke-width:1}\n"
    ".bar{fill:#4e79a7}.neg{fill:#e15759}.err{stroke:#222;stroke-width:1.5}.dot{fill:#4e79a7}"
    ".fit{stroke:#e15759;stroke-width:2}.pt{fill:#4e79a7;fill-opacity:.6}\n"
    ".c0{fill:#4e79a7;stroke:#4e79a7}.c1{fill:#f28e2b;stroke:#f28e2b}.c2{fill:#59a14f;stroke:#59a14f}"
    ".c3{fill:#e15759;stroke:#e15759}.c4{fill:#76b7b2;stroke:#76b7b2}.c5{fill:#edc948;stroke:#edc948}"
    ".c6{fill:#b07aa1;stroke:#b07aa1}.c7{fill:#ff9da7;stroke:#ff9da7}.c8{fill:#9c755f;stroke:#9c755f}"
    ".c9{fill:#bab0ac;stroke:#bab0ac}polyline[class]{fill:none;stroke-width:2}\n"
    ".l0{fill:#b2182b}.l1{fill:#d6604d}.l2{fill:#f4a582}.l3{fill:#f5cdb8}.l4{fill:#cccccc}"
    ".l5{fill:#c3dbec}.l6{fill:#92c5de}.l7{fill:#4393c3}.l8{fill:#2166ac}svg text.light{fill:#fff}\n"
    ".stats{font-family:serif}.restriction{color:#555}\n"
    "@page{size:A4;margin:15mm}@media print{body{max-width:none;margin:0}}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>kvd 結果</h1>\n";

// The page's end, always the same text: what stands before it is the page
// so far.
constexpr std::string_view page_end = "<!-- kvd: end of the sections -->\n</body>\n</html>\n";

// The first byte of a double-byte character. A1 to DF lie between the two ranges because they are
// half-width katakana, one byte each.
bool is_lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The pieces of a name after its colon, cut at its slashes, each as the
// text after its leading digits with its code. Shift-JIS is walked by
// characters for the full-width colon (81 46) and slash (81 5E).
bool next_piece(std::string_view name, std::size_t& at, std::string_view& piece) {
  // A slash at the very end of the name therefore gives no empty last piece.
  if (at >= name.size()) return false;
  const std::size_t from = at;
  while (at < name.size()) {
    const unsigned char b = static_cast<unsigned char>(name[at]);
    if (b == '/') {
      piece = name.substr(from, at - from);
      at += 1;
      return true;
    }
    // Stepping over whole characters keeps a second byte from being taken for a first one: メ
    // followed by "^" is 83 81 5E, which holds 81 5E without holding a full-width slash.
    if (is_lead(b) && at + 1 < name.size()) {
      if (b == 0x81 && static_cast<unsigned char>(name[at + 1]) == 0x5E) {
        piece = name.substr(from, at - from);
        at += 2;
        return true;
      }
      at += 2;
      continue;
    }
    at += 1;
  }
  // The last piece has no slash after it; `at` now stands at the end, so the next call returns
  // false.
  piece = name.substr(from);
  return true;
}

// The position after the first colon of either width, or npos without one. For a name that ends in
// its colon this is the name's length, which substr still accepts.
std::size_t after_colon(std::string_view name) {
  for (std::size_t at = 0; at < name.size();) {
    const unsigned char b = static_cast<unsigned char>(name[at]);
    if (b == ':') return at + 1;
    if (is_lead(b) && at + 1 < name.size()) {
      if (b == 0x81 && static_cast<unsigned char>(name[at + 1]) == 0x46) return at + 2;
      at += 2;
      continue;
    }
    at += 1;
  }
  return std::string_view::npos;
}

// Every byte of the page so far; false when it is there but cannot be read
// (a page that is missing reads as empty).
bool read_whole(const char* path, std::string& bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  // Only a missing file counts as an empty page; any other failure to open is reported, so that
  // page_append does not begin afresh over a page that exists.
  if (fd < 0) return errno == ENOENT;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // 0 is the end of the file and a negative count an error; on an error `bytes` keeps what was
    // read before it.
    if (got <= 0) {
      ::close(fd);
      return got == 0;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// `format` must take exactly one double. The longest "%.2f" text, a sign, 309 digits, the point
// and two decimals, fits in the buffer.
std::string formatted(const char* format, double x) {
  char text[400];
  std::snprintf(text, sizeof text, format, x);
  return text;
}

}  // namespace

std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // The test is on the unsigned byte: where char is signed, Shift-JIS bytes from 80 up are
      // negative and would all turn into "?".
      default: out += b < 0x20 || b == 0x7F ? '?' : c;
    }
  }
  return out;
}

// Gathers the digits without their point, works out where the point belongs once the exponent is
// applied, and writes them again around it. "2.5E-03" has the digits "25" and 1 - 3 = -2 places,
// which gives "0.0025".
std::string plain_number(std::string_view printed) {
  while (!printed.empty() && printed.front() == ' ') printed.remove_prefix(1);
  while (!printed.empty() && printed.back() == ' ') printed.remove_suffix(1);
  const bool negative = !printed.empty() && printed.front() == '-';
  if (negative) printed.remove_prefix(1);
  int exponent = 0;
  if (const std::size_t e = printed.find('E'); e != std::string_view::npos) {
    // atoi takes the sign too, so "+08" is 8 and "-03" is -3; the copy gives it the terminating
    // null that a view lacks.
    exponent = std::atoi(std::string(printed.substr(e + 1)).c_str());
    printed = printed.substr(0, e);
  }
  const std::size_t point = printed.find('.');
  const std::string_view whole = printed.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : printed.substr(point + 1);
  std::string digits = std::string(whole) + std::string(fraction);
  // For "1.2345679E+08" this is 1 + 8 = 9 with eight digits, so one zero is added at the end; for
  // ".5" it is 0, which brings the zero before the point.
  long places = static_cast<long>(whole.size()) + exponent;  // digits before the point
  // Zeros in front say nothing; a number of zeros only is 0 with its decimals.
  while (digits.size() > 1 && digits.front() == '0' && places > 1) {
    // Each zero dropped takes one place with it, so the value stays the same: "007.5" goes from
    // "0075" with 3 places to "75" with 1. The last digit before the point is kept, as in "0.50".
    digits.erase(0, 1);
    --places;
  }
  std::string out = negative ? "-" : "";
  if (places <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-places), '0');
    out += digits;
  } else if (static_cast<std::size_t>(places) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(places) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(places));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(places));
  }
  return out;
}

std::string apa_statistic(double x) {
  if (!std::isfinite(x)) return x > 0 ? "inf" : "NaN";
  std::string text = formatted("%.2f", x);
  // A small negative value such as -0.004 rounds to "-0.00"; its sign is dropped.
  return text == "-0.00" ? "0.00" : text;
}

// Takes the zero out of apa_statistic's text: "0.12" becomes ".12" and "-0.45" becomes "-.45",
// while "1.00" stays as it is.
std::string apa_fraction(double x) {
  if (!std::isfinite(x)) return "NaN";
  std::string text = apa_statistic(x);
  if (text.starts_with("0.")) text.erase(0, 1);
  else if (text.starts_with("-0.")) text.erase(1, 1);
  return text;
}

std::string apa_p(double p) {
  // Written as a negation so that NaN, for which both comparisons are false, also gives the empty
  // text.
  if (!(p >= 0 && p <= 1)) return {};
  // Decided on p itself, not on its rounded text: 0.0009996 is reported here, although three
  // decimals would show it as 0.001.
  if (p < 0.001) return "p &lt; .001";
  const std::string text = formatted("%.3f", p);
  // A p such as 0.9997 rounds to "1.000", and cutting its first character below would leave
  // ".000".
  if (text == "1.000") return "p &gt; .999";
  return "p = " + text.substr(1);
}

std::string apa_df(double df) {
  // The text tells the two kinds apart: a df of 12 gives "12", one of 11.98 gives "12.0". Infinity
  // fails the size test and NaN the equality, so both take the other format.
  if (df == std::floor(df) && std::fabs(df) < 1e15) return formatted("%.0f", df);
  return formatted("%.1f", df);
}

// Walks the pieces after the colon and returns the text behind the first number equal to `value`:
// in the example of page.h, 2 gives "九州他県". The label is still Shift-JIS and not escaped.
std::string category_label(std::string_view name, int value) {
  std::size_t at = after_colon(name);
  if (at == std::string_view::npos) return {};
  // One piece alone ("満足:1低～5高") describes a range, not categories.
  std::string_view piece;
  // Without this test the range "1低～5高" would give value 1 the label "低～5高".
  if (name.substr(at).find('/') == std::string_view::npos && name.substr(at).find("\x81\x5E") == std::string_view::npos)
    return {};
  while (next_piece(name, at, piece)) {
    std::size_t digits = 0;
    while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
    // A piece without a number in front names no category and is passed over; the limit of four
    // digits also keeps atoi well within an int.
    if (digits == 0 || digits > 4) continue;
    if (std::atoi(std::string(piece.substr(0, digits)).c_str()) == value) return std::string(piece.substr(digits));
  }
  return {};
}

// Assigns rather than appends, so a section used before starts clean, and anything added earlier
// is lost. The <section> stays open until page_append closes it. `program` goes into the attribute
// unescaped.
void section_begin(PageSection& section, std::string_view program, std::string_view heading) {
  section.html = "<section class=\"";
  section.html += program;
  section.html += "\">\n<h2>";
  section.html += html_escaped(heading);
  section.html += "</h2>\n";
}

void section_restriction(PageSection& section, const Frame& frame, const char* label_other) {
  const std::string text = restriction_text(frame, label_other);
  // section_paragraph takes markup, so the text is escaped here.
  if (!text.empty()) section_paragraph(section, html_escaped(text), "restriction");
}

void section_paragraph(PageSection& section, std::string_view markup, std::string_view css_class) {
  section.html += css_class.empty() ? "<p>" : "<p class=\"" + std::string(css_class) + "\">";
  section.html += markup;
  section.html += "</p>\n";
}

// Each call adds one more row to the head, so a head of several rows takes several calls.
void table_head(PageTable& table, const std::vector<std::string>& titles, bool as_markup) {
  table.head += "<tr>";
  for (const std::string& title : titles) {
    table.head += "<th scope=\"col\">";
    table.head += as_markup ? title : html_escaped(title);
    table.head += "</th>";
  }
  table.head += "</tr>\n";
}

// The cell functions only append to the body, so each row's cells must come between these two
// calls, in column order.
void table_row_begin(PageTable& table) { table.body += "<tr>"; }
void table_row_end(PageTable& table) { table.body += "</tr>\n"; }

void table_label(PageTable& table, std::string_view text) {
  table.body += "<th scope=\"row\">";
  table.body += html_escaped(text);
  table.body += "</th>";
}

void table_text(PageTable& table, std::string_view text) {
  table.body += "<td>";
  table.body += html_escaped(text);
  table.body += "</td>";
}

void table_number(PageTable& table, std::string_view printed) {
  table.body += "<td class=\"n\">";
  // Not escaped, so `printed` must be the printed form of a number.
  table.body += plain_number(printed);
  table.body += "</td>";
}

// Copies the head and body as they stand: the table must be complete, and rows added to it later
// do not reach the section.
void section_table(PageSection& section, const PageTable& table, std::string_view caption) {
  section.html += "<table>";
  if (!caption.empty()) {
    section.html += "<caption>";
    section.html += html_escaped(caption);
    section.html += "</caption>";
  }
  section.html += "\n<thead>\n";
  section.html += table.head;
  section.html += "</thead>\n<tbody>\n";
  section.html += table.body;
  section.html += "</tbody>\n</table>\n";
}

void section_figure(PageSection& section, const Svg& chart, std::string_view caption) {
  section.html += "<figure>\n";
  // svg_markup receives the caption as plain text; only the copy in the <figcaption> is escaped
  // here.
  section.html += svg_markup(chart, caption);
  section.html += "<figcaption>";
  section.html += html_escaped(caption);
  section.html += "</figcaption>\n</figure>\n";
}

bool page_append(const PageSection& section) {
  // A page that cannot be read is not written over: the runs before would
  // be lost.
  std::string page;
  if (!read_whole(page_name, page)) return false;
  // Both ends must match before anything is added; an empty or foreign file, or a page cut short,
  // is begun afresh.
  const bool ours = page.ends_with(page_end) && page.starts_with("<!DOCTYPE html>");
  std::string sjis;
  if (ours) {
    // Without its end the page stops after its last section, where the new one goes.
    page.resize(page.size() - page_end.size());
  } else {
    page.clear();
    // The start goes through the same conversion as the section. The sections already in `page`
    // are UTF-8 and must not be converted again, hence the separate string.
    sjis = page_start;
  }
  sjis += section.html;
  sjis += "</section>\n";
  append_utf8_of_sjis(page, sjis, true);
  // Added after the conversion, as plain ASCII; the next run recognises the page by exactly these
  // bytes.
  page += page_end;
  TempFile file;
  if (!temp_file_create(file, page_name)) return false;
  // After a failed write the commit is not tried, so an incomplete file does not take the page's
  // place; either failure gives the temporary file up.
  if (!temp_file_write(file, page.data(), page.size()) || !temp_file_commit_unsynced(file)) {
    temp_file_abandon(file);
    return false;
  }
  return true;
}
