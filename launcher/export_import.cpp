#include "export_import.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cerrno>

#include "answer_codes.h"
#include "byte_masks.h"
#include "codebook.h"
#include "data_limits.h"
#include "column_kinds.h"
#include "encoding.h"
#include "export_encoding.h"
#include "export_fields.h"
#include "files.h"
#include "numtext.h"
#include "variable_names.h"

namespace {

constexpr std::size_t most_variables = 168;
// Output is handed to the files in pieces of about this size.
constexpr std::size_t piece_size = std::size_t(1) << 18;

std::string_view text_of(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string utf8_of_code(char32_t code) {
  std::string text;
  append_utf8(text, code);
  return text;
}

// A file written whole or not at all, its bytes gathered in pieces.
struct Output {
  TempFile file;
  std::string pending;
  bool open = false;
  bool failed = false;
};

bool output_create(Output& out, const std::string& path) {
  out.open = temp_file_create(out.file, path.c_str());
  return out.open;
}

void output_flush(Output& out, bool always) {
  if (!out.open || out.failed || (!always && out.pending.size() < piece_size)) return;
  if (!out.pending.empty() && !temp_file_write(out.file, out.pending.data(), out.pending.size())) out.failed = true;
  out.pending.clear();
}

bool output_commit(Output& out) {
  if (!out.open) return true;
  output_flush(out, true);
  out.open = false;
  if (out.failed) {
    temp_file_abandon(out.file);
    return false;
  }
  return temp_file_commit_unsynced(out.file);
}

void output_abandon(Output& out) {
  if (out.open) temp_file_abandon(out.file);
  out.open = false;
}

// One column's plan for the second pass.
struct Plan {
  ColumnKind kind;
  std::string question;               // the header, or the one before it for an empty header
  AnswerCodes codes;                  // coded
  std::vector<std::size_t> position;  // check_box: each option's place among its variables
  std::vector<std::string> variables; // check_box: the options in variable order
};

// The header's text as a question: one line, never empty, and never one
// an earlier column asks already (forms allow a question twice, and an
// empty header takes the one before it): the code book tells questions by
// their text, so a repeated one is told by its count, "満足度(2)".
std::vector<std::string> questions_of(const std::vector<std::string>& headers) {
  std::vector<std::string> questions;
  std::string base = std::string(text_of(u8"列")) + "1";
  for (const std::string& header : headers) {
    if (!header.empty()) base = header;
    std::string question = base;
    for (int count = 2; std::find(questions.begin(), questions.end(), question) != questions.end(); ++count)
      question = base + "(" + std::to_string(count) + ")";
    questions.push_back(question);
  }
  return questions;
}

// Whether the code book lists a question's answers as check-box options:
// two or more, every 値 1. A second wave in which each respondent ticked
// one option still has check boxes, not answers that all code 1.
bool lists_check_boxes(const std::vector<BookCode>& codes) {
  if (codes.size() < 2) return false;
  for (const BookCode& code : codes)
    if (code.value != "1") return false;
  return true;
}

// A coded column as check boxes of one option per answer.
void as_check_boxes(ColumnKind& column) {
  column.kind = Kind::check_box;
  column.options = column.texts;
  column.options_of.clear();
  for (std::size_t t = 0; t < column.texts.size(); ++t) column.options_of.push_back({t});
}

// The check-box options in the order of the code book, then the new ones in
// order of first appearance; the book's options that no one ticked stay.
void order_options(Plan& plan, const std::vector<BookCode>& book) {
  plan.variables.clear();
  for (const BookCode& code : book)
    if (std::find(plan.variables.begin(), plan.variables.end(), code.answer) == plan.variables.end())
      plan.variables.push_back(code.answer);
  for (const std::string& option : plan.kind.options)
    if (std::find(plan.variables.begin(), plan.variables.end(), option) == plan.variables.end())
      plan.variables.push_back(option);
  plan.position.clear();
  for (const std::string& option : plan.kind.options)
    plan.position.push_back(static_cast<std::size_t>(
        std::find(plan.variables.begin(), plan.variables.end(), option) - plan.variables.begin()));
}

void append_comment(std::string& out, const std::string& question, std::uint64_t case_number,
                    const std::string& text) {
  append_csv_field(out, question);
  out += ',';
  out += std::to_string(case_number);
  out += ',';
  append_csv_field(out, text);
  out += "\r\n";
}

// The code book's rows after this import: each coded question's codes in
// code order (with the book's codes of answers this export lacks), then
// the book's rows of questions this export does not ask, as they were.
std::vector<BookRow> book_after(const std::vector<Plan>& plans, const std::vector<BookRow>& old) {
  std::vector<BookRow> rows;
  std::vector<std::string> done;
  for (const Plan& plan : plans) {
    const Kind kind = plan.kind.kind;
    if (kind != Kind::coded && kind != Kind::check_box && kind != Kind::spread_option) continue;
    if (kind == Kind::spread_option) {
      rows.push_back({plan.question, "1", plan.kind.options[0]});
      continue;
    }
    if (std::find(done.begin(), done.end(), plan.question) != done.end()) continue;
    done.push_back(plan.question);
    std::vector<BookRow> own;
    if (kind == Kind::check_box) {
      for (const std::string& option : plan.variables) own.push_back({plan.question, "1", option});
    } else {
      for (std::size_t t = 0; t < plan.kind.texts.size(); ++t)
        own.push_back({plan.question, plan.codes.value_of[t], plan.kind.texts[t]});
      for (const BookRow& row : old) {
        if (row.question != plan.question) continue;
        bool listed = false;
        for (const BookRow& mine : own) listed = listed || mine.answer == row.answer;
        if (!listed) own.push_back(row);
      }
      std::stable_sort(own.begin(), own.end(), [](const BookRow& a, const BookRow& b) {
        return code_number(a.value) < code_number(b.value);
      });
    }
    rows.insert(rows.end(), own.begin(), own.end());
  }
  for (const BookRow& row : old) {
    bool asked = false;
    for (const Plan& plan : plans) asked = asked || plan.question == row.question;
    if (!asked) rows.push_back(row);
  }
  return rows;
}

// Whether a line's fields are numbers of the plain form: digits with an
// optional sign before them and one point among them, or empty; a long
// run of digits within the range of the number syntax.
bool plain_number_fields(std::string_view line) {
  enum : unsigned char { field_start, signed_, digits, point, decimals };
  unsigned char state = field_start;
  std::size_t start = 0;
  std::size_t digit_count = 0;
  auto field_ends = [&](std::size_t end) {
    if (state != field_start && state != digits && state != decimals) return false;
    return digit_count <= longest_exact_digits || parse_number(line.substr(start, end - start)).status == NumberStatus::ok;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c >= '0' && c <= '9') {
      state = state == point || state == decimals ? decimals : digits;
      ++digit_count;
    } else if (c == ',') {
      if (!field_ends(i)) return false;
      state = field_start;
      start = i + 1;
      digit_count = 0;
    } else if ((c == '-' || c == '+') && state == field_start) {
      state = signed_;
    } else if (c == '.' && (state == field_start || state == signed_ || state == digits)) {
      state = state == digits ? decimals : point;
    } else if (c != ' ' || state != field_start) {
      return false;
    }
  }
  return field_ends(line.size());
}

// Copies the rows from `from` on into `out` when they are plain numbers
// only, `columns` of them to a line apart by commas ("12", "-3.5", or
// empty), every line holding something: the common export of numbers,
// which the suite reads as it stands. False as soon as a line is not (the
// copy is then to be abandoned), or on a read or write error (`failed`).
// `rows` counts the lines. The reader's byte masks find the line ends and
// count the commas 64 bytes at a time; only a line with a byte other than
// a digit, a blank or a comma is read byte by byte.
bool copy_plain_number_rows(int fd, std::uint64_t from, std::size_t columns, Output& out, std::uint64_t& rows,
                            bool& failed) {
  rows = 0;
  failed = false;
  std::vector<char> bytes(piece_size + 64);
  std::vector<std::uint64_t> ends, commas, odd;
  std::size_t carried = 0;
  bool at_end = false;
  bool cr_before = false;  // the block before ended with the CR of a line end
  if (lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) return !(failed = true);
  while (!at_end) {
    if (carried + piece_size > bytes.size()) bytes.resize(carried + piece_size + 64);
    ssize_t got = read(fd, bytes.data() + carried, piece_size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return !(failed = true);
    at_end = got == 0;
    std::size_t filled = carried + static_cast<std::size_t>(got);
    // The last line without its line end gets one: the reader drops such
    // a line.
    bool add_end = at_end && filled > 0 && bytes[filled - 1] != '\n' && bytes[filled - 1] != '\r';
    if (add_end) {
      bytes[filled++] = '\r';
      bytes[filled++] = '\n';
    }
    const std::size_t words = (filled + 63) / 64;
    for (std::size_t i = filled; i < words * 64; ++i) bytes[i] = '\0';
    ends.resize(words);
    commas.resize(words);
    odd.resize(words);
    compute_byte_masks(bytes.data(), words, {ends.data(), commas.data(), odd.data()});
    std::size_t line_start = 0;
    std::size_t line_commas = 0;
    bool line_odd = false;
    for (std::size_t w = 0; w < words; ++w) {
      const std::size_t base = w * 64;
      const std::uint64_t valid = filled - base >= 64 ? ~0ull : (1ull << (filled - base)) - 1;
      std::uint64_t after = line_start > base ? (line_start - base >= 64 ? 0 : ~0ull << (line_start - base)) : ~0ull;
      for (std::uint64_t e = ends[w] & valid; e != 0; e &= e - 1) {
        const int bit = __builtin_ctzll(e);
        const std::size_t pos = base + static_cast<std::size_t>(bit);
        const std::uint64_t before = after & ((1ull << bit) - 1);
        line_commas += static_cast<std::size_t>(count_bits(commas[w] & before));
        line_odd = line_odd || (odd[w] & before) != 0;
        const bool lf_of_crlf =
            bytes[pos] == '\n' && pos == line_start && (pos > 0 ? bytes[pos - 1] == '\r' : cr_before);
        if (!lf_of_crlf) {
          if (pos == line_start || line_commas + 1 != columns) return false;
          if (line_odd && !plain_number_fields(std::string_view(bytes.data() + line_start, pos - line_start)))
            return false;
          ++rows;
        }
        line_start = pos + 1;
        line_commas = 0;
        line_odd = false;
        after = bit == 63 ? 0 : ~0ull << (bit + 1);
      }
      line_commas += static_cast<std::size_t>(count_bits(commas[w] & after & valid));
      line_odd = line_odd || (odd[w] & after & valid) != 0;
    }
    // The whole lines go out; the rest is carried to the next block.
    cr_before = line_start > 0 && bytes[line_start - 1] == '\r';
    if (line_start > 0 && !temp_file_write(out.file, bytes.data(), line_start)) return !(failed = true);
    carried = filled - line_start;
    std::memmove(bytes.data(), bytes.data() + line_start, carried);
  }
  return carried == 0;
}

}  // namespace

Import import_export(int fd, const std::string& to) {
  Import import;
  ExportSource source;
  std::string_view piece;
  if (!source_open(source, fd) || !source_next(source, piece)) {
    import.result = copy_unreadable;
    return import;
  }
  const char separator = export_separator(piece);
  if (!source_rewind(source)) {
    import.result = copy_unreadable;
    return import;
  }

  // The first pass: the header, then each row's answers tallied.
  ExportFields fields;
  fields_start(fields, source, separator);
  ExportRow row;
  RowRead got = read_export_row(fields, row);
  auto fault = [&](RowRead read) {
    if (read == RowRead::nul_byte || read == RowRead::malformed) {
      import.result = read == RowRead::nul_byte ? copy_nul_byte : copy_bad_quote;
      import.line = fields.fault_line;
    } else {
      import.result = copy_unreadable;
    }
    return import;
  };
  if (got == RowRead::end) {
    import.result = copy_empty;
    return import;
  }
  if (got != RowRead::row) return fault(got);
  std::vector<std::string> raw_headers(row.fields.begin(), row.fields.begin() + static_cast<std::ptrdiff_t>(row.count));
  const std::uint64_t header_line = row.line;
  std::size_t columns = raw_headers.size();
  // One more column may be the empty one of a trailing separator.
  if (columns > most_variables + 1) {
    import.result = copy_too_many_columns;
    import.columns = columns;
    return import;
  }
  EncodingEvidence evidence;
  for (const std::string& header : raw_headers) weigh_text(evidence, header, header_line);

  // Rows of plain numbers are copied as they stand after the names, in one
  // pass of the kernel: the common export of a spreadsheet.
  std::uint64_t plain_rows = 0;
  const std::uint64_t rows_start = source.start + fields.offset + fields.at;
  const TextEncoding header_encoding =
      source.marked ? (evidence.utf8_valid ? TextEncoding::utf8 : TextEncoding::unreadable) : decide_encoding(evidence);
  bool named = columns <= most_variables && header_encoding != TextEncoding::unreadable;
  for (const std::string& header : raw_headers) named = named && !trim_blanks(header).empty();
  std::string plain_names = std::to_string(columns) + "\r\n";
  for (std::size_t i = 0; i < columns && named; ++i) {
    std::string header = answer_text(raw_headers[i], header_encoding);
    std::replace(header.begin(), header.end(), '\r', ' ');
    std::replace(header.begin(), header.end(), '\n', ' ');
    const char32_t missing = first_without_sjis_form(header);
    named = missing == 0;  // told by the full import
    if (i > 0) plain_names += ',';
    append_name_field(plain_names, question_name(header));
  }
  plain_names += "\r\n";
  if (source.wire == Wire::bytes && separator == ',' && named) {
    Output data;
    if (!output_create(data, to)) {
      import.result = copy_unwritable;
      return import;
    }
    data.pending = plain_names;
    output_flush(data, true);
    // The rows' reading below goes on from where the first pass stands.
    const off_t read_at = lseek(fd, 0, SEEK_CUR);
    bool failed = data.failed || read_at < 0;
    const bool plain = !failed && copy_plain_number_rows(fd, rows_start, columns, data, plain_rows, failed);
    if (failed) {
      output_abandon(data);
      import.result = copy_unwritable;
      return import;
    }
    if (!plain) {
      output_abandon(data);
      if (lseek(fd, read_at, SEEK_SET) != read_at) {
        import.result = copy_unreadable;
        return import;
      }
    } else if (!output_commit(data)) {
      import.result = copy_unwritable;
      return import;
    } else {
      import.from_utf8 = header_encoding == TextEncoding::utf8;
      import.counted_names = static_cast<int>(columns);
      import.cases = plain_rows;
      import.result = copy_done;
      return import;
    }
  }
  // Spreadsheets write a semicolon between fields where the comma is the
  // decimal mark.
  const bool decimal_comma = separator == ';';
  std::vector<ColumnTally> tallies(columns);
  for (ColumnTally& tally : tallies) tally.decimal_comma = decimal_comma;
  std::uint64_t rows = 0;
  while ((got = read_export_row(fields, row)) == RowRead::row) {
    ++rows;
    for (std::size_t i = columns; i < row.count; ++i) {
      if (!trim_blanks(row.fields[i]).empty()) {
        import.result = copy_too_many_values;
        import.line = row.line;
        import.columns = columns;
        return import;
      }
    }
    const std::size_t count = std::min(row.count, columns);
    for (std::size_t i = 0; i < count; ++i) {
      tally_answer(tallies[i], row.fields[i], row.quoted[i] != 0);
      weigh_text(evidence, row.fields[i], row.line);
    }
  }
  if (got != RowRead::end) return fault(got);

  TextEncoding encoding = TextEncoding::utf8;
  if (source.wire == Wire::bytes) {
    encoding = source.marked ? (evidence.utf8_valid ? TextEncoding::utf8 : TextEncoding::unreadable)
                             : decide_encoding(evidence);
  }
  const bool unreadable = encoding == TextEncoding::unreadable;
  import.from_utf8 = encoding != TextEncoding::shift_jis;
  std::vector<std::string> headers;
  for (const std::string& raw : raw_headers) {
    std::string header = answer_text(raw, unreadable ? TextEncoding::utf8 : encoding);
    std::replace(header.begin(), header.end(), '\r', ' ');
    std::replace(header.begin(), header.end(), '\n', ' ');
    headers.push_back(header);
  }
  // The first fault in the file is told: a header's character without a
  // Shift-JIS form, or a byte that is no UTF-8.
  if (!unreadable || evidence.utf8_fault_line > header_line) {
    for (const std::string& header : headers) {
      const char32_t missing = first_without_sjis_form(header);
      if (missing != 0) {
        import.result = copy_no_sjis_form;
        import.line = header_line;
        import.code = missing;
        import.character = utf8_of_code(missing);
        return import;
      }
    }
  }
  if (unreadable) {
    import.result = copy_not_utf8;
    import.line = evidence.utf8_fault_line;
    return import;
  }
  while (columns > 1 && headers.back().empty() && tallies.back().answered == 0) {
    headers.pop_back();
    tallies.pop_back();
    --columns;
  }
  if (columns > most_variables) {
    import.result = copy_too_many_columns;
    import.columns = columns;
    return import;
  }

  // Each column's kind and codes, the code book followed.
  const std::string book_path = folder_of(to) + "codebook.csv";
  std::vector<BookRow> book;
  if (read_code_book(book_path, book) == BookRead::unreadable) {
    import.result = copy_book_unreadable;
    import.file = "codebook.csv";
    return import;
  }
  std::vector<ColumnKind> kinds;
  for (const ColumnTally& tally : tallies) kinds.push_back(decide_kind(tally, encoding));
  find_spread_options(headers, tallies, kinds, encoding);
  const std::vector<std::string> questions = questions_of(headers);
  std::vector<Plan> plans(columns);
  std::vector<std::string> names;
  std::vector<std::string> spread_names;  // of the spread question being named
  for (std::size_t i = 0; i < columns; ++i) {
    Plan& plan = plans[i];
    plan.kind = std::move(kinds[i]);
    plan.question = plan.kind.kind == Kind::spread_option ? questions[plan.kind.group_first] : questions[i];
    const std::vector<BookCode> codes = book_codes(book, plan.question);
    if (plan.kind.kind == Kind::coded && lists_check_boxes(codes)) as_check_boxes(plan.kind);
    switch (plan.kind.kind) {
      case Kind::numbers:
        names.push_back(question_name(plan.question));
        break;
      case Kind::coded:
        plan.codes = code_answers(plan.kind.texts, codes);
        names.push_back(coded_name(plan.question, plan.codes.labels));
        ++import.coded_questions;
        if (plan.codes.origin == CodeOrigin::first_appearance) import.first_appearance.push_back(plan.question);
        break;
      case Kind::check_box:
        order_options(plan, codes);
        for (const std::string& name : option_names(plan.question, plan.variables)) {
          names.push_back(name);
          if (names.size() > most_variables) break;
        }
        ++import.coded_questions;
        break;
      case Kind::spread_option:
        if (i == plan.kind.group_first) {
          std::vector<std::string> options;
          for (std::size_t c = i; c <= plan.kind.group_last; ++c)
            options.push_back(c == i ? plan.kind.options[0] : kinds[c].options[0]);
          spread_names = option_names(plan.question, options);
          ++import.coded_questions;
        }
        names.push_back(spread_names[i - plan.kind.group_first]);
        break;
      case Kind::free_text:
        names.push_back(free_text_name(plan.question));
        import.free_text = true;
        break;
    }
    if (names.size() > most_variables) {
      import.result = copy_too_many_variables;
      import.question = plan.question;
      return import;
    }
  }

  // The second pass writes the working copy, the comments and the book.
  Output data, comments, book_file;
  const bool coded = import.coded_questions > 0 || !book.empty();
  const std::string folder = folder_of(to);
  if (!output_create(data, to)) {
    import.result = copy_unwritable;
    return import;
  }
  if ((import.free_text && !output_create(comments, folder + "comments.csv")) ||
      (coded && !output_create(book_file, book_path))) {
    output_abandon(data);
    output_abandon(comments);
    import.result = copy_book_unwritable;
    import.file = import.free_text && !comments.open ? "comments.csv" : "codebook.csv";
    return import;
  }
  data.pending = std::to_string(names.size()) + "\r\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) data.pending += ',';
    append_name_field(data.pending, names[i]);
  }
  data.pending += "\r\n";
  if (import.free_text) {
    comments.pending = std::string(utf8_mark);
    comments.pending += text_of(u8"質問,ケース,回答\r\n");
  }

