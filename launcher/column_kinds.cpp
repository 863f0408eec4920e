#include "column_kinds.h"

#include <algorithm>

#include "answer_codes.h"
#include "encoding.h"
#include "numtext.h"
#include "rating_scales.h"

namespace {

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Could the text be a number once full-width characters are half-width?
// It starts with a half-width character of a number, or with a lead byte
// of a full-width one (UTF-8 EF, E2; Shift-JIS 81, 82).
bool may_be_wide_number(std::string_view text) {
  const unsigned char b = static_cast<unsigned char>(text[0]);
  return (b >= '0' && b <= '9') || b == '+' || b == '-' || b == '.' || b == 0xEF || b == 0xE2 || b == 0x81 ||
         b == 0x82;
}

// Whole numbers with thousands separators: "1,234", "-12,345.5".
bool strip_thousands(std::string& text) {
  std::size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
  const std::size_t point = std::min(text.find('.'), text.size());
  const std::string_view whole = std::string_view(text).substr(at, point - at);
  if (whole.empty() || whole[0] == ',') return false;
  const std::size_t first_comma = whole.find(',');
  if (first_comma == std::string_view::npos || first_comma > 3) return false;
  for (std::size_t i = first_comma; i < whole.size(); i += 4) {
    if (whole[i] != ',' || i + 4 > whole.size()) return false;
  }
  std::string plain;
  for (char c : text)
    if (c != ',') plain += c;
  text = plain;
  return true;
}

std::size_t characters(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A date or a time as services write timestamps: "2026/12/08 10:37:34",
// "2026-12-08", "08.12.2026" (where the comma is the decimal mark),
// "1:41:40 午後 GMT+9".
bool is_date_or_time(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_digit(text[at])) ++at;
  if (at == 0 || at + 1 >= text.size()) return false;
  const char mark = text[at];
  if (mark == ':') return is_digit(text[at + 1]);
  if (mark != '/' && mark != '-' && mark != '.') return false;
  std::size_t next = at + 1;
  while (next < text.size() && is_digit(text[next])) ++next;
  return next > at + 1 && next < text.size() && text[next] == mark;
}

bool is_mail_address(std::string_view text) {
  const std::size_t at = text.find('@');
  return at != std::string_view::npos && at > 0 && text.find('.', at) != std::string_view::npos &&
         text.find(' ') == std::string_view::npos;
}

// An answer longer than this is a respondent's own text, not an option.
constexpr std::size_t longest_option = 30;

// A column with this many answers that each one respondent wrote and that
// read as sentences (and more of them than answers that repeat) is free
// text.
constexpr std::size_t most_own_sentences = 5;

bool mostly_distinct(std::size_t distinct, std::uint64_t answered) { return distinct * 2 > answered; }

// A respondent's own sentence rather than an option: it holds punctuation
// or is long.
bool is_sentence(std::string_view text) {
  constexpr std::string_view marks[] = {",", ".", "!", "?", "\xE3\x80\x81", "\xE3\x80\x82", "\xEF\xBC\x81",
                                        "\xEF\xBC\x9F", "\xEF\xBC\x8C"};
  for (std::string_view mark : marks)
    if (text.find(mark) != std::string_view::npos) return true;
  return characters(text) > 12;
}

// Texts that are mostly distinct are free text: many of them, or a few
// that read as sentences.
bool free_texts(const std::vector<std::string>& texts, std::uint64_t answered) {
  if (!mostly_distinct(texts.size(), answered)) return false;
  if (texts.size() >= 5) return true;
  for (const std::string& text : texts)
    if (is_sentence(text)) return true;
  return false;
}

std::vector<std::string> pieces_of(const std::string& text, std::string_view separator) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    std::string piece(trim_blanks(std::string_view(text).substr(start, end - start)));
    if (!piece.empty()) pieces.push_back(piece);
    if (end == std::string::npos) break;
    start = end + separator.size();
  }
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces, std::size_t from, std::size_t count,
                   std::string_view separator) {
  std::string text;
  for (std::size_t i = from; i < from + count; ++i) {
    if (i > from) text += separator;
    text += pieces[i];
  }
  return text;
}

