#include "variable_names.h"

#include "answer_codes.h"
#include "codebook.h"
#include "column_kinds.h"
#include "encoding.h"
#include "export_encoding.h"

namespace {


// The Shift-JIS text cut to at most `room` bytes at a character's end.
std::string cut(std::string sjis, std::size_t room) {
  if (sjis.size() <= room) return sjis;
  std::size_t end = 0;
  for (std::size_t i = 0; i < sjis.size();) {
    const std::size_t next = i + (is_lead_byte(static_cast<unsigned char>(sjis[i])) ? 2 : 1);
    if (next > room) break;
    end = i = next;
  }
  sjis.resize(end);
  return sjis;
}

// A name is one line: line ends in an answer become blanks.
std::string one_line(std::string_view utf8) {
  std::string sjis = sjis_of_utf8(utf8);
  for (char& c : sjis)
    if (c == '\r' || c == '\n') c = ' ';
  return sjis;
}

// The question cut to `room` bytes; a grid's item, "質問 [行]", keeps its
// row and loses the end of the question instead.
std::string question_in(std::string_view question, std::size_t room) {
  std::string sjis = one_line(question);
  if (sjis.size() <= room) return sjis;
  const std::size_t open = sjis.rfind(" [");
  if (!sjis.empty() && sjis.back() == ']' && open != std::string::npos && open > 0) {
    const std::string row = sjis.substr(open);
    if (row.size() * 2 <= room) return cut(sjis.substr(0, open), room - row.size()) + row;
  }
  return cut(sjis, room);
}

std::string_view text_of(const char8_t* text) { return reinterpret_cast<const char*>(text); }

}  // namespace

std::string question_name(std::string_view question) { return question_in(question, longest_name); }

std::string coded_name(std::string_view question, const std::vector<std::pair<std::string, std::string>>& labels) {
  std::string name = question_in(question, longest_name);
  if (name.size() + 1 >= longest_name) return name;
  const std::size_t bare = name.size();
  name += ':';
  bool first = true;
  for (const auto& [code, answer] : labels) {
    std::string number;
    const bool own = leading_code(answer) == code || (number_of(answer, false, number) && number == code);
    const std::string label = one_line(own ? answer : code + answer);
    const std::size_t size = label.size() + (first ? 0 : 1);
    if (name.size() + size > longest_name) break;
    if (!first) name += '/';
    name += label;
    first = false;
  }
  // No label fits: the question alone, without a colon that promises one.
  if (first) name.resize(bare);
  return name;
}

std::vector<std::string> option_names(std::string_view question, const std::vector<std::string>& options) {
  std::vector<std::string> labels;
  for (const std::string& option : options) labels.push_back(one_line(option));
  std::vector<std::string> names;
  for (std::size_t o = 0; o < labels.size(); ++o) {
    // The option keeps up to 24 bytes, and as many more as tell it from
    // the others ("…わかりやすかったから", "…わかりやすかったので"); the
    // question gives way to it, down to 12 bytes of its own.
    std::size_t told = 0;
    for (std::size_t p = 0; p < labels.size(); ++p) {
      if (p == o) continue;
      std::size_t same = 0;
      while (same < labels[o].size() && same < labels[p].size() && labels[o][same] == labels[p][same]) ++same;
      told = std::max(told, same + 2);
    }
    const std::size_t kept = std::min({labels[o].size(), std::max<std::size_t>(told, 24), longest_name - 1 - 12});
    std::string name = question_in(question, longest_name - 1 - kept);
    name += ':';
    names.push_back(name + cut(labels[o], longest_name - name.size()));
  }
  return names;
}

std::string free_text_name(std::string_view question) {
  const std::string mark = sjis_of_utf8(text_of(u8":自由記述"));
  return question_in(question, longest_name - mark.size()) + mark;
}

void append_name_field(std::string& out, std::string_view name) {
  append_quoted(out, name,
                name.find(',') != std::string_view::npos ||
                    (!name.empty() && (name.front() == '"' || name.front() == '\'')));
}