  bool read = source_rewind(source);
  if (read) {
    fields_start(fields, source, separator);
    got = read_export_row(fields, row);  // the header again
    read = got == RowRead::row;
  }
  std::string number;
  std::string text;
  std::vector<char> ticked;
  std::uint64_t case_number = 0;
  while (read && (got = read_export_row(fields, row)) == RowRead::row) {
    ++case_number;
    std::string& line = data.pending;
    auto field_at = [&](std::size_t i) {
      return i < row.count ? trim_blanks(row.fields[i]) : std::string_view();
    };
    for (std::size_t i = 0; i < columns; ++i) {
      const Plan& plan = plans[i];
      const std::string_view field = field_at(i);
      const bool quoted = i < row.count && row.quoted[i] != 0;
      auto value = [&](std::string_view v) {
        if (i > 0) line += ',';
        line += v;
      };
      switch (plan.kind.kind) {
        case Kind::numbers:
          if (field.empty()) {
            value("");
          } else {
            text.clear();
            append_as_utf8(text, field, encoding);
            value(number_of(text, quoted, number, decimal_comma) ? std::string_view(number) : std::string_view());
          }
          break;
        case Kind::coded: {
          if (field.empty()) {
            value("");
            break;
          }
          auto found = tallies[i].index.find(field);
          value(found == tallies[i].index.end() ? std::string_view()
                                                : std::string_view(plan.codes.value_of[plan.kind.text_of[found->second]]));
          break;
        }
        case Kind::check_box: {
          const std::size_t options = plan.variables.size();
          ticked.assign(options, 0);
          auto found = field.empty() ? tallies[i].index.end() : tallies[i].index.find(field);
          const bool answered = found != tallies[i].index.end();
          if (answered)
            for (std::size_t option : plan.kind.options_of[plan.kind.text_of[found->second]]) ticked[plan.position[option]] = 1;
          for (std::size_t k = 0; k < options; ++k) {
            if (i > 0 || k > 0) line += ',';
            if (answered) line += ticked[k] ? '1' : '0';
          }
          break;
        }
        case Kind::spread_option: {
          bool any = false;
          for (std::size_t c = plan.kind.group_first; c <= plan.kind.group_last; ++c) any = any || !field_at(c).empty();
          value(!any ? "" : field.empty() ? "0" : "1");
          break;
        }
        case Kind::free_text:
          value("");
          if (!field.empty()) {
            append_comment(comments.pending, plan.question, case_number, answer_text(field, encoding));
          }
          break;
      }
    }
    line += "\r\n";
    output_flush(data, false);
    output_flush(comments, false);
  }
  if (read && got != RowRead::end) read = false;
  import.cases = case_number;
  if (!read || case_number != rows) {
    output_abandon(data);
    output_abandon(comments);
    output_abandon(book_file);
    import.result = got == RowRead::nul_byte ? int(copy_nul_byte)
                    : got == RowRead::malformed ? int(copy_bad_quote)
                                                : int(copy_unreadable);
    import.line = fields.fault_line;
    return import;
  }
  if (coded) book_file.pending = code_book_bytes(book_after(plans, book));
  // The working copy last: a failure before it leaves the earlier one.
  if (!output_commit(comments) || !output_commit(book_file)) {
    output_abandon(data);
    output_abandon(comments);
    output_abandon(book_file);
    import.result = copy_book_unwritable;
    import.file = "codebook.csv";
    return import;
  }
  if (!output_commit(data)) {
    import.result = copy_unwritable;
    return import;
  }
  import.counted_names = static_cast<int>(names.size());
  import.result = copy_done;
  return import;
}
