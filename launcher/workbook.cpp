#include "workbook.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>

#include "codebook.h"
#include "encoding.h"
#include "export_encoding.h"

namespace {

// The largest sheet spreadsheets make; a cell beyond it is a damaged file.
constexpr std::size_t largest_column = 16384;
constexpr std::size_t largest_row = 1048576;

// ---------------------------------------------------------------- content

constexpr unsigned char ole_magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool ends_with_letters(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  name = name.substr(name.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != ending[i]) return false;
  return true;
}

// A password-protected workbook is an OLE file whose directory holds the
// stream EncryptionInfo. Directory entries are 128 bytes and stand in
// sectors of 512 or 4096 bytes after the 512-byte header, so every place an
// entry can take is a multiple of 128: each is looked at, without following
// the file's sector chains.
bool ole_holds_encryption_info(int in) {
  static constexpr char entry_name[] = "E\0n\0c\0r\0y\0p\0t\0i\0o\0n\0I\0n\0f\0o\0\0";
  constexpr std::size_t name_size = sizeof entry_name;  // 30 with the final NUL's two bytes
  static_assert(name_size == 30);
  std::vector<char> block(std::size_t(1) << 16);
  for (off_t at = 512;; at += static_cast<off_t>(block.size())) {
    ssize_t got = pread(in, block.data(), block.size(), at);
    if (got < 0 && errno == EINTR) {
      at -= static_cast<off_t>(block.size());
      continue;
    }
    if (got <= 0) return false;
    for (std::size_t slot = 0; slot + 128 <= static_cast<std::size_t>(got); slot += 128) {
      const char* entry = block.data() + slot;
      if (std::memcmp(entry, entry_name, name_size) == 0 && entry[64] == name_size && entry[65] == 0) return true;
    }
  }
}

// ---------------------------------------------------------------- XML parts

// A name without its namespace prefix ("x:row" is "row"): the parser does
// not expand namespaces, since the parts of a workbook use their names in
// one meaning only. One pass over the name's few bytes, without a call to
// the C library per name: a sheet has millions of them, and the calls were
// a tenth of a large sheet's time.
std::string_view local_name(const XML_Char* name) {
  const char* start = name;
  const char* end = name;
  for (; *end != '\0'; ++end)
    if (*end == ':') start = end + 1;
  return std::string_view(start, static_cast<std::size_t>(end - start));
}

// An attribute by its name without a namespace; null when it is not there.
const char* attribute(const XML_Char** attributes, std::string_view name) {
  for (; attributes[0] != nullptr; attributes += 2)
    if (local_name(attributes[0]) == name) return attributes[1];
  return nullptr;
}

bool read_whole(std::string_view text, std::size_t& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// What every part's reader shares: the parser, to stop it once the part has
// told what is wanted, and a fault of the content that well-formed XML
// still has.
struct PartState {
  XML_Parser parser = nullptr;
  bool stopped = false;
  bool bad = false;
  void stop() {
    stopped = true;
    XML_StopParser(parser, XML_FALSE);
  }
  void fail() {
    bad = true;
    stop();
  }
};

template <class Part>
void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  static_cast<Part*>(data)->start(local_name(name), attributes);
}
template <class Part>
void XMLCALL on_end(void* data, const XML_Char* name) {
  static_cast<Part*>(data)->end(local_name(name));
}
template <class Part>
void XMLCALL on_text(void* data, const XML_Char* text, int size) {
  static_cast<Part*>(data)->text(std::string_view(text, static_cast<std::size_t>(size)));
}

enum class PartRead { done, missing, bad };

// Streams one part of the zip through `part`, a block at a time.
template <class Part>
PartRead read_part(zip_t* zip, const std::string& path, Part& part) {
  const zip_int64_t index = zip_name_locate(zip, path.c_str(), 0);
  if (index < 0) return PartRead::missing;
  zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) return PartRead::bad;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) {
    zip_fclose(file);
    return PartRead::bad;
  }
  part.parser = parser;
  XML_SetUserData(parser, &part);
  XML_SetElementHandler(parser, on_start<Part>, on_end<Part>);
  XML_SetCharacterDataHandler(parser, on_text<Part>);
  constexpr int block = 1 << 16;
  bool good = true;
  for (;;) {
    void* buffer = XML_GetBuffer(parser, block);
    if (buffer == nullptr) {
      good = false;
      break;
    }
    const zip_int64_t got = zip_fread(file, buffer, block);
    if (got < 0) {
      good = false;
      break;
    }
    if (XML_ParseBuffer(parser, static_cast<int>(got), got == 0) != XML_STATUS_OK) {
      good = part.stopped && XML_GetErrorCode(parser) == XML_ERROR_ABORTED;
      break;
    }
    if (got == 0) break;
  }
  XML_ParserFree(parser);
  zip_fclose(file);
  return good && !part.bad ? PartRead::done : PartRead::bad;
}