// Whether every place where a part of `parts` stands in the answers lies
// inside a run of all of `parts`, and one such run is inside a longer
// answer: the parts then never occur apart, as those of one option.
bool always_together(const std::vector<std::string>& parts, const std::vector<std::vector<std::string>>& pieces) {
  bool inside_longer = false;
  for (const auto& other : pieces) {
    std::vector<char> covered(other.size(), 0);
    for (std::size_t from = 0; from + parts.size() <= other.size(); ++from) {
      if (!std::equal(parts.begin(), parts.end(), other.begin() + static_cast<std::ptrdiff_t>(from))) continue;
      std::fill(covered.begin() + static_cast<std::ptrdiff_t>(from),
                covered.begin() + static_cast<std::ptrdiff_t>(from + parts.size()), 1);
      inside_longer = inside_longer || other.size() > parts.size();
    }
    for (std::size_t k = 0; k < other.size(); ++k)
      if (!covered[k] && std::find(parts.begin(), parts.end(), other[k]) != parts.end()) return false;
  }
  return inside_longer;
}

// The options of a check-box column, longest first at each place of an
// answer. An answer that holds the separator is one option of its own when
// its parts never stand apart in any answer and it stands inside a longer
// answer ("Yes, sometimes" and "Yes, sometimes, No"); "B, C" beside
// "A, B" and "A, B, C" is two options.
bool split_options(ColumnKind& column, std::string_view separator) {
  std::vector<std::vector<std::string>> pieces;
  for (const std::string& text : column.texts) pieces.push_back(pieces_of(text, separator));
  std::vector<std::vector<std::string>> known;  // options as their parts
  for (const auto& parts : pieces) {
    if (parts.empty()) continue;  // the separator alone
    if (parts.size() == 1 || always_together(parts, pieces)) known.push_back(parts);
  }
  std::stable_sort(known.begin(), known.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });

  bool several = false;
  column.options.clear();
  column.options_of.assign(column.texts.size(), {});
  std::uint64_t ticks = 0;
  for (std::size_t t = 0; t < pieces.size(); ++t) {
    const auto& parts = pieces[t];
    std::size_t taken = 0;
    for (std::size_t at = 0; at < parts.size(); at += taken) {
      taken = 1;
      std::string option = parts[at];
      for (const auto& candidate : known) {
        if (at + candidate.size() > parts.size()) continue;
        if (std::equal(candidate.begin(), candidate.end(), parts.begin() + static_cast<std::ptrdiff_t>(at))) {
          taken = std::max<std::size_t>(candidate.size(), 1);
          option = joined(parts, at, taken, separator);
          break;
        }
      }
      auto found = std::find(column.options.begin(), column.options.end(), option);
      const std::size_t index = static_cast<std::size_t>(found - column.options.begin());
      if (found == column.options.end()) column.options.push_back(option);
      column.options_of[t].push_back(index);
      ++ticks;
    }
    several = several || column.options_of[t].size() > 1;
  }
  // Options are ticked again and again; parts of sentences are not.
  if (column.options.empty() || column.options.size() > most_codes || ticks <= column.options.size()) return false;
  if (free_texts(column.options, ticks)) return false;
  for (const std::string& option : column.options)
    if (characters(option) > longest_option) return false;
  return several;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(start, end - start);
}

