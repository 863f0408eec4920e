/*
 * Cuts the source's text into rows of fields, and picks the separator from the first lines
 * beforehand. read_export_row scans `bytes` from `at`; when the scanner needs more, read_on drops
 * the part already taken, appends another piece, and the same row is scanned again from its start.
 * fields_start sets up this state but does not move the source, so a second reading needs
 * source_rewind first.
 */
#include "export_fields.h"

#include <algorithm>
#include <cstring>

namespace {

// Line ends in `bytes`: CR LF, LF or CR; each LF, and each CR that no LF
// follows. (Counted by whole-buffer scans: a row is read twice anyway.)
std::uint64_t line_ends(std::string_view bytes) {
  std::uint64_t count = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  for (std::size_t at = 0;;) {
    const void* cr = std::memchr(bytes.data() + at, '\r', bytes.size() - at);
    if (cr == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(cr) - bytes.data()) + 1;
    // "a\r\nb\rc\n" has two LF and one CR without an LF, so it counts three.
    if (at == bytes.size() || bytes[at] != '\n') ++count;
  }
  return count;
}

// Reads the next piece of the source behind what is left; false on a read
// error or a NUL byte (`nul` set).
bool read_on(ExportFields& fields, bool& nul) {
  nul = false;
  if (fields.at > 0) {
    fields.bytes.erase(0, fields.at);
    // `offset` grows by what is erased, so `offset` + `at` still gives the same place in the
    // source's text.
    fields.offset += fields.at;
    fields.at = 0;
  }
  std::string_view piece;
  if (!source_next(*fields.source, piece)) return false;
  if (piece.empty()) {
    fields.complete = true;
    return true;
  }
  const void* zero = std::memchr(piece.data(), 0, piece.size());
  if (zero != nullptr) {
    const std::size_t before = static_cast<std::size_t>(static_cast<const char*>(zero) - piece.data());
    // `line` belongs to `at`, so the line ends of the bytes not yet taken and those of the piece
    // before the NUL are added to it.
    fields.fault_line = fields.line + line_ends(fields.bytes) + line_ends(piece.substr(0, before));
    nul = true;
    return false;
  }
  fields.bytes.append(piece);
  return true;
}

}  // namespace

char export_separator(std::string_view head) {
  char best = ',';
  std::size_t best_fields = 1;
  std::vector<FieldSpan> spans;
  for (char separator : {',', '\t', ';'}) {
    const Dialect dialect = export_dialect(separator);
    std::vector<std::size_t> counts;
    for (std::size_t at = 0; counts.size() < 20;) {
      const Record record = scan_record(dialect, head, at, false, spans);
      if (record.status != Scan::ok) break;
      if (record.end > at) counts.push_back(spans.size());
      at = record.next;
    }
    if (counts.empty()) continue;
    bool same = true;
    for (std::size_t count : counts) same = same && (count == counts[0] || count == counts[0] + 1);
    // For lines such as "a;b;c" the comma and the tab give 1 field and the semicolon 3, so it
    // wins; on a tie the separator tried first stays.
    if (same && counts[0] > best_fields) {
      best = separator;
      best_fields = counts[0];
    }
  }
  return best;
}

void fields_start(ExportFields& fields, ExportSource& source, char separator) {
  fields.source = &source;
  fields.dialect = export_dialect(separator);
  fields.bytes.clear();
  fields.at = 0;
  fields.offset = 0;
  fields.complete = false;
  fields.line = 1;
}

RowRead read_export_row(ExportFields& fields, ExportRow& row) {
  for (;;) {
    const Record record = scan_record(fields.dialect, fields.bytes, fields.at, fields.complete, fields.spans);
    if (record.status == Scan::need_more) {
      bool nul = false;
      if (!read_on(fields, nul)) return nul ? RowRead::nul_byte : RowRead::read_error;
      continue;
    }
    if (record.status == Scan::no_data) return RowRead::end;
    // The view is taken after the scan has its whole row, since read_on changes the string beneath
    // it.
    const std::string_view bytes = fields.bytes;
    if (record.status == Scan::malformed) {
      // The row's first line: a quote left open runs on to the end.
      fields.fault_line = fields.line;
      return RowRead::malformed;
    }
    row.line = fields.line;
    fields.line += line_ends(bytes.substr(fields.at, record.next - fields.at));
    const bool empty_line = record.end == fields.at;
    fields.at = record.next;
    if (empty_line) continue;
    row.count = fields.spans.size();
    // The vectors only grow, so `count` and not their size bounds this row. They grow before the
    // loop sets any view, because growing may move the `unquoted` strings that `fields` can point
    // into.
    if (row.fields.size() < row.count) {
      row.fields.resize(row.count);
      row.unquoted.resize(row.count);
      row.quoted.resize(row.count);
    }
    for (std::size_t i = 0; i < row.count; ++i) {
      const FieldSpan& span = fields.spans[i];
      row.fields[i] = field_text(bytes, span, row.unquoted[i]);
      row.quoted[i] = span.kind == FieldKind::quoted;
    }
    return RowRead::row;
  }
}