// Texts of cells may carry characters XML cannot hold as _xHHHH_ (a UTF-16
// unit; "_x005F_" stands for the underscore itself).
bool escaped_unit(std::string_view text, std::size_t at, char32_t& unit) {
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data() + at + 2, text.data() + at + 6, value, 16);
  if (error != std::errc() || end != text.data() + at + 6) return false;
  unit = value;
  return true;
}

void decode_escapes(std::string& text) {
  if (text.find("_x") == std::string::npos) return;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t unit = 0, low = 0;
    if (!escaped_unit(text, i, unit)) {
      out += text[i++];
      continue;
    }
    if (unit >= 0xD800 && unit < 0xDC00 && escaped_unit(text, i + 7, low) && low >= 0xDC00 && low < 0xE000) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 14;
    } else if ((unit >= 0xD800 && unit < 0xE000) || (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r')) {
      out += text[i++];  // a unit that is no character here stays as written
    } else {
      append_utf8(out, unit);
      i += 7;
    }
  }
  text = std::move(out);
}

// The workbook's list of sheets and its date system.
struct WorkbookPart : PartState {
  struct Sheet {
    std::string name;
    std::string relation;
  };
  std::vector<Sheet> sheets;
  bool from_1904 = false;
  void start(std::string_view name, const XML_Char** attributes) {
    if (name == "workbookPr") {
      const char* value = attribute(attributes, "date1904");
      from_1904 = value != nullptr && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
    } else if (name == "sheet") {
      const char* sheet_name = attribute(attributes, "name");
      const char* relation = attribute(attributes, "id");
      if (sheet_name != nullptr && relation != nullptr) sheets.push_back({sheet_name, relation});
    }
  }
  void end(std::string_view) {}
  void text(std::string_view) {}
};

// The workbook's relationships: where each sheet, the shared strings and
// the styles stand in the zip.
struct RelationsPart : PartState {
  struct Relation {
    std::string type;
    std::string target;
  };
  std::map<std::string, Relation> by_id;
  void start(std::string_view name, const XML_Char** attributes) {
    if (name != "Relationship") return;
    const char* id = attribute(attributes, "Id");
    const char* type = attribute(attributes, "Type");
    const char* target = attribute(attributes, "Target");
    if (id != nullptr && type != nullptr && target != nullptr) by_id[id] = {type, target};
  }
  void end(std::string_view) {}
  void text(std::string_view) {}
};

// The place in the zip of a target named from xl/workbook.xml.
std::string part_path(std::string_view target) {
  std::vector<std::string_view> steps;
  if (target.starts_with('/')) {
    target.remove_prefix(1);
  } else {
    steps.push_back("xl");
  }
  while (!target.empty()) {
    std::size_t slash = target.find('/');
    std::string_view step = target.substr(0, slash);
    target.remove_prefix(slash == std::string_view::npos ? target.size() : slash + 1);
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
  }
  std::string path;
  for (std::string_view step : steps) {
    if (!path.empty()) path += '/';
    path += step;
  }
  return path;
}

// The number format of every cell style: only which of them show dates.
struct StylesPart : PartState {
  std::map<std::size_t, std::string> formats;  // custom formats by id
  std::vector<std::size_t> style_formats;      // cellXfs' numFmtId, by style index
  bool in_formats = false;
  bool in_cell_styles = false;
  void start(std::string_view name, const XML_Char** attributes) {
    std::size_t id = 0;
    const char* value = attribute(attributes, "numFmtId");
    const bool has_id = value != nullptr && read_whole(value, id);
    if (name == "numFmts") {
      in_formats = true;
    } else if (name == "cellXfs") {
      in_cell_styles = true;
    } else if (name == "numFmt" && in_formats && has_id) {
      const char* code = attribute(attributes, "formatCode");
      formats[id] = code != nullptr ? code : "";
    } else if (name == "xf" && in_cell_styles) {
      style_formats.push_back(has_id ? id : 0);
    }
  }
  void end(std::string_view name) {
    if (name == "numFmts") in_formats = false;
    if (name == "cellXfs") in_cell_styles = false;
  }
  void text(std::string_view) {}
};