bool number_of(std::string_view utf8, bool quoted, std::string& number, bool decimal_comma) {
  number.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      number += static_cast<char>(b);
      ++i;
      continue;
    }
    // Full-width "０"…"９" (EF BC 90…99), "．" (EF BC 8E), "＋" (EF BC 8B),
    // "－" (EF BC 8D) and the minus sign "−" (E2 88 92).
    if (i + 2 >= utf8.size()) return false;
    const unsigned char c = static_cast<unsigned char>(utf8[i + 1]);
    const unsigned char d = static_cast<unsigned char>(utf8[i + 2]);
    if (b == 0xEF && c == 0xBC && d >= 0x90 && d <= 0x99) {
      number += static_cast<char>('0' + (d - 0x90));
    } else if (b == 0xEF && c == 0xBC && d == 0x8E) {
      number += '.';
    } else if (b == 0xEF && c == 0xBC && d == 0x8B) {
      number += '+';
    } else if ((b == 0xEF && c == 0xBC && d == 0x8D) || (b == 0xE2 && c == 0x88 && d == 0x92)) {
      number += '-';
    } else {
      return false;
    }
    i += 3;
  }
  number = std::string(trim_blanks(number));
  if (number.empty()) return false;
  const std::size_t comma = number.find(',');
  if (decimal_comma && comma != std::string::npos) {
    if (number.find_first_of(",.", comma + 1) != std::string::npos || number.find('.') < comma) return false;
    number[comma] = '.';
  } else if (quoted && comma != std::string::npos && !strip_thousands(number)) {
    return false;
  }
  bool digits = false;
  for (char c : number) digits = digits || is_digit(c);
  if (!digits) return false;
  const NumberText text = parse_number(number);
  return text.status == NumberStatus::ok && text.length == number.size();
}

void tally_answer(ColumnTally& tally, std::string_view field, bool quoted) {
  const std::string_view text = trim_blanks(field);
  if (text.empty()) return;
  ++tally.answered;
  if (tally.ascii_numbers || tally.wide_numbers_utf8 || tally.wide_numbers_sjis) {
    std::string number;
    if (is_ascii(text)) {
      tally.ascii_numbers = tally.ascii_numbers && number_of(text, quoted, number, tally.decimal_comma);
    } else if (!may_be_wide_number(text)) {
      tally.wide_numbers_utf8 = tally.wide_numbers_sjis = false;
    } else {
      if (tally.wide_numbers_utf8) tally.wide_numbers_utf8 = number_of(text, quoted, number, tally.decimal_comma);
      if (tally.wide_numbers_sjis) {
        std::string utf8;
        append_utf8_of_sjis(utf8, text, true);
        tally.wide_numbers_sjis = number_of(utf8, quoted, number, tally.decimal_comma);
      }
    }
  }
  if (tally.overflow) return;
  const auto found = tally.index.find(text);
  if (found != tally.index.end()) {
    ++tally.counts[found->second];
    return;
  }
  if (tally.answers.size() == most_kept_answers) {
    tally.overflow = true;
    tally.index = {};
    tally.answers = {};
    tally.counts = {};
    return;
  }
  tally.index.emplace(std::string(text), tally.answers.size());
  tally.answers.emplace_back(text);
  tally.counts.push_back(1);
}

std::string answer_text(std::string_view raw, TextEncoding encoding) {
  std::string text;
  append_as_utf8(text, raw, encoding);
  // Blanks of both widths ("　" is E3 80 80) at the ends.
  std::size_t start = 0;
  std::size_t end = text.size();
  for (bool more = true; more;) {
    more = false;
    if (start < end && (text[start] == ' ' || text[start] == '\t')) {
      ++start;
      more = true;
    } else if (end - start >= 3 && text.compare(start, 3, "\xE3\x80\x80") == 0) {
      start += 3;
      more = true;
    }
    if (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
      --end;
      more = true;
    } else if (end - start >= 3 && text.compare(end - 3, 3, "\xE3\x80\x80") == 0) {
      end -= 3;
      more = true;
    }
  }
  return text.substr(start, end - start);
}

