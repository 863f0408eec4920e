#include "writer.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "encoding.h"
#include "run_end.h"
#include "tokenizer.h"

void writer_create(Writer& out, const char* path) {
  if (!temp_file_create(out.file, path)) error_handler("an output file cannot be created");
  out.bytes.resize(2 * writer_block);
  out.used = 0;
}

void writer_flush(Writer& out) {
  if (out.used == 0) return;
  bool ok;
  if (out.utf8) {
    // Always after a complete line, so no character is split.
    static std::string converted;
    converted.clear();
    append_utf8_of_sjis(converted, std::string_view(out.bytes.data(), out.used), true);
    ok = temp_file_write(out.file, converted.data(), converted.size());
  } else {
    ok = temp_file_write(out.file, out.bytes.data(), out.used);
  }
  if (!ok) error_handler("an output file cannot be written");
  out.used = 0;
}

void writer_commit(Writer& out) {
  writer_flush(out);
  if (!temp_file_commit(out.file)) error_handler("an output file cannot be saved");
}

void writer_grow(Writer& out, std::size_t more) { out.bytes.resize(2 * (out.used + more)); }

void writer_field_line(Writer& out, std::string_view text) {
  char* begin = writer_room(out, 2 * text.size() + 2);
  writer_wrote(out, put_field(begin, text));
  writer_line_end(out);
}

char* put_field(char* to, std::string_view text) {
  if (text.empty()) return to;
  const char first = text[0];
  if (first != '"' && first != '\'') {
    if (text.size() == 1 && first != ',') {
      *to = first;
      return to + 1;
    }
    // Copied as it stands unless a comma turns up on the way.
    bool comma = false;
    char* end = to;
    for (char c : text) {
      comma |= c == ',';
      *end++ = c;
    }
    if (!comma) return end;
  }
  *to++ = '"';
  for (char c : text) {
    if (c == '"') *to++ = '"';
    *to++ = c;
  }
  *to++ = '"';
  return to;
}

void append_field(std::string& line, std::string_view text) {
  std::size_t old = line.size();
  line.resize(old + 2 * text.size() + 2);
  line.resize(static_cast<std::size_t>(put_field(line.data() + old, text) - line.data()));
}

namespace {

// Whether the pending line ends after variable j: j is the variable that
// ends a line in any case (every 15th, and the last), which then moves on,
// or the line has grown past 69 characters.
bool line_ends_after(int j, std::ptrdiff_t length, int count, int& stop) {
  const bool ends = j == stop || length > 69;
  if (j == stop) stop = count - stop < 15 ? count : stop + 15;
  return ends;
}

// Ends the pending line, when it holds a value, in place of its trailing
// comma.
void end_pending_line(char*& end, char*& line, int& held) {
  if (held == 0) return;
  end[-1] = '\r';
  *end++ = '\n';
  line = end;
  held = 0;
}

// write_case for texts that lie one after another in one line, a comma
// between two: the bytes of consecutive texts and their commas are copied
// in one piece, up to a line end or the left out text.
void write_case_as_written(Writer& out, const std::string_view* texts, int count, int skip) {
  const auto text_end = [&](int j) { return texts[j].data() + texts[j].size(); };
  const std::size_t room = static_cast<std::size_t>(text_end(count) - texts[1].data()) + 2 * static_cast<std::size_t>(count) + 4;
  char* const begin = writer_room(out, room);
  char* end = begin;
  if (skip == 0 && text_end(count) - texts[1].data() <= 68) {
    // A case shorter than the longest line is broken after every 15th
    // variable only: no line can grow past 69 characters before that.
    for (int first = 1; first <= count; first += 15) {
      const int last = count - first < 15 ? count : first + 14;
      const std::size_t size = static_cast<std::size_t>(text_end(last) - texts[first].data());
      std::memcpy(end, texts[first].data(), size);
      end += size;
      *end++ = '\r';
      *end++ = '\n';
    }
    writer_wrote(out, end);
    if (out.used >= writer_block) writer_flush(out);
    return;
  }
  char* line = begin;         // where the pending line starts
  const char* run = nullptr;  // the first text not copied yet
  int held = 0;
  int stop = count < 15 ? count : 15;
  // The texts from `run` to text `last` and the comma after it.
  const auto copy_run = [&](int last) {
    const std::size_t size = static_cast<std::size_t>(text_end(last) - run);
    std::memcpy(end, run, size);
    end += size;
    *end++ = ',';
    run = nullptr;
  };
  for (int j = 1; j <= count; ++j) {
    if (j != skip) {
      if (run == nullptr) run = texts[j].data();
      ++held;
    } else if (run != nullptr) {
      copy_run(j - 1);
    }
    const std::ptrdiff_t pending = (end - line) + (run != nullptr ? text_end(j) - run + 1 : 0);
    if (line_ends_after(j, pending, count, stop)) {
      if (held > 0 && run != nullptr) copy_run(j);
      end_pending_line(end, line, held);
    }
  }
  writer_wrote(out, end);
  if (out.used >= writer_block) writer_flush(out);
}

// Where the `n`th comma (n from 1) of a line of digits and commas is, or
// the line's end: eight bytes a step, the commas of a word counted at once
// (a byte that is a comma is the only one that becomes 0 below, and no
// borrow runs past a digit's byte).
// The quick way of the tokenizer's fields for a line that is digits and
// separators only, where nothing but the separator can end a field.
std::size_t nth_comma(std::string_view line, int n) {
  constexpr char comma = data_file_dialect.separator;
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  std::size_t at = 0;
  if (std::endian::native == std::endian::little) {
    for (; at + 8 <= line.size(); at += 8) {
      std::uint64_t word;
      std::memcpy(&word, line.data() + at, sizeof word);
      const std::uint64_t x = word ^ (ones * static_cast<unsigned char>(comma));
      const std::uint64_t commas = (x - ones) & ~x & highs;
      // One bit a comma, at the top of its byte: counted by one multiply.
      const int here = static_cast<int>(((commas >> 7) * ones) >> 56);
      if (here >= n) {
        std::uint64_t bits = commas;
        for (int k = 1; k < n; ++k) bits &= bits - 1;
        return at + static_cast<std::size_t>(std::countr_zero(bits)) / 8;
      }
      n -= here;
    }
  }
  for (; at < line.size(); ++at) {
    if (line[at] == comma && --n == 0) return at;
  }
  return line.size();
}

}  // namespace