// The built-in number formats that show dates and times (the East Asian
// ones as Japanese spreadsheets define them).
DateKind built_in_date_kind(std::size_t id) {
  if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58))
    return DateKind::date;
  if ((id >= 18 && id <= 21) || id == 32 || id == 33 || id == 45 || id == 47) return DateKind::time;
  if (id == 22) return DateKind::date_time;
  if (id == 46) return DateKind::duration;
  return DateKind::none;
}

// The shared strings, one after another in one text.
struct SharedStringsPart : PartState {
  std::string texts;
  std::vector<std::size_t> ends;
  std::string current;
  bool in_item = false;
  bool in_text = false;
  int phonetic_depth = 0;  // inside rPh: the reading of the text, not the text
  void start(std::string_view name, const XML_Char**) {
    if (name == "si") {
      in_item = true;
      current.clear();
    } else if (name == "rPh") {
      ++phonetic_depth;
    } else if (name == "t") {
      in_text = in_item && phonetic_depth == 0;
    }
  }
  void end(std::string_view name) {
    if (name == "si") {
      decode_escapes(current);
      texts += current;
      ends.push_back(texts.size());
      in_item = false;
    } else if (name == "rPh") {
      --phonetic_depth;
    } else if (name == "t") {
      in_text = false;
    }
  }
  void text(std::string_view text) {
    if (in_text) current += text;
  }
  std::string_view at(std::size_t index) const {
    const std::size_t from = index == 0 ? 0 : ends[index - 1];
    return std::string_view(texts).substr(from, ends[index] - from);
  }
};

// ---------------------------------------------------------------- cells

// The 0-based column of a cell reference ("AB12" is 27); false for one
// that is none.
bool column_of_reference(std::string_view reference, std::size_t& column) {
  std::size_t letters = 0;
  column = 0;
  while (letters < reference.size() && reference[letters] >= 'A' && reference[letters] <= 'Z' && letters < 4) {
    column = column * 26 + static_cast<std::size_t>(reference[letters] - 'A' + 1);
    ++letters;
  }
  if (letters == 0 || column > largest_column) return false;
  for (std::size_t i = letters; i < reference.size(); ++i)
    if (reference[i] < '0' || reference[i] > '9') return false;
  --column;
  return true;
}

// "2026-12-08T10:37:34.5Z" as "2026/12/08 10:37:34"; a text of another
// shape as it stands.
std::string iso_date_text(std::string_view iso, DateKind kind) {
  auto digits_at = [&](std::string_view text, std::initializer_list<std::size_t> places) {
    for (std::size_t place : places)
      if (place >= text.size() || text[place] < '0' || text[place] > '9') return false;
    return true;
  };
  const std::size_t split = iso.find('T');
  std::string_view date = iso.substr(0, split);
  std::string_view time = split == std::string_view::npos ? std::string_view() : iso.substr(split + 1);
  const bool has_date = date.size() == 10 && date[4] == '-' && date[7] == '-' && digits_at(date, {0, 1, 2, 3, 5, 6, 8, 9});
  const bool has_time = time.size() >= 8 && time[2] == ':' && time[5] == ':' && digits_at(time, {0, 1, 3, 4, 6, 7});
  if (!has_date || (!time.empty() && !has_time)) return std::string(iso);
  std::string out(date);
  std::replace(out.begin(), out.end(), '-', '/');
  if (has_time && kind != DateKind::date && time.substr(0, 8) != "00:00:00") out += " " + std::string(time.substr(0, 8));
  return out;
}

// ---------------------------------------------------------------- the sheet

// A whole number of up to 15 digits, without a zero before it: its text is
// the shortest text of its double.
bool is_plain_whole(std::string_view text) {
  if (text.empty() || text.size() > 15 || (text[0] == '0' && text.size() > 1)) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

struct Output {
  int fd = -1;
  std::string bytes;
  bool failed = false;
  void flush() {
    std::size_t done = 0;
    while (!failed && done < bytes.size()) {
      ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) failed = true;
      else done += static_cast<std::size_t>(wrote);
    }
    bytes.clear();
  }
  void flush_when_full() {
    if (bytes.size() >= (std::size_t(1) << 18)) flush();
  }
};

