// Writes the benchmark survey into a folder: C cases of 20 answers q1..q20
// (whole numbers 1 to 5, about 2 % of the fields left empty), as
//   datafile.tmp  the data file, one case per line, CR LF;
//   ok-ns.kv$     its case count, " C " and CR LF;
//   data.tsv      the same values tab-separated, NA in the empty fields,
//                 LF, no header line (for datamash --narm and awk).
// The values come from a fixed-seed generator, so every run with the same C
// writes the same bytes. Each file is written under a temporary name and
// renamed into place once it is complete.
//
// With --scale, the survey of a questionnaire scale instead: 18 items i1..i18
// (whole numbers 1 to 5, about 5 % of them empty) and their total, the sum
// of the answered items (two digits), as variable 19, "total".
//
// With --export it writes instead export.csv: CASES respondents of a form
// service's export (UTF-8 with its mark, every field quoted, CR LF): a
// timestamp, 30 questions answered in words (rating scales, a grid of
// items, sex and year, check boxes joined by ", ") and a free comment.
//
// usage: kvd_gen_data FOLDER [CASES] [--no-tsv] [--scale | --export]     (CASES: 1000000)

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The two surveys: 20 answers with one field in 50 empty; or 18 items
// with one in 20 empty and their total.
struct Shape {
  int answers;
  int empty_one_in;
  bool total;
  const char* name_prefix;
};
constexpr Shape answers_shape = {20, 50, false, "q"};
constexpr Shape scale_shape = {18, 20, true, "i"};
constexpr int largest_variable_count = 20;
constexpr long long largest_case_count = 99999999;  // still printed as plain digits

// splitmix64: small, fast and good enough for survey-like noise.
std::uint64_t next_random(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct Output {
  std::string path;
  std::string temp_path;
  std::FILE* file = nullptr;
};

bool output_open(Output& out, const std::string& folder, const char* name) {
  out.path = folder + "/" + name;
  out.temp_path = out.path + ".part";
  out.file = std::fopen(out.temp_path.c_str(), "wb");
  if (!out.file) {
    std::fprintf(stderr, "kvd_gen_data: cannot create %s: %s\n", out.temp_path.c_str(), std::strerror(errno));
    return false;
  }
  std::setvbuf(out.file, nullptr, _IOFBF, 1 << 20);
  return true;
}

bool output_write(Output& out, const char* bytes, std::size_t length) {
  return std::fwrite(bytes, 1, length, out.file) == length;
}

// Closes the file and renames it into place; on any earlier write error the
// temporary file is removed instead, so no partial file carries the name.
bool output_commit(Output& out, bool written) {
  bool ok = written && !std::ferror(out.file);
  if (std::fclose(out.file) != 0) ok = false;
  out.file = nullptr;
  if (ok && std::rename(out.temp_path.c_str(), out.path.c_str()) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "kvd_gen_data: cannot write %s: %s\n", out.path.c_str(), std::strerror(errno));
    std::remove(out.temp_path.c_str());
  }
  return ok;
}

void output_abandon(Output& out) {
  if (!out.file) return;
  std::fclose(out.file);
  out.file = nullptr;
  std::remove(out.temp_path.c_str());
}

// The answers of the export's questions, and how many columns ask each.
struct Question {
  const char* header;   // "%d" stands for the item's number
  int items;
  const char* answers[6];
  bool check_boxes;     // several answers joined by ", "
};
const Question questions[] = {
    {"授業の内容は役に立つ [項目%d]", 10,
     {"とてもそう思う", "ややそう思う", "どちらともいえない", "あまりそう思わない", "まったくそう思わない"}, false},
    {"満足度 [項目%d]", 5, {"満足", "やや満足", "どちらともいえない", "やや不満", "不満"}, false},
    {"頻度 [項目%d]", 5, {"いつも", "よく", "ときどき", "ほとんどない", "まったくない"}, false},
    {"性別", 1, {"男性", "女性", "回答しない"}, false},
    {"学年", 1, {"1年", "2年", "3年", "4年"}, false},
    {"よく使う端末 %d", 3, {"スマートフォン", "パソコン", "タブレット", "ゲーム機"}, true},
    {"評価 [観点%d]", 5, {"良い", "やや良い", "ふつう", "やや悪い", "悪い"}, false},
};

int answers_of(const Question& q) {
  int n = 0;
  while (n < 6 && q.answers[n]) ++n;
  return n;
}

