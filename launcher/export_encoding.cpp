/*
 * Turns the raw bytes of an export into pieces of text and settles which encoding unmarked bytes
 * are in. source_open finds the mark and ends in source_rewind, after which source_next hands out
 * pieces until one is empty; 8-bit bytes pass through as they are, UTF-16 is converted on the way.
 * weigh_text adds one field at a time to an EncodingEvidence that the caller keeps,
 * decide_encoding judges the sum, and append_as_utf8 applies that verdict to a text.
 */
#include "export_encoding.h"

#include <unistd.h>

#include <cerrno>

#include "encoding.h"
#include "files.h"

namespace {

constexpr std::size_t block = std::size_t(1) << 18;

bool is_latin_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// New bytes land behind the `from` bytes carried over, and `filled` is raised to count both from
// the start of `raw`.
bool read_some(int fd, std::vector<char>& raw, std::size_t from, std::size_t& filled, bool& at_end) {
  const bool good = read_whole(fd, raw.data() + from, raw.size() - from, filled, at_end);
  filled += from;
  return good;
}

// UTF-16 units of `raw` up to its last whole pair, as UTF-8; returns the
// bytes taken. A lone surrogate becomes U+FFFD.
std::size_t convert_utf16(std::string& out, const char* raw, std::size_t size, bool big_endian, bool last) {
  auto unit = [&](std::size_t at) -> char32_t {
    const unsigned char a = static_cast<unsigned char>(raw[at]);
    const unsigned char b = static_cast<unsigned char>(raw[at + 1]);
    return big_endian ? char32_t(a << 8 | b) : char32_t(b << 8 | a);
  };
  std::size_t i = 0;
  while (i + 2 <= size) {
    const char32_t first = unit(i);
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (i + 4 > size) {
        // The low half may be in the next block, so the high surrogate is left untaken; only at
        // the end of the file is it lone.
        if (!last) break;
        append_utf8(out, 0xFFFD);
        i += 2;
        continue;
      }
      const char32_t second = unit(i + 2);
      if (second >= 0xDC00 && second <= 0xDFFF) {
        // Each half gives ten bits: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        i += 4;
        continue;
      }
      append_utf8(out, 0xFFFD);
      i += 2;
      continue;
    }
    append_utf8(out, first >= 0xDC00 && first <= 0xDFFF ? char32_t(0xFFFD) : first);
    i += 2;
  }
  if (last && i < size) i = size;  // an odd byte at the very end
  return i;
}

}  // namespace

void append_utf8(std::string& out, char32_t code) {
  char form[4];
  out.append(form, static_cast<std::size_t>(encode_utf8(code, form)));
}