// Whether a field needs its quotes: what would end it or be taken off.
bool needs_quotes(std::string_view text) {
  // A loop of its own: find_first_of looks each byte up in the set by a
  // library call, which was a tenth of the time of a sheet of texts.
  for (char c : text)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  const char first = text.front(), last = text.back();
  return first == '\'' || first == ' ' || first == '\t' || last == ' ' || last == '\t';
}


// One pass over a sheet: in `probe` mode only far enough to tell whether
// it holds a header row over rows of answers, else written out as CSV.
struct SheetPart : PartState {
  const SharedStringsPart* strings = nullptr;
  const std::vector<DateKind>* style_kinds = nullptr;
  bool from_1904 = false;
  bool probe = false;
  std::size_t fixed_width = 0;  // the width found by an earlier pass; 0: none yet

  // Probe: the first non-empty row's cell count, and whether a row follows.
  std::size_t header_cells = 0;
  bool rows_follow = false;

  // Convert.
  Output* out = nullptr;
  std::size_t width = 0;          // fields of every row written so far
  bool grew = false;              // a row wider than the rows written before it
  bool header_done = false;       // leading empty rows are dropped
  std::size_t pending_empty = 0;  // empty rows held back: trailing ones are dropped
  std::size_t rows_written = 0;
  std::size_t uncached_formulas = 0;
  std::string line;
  std::size_t line_fields = 0;
  std::size_t row_cells = 0;

  // The row and cell being read.
  bool in_data = false;
  bool in_row = false;
  bool in_cell = false;
  std::size_t row = 0;          // 1-based; 0 before the first row
  std::size_t next_column = 0;  // 0-based column of the next cell without a reference
  std::string type;
  std::size_t style = 0;
  bool formula = false;
  bool in_value = false;
  bool in_inline = false;
  bool in_text = false;
  int phonetic_depth = 0;
  std::string value;
  std::size_t column = 0;
  std::string cell;

  void start(std::string_view name, const XML_Char** attributes) {
    if (name == "sheetData") {
      in_data = true;
    } else if (!in_data) {
      return;
    } else if (name == "row") {
      if (in_row) return fail();
      std::size_t number = row + 1;
      const char* reference = attribute(attributes, "r");
      if (reference != nullptr && !read_whole(reference, number)) return fail();
      if (number <= row || number > largest_row) return fail();
      if (header_done) pending_empty += number - row - 1;
      row = number;
      in_row = true;
      next_column = 0;
      line.clear();
      line_fields = 0;
      row_cells = 0;
    } else if (name == "c") {
      if (!in_row || in_cell) return fail();
      // The cell's attributes in one pass: a sheet has millions of cells.
      const char* reference = nullptr;
      const char* cell_style = nullptr;
      type.clear();
      for (const XML_Char** at = attributes; at[0] != nullptr; at += 2) {
        const std::string_view attribute_name = local_name(at[0]);
        if (attribute_name == "r") reference = at[1];
        else if (attribute_name == "t") type = at[1];
        else if (attribute_name == "s") cell_style = at[1];
      }
      column = next_column;
      if (reference != nullptr && !column_of_reference(reference, column)) return fail();
      if (column < next_column || column >= largest_column) return fail();
      next_column = column + 1;
      style = 0;
      if (cell_style != nullptr && !read_whole(cell_style, style)) style = 0;
      formula = false;
      value.clear();
      in_cell = true;
    } else if (in_cell && name == "v") {
      in_value = true;
    } else if (in_cell && name == "f") {
      formula = true;
    } else if (in_cell && name == "is") {
      in_inline = true;
    } else if (in_inline && name == "rPh") {
      ++phonetic_depth;
    } else if (in_inline && name == "t") {
      in_text = phonetic_depth == 0;
    }
  }

  void end(std::string_view name) {
    if (name == "sheetData") {
      in_data = false;
    } else if (name == "v") {
      in_value = false;
    } else if (name == "t") {
      in_text = false;
    } else if (name == "rPh") {
      if (phonetic_depth > 0) --phonetic_depth;
    } else if (name == "is") {
      in_inline = false;
    } else if (name == "c" && in_cell) {
      in_cell = false;
      end_cell();
    } else if (name == "row" && in_row) {
      in_row = false;
      end_row();
    }
  }

