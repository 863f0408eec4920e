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
// usage: kvd_gen_data FOLDER [CASES] [--no-tsv] [--scale]     (CASES: 1000000)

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

int usage() {
  std::fprintf(stderr, "usage: kvd_gen_data FOLDER [CASES] [--no-tsv] [--scale]   (CASES 1 to %lld, default 1000000)\n",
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
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--no-tsv") {
      with_tsv = false;
    } else if (arg == "--scale") {
      shape = scale_shape;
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
