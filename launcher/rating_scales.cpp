/*
 * Turns survey answers into numeric codes by matching them against a fixed table of answer scales.
 * The table is parsed on first use into a constant list that lives until the program ends, so the
 * pointers and references handed out stay valid. A caller first has a scale picked for a column's
 * answers, then passes that scale back to get each answer's code, and passes a code back to get
 * its label. Position carries the meaning throughout: a code is a level's index plus one, and the
 * table's row order settles ties between scales.
 */
#include "rating_scales.h"

#include <cstddef>

namespace {

// The scales, most first, one row each: levels apart by "|", the spellings
// of one level by "/", and after "=" the short label that a variable's name
// shows, so that a long scale's every level fits in it. A scale that holds another's answers and more comes
// before it, so that a five-point scale keeps its five codes when a column
// holds only four of its answers.
const char8_t* const scale_table[] = {
    u8"とてもそう思う/非常にそう思う/強くそう思う/すごくそう思う=とても|ややそう思う/まあそう思う/少しそう思う/どちらかといえばそう思う/どちらかと言えばそう思う=やや|"
    u8"どちらともいえない/どちらとも言えない/どちらでもない/ふつう/普通=どちらとも|あまりそう思わない/どちらかといえばそう思わない/どちらかと言えばそう思わない=あまり|"
    u8"まったくそう思わない/全くそう思わない/全然そう思わない=まったく",
    u8"そう思う|ややそう思う/まあそう思う/どちらかといえばそう思う/どちらかと言えばそう思う=ややそう|どちらともいえない/どちらとも言えない/どちらでもない=どちらとも|"
    u8"あまりそう思わない/どちらかといえばそう思わない/どちらかと言えばそう思わない=あまり|そう思わない=思わない",
    u8"とてもあてはまる/非常にあてはまる/よくあてはまる/とても当てはまる/よく当てはまる=とても|"
    u8"ややあてはまる/まああてはまる/少しあてはまる/どちらかといえばあてはまる/やや当てはまる/まあ当てはまる=やや|"
    u8"どちらともいえない/どちらとも言えない/どちらでもない=どちらとも|"
    u8"あまりあてはまらない/どちらかといえばあてはまらない/あまり当てはまらない=あまり|"
    u8"まったくあてはまらない/全くあてはまらない/全然あてはまらない/まったく当てはまらない/全く当てはまらない=まったく",
    u8"あてはまる/当てはまる|ややあてはまる/まああてはまる/どちらかといえばあてはまる/やや当てはまる=やや|どちらともいえない/どちらとも言えない=どちらとも|"
    u8"あまりあてはまらない/どちらかといえばあてはまらない/あまり当てはまらない=あまり|あてはまらない/当てはまらない=あてはまらない",
    u8"賛成/とても賛成/強く賛成|やや賛成/どちらかといえば賛成/どちらかと言えば賛成|どちらともいえない/どちらとも言えない/どちらでもない=どちらとも|"
    u8"やや反対/どちらかといえば反対/どちらかと言えば反対|反対/とても反対/強く反対",
    u8"とても満足/非常に満足/大変満足|満足|ふつう/普通/どちらともいえない/どちらとも言えない/どちらでもない|不満|とても不満/非常に不満/大変不満",
    u8"満足|やや満足/まあ満足/どちらかといえば満足/まあまあ満足|どちらともいえない/どちらとも言えない/どちらでもない/ふつう/普通=どちらとも|"
    u8"やや不満/どちらかといえば不満/少し不満|不満",
    u8"とても良い/とてもよい/非常に良い|良い/よい|ふつう/普通|悪い/わるい|とても悪い/とてもわるい/非常に悪い",
    u8"良い/よい|やや良い/ややよい/まあ良い/まあよい|ふつう/普通/どちらともいえない/どちらでもない|やや悪い/ややわるい|悪い/わるい",
    u8"いつも/いつもある/常に|よく/よくある|ときどき/時々/ときどきある/たまに/たまにある|ほとんどない/ほとんど/めったにない|まったくない/まったく/全くない/ない",
    u8"とても多い/非常に多い|多い|ちょうどよい/ふつう/普通|少ない|とても少ない/非常に少ない",
    u8"多い|やや多い|ちょうどよい/ふつう/普通|やや少ない|少ない",
    u8"Strongly agree=Str.agree|Agree/Somewhat agree|Neither agree nor disagree/Neutral/Undecided=Neutral|Disagree/Somewhat disagree|"
    u8"Strongly disagree=Str.disagree",
    u8"Very satisfied=V.satisfied|Satisfied/Somewhat satisfied|Neither satisfied nor dissatisfied/Neutral=Neutral|"
    u8"Dissatisfied/Somewhat dissatisfied|Very dissatisfied=V.dissatisfied",
    u8"Always|Often/Usually/Frequently|Sometimes/Occasionally|Rarely/Seldom|Never",
    u8"Excellent|Very good|Good|Fair|Poor",
};

// Yields at least one part, even for an empty text, so callers may take the first part unchecked;
// two separators in a row give an empty part.
std::vector<std::string> split(std::string_view text, char at) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(at, start);
    // Without a further separator `end` is npos, and substr clips the oversized length to the rest
    // of the text.
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The table read once into levels, least first.
const std::vector<RatingScale>& scales() {
  static const std::vector<RatingScale> read = [] {
    std::vector<RatingScale> made;
    for (const char8_t* row : scale_table) {
      RatingScale scale;
      const std::string_view text(reinterpret_cast<const char*>(row));
      for (const std::string& level : split(text, '|')) {
        const std::vector<std::string> label = split(level, '=');
        // Inserting at the front turns the table's most-first order round: the first level of a
        // five-level row ends at index 4, code 5. The short labels must be inserted the same way,
        // an empty one included, because both lists are read with the same index.
        scale.levels.insert(scale.levels.begin(), split(label[0], '/'));
        scale.short_labels.insert(scale.short_labels.begin(), label.size() > 1 ? label[1] : std::string());
      }
      made.push_back(std::move(scale));
    }
    return made;
  }();
  return read;
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through unaltered,
// whatever the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_answer(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

int rating_code(const RatingScale& scale, std::string_view answer) {
  for (std::size_t level = 0; level < scale.levels.size(); ++level)
    for (const std::string& spelling : scale.levels[level])
      if (same_answer(spelling, answer)) return static_cast<int>(level) + 1;
  return 0;
}

// On a tie the earlier row stays, since a later one must have strictly fewer answers outside. 満足
// and 不満 fit two rows; the one that starts with とても満足 comes first, so they get 4 and 2, not 5 and
// 1.
const RatingScale* rating_scale_of(const std::vector<std::string>& answers, std::size_t outside) {
  const RatingScale* best = nullptr;
  std::size_t best_outside = outside + 1;
  for (const RatingScale& scale : scales()) {
    std::size_t off = 0;
    for (const std::string& answer : answers) off += rating_code(scale, answer) == 0;
    // The second test wants a majority on the scale: with `outside` 1, two of three answers
    // suffice (2 > 1), one of two does not (1 > 1). It also turns down an empty list (0 > 0).
    if (off < best_outside && answers.size() - off > off) {
      best = &scale;
      best_outside = off;
    }
  }
  return best;
}

// `code` must lie between 1 and the number of levels. The 0 that rating_code gives for an unknown
// answer must be sorted out before, as the index is not checked.
const std::string& rating_label(const RatingScale& scale, int code) {
  return scale.levels[static_cast<std::size_t>(code - 1)].front();
}

const std::string& rating_short_label(const RatingScale& scale, int code) {
  return scale.short_labels[static_cast<std::size_t>(code - 1)];
}