  void text(std::string_view text) {
    if (in_value || in_text) value += text;
  }

  DateKind style_kind() const { return style < style_kinds->size() ? (*style_kinds)[style] : DateKind::none; }

  // The cell's text in `cell`; false when it holds no value.
  bool cell_text() {
    cell.clear();
    if (type == "inlineStr") {
      decode_escapes(value);
      cell = value;
      return !cell.empty();
    }
    if (value.empty()) {
      // An empty text is a formula's cached value ("" from IF); any other
      // formula without a value has none cached.
      if (formula && type != "str") ++uncached_formulas;
      return false;
    }
    if (type == "s") {
      std::size_t index = 0;
      if (!read_whole(value, index) || index >= strings->ends.size()) {
        fail();
        return false;
      }
      cell = strings->at(index);
    } else if (type == "str") {
      decode_escapes(value);
      cell = value;
    } else if (type == "b") {
      cell = value == "1" || value == "true" ? "1" : "0";
    } else if (type == "e") {
      return false;  // an error value (#DIV/0!, #N/A) is no answer
    } else if (type == "d") {
      cell = iso_date_text(value, style_kind());
    } else if (style_kind() == DateKind::none && is_plain_whole(value)) {
      cell = value;  // already its shortest text
    } else {
      double number = 0;
      const char* first = value.data();
      const char* last = first + value.size();
      auto [end, error] = std::from_chars(first, last, number);
      if (error != std::errc() || end != last || !std::isfinite(number)) {
        cell = value;
      } else {
        // A date out of the range dates are shown in stays its number.
        cell = date_text(number, style_kind(), from_1904);
        if (cell.empty()) cell = number_text(number);
      }
    }
    return !cell.empty();
  }

  void end_cell() {
    if (!cell_text()) return;
    ++row_cells;
    if (probe) return;
    line.append(line_fields == 0 ? column : column - line_fields + 1, ',');
    append_quoted(line, cell, needs_quotes(cell));
    line_fields = column + 1;
  }

  void write_row(std::string_view fields, std::size_t count) {
    out->bytes += fields;
    out->bytes.append(width - count, ',');
    out->bytes += "\r\n";
    out->flush_when_full();
  }

  void end_row() {
    if (probe) {
      if (row_cells == 0) return;
      if (header_cells == 0) {
        header_cells = row_cells;
      } else {
        rows_follow = true;
        stop();
      }
      return;
    }
    if (line_fields == 0) {
      if (header_done) ++pending_empty;
      return;
    }
    const std::size_t fields = std::max(line_fields, fixed_width);
    if (fields > width) {
      grew |= rows_written > 0;
      width = fields;
    }
    for (; pending_empty > 0; --pending_empty) write_row({}, 1);
    write_row(line, line_fields);
    header_done = true;
    ++rows_written;
    if (out->failed) stop();
  }
};

// ---------------------------------------------------------------- the whole

struct Book {
  zip_t* zip = nullptr;
  WorkbookPart workbook;
  std::vector<std::string> sheet_paths;  // the worksheets' parts, as workbook.sheets
  std::vector<std::string> sheet_names;
  SharedStringsPart strings;
  std::vector<DateKind> style_kinds;
};

bool has_type(const std::string& type, std::string_view ending) { return std::string_view(type).ends_with(ending); }

