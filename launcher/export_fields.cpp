#include "export_fields.h"

namespace {

// Fields of each of the first lines of `head` by `separator`, quotes
// respected; the last line only when `head` holds its end.
std::vector<std::size_t> fields_per_line(std::string_view head, char separator) {
  std::vector<std::size_t> counts;
  std::size_t fields = 1;
  bool quoted = false;
  bool field_start = true;
  for (std::size_t i = 0; i < head.size() && counts.size() < 20; ++i) {
    const char c = head[i];
    if (quoted) {
      if (c == '"') quoted = false;  // a doubled quote opens again at once
      continue;
    }
    if (c == '"' && field_start) {
      quoted = true;
      continue;
    }
    field_start = false;
    if (c == separator) {
      ++fields;
      field_start = true;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < head.size() && head[i + 1] == '\n') ++i;
      counts.push_back(fields);
      fields = 1;
      field_start = true;
    } else if (c == '"') {
      quoted = true;
    }
  }
  return counts;
}

}  // namespace

char export_separator(std::string_view head) {
  char best = ',';
  std::size_t best_fields = 1;
  for (char separator : {',', '\t', ';'}) {
    const std::vector<std::size_t> counts = fields_per_line(head, separator);
    if (counts.empty()) continue;
    bool same = true;
    // A row may end with one more, empty field (a trailing separator).
    for (std::size_t count : counts) same = same && (count == counts[0] || count == counts[0] + 1);
    if (same && counts[0] > best_fields) {
      best = separator;
      best_fields = counts[0];
    }
  }
  return best;
}

void fields_start(ExportFields& fields, ExportSource& source, char separator) {
  fields.source = &source;
  fields.separator = separator;
  fields.piece = {};
  fields.at = 0;
  fields.line = 1;
  fields.after_cr = false;
}

RowRead read_export_row(ExportFields& fields, ExportRow& row) {
  enum class State { field_start, plain, quoted, quote_seen, after_quote };
  {
    row.count = 0;
    row.line = fields.line;
    State state = State::field_start;
    std::string* field = nullptr;
    bool row_has_bytes = false;
    auto new_field = [&](bool quoted) {
      if (row.fields.size() <= row.count) {
        row.fields.emplace_back();
        row.quoted.push_back(0);
      }
      field = &row.fields[row.count];
      field->clear();
      row.quoted[row.count] = quoted;
      ++row.count;
    };
    for (;;) {
      if (fields.at == fields.piece.size()) {
        if (!source_next(*fields.source, fields.piece)) return RowRead::read_error;
        fields.at = 0;
        if (fields.piece.empty()) {
          if (!row_has_bytes) return RowRead::end;
          if (state == State::field_start) new_field(false);
          return RowRead::row;
        }
      }
      const char c = fields.piece[fields.at++];
      if (fields.after_cr) {
        fields.after_cr = false;
        if (c == '\n') continue;  // the LF of CR LF
      }
      if (c == '\0') {
        fields.nul_line = fields.line;
        return RowRead::nul_byte;
      }
      const bool line_end = c == '\r' || c == '\n';
      if (line_end) {
        fields.after_cr = c == '\r';
        ++fields.line;
      }
      if (state == State::quoted) {
        if (c == '"') {
          state = State::quote_seen;
        } else {
          *field += c;
        }
        continue;
      }
      if (state == State::quote_seen) {
        if (c == '"') {
          *field += '"';
          state = State::quoted;
          continue;
        }
        state = State::after_quote;
      }
      if (line_end) {
        if (!row_has_bytes) {
          row.line = fields.line;
          continue;  // an empty line is no row
        }
        if (state == State::field_start) new_field(false);
        return RowRead::row;
      }
      row_has_bytes = true;
      if (c == fields.separator) {
        if (state == State::field_start) new_field(false);
        state = State::field_start;
        continue;
      }
      switch (state) {
        case State::field_start:
          if (c == '"') {
            new_field(true);
            state = State::quoted;
          } else if (c == ' ' || c == '\t') {
            // Blanks before a quote are dropped with the quote's field;
            // before anything else they stay.
            new_field(false);
            *field += c;
            state = State::plain;
          } else {
            new_field(false);
            *field += c;
            state = State::plain;
          }
          break;
        case State::plain:
          if (c == '"' && field->find_first_not_of(" \t") == std::string::npos) {
            field->clear();
            row.quoted[row.count - 1] = 1;
            state = State::quoted;
          } else {
            *field += c;
          }
          break;
        case State::after_quote:
          if (c != ' ' && c != '\t') *field += c;
          break;
        case State::quoted:
        case State::quote_seen:
          break;
      }
    }
  }
}