bool write_export(const char* folder, long long rows) {
  Output out;
  if (!output_open(out, folder, "export.csv")) return false;
  std::string line = "\xEF\xBB\xBF\"タイムスタンプ\"";
  char header[128];
  for (const Question& q : questions)
    for (int item = 1; item <= q.items; ++item) {
      std::snprintf(header, sizeof header, q.header, item);
      line += ",\"" + std::string(header) + "\"";
    }
  line += ",\"感想\"\r\n";
  bool written = output_write(out, line.data(), line.size());
  std::uint64_t state = 20261208;
  char text[96];
  for (long long i = 0; i < rows && written; ++i) {
    const long long second = i * 7;
    std::snprintf(text, sizeof text, "\"2026/12/%02lld %lld:%02lld:%02lld %s GMT+9\"", 1 + second / 86400 % 28,
                  1 + second / 3600 % 12, second / 60 % 60, second % 60, second / 3600 % 24 < 12 ? "午前" : "午後");
    line = text;
    for (const Question& q : questions) {
      const int n = answers_of(q);
      for (int item = 1; item <= q.items; ++item) {
        const std::uint64_t r = next_random(state);
        line += ",\"";
        if (r % 40 != 0) {  // one answer in 40 left empty
          if (q.check_boxes) {
            bool first = true;
            for (int k = 0; k < n; ++k)
              if ((r >> (8 + k)) & 1) {
                if (!first) line += ", ";
                line += q.answers[k];
                first = false;
              }
          } else {
            line += q.answers[(r >> 8) % static_cast<std::uint64_t>(n)];
          }
        }
        line += "\"";
      }
    }
    // Half leave a comment, most of them their own words.
    const std::uint64_t r = next_random(state);
    line += ",\"";
    if (r % 2 == 0) {
      std::snprintf(text, sizeof text, "授業%llu回目の説明が%sでした。", static_cast<unsigned long long>(r >> 20) % 100000,
                    (r >> 8) % 2 ? "わかりやすかった" : "少し早すぎ");
      line += text;
    }
    line += "\"\r\n";
    written = output_write(out, line.data(), line.size());
  }
  return output_commit(out, written);
}

int usage() {
  std::fprintf(stderr, "usage: kvd_gen_data FOLDER [CASES] [--no-tsv] [--scale | --export]   (CASES 1 to %lld, default 1000000)\n",
               largest_case_count);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = nullptr;
  long long case_count = 1000000;
  bool with_tsv = true;
  bool count_given = false;
  Shape shape = answers_shape;
  bool export_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--no-tsv") {
      with_tsv = false;
    } else if (arg == "--scale") {
      shape = scale_shape;
    } else if (arg == "--export") {
      export_only = true;
    } else if (!folder) {
      folder = argv[i];
    } else if (!count_given) {
      char* end = nullptr;
      errno = 0;
      case_count = std::strtoll(argv[i], &end, 10);
      if (errno || *end || end == argv[i] || case_count < 1 || case_count > largest_case_count) return usage();
      count_given = true;
    } else {
      return usage();
    }
  }
  if (!folder) return usage();
  if (export_only) return write_export(folder, case_count) ? 0 : 1;

  Output data, count, tsv;
  if (!output_open(data, folder, "datafile.tmp")) return 1;
  if (with_tsv && !output_open(tsv, folder, "data.tsv")) {
    output_abandon(data);
    return 1;
  }

  // Header: the variable count on its own line, then one name per line.
  const int variable_count = shape.answers + (shape.total ? 1 : 0);
  char header[8 * largest_variable_count + 8];
  int length = std::snprintf(header, sizeof header, " %d\r\n", variable_count);
  for (int j = 1; j <= shape.answers; ++j)
    length += std::snprintf(header + length, sizeof header - length, "%s%d\r\n", shape.name_prefix, j);
  if (shape.total) length += std::snprintf(header + length, sizeof header - length, "total\r\n");
  bool written = output_write(data, header, length);

  std::uint64_t state = 20240501;
  char data_line[4 * largest_variable_count + 4];
  char tsv_line[4 * largest_variable_count + 4];
  for (long long i = 0; i < case_count && written; ++i) {
    std::size_t d = 0, t = 0;
    int total = 0;
    for (int j = 0; j < shape.answers; ++j) {
      std::uint64_t r = next_random(state);
      if (j > 0) {
        data_line[d++] = ',';
        tsv_line[t++] = '\t';
      }
      if ((r >> 40) % static_cast<unsigned>(shape.empty_one_in) == 0) {  // left empty
        tsv_line[t++] = 'N';
        tsv_line[t++] = 'A';
      } else {
        char digit = static_cast<char>('1' + (r & 0xFFFFFFFF) % 5);
        total += digit - '0';
        data_line[d++] = digit;
        tsv_line[t++] = digit;
      }
    }
    if (shape.total) {
      char digits[8];
      const int count = std::snprintf(digits, sizeof digits, "%d", total);
      data_line[d++] = ',';
      tsv_line[t++] = '\t';
      for (int k = 0; k < count; ++k) data_line[d++] = tsv_line[t++] = digits[k];
    }
    data_line[d++] = '\r';
    data_line[d++] = '\n';
    tsv_line[t++] = '\n';
    written = output_write(data, data_line, d) && (!with_tsv || output_write(tsv, tsv_line, t));
  }

  bool ok = output_commit(data, written);
  if (with_tsv) ok = output_commit(tsv, written) && ok;
  if (!ok) return 1;

  // The case count is written last, so that a folder with ok-ns.kv$ always
  // holds a whole data file.
  if (!output_open(count, folder, "ok-ns.kv$")) return 1;
  char count_text[32];
  int count_length = std::snprintf(count_text, sizeof count_text, " %lld \r\n", case_count);
  if (!output_commit(count, output_write(count, count_text, count_length))) return 1;
  return 0;
}