// The workbook's parts besides the sheets; the fault when they cannot be had.
WorkbookFault read_book(Book& book) {
  if (read_part(book.zip, "xl/workbook.xml", book.workbook) != PartRead::done) return WorkbookFault::damaged;
  RelationsPart relations;
  if (read_part(book.zip, "xl/_rels/workbook.xml.rels", relations) != PartRead::done) return WorkbookFault::damaged;
  std::string strings_path = "xl/sharedStrings.xml";
  std::string styles_path = "xl/styles.xml";
  for (const auto& [id, relation] : relations.by_id) {
    if (has_type(relation.type, "/sharedStrings")) strings_path = part_path(relation.target);
    if (has_type(relation.type, "/styles")) styles_path = part_path(relation.target);
  }
  // Chart sheets and others hold no cells and are no choice.
  for (const WorkbookPart::Sheet& sheet : book.workbook.sheets) {
    auto relation = relations.by_id.find(sheet.relation);
    if (relation == relations.by_id.end() || !has_type(relation->second.type, "/worksheet")) continue;
    book.sheet_paths.push_back(part_path(relation->second.target));
    book.sheet_names.push_back(sheet.name);
  }
  if (read_part(book.zip, strings_path, book.strings) == PartRead::bad) return WorkbookFault::damaged;
  StylesPart styles;
  if (read_part(book.zip, styles_path, styles) == PartRead::bad) return WorkbookFault::damaged;
  for (std::size_t id : styles.style_formats) {
    auto custom = styles.formats.find(id);
    book.style_kinds.push_back(custom != styles.formats.end() ? date_kind_of_format(custom->second)
                                                               : built_in_date_kind(id));
  }
  return book.sheet_paths.empty() ? WorkbookFault::no_sheet : WorkbookFault::none;
}

void prepare(SheetPart& sheet, const Book& book) {
  sheet.strings = &book.strings;
  sheet.style_kinds = &book.style_kinds;
  sheet.from_1904 = book.workbook.from_1904;
}

// The sheet the survey stands in: the one named, the only one, or the first
// that holds a header row over rows of answers (a read-me before the data
// is passed over), else the first that holds anything. -1 with the fault.
int choose_sheet(const Book& book, const std::string& wanted, WorkbookFault& fault) {
  const int count = static_cast<int>(book.sheet_names.size());
  if (!wanted.empty()) {
    for (int i = 0; i < count; ++i)
      if (book.sheet_names[static_cast<std::size_t>(i)] == wanted) return i;
    fault = WorkbookFault::no_such_sheet;
    return -1;
  }
  if (count == 1) return 0;
  int first_with_cells = -1;
  for (int i = 0; i < count; ++i) {
    SheetPart sheet;
    prepare(sheet, book);
    sheet.probe = true;
    if (read_part(book.zip, book.sheet_paths[static_cast<std::size_t>(i)], sheet) != PartRead::done) {
      fault = WorkbookFault::damaged;
      return -1;
    }
    if (sheet.header_cells >= 2 && sheet.rows_follow) return i;
    if (sheet.header_cells > 0 && first_with_cells < 0) first_with_cells = i;
  }
  if (first_with_cells < 0) fault = WorkbookFault::empty;
  return first_with_cells;
}

// The file the CSV goes into: unlinked at once, in the working folder so
// that it takes disk rather than memory, or in memory where the folder
// takes none.
int anonymous_file(const std::string& folder) {
  int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) fd = memfd_create("kvd-workbook", MFD_CLOEXEC);
  return fd;
}

WorkbookFault convert_sheet(const Book& book, int chosen, int csv, std::size_t& uncached) {
  std::size_t width = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (ftruncate(csv, 0) != 0 || lseek(csv, 0, SEEK_SET) != 0) return WorkbookFault::unwritable;
    Output out{csv, std::string(utf8_mark)};
    SheetPart sheet;
    prepare(sheet, book);
    sheet.out = &out;
    sheet.fixed_width = width;
    const PartRead read = read_part(book.zip, book.sheet_paths[static_cast<std::size_t>(chosen)], sheet);
    out.flush();
    if (out.failed) return WorkbookFault::unwritable;
    if (read != PartRead::done) return WorkbookFault::damaged;
    if (sheet.rows_written == 0) return WorkbookFault::empty;
    uncached = sheet.uncached_formulas;
    // A row wider than those before it: once more, every row as wide.
    if (!sheet.grew) break;
    width = sheet.width;
  }
  return lseek(csv, 0, SEEK_SET) == 0 ? WorkbookFault::none : WorkbookFault::unwritable;
}

}  // namespace