void write_line_as_written(Writer& out, std::string_view line, int count, int skip) {
  if (skip == 0 && line.size() <= 68) {
    // Shorter than the longest line: broken after every 15th variable only.
    char* end = writer_room(out, line.size() + 2 * static_cast<std::size_t>(count / 15 + 1));
    std::string_view rest = line;
    for (int first = 1; first <= count; first += 15) {
      const std::size_t size = count - first < 15 ? rest.size() : nth_comma(rest, 15);
      std::memcpy(end, rest.data(), size);
      end += size;
      *end++ = '\r';
      *end++ = '\n';
      rest.remove_prefix(std::min(rest.size(), size + 1));
    }
    writer_wrote(out, end);
    if (out.used >= writer_block) writer_flush(out);
    return;
  }
  // Any other: its fields as the tokenizer finds them, written as such
  // (a line of digits and commas has no quotes to undo).
  static std::vector<FieldSpan> fields;
  static std::vector<std::string_view> texts;
  scan_record(data_file_dialect, line, 0, true, fields);
  texts.assign(1, std::string_view{});
  for (const FieldSpan& field : fields) texts.emplace_back(line.data() + field.start, field.end - field.start);
  write_case_as_written(out, texts.data(), count, skip);
}

void write_case(Writer& out, const std::string_view* texts, int count, int skip, bool as_written) {
  if (as_written && count >= 1) {
    write_case_as_written(out, texts, count, skip);
    return;
  }
  // Room for the worst case: every text quoted with its quotes doubled, a
  // comma or a line end after each.
  std::size_t room = 0;
  for (int j = 1; j <= count; ++j) room += 2 * texts[j].size() + 4;
  char* const begin = writer_room(out, room);
  char* end = begin;
  char* line = begin;  // where the pending line starts
  int held = 0;        // values in the pending line
  int stop = count < 15 ? count : 15;  // the variable that ends a line in any case
  for (int j = 1; j <= count; ++j) {
    if (j != skip) {
      std::string_view text = texts[j];
      // The commonest text, one digit, is copied here.
      if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
        *end++ = text[0];
      } else {
        end = put_field(end, text);
      }
      *end++ = ',';
      ++held;
    }
    if (line_ends_after(j, end - line, count, stop)) end_pending_line(end, line, held);
  }
  writer_wrote(out, end);
  if (out.used >= writer_block) writer_flush(out);
}