bool source_open(ExportSource& source, int fd) {
  source.fd = fd;
  unsigned char mark[3] = {0, 0, 0};
  std::size_t got = 0;
  while (got < sizeof mark) {
    // pread may return fewer bytes than asked, hence the loop. A file shorter than a mark leaves
    // `got` small, which the tests below check first.
    ssize_t n = pread(fd, mark + got, sizeof mark - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  source.wire = Wire::bytes;
  source.start = 0;
  if (got >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
    source.start = 3;
  } else if (got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
    source.wire = Wire::utf16le;
    source.start = 2;
  } else if (got >= 2 && mark[0] == 0xFE && mark[1] == 0xFF) {
    source.wire = Wire::utf16be;
    source.start = 2;
  }
  source.marked = source.start > 0;
  return source_rewind(source);
}

bool source_rewind(ExportSource& source) {
  if (lseek(source.fd, static_cast<off_t>(source.start), SEEK_SET) < 0) return false;
  source.raw.assign(block, 0);
  // Carried bytes and the end flag belong to the old position; kept, they would put stale bytes
  // before the first block or end the new reading at once.
  source.carried = 0;
  source.at_end = false;
  return true;
}

// The piece points into `raw` or `text` of the source, so it holds only until the next call or a
// rewind.
bool source_next(ExportSource& source, std::string_view& piece) {
  piece = {};
  for (;;) {
    if (source.at_end && source.carried == 0) return true;
    std::size_t filled = source.carried;
    if (!source.at_end && !read_some(source.fd, source.raw, source.carried, filled, source.at_end)) return false;
    if (source.wire == Wire::bytes) {
      source.carried = 0;
      piece = std::string_view(source.raw.data(), filled);
      return true;
    }
    source.text.clear();
    const std::size_t took =
        convert_utf16(source.text, source.raw.data(), filled, source.wire == Wire::utf16be, source.at_end);
    // At most three bytes are left, a high surrogate and an odd byte; they move to the front so
    // that the next read joins them.
    for (std::size_t i = took; i < filled; ++i) source.raw[i - took] = source.raw[i];
    source.carried = filled - took;
    if (source.at_end) source.carried = 0;
    piece = source.text;
    // A block may yield no text yet, and an empty piece would tell the caller that the file is
    // over, so another block is read.
    if (!piece.empty() || source.at_end) return true;
  }
}

void weigh_text(EncodingEvidence& evidence, std::string_view text, std::uint64_t line) {
  const std::size_t size = text.size();
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return;
  std::uint64_t at_line = line;
  bool after_cr = false;
  for (std::size_t i = 0; i < size && evidence.sjis_valid; ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) continue;
    // The trail byte is skipped with its lead, as it may look like ASCII or like a lead itself. A
    // lead byte that ends the field has no trail and rules out Shift-JIS.
    if (is_lead_byte(b) && i + 1 < size && is_trail_byte(static_cast<unsigned char>(text[i + 1]))) {
      ++i;
      continue;
    }
    evidence.sjis_valid = false;
  }
  for (std::size_t i = 0; i < size;) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      // CR LF adds one line, at the LF; a lone CR adds its line at the byte after it.
      if (b == '\n' || (after_cr && b != '\n')) ++at_line;
      after_cr = b == '\r';
      ++i;
      continue;
    }
    if (after_cr) ++at_line;
    after_cr = false;
    // The common character of Japanese text, three bytes of U+0800 to
    // U+FFFF but for the surrogates, is checked here without decoding.
    if (b >= 0xE1 && b <= 0xEF && b != 0xED && i + 2 < size) {
      const unsigned char c = static_cast<unsigned char>(text[i + 1]);
      const unsigned char d = static_cast<unsigned char>(text[i + 2]);
      if ((c & 0xC0) == 0x80 && (d & 0xC0) == 0x80) {
        ++evidence.long_utf8;
        i += 3;
        continue;
      }
    }
    char32_t code = 0;
    // Characters led by E0 or ED come here too, because some second bytes are not allowed after
    // them: E0 80 80 is an overlong form.
    const int length = decode_utf8(text.substr(i), code);
    if (length <= 0) {
      if (evidence.utf8_valid) evidence.utf8_fault_line = at_line;
      evidence.utf8_valid = false;
      ++i;
      continue;
    }
    if (length >= 3) {
      ++evidence.long_utf8;
    } else {
      ++evidence.short_utf8;
      const bool before = i > 0 && is_latin_letter(static_cast<unsigned char>(text[i - 1]));
      const std::size_t next = i + 2;
      const bool after = next < size && is_latin_letter(static_cast<unsigned char>(text[next]));
      if (before || after) ++evidence.short_in_words;
    }
    i += static_cast<std::size_t>(length);
  }
}

// Half of the two-byte characters inside words is enough: 3 of 5 gives 6 >= 5 and UTF-8, 2 of 5
// gives 4 and Shift-JIS if the bytes allow it. Pure ASCII counts as UTF-8.
TextEncoding decide_encoding(const EncodingEvidence& evidence) {
  if (evidence.utf8_valid) {
    if (evidence.long_utf8 > 0 || evidence.short_utf8 == 0) return TextEncoding::utf8;
    // Only characters of two bytes: Latin letters inside words are UTF-8;
    // otherwise they are more likely half-width katakana of Shift-JIS.
    if (evidence.short_in_words * 2 >= evidence.short_utf8 || !evidence.sjis_valid) return TextEncoding::utf8;
    return TextEncoding::shift_jis;
  }
  return evidence.sjis_valid ? TextEncoding::shift_jis : TextEncoding::unreadable;
}

void append_as_utf8(std::string& out, std::string_view text, TextEncoding encoding) {
  std::string converted;
  if (encoding == TextEncoding::shift_jis) {
    append_utf8_of_sjis(converted, text, true);
    // One loop now serves both encodings; `converted` lives to the end of the function, so the
    // view stays valid.
    text = converted;
  }
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    char32_t code = 0;
    const int length = decode_utf8(text.substr(i), code);
    if (length <= 0) {
      // Each bad byte gives its own mark and decoding resumes right behind it: "Caf\xE9" taken as
      // UTF-8 becomes "Caf?".
      out += '?';
      ++i;
      continue;
    }
    if (code == 0xA0) {
      out += ' ';
    } else if (code != 0xFEFF) {
      out.append(text.substr(i, static_cast<std::size_t>(length)));
    }
    i += static_cast<std::size_t>(length);
  }
}

char32_t first_without_sjis_form(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t code = 0;
    const int length = decode_utf8(utf8.substr(i), code);
    if (length <= 0) {
      ++i;
      continue;
    }
    char form[2];
    // ASCII passes without a lookup, which also keeps 0 free to mean that none was found.
    if (code >= 0x80 && sjis_form(code, form) == 0) return code;
    i += static_cast<std::size_t>(length);
  }
  return 0;
}