Workbook read_workbook(int in, std::string_view name, const std::string& wanted_sheet, const std::string& folder) {
  Workbook result;
  unsigned char head[8] = {};
  ssize_t got;
  do got = pread(in, head, sizeof head, 0);
  while (got < 0 && errno == EINTR);
  const bool full_head = got == static_cast<ssize_t>(sizeof head);
  if (full_head && std::memcmp(head, ole_magic, sizeof ole_magic) == 0) {
    result.found = true;
    result.fault = ole_holds_encryption_info(in) ? WorkbookFault::encrypted : WorkbookFault::old_format;
    return result;
  }
  const bool zip_head = got >= 4 && head[0] == 'P' && head[1] == 'K' && ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
  if (!zip_head) {
    if (ends_with_letters(name, ".xlsx") || ends_with_letters(name, ".xlsm")) {
      result.found = true;
      result.fault = WorkbookFault::damaged;
    }
    return result;
  }
  result.found = true;
  result.fault = WorkbookFault::damaged;
  const int copy = dup(in);
  if (copy < 0) return result;
  int error = 0;
  Book book;
  book.zip = zip_fdopen(copy, 0, &error);
  if (book.zip == nullptr) {
    close(copy);
    return result;
  }
  WorkbookFault fault = read_book(book);
  result.sheets = book.sheet_names;
  int chosen = fault == WorkbookFault::none ? choose_sheet(book, wanted_sheet, fault) : -1;
  if (chosen >= 0) {
    result.sheet = book.sheet_names[static_cast<std::size_t>(chosen)];
    result.csv = anonymous_file(folder);
    fault = result.csv < 0 ? WorkbookFault::unwritable : convert_sheet(book, chosen, result.csv, result.uncached_formulas);
  }
  zip_discard(book.zip);
  result.fault = fault;
  if (fault != WorkbookFault::none && result.csv >= 0) {
    close(result.csv);
    result.csv = -1;
  }
  return result;
}

DateKind date_kind_of_format(std::string_view code) {
  bool date = false, time = false, month = false, elapsed = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown as it stands, or fills
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      // [h], [mm], [ss]: elapsed time; [Red], [$-411], [<100]: no date.
      const std::string_view inside = code.substr(i + 1, close - i - 1);
      const bool elapsed_time = !inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos;
      time |= elapsed_time;
      elapsed |= elapsed_time;
      i = close;
    } else {
      const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      date |= letter == 'y' || letter == 'd';
      time |= letter == 'h' || letter == 's';
      month |= letter == 'm';
    }
  }
  // An m with hours or seconds is the minute; alone, the month.
  date |= month && !time;
  if (date && time) return DateKind::date_time;
  if (time) return elapsed ? DateKind::duration : DateKind::time;
  return date ? DateKind::date : DateKind::none;
}

namespace {

long long days_from_civil(long long year, unsigned month, unsigned day) {
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<long long>(day_of_era) - 719468;
}

void civil_from_days(long long days, long long& year, unsigned& month, unsigned& day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  year = static_cast<long long>(year_of_era) + era * 400 + (month <= 2);
}

}  // namespace

std::string date_text(double serial, DateKind kind, bool from_1904) {
  // Spreadsheets show dates up to the end of 9999 and nothing before day 0.
  if (!(serial >= 0) || serial >= 2958466 || kind == DateKind::none) return {};
  const long long seconds = std::llround(serial * 86400.0);
  const long long days = seconds / 86400;
  const long long second_of_day = seconds % 86400;
  char text[64];
  int size = 0;
  if (kind == DateKind::date || kind == DateKind::date_time) {
    long long year = 1900;
    unsigned month = 2, day = 29;
    // Day 60 of the 1900 system is the 29 February 1900 it counts (a day
    // that never was); the days before it are one day later than after.
    if (from_1904) {
      civil_from_days(days_from_civil(1904, 1, 1) + days, year, month, day);
    } else if (days != 60) {
      civil_from_days(days_from_civil(1899, 12, days < 60 ? 31 : 30) + days, year, month, day);
    }
    size = std::snprintf(text, sizeof text, "%04lld/%02u/%02u", year, month, day);
  }
  if (kind != DateKind::date) {
    const long long hours = kind == DateKind::duration ? seconds / 3600 : second_of_day / 3600;
    size += std::snprintf(text + size, sizeof text - static_cast<std::size_t>(size), "%s%02lld:%02lld:%02lld",
                          size > 0 ? " " : "", hours, second_of_day / 60 % 60, second_of_day % 60);
  }
  return std::string(text, static_cast<std::size_t>(size));
}

std::string number_text(double value) {
  if (value == 0) return "0";  // -0 too
  // The fixed form's longest double, the smallest denormal, is 0.(323 zeros)5.
  char text[400];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return error == std::errc() ? std::string(text, end) : std::string();
}