ColumnKind decide_kind(const ColumnTally& tally, TextEncoding encoding) {
  ColumnKind column;
  const bool wide = encoding == TextEncoding::shift_jis ? tally.wide_numbers_sjis : tally.wide_numbers_utf8;
  if (tally.answered == 0 || (tally.ascii_numbers && wide)) return column;
  if (tally.overflow) {
    column.kind = Kind::free_text;
    return column;
  }
  TextIndex merged;
  std::vector<std::uint64_t> counts;
  for (std::size_t a = 0; a < tally.answers.size(); ++a) {
    std::string text = answer_text(tally.answers[a], encoding);
    auto found = merged.find(text);
    if (found == merged.end()) {
      found = merged.emplace(text, column.texts.size()).first;
      column.texts.push_back(text);
      counts.push_back(0);
    }
    counts[found->second] += tally.counts[a];
    column.text_of.push_back(found->second);
  }
  for (const std::string& text : column.texts) {
    if (is_date_or_time(text) || is_mail_address(text)) {
      column.kind = Kind::free_text;
      return column;
    }
  }
  for (std::string_view separator : {std::string_view(";"), std::string_view(", ")}) {
    bool holds = false;
    bool all_end = true;
    for (const std::string& text : column.texts) {
      holds = holds || text.find(separator) != std::string::npos;
      all_end = all_end && text.ends_with(separator);
    }
    if (!holds) continue;
    // Joined answers of more than this many kinds are not check boxes
    // (their options are looked for pair by pair).
    if (column.texts.size() > 1000) break;
    const bool several = split_options(column, separator);
    // Workbooks end every check-box answer with ";", even a single one.
    if (several || (all_end && separator == ";" && !column.options.empty() && column.options.size() <= most_codes)) {
      column.kind = Kind::check_box;
      column.separator = separator;
      return column;
    }
    break;
  }
  column.options.clear();
  column.options_of.clear();
  // Numbered answers and the answers of a known scale are codes however
  // few respondents there are; other texts are codes when they repeat.
  // A comment column where many wrote the same "特になし" is not mostly
  // distinct, but the sentences that one respondent each wrote tell it:
  // more of them than answers given again and again (the options of a
  // question whose "その他" a few typed into stay codes).
  bool numbered = true;
  bool long_text = false;
  std::size_t own_sentences = 0;
  std::size_t repeated = 0;
  for (std::size_t t = 0; t < column.texts.size(); ++t) {
    const std::string& text = column.texts[t];
    std::string number;
    numbered = numbered && (leading_code(text).has_value() || number_of(text, false, number));
    long_text = long_text || characters(text) > longest_option;
    own_sentences += counts[t] == 1 && is_sentence(text);
    repeated += counts[t] > 1;
  }
  const bool sentences = own_sentences >= most_own_sentences && own_sentences > repeated;
  const bool scale = rating_scale_of(column.texts) != nullptr;
  const bool coded =
      column.texts.size() <= most_codes && !long_text &&
      (numbered || scale || (!free_texts(column.texts, tally.answered) && !sentences));
  column.kind = coded ? Kind::coded : Kind::free_text;
  return column;
}

void find_spread_options(const std::vector<std::string>& headers, const std::vector<ColumnTally>& tallies,
                         std::vector<ColumnKind>& kinds, TextEncoding encoding) {
  const std::size_t count = headers.size();
  for (std::size_t first = 0; first < count; ++first) {
    if (headers[first].empty()) continue;
    std::size_t last = first;
    while (last + 1 < count && headers[last + 1].empty()) ++last;
    if (last == first) continue;
    std::vector<std::string> options;
    bool fits = true;
    for (std::size_t c = first; c <= last && fits; ++c) {
      const ColumnTally& tally = tallies[c];
      std::string option;
      for (const std::string& raw : tally.answers) {
        const std::string text = answer_text(raw, encoding);
        if (!option.empty() && text != option) fits = false;
        option = text;
      }
      fits = fits && !tally.overflow;
      options.push_back(option);
    }
    if (!fits) continue;
    for (std::size_t c = first; c <= last; ++c) {
      ColumnKind& column = kinds[c];
      column = ColumnKind{};
      column.kind = Kind::spread_option;
      column.options = {options[c - first]};
      column.group_first = first;
      column.group_last = last;
    }
    first = last;
  }
}
