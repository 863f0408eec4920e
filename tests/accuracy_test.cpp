// Every printed digit of every statistic, checked against the exact value:
// the program's formulas applied in rational arithmetic to the data as the
// file writes them, and the certified values of the reference datasets in
// tests/data/nist. A printed number passes when it is the exact value
// rounded to its printed precision (8 significant digits in free format,
// its decimals in fixed format; a half-way value may go either way).
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "survey.h"

namespace {

using Q = mpq_class;

// ---- exact numbers ----

Q power_of_ten(long k) {
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(k < 0 ? -k : k));
  return k < 0 ? Q(1, p) : Q(p);
}

// The exact value of a number's text: sign, digits with a point, exponent.
Q exact(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  mpz_class digits = 0;
  long places = 0;
  bool point = false;
  for (; i < text.size() && (isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      point = true;
      continue;
    }
    digits = digits * 10 + (text[i] - '0');
    if (point) ++places;
  }
  long exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) exponent = std::stol(text.substr(i + 1));
  Q value = Q(digits) * power_of_ten(exponent - places);
  return negative ? -value : value;
}

// The value a number's text reads as: its exact value when it holds at
// most 30 digits, counted from its first significant one to its units or
// its last place, and at most 22 places; otherwise its nearest double; one
// whose nearest double is below 2^-127 in magnitude reads as 0.
Q read_as(const std::string& text) {
  const Q value = exact(text);
  if (abs(Q(std::strtod(text.c_str(), nullptr))) < Q(1, mpz_class(1) << 127)) return 0;
  const std::size_t e = text.find_first_of("eE");
  const std::string mantissa = text.substr(0, e);
  const long exponent = e == std::string::npos ? 0 : std::stol(text.substr(e + 1));
  const std::size_t first = mantissa.find_first_of("123456789"), last = mantissa.find_last_of("123456789");
  std::size_t point = mantissa.find('.');
  if (point == std::string::npos) point = mantissa.size();
  const long significant = static_cast<long>(last - first + 1) - (first < point && point < last ? 1 : 0);
  const long places = (last > point ? static_cast<long>(last - point) : -static_cast<long>(point - 1 - last)) - exponent;
  if (places <= 22 && significant + std::max(0L, -places) <= 30) return value;
  return Q(std::strtod(text.c_str(), nullptr));
}

// What a printed number claims: its value and half a unit of its last
// significant place.
struct Printed {
  Q value, half_unit;
};

// Free format: 8 significant digits; fixed format: `decimals` places, or 9
// significant digits in its exponent form. A value printed as 0 claims 0.
Printed printed(const std::string& text, int decimals) {
  Printed p{exact(text), 0};
  const bool exponent_form = text.find('E') != std::string::npos;
  if (decimals >= 0 && !exponent_form) {
    p.half_unit = power_of_ten(-decimals) / 2;
    return p;
  }
  if (p.value == 0) return p;
  // The exponent form of a fixed format keeps the digits of its rounding
  // to `decimals` places (at most 9), trailing zeros included.
  int significant = 8;
  if (decimals >= 0) {
    significant = 0;
    for (std::size_t i = 0; i < text.find('E'); ++i) significant += isdigit(static_cast<unsigned char>(text[i])) ? 1 : 0;
  }
  Q magnitude = abs(p.value);
  long e = 0;  // 10^(e-1) <= magnitude < 10^e
  while (magnitude >= power_of_ten(e)) ++e;
  while (magnitude < power_of_ten(e - 1)) --e;
  p.half_unit = power_of_ten(e - significant) / 2;
  return p;
}

constexpr int free_form = -1;

::testing::AssertionResult rounds(const std::string& text, const Q& value, int decimals = free_form) {
  const Printed p = printed(text, decimals);
  if (abs(value - p.value) <= p.half_unit) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "printed \"" << text << "\", exact " << value.get_d();
}

// A printed root: sign times the square root of `square` (not below 0).
::testing::AssertionResult rounds_root(const std::string& text, const Q& square, int sign = 1,
                                       int decimals = free_form) {
  const Printed p = printed(text, decimals);
  const Q magnitude = abs(p.value);
  const Q low = magnitude > p.half_unit ? magnitude - p.half_unit : Q(0);
  const Q high = magnitude + p.half_unit;
  const bool sign_right = p.value == 0 || (p.value < 0) == (sign < 0);
  if (square >= 0 && sign_right && low * low <= square && square <= high * high)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "printed \"" << text << "\", exact root of "
                                       << square.get_d() << " sign " << sign;
}

// ---- data ----

struct Dataset {
  std::string name;
  std::vector<std::vector<std::string>> rows;  // the values' texts, by case
};

// A reference dataset: its data columns after the last "Data:" line.
Dataset nist(const std::string& file) {
  std::ifstream in(std::string(KVD_SOURCE_DIR) + "/tests/data/nist/" + file + ".dat");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::size_t data = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("Data:", 0) == 0) data = i + 1;
  Dataset set{file, {}};
  for (std::size_t i = data; i < lines.size(); ++i) {
    std::istringstream fields(lines[i]);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) row.push_back(field);
    if (!row.empty()) set.rows.push_back(row);
  }
  return set;
}

Files files_of(const Dataset& set, const std::string& names) {
  std::vector<std::string> cases;
  for (const auto& row : set.rows) {
    std::string line;
    for (std::size_t j = 0; j < row.size(); ++j) line += (j ? "," : "") + row[j];
    cases.push_back(line);
  }
  return survey_files(names, cases);
}

// The whitespace-separated words of a text.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The report's lines; the run must have ended normally.
std::vector<std::string> report_lines(const std::string& program, const Files& files,
                                      const std::string& keys) {
  const PipedRun run = run_piped(program, files, keys);
  EXPECT_EQ(run.exit_code, 0) << program;
  EXPECT_FALSE(ended_by_error(run.screen)) << program;
  return crlf_lines(report_of(run));
}

// The line that starts with `start`, or the empty text.
std::string line_starting(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& line : lines)
    if (line.rfind(start, 0) == 0) return line;
  ADD_FAILURE() << "no line starts with " << sjis_to_utf8(start);
  return "";
}

// The line after the one that starts with `start`.
std::string line_after(const std::vector<std::string>& lines, const std::string& start) {
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].rfind(start, 0) == 0) return lines[i + 1];
  ADD_FAILURE() << "no line starts with " << sjis_to_utf8(start);
  return "";
}

// The text after `marker` on a line, up to the next blank run.
std::string after(const std::string& line, const std::string& marker) {
  const std::size_t at = line.find(marker);
  if (at == std::string::npos) return "";
  const std::vector<std::string> w = words(line.substr(at + marker.size()));
  return w.empty() ? "" : w[0];
}

// Sums of a column of values (exact), over the rows a predicate keeps.
struct Sums {
  Q n = 0, s = 0, ss = 0;
  void add(const Q& x) {
    n += 1;
    s += x;
    ss += x * x;
  }
  Q mean() const { return s / n; }
  Q variance() const { return ss / n - mean() * mean(); }
};

// The values that tally and grptab count: not negative and at most 9999
// when rounded.
bool counted(const Q& x) { return x >= 0 && x < Q(19999, 2); }

// ---- the datasets, with a large offset, a tiny spread, an outlier first ----

Dataset shifted(const Dataset& set, const std::string& name, int column, const std::string& offset) {
  // Adds `offset` exactly to the texts of one column.
  Dataset out{name, set.rows};
  for (auto& row : out.rows) {
    const Q sum = read_as(row[column]) + exact(offset);
    // Written back with as many places as the two texts hold.
    long places = 0;
    for (const std::string& t : {row[column], offset}) {
      const std::size_t point = t.find('.');
      if (point != std::string::npos) places = std::max<long>(places, static_cast<long>(t.size() - point - 1));
    }
    mpz_class scaled = mpz_class(sum * power_of_ten(places));
    std::string digits = mpz_class(abs(scaled)).get_str();
    while (static_cast<long>(digits.size()) <= places) digits = "0" + digits;
    std::string text = digits.substr(0, digits.size() - places);
    if (places > 0) text += "." + digits.substr(digits.size() - places);
    row[column] = (scaled < 0 ? "-" : "") + text;
  }
  return out;
}

// Values far from zero with a spread of 0.1, as NIST's NumAcc3 and NumAcc4
// (the offset and a tenth), in three groups.
Dataset num_acc(const std::string& whole) {
  Dataset set{"NumAcc " + whole, {}};
  set.rows.push_back({"1", whole + ".2"});
  for (int i = 1; i < 1001; ++i)
    set.rows.push_back({std::to_string(1 + i % 3), whole + (i % 2 ? ".1" : ".3")});
  return set;
}

// The one-way sets as grouping (column 0) and measured value (column 1).
std::vector<Dataset> one_way_sets(bool small_values_only) {
  std::vector<Dataset> sets = {nist("AtmWtAg"), nist("SiRstv"), nist("SmLs01")};
  // An outlier first: a case far from the rest leads the file.
  Dataset outlier = nist("SmLs01");
  outlier.name = "SmLs01 outlier first";
  outlier.rows.insert(outlier.rows.begin(), {"5", "9876.5"});
  sets.push_back(outlier);
  // Every group mean equal: eta and F exactly 0.
  sets.push_back({"equal group means", {{"1", "0.1"}, {"1", "0.3"}, {"2", "0.2"}, {"2", "0.2"},
                                         {"3", "0.15"}, {"3", "0.25"}}});
  if (!small_values_only) {
    sets.push_back(nist("SmLs04"));
    sets.push_back(nist("SmLs07"));
    sets.push_back(shifted(nist("AtmWtAg"), "AtmWtAg + 10^8", 1, "100000000"));
  }
  return sets;
}

// ---- tally ----

// tally's moments of column 1.
void check_tally(const Dataset& set) {
  SCOPED_TRACE(set.name);
  Sums sums;
  for (const auto& row : set.rows)
    if (counted(read_as(row[1]))) sums.add(read_as(row[1]));
  const auto lines = report_lines("tally", files_of(set, "g,x"), "2\n0\n");
  const std::vector<std::string> w = words(line_after(lines, "平均"));
  ASSERT_EQ(w.size(), 4u);
  EXPECT_TRUE(rounds(w[0], sums.mean()));
  EXPECT_TRUE(rounds(w[1], sums.variance()));
  EXPECT_TRUE(rounds_root(w[2], sums.variance()));
  EXPECT_TRUE(rounds_root(w[3], sums.variance() * sums.n / (sums.n - 1)));
}

TEST(Accuracy, TallyMomentsOfTheReferenceData) {
  std::vector<Dataset> sets = one_way_sets(true);
  // Whole numbers, which tally sums from its table, among decimals and a
  // whole number written with places, which it sums one by one.
  Dataset mixed{"whole numbers among decimals", {}};
  for (int i = 0; i < 3000; ++i) {
    const std::string whole = std::to_string(i % 50 == 0 ? i * 37 % 10000 : i * 37 % 50);
    mixed.rows.push_back({"1", i % 7 == 3 ? whole + ".25" : i % 11 == 5 ? whole + ".0" : whole});
  }
  sets.push_back(mixed);
  for (const Dataset& set : sets) check_tally(set);
}

// ---- grptab ----

// The certified R-squared and F of a reference set, when it has them.
std::map<std::string, std::pair<std::string, std::string>> certified = {
    {"AtmWtAg", {"2.57426544538321E-01", "1.59467335677930E+01"}},
    {"SiRstv", {"1.90999039051129E-01", "1.18046237440255E+00"}},
    {"SmLs01", {"4.82758620689655E-01", "2.10000000000000E+01"}},
};

// grptab's groups of column 0, the values of column 1.
void check_grptab(const Dataset& set) {
  SCOPED_TRACE(set.name);
  std::map<int, Sums> groups;
  Sums all;
  for (const auto& row : set.rows) {
    if (!counted(read_as(row[1]))) continue;
    groups[std::stoi(row[0])].add(read_as(row[1]));
    all.add(read_as(row[1]));
  }
  const auto lines = report_lines("grptab", files_of(set, "g,x"), "2\n1\n0\n");
  for (auto& [value, sums] : groups) {
    const std::vector<std::string> w =
        words(line_starting(lines, " " + std::to_string(value) + std::string(15 - std::to_string(value).size(), ' ')));
    ASSERT_EQ(w.size(), 5u) << value;
    EXPECT_TRUE(rounds(w[2], sums.mean())) << value;
    EXPECT_TRUE(rounds_root(w[3], sums.variance())) << value;
    EXPECT_TRUE(rounds_root(w[4], sums.n > 1 ? sums.variance() * sums.n / (sums.n - 1) : Q(0))) << value;
  }
  const std::vector<std::string> total = words(line_starting(lines, "全体"));
  ASSERT_EQ(total.size(), 5u);
  EXPECT_TRUE(rounds(total[2], all.mean()));
  EXPECT_TRUE(rounds_root(total[3], all.variance()));
  const Q t = all.variance() * all.n;
  Q w = 0;
  for (auto& [value, sums] : groups) w += sums.variance() * sums.n;
  const Q b = t - w;
  const std::string eta_line = line_starting(lines, "相関比 =");
  EXPECT_TRUE(rounds_root(after(eta_line, "相関比 ="), b / t));
  const Q d1 = Q(static_cast<long>(groups.size()) - 1), d2 = all.n - d1 - 1;
  const std::size_t f_at = eta_line.find(") =");
  ASSERT_NE(f_at, std::string::npos);
  EXPECT_TRUE(rounds(after(eta_line, ") ="), (b / d1) / (w / d2)));
  if (certified.count(set.name)) {
    EXPECT_TRUE(rounds_root(after(eta_line, "相関比 ="), exact(certified[set.name].first)));
    EXPECT_TRUE(rounds(after(eta_line, ") ="), exact(certified[set.name].second)));
  }
}

TEST(Accuracy, GrptabGroupsEtaAndF) {
  for (const Dataset& set : one_way_sets(true)) check_grptab(set);
}

// ---- scatr ----

struct PairSets {
  std::string name;
  Dataset data;   // column 0 is Y, column 1 is X
};

std::vector<Dataset> pair_sets() {
  std::vector<Dataset> sets;
  // Norris: y on x, certified R-squared 0.999993745883712.
  sets.push_back(nist("Norris"));
  for (const char* file : {"SmLs01", "SmLs04", "SmLs07", "AtmWtAg"}) {
    Dataset set = nist(file);
    for (auto& row : set.rows) std::swap(row[0], row[1]);  // Y the response, X the group
    sets.push_back(set);
  }
  // Y and X both far from 0 with a small spread, and d = Y - X too.
  Dataset both = nist("SmLs07");
  both.name = "SmLs07 both";
  for (std::size_t i = 0; i < both.rows.size(); ++i)
    both.rows[i] = {both.rows[i][1], both.rows[(i + 7) % both.rows.size()][1]};
  sets.push_back(both);
  // Texts of 16 and 20 significant digits, beyond what a double holds.
  for (const char* offset : {"100000000", "1000000000000"}) {
    Dataset set = shifted(nist("AtmWtAg"), std::string("AtmWtAg + ") + offset, 1, offset);
    for (auto& row : set.rows) std::swap(row[0], row[1]);
    sets.push_back(set);
  }
  for (const char* whole : {"1000000", "10000000"}) {
    Dataset set = num_acc(whole);
    for (auto& row : set.rows) std::swap(row[0], row[1]);
    sets.push_back(set);
  }
  // Values whose cells lie exactly half-way between two rows or columns,
  // where a quotient of doubles falls short of the half.
  sets.push_back({"plot halves", {{"0", "0"}, {"3.3", "3.5"}, {"8.8", "16.8"}, {"5.5", "6.3"}, {"1", "9.1"},
                                  {"2", "10.5"}, {"4", "14.7"}}});
  // r exactly 0 on whole numbers, with means that are not whole.
  sets.push_back({"r = 0", {{"1", "1"}, {"3", "2"}, {"1", "3"}, {"2", "1"}, {"2", "3"}, {"5", "2"}}});
  return sets;
}

// scatr's Y of column 0 and X of column 1.
void check_scatr(const Dataset& set) {
  SCOPED_TRACE(set.name);
  Sums y, x;
  for (const auto& row : set.rows) {
    y.add(read_as(row[0]));
    x.add(read_as(row[1]));
  }
  Q sxy = 0, sxx = 0, syy = 0, sd = 0, sdd = 0;
  for (const auto& row : set.rows) {
    const Q dy = read_as(row[0]) - y.mean(), dx = read_as(row[1]) - x.mean();
    const Q d = read_as(row[0]) - read_as(row[1]);
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
    sd += d;
    sdd += d * d;
  }
  const Q n = y.n;
  const auto lines = report_lines("scatr", files_of(set, "y,x"), "1\n2\n0\n");
  EXPECT_TRUE(rounds(after(line_starting(lines, "縦軸："), "平均 ="), y.mean()));
  // The plot: each case in the nearest of 13 points from the smallest
  // value (at most 9999) to the largest (at least -99), halves going up.
  Q smallest[2] = {9999, 9999}, largest[2] = {-99, -99};
  for (const auto& row : set.rows)
    for (int a = 0; a < 2; ++a) {
      smallest[a] = std::min(smallest[a], read_as(row[a]));
      largest[a] = std::max(largest[a], read_as(row[a]));
    }
  std::map<std::pair<int, int>, int> cells;
  for (const auto& row : set.rows) {
    int cell[2];
    for (int a = 0; a < 2; ++a) {
      const Q point = 12 * (read_as(row[a]) - smallest[a]) / (largest[a] - smallest[a]) + Q(1, 2);
      cell[a] = static_cast<int>(mpz_class(point.get_num() / point.get_den()).get_si()) + 1;
    }
    ++cells[{cell[0], cell[1]}];
  }
  std::size_t top = 0;
  while (top < lines.size() && lines[top].rfind("縦軸：", 0) != 0) ++top;
  ASSERT_LT(top + 15, lines.size());
  std::map<std::pair<int, int>, int> plotted;
  for (int row = 14; row >= 0; --row) {
    const std::string& line = lines[top + 15 - static_cast<std::size_t>(row)];
    ASSERT_GE(line.size(), 45u);
    for (int column = 0; column < 15; ++column) {
      const std::string count = line.substr(line.size() - 45 + 3 * static_cast<std::size_t>(column), 3);
      if (count != "   ") plotted[{row, column}] = std::stoi(count);
    }
  }
  EXPECT_EQ(plotted, cells);
  const std::string stats = line_starting(lines, "有効 n =");
  EXPECT_TRUE(rounds_root(after(stats, ")="), sxy * sxy / (sxx * syy), sgn(sxy)));
  const Q mean_d = sd / n, variance_d = sdd / n - mean_d * mean_d;
  const Q unbiased = variance_d * n / (n - 1);
  if (unbiased == 0) {
    EXPECT_NE(stats.find("差の分散 = 0"), std::string::npos);
  } else {
    EXPECT_TRUE(rounds_root(after(stats, "相関t(" + std::to_string(n.get_num().get_si() - 1) + ")="),
                            n * mean_d * mean_d / unbiased, sgn(mean_d)));
  }
}

TEST(Accuracy, ScatrCorrelationAndPairedT) {
  for (const Dataset& set : pair_sets()) check_scatr(set);
  // Norris's certified R-squared.
  const auto lines = report_lines("scatr", files_of(nist("Norris"), "y,x"), "1\n2\n0\n");
  EXPECT_TRUE(rounds_root(after(line_starting(lines, "有効 n ="), ")="), exact("0.999993745883712")));
}

// ---- twoway ----

// A second factor over a one-way set: the cases alternate between columns
// 1 and 2, so the cells are unequal.
Dataset two_factor(const Dataset& one_way, const std::string& name) {
  Dataset set{name, {}};
  for (std::size_t i = 0; i < one_way.rows.size(); ++i)
    set.rows.push_back({one_way.rows[i][0], std::to_string(1 + i % 2), one_way.rows[i][1]});
  return set;
}

// twoway's factors of columns 0 and 1, the values of column 2.
void check_twoway(const Dataset& set) {
  SCOPED_TRACE(set.name);
  std::map<int, std::map<int, Sums>> cells;
  std::map<int, Sums> rows, columns;
  Sums all;
  for (const auto& row : set.rows) {
    const int r = std::stoi(row[0]), c = std::stoi(row[1]);
    const Q y = read_as(row[2]);
    cells[r][c].add(y);
    rows[r].add(y);
    columns[c].add(y);
    all.add(y);
  }
  const auto lines = report_lines("twoway", files_of(set, "r,c,y"), "1\n2\n3\n");
  // Cell means and deviations, row by row.
  std::size_t at = 0;
  for (auto& [r, row_cells] : cells) {
    while (at < lines.size() && lines[at].rfind(" " + std::to_string(r) + " n", 0) != 0) ++at;
    ASSERT_LT(at + 2, lines.size());
    const std::vector<std::string> means = words(lines[at + 1].substr(4));
    const std::vector<std::string> deviations = words(lines[at + 2].substr(4));
    std::size_t j = 0;
    for (auto& [c, cell] : row_cells) {
      EXPECT_TRUE(rounds(means.at(j), cell.mean(), 2)) << r << "," << c;
      EXPECT_TRUE(rounds_root(deviations.at(j), cell.variance() * cell.n / (cell.n - 1), 1, 2)) << r << "," << c;
      ++j;
    }
    EXPECT_TRUE(rounds(means.at(j), rows[r].mean(), 2)) << r;
  }
  // The analysis of variance, by the formulas of the unweighted means.
  const Q a = static_cast<long>(cells.size()), b = static_cast<long>(columns.size());
  Q reciprocals = 0, g = 0, squares_of_means = 0, w = 0;
  std::map<int, Q> row_sums, column_sums;
  for (auto& [r, row_cells] : cells)
    for (auto& [c, cell] : row_cells) {
      reciprocals += 1 / cell.n;
      const Q m = cell.mean();
      g += m;
      row_sums[r] += m;
      column_sums[c] += m;
      squares_of_means += m * m;
      w += cell.variance() * cell.n;
    }
  const Q nh = a * b / reciprocals;
  const Q ct = nh * g * g / (a * b);
  Q row_squares = 0, column_squares = 0;
  for (auto& [r, s] : row_sums) row_squares += s * s;
  for (auto& [c, s] : column_sums) column_squares += s * s;
  const Q ss_row = nh * row_squares / b - ct;
  const Q ss_column = nh * column_squares / a - ct;
  const Q ss_interaction = nh * squares_of_means - ct - ss_row - ss_column;
  const Q error_df = all.n - a * b;
  const Q error_ms = w / error_df;
  const struct {
    const char* label;
    Q ss, df;
  } effects[] = {{"表側変数", ss_row, a - 1},
                 {"表頭変数", ss_column, b - 1},
                 {"交互作用", ss_interaction, (a - 1) * (b - 1)}};
  for (const auto& effect : effects) {
    const std::vector<std::string> f = words(line_starting(lines, effect.label).substr(8));
    ASSERT_GE(f.size(), 4u) << sjis_to_utf8(effect.label);
    EXPECT_TRUE(rounds(f[0], effect.ss, 2)) << sjis_to_utf8(effect.label);
    EXPECT_TRUE(rounds(f[2], effect.ss / effect.df, 2)) << sjis_to_utf8(effect.label);
    EXPECT_TRUE(rounds(f[3], effect.ss / effect.df / error_ms, 2)) << sjis_to_utf8(effect.label);
  }
  const std::vector<std::string> error = words(line_starting(lines, "誤差").substr(4));
  ASSERT_EQ(error.size(), 3u);
  EXPECT_TRUE(rounds(error[0], w, 2));
  EXPECT_TRUE(rounds(error[2], error_ms, 2));
}

TEST(Accuracy, TwowayCellsAndAnalysisOfVariance) {
  std::vector<Dataset> sets;
  for (const char* file : {"SmLs01", "SmLs04", "SmLs07", "SiRstv", "AtmWtAg"})
    sets.push_back(two_factor(nist(file), file));
  sets.push_back(two_factor(shifted(nist("AtmWtAg"), "", 1, "100000000"), "AtmWtAg + 10^8"));
  sets.push_back(two_factor(num_acc("10000000"), "NumAcc4"));
  for (const Dataset& set : sets) check_twoway(set);
}

// ---- alpha ----

// Items and their total (the last column), written with every place.
Dataset scale_of(const Dataset& one_way, const std::string& name, std::size_t shift) {
  Dataset set{name, {}};
  const auto& rows = one_way.rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string x1 = rows[i][1], x2 = rows[(i + shift) % rows.size()][1];
    const std::string x3 = rows[(i + 2 * shift + 1) % rows.size()][1];
    Dataset sum{"", {{x1}}};
    sum = shifted(sum, "", 0, x2);
    sum = shifted(sum, "", 0, x3);
    set.rows.push_back({x1, x2, x3, sum.rows[0][0]});
  }
  return set;
}

// alpha's items of columns 0 to 2 and the total of column 3.
void check_alpha(const Dataset& set) {
  SCOPED_TRACE(set.name);
  const int k = 3;
  Sums items[k], total;
  Q xr[k] = {0, 0, 0};
  Sums rests[k];
  for (const auto& row : set.rows) {
    const Q t = read_as(row[3]);
    total.add(t);
    for (int j = 0; j < k; ++j) {
      const Q x = read_as(row[j]);
      items[j].add(x);
      rests[j].add(t - x);
      xr[j] += x * (t - x);
    }
  }
  const auto lines = report_lines("alpha", files_of(set, "i1,i2,i3,t"), "4\n1\n2\n3\n0\n");
  Q variance_sum = 0;
  for (int j = 0; j < k; ++j) {
    const std::vector<std::string> w = words(line_starting(lines, " " + std::to_string(j + 1) + "        "));
    ASSERT_EQ(w.size(), 5u) << j;
    const Q n = items[j].n;
    EXPECT_TRUE(rounds(w[2], items[j].mean(), 4)) << j;
    EXPECT_TRUE(rounds_root(w[3], items[j].variance(), 1, 4)) << j;
    const Q covariance = n * xr[j] - items[j].s * rests[j].s;
    const Q xx = n * items[j].ss - items[j].s * items[j].s;
    const Q rr = n * rests[j].ss - rests[j].s * rests[j].s;
    EXPECT_TRUE(rounds_root(w[4], covariance * covariance / (xx * rr), sgn(covariance), 4)) << j;
    variance_sum += items[j].variance();
  }
  const std::string scale = line_starting(lines, "有効 n =");
  const std::vector<std::string> w = words(scale);
  ASSERT_GE(w.size(), 8u);
  EXPECT_TRUE(rounds(w[4], total.mean(), 4));
  EXPECT_TRUE(rounds_root(w[5], total.variance(), 1, 4));
  EXPECT_TRUE(rounds(after(scale, "α ="), Q(k, k - 1) * (1 - variance_sum / total.variance()), 4));
}

TEST(Accuracy, AlphaItemsAndCoefficient) {
  std::vector<Dataset> sets;
  for (const char* file : {"SmLs01", "SmLs04", "SmLs07", "AtmWtAg", "SiRstv"})
    sets.push_back(scale_of(nist(file), file, 5));
  sets.push_back(scale_of(num_acc("1000000"), "NumAcc3", 5));
  sets.push_back(scale_of(shifted(nist("AtmWtAg"), "", 1, "100000000"), "AtmWtAg + 10^8", 5));
  for (const Dataset& set : sets) check_alpha(set);
}

// ---- values at the edges of the range ----

// Texts from 1e-400 to 1.7E+38, the largest magnitude: the double's edges
// (its smallest subnormal and normal, which read as 0 below 2^-127, as
// 2^-127 itself does not), and texts that read as their nearest double or
// exactly, with at most 22 places and 30 digits.
const std::vector<std::string> edge_texts = {
    "1e-400", "-1e-400", "5e-324", "4.9406564584124654e-324", "2.2250738585072014e-308", "1e-300",
    "1e-39", "-5.8774717541114375e-39", "1.2e-38", "8.973e-19", "48.04", "3", "-3.11e+21", "1e25",
    "6.634e+29", "1e30", "1e38", "1.7e38", "-1.7014118346046923e38"};

// Mantissas of one, two, four and seventeen digits at a power of ten.
std::vector<std::string> at_power(int power) {
  std::vector<std::string> texts;
  for (const char* mantissa : {"1", "2.5", "-3.11", "8.973", "6.634", "4.9406564584124654", "-2.2250738585072014",
                               "1.7976931348623157"})
    texts.push_back(std::string(mantissa) + "e" + std::to_string(power));
  return texts;
}

// Cases from texts: column c of case i is text i + c·shift, cyclically, so
// that every column holds nearly every text three times (one case short,
// so that the columns' sums differ: a difference exactly 0 of values that
// read as their nearest doubles is summed to about 32 digits only); the
// groups and factors (1 to 3, 1 and 2) come first where `factors` asks.
Dataset cases_of(const std::string& name, const std::vector<std::string>& texts, int columns, int factors) {
  Dataset set{name, {}};
  const std::size_t n = texts.size();
  for (std::size_t i = 0; i + 1 < 3 * n; ++i) {
    std::vector<std::string> row;
    if (factors >= 1) row.push_back(std::to_string(1 + i % 3));
    if (factors >= 2) row.push_back(std::to_string(1 + i / 3 % 2));
    for (int c = 0; c < columns; ++c) row.push_back(texts[(i + static_cast<std::size_t>(c) * (i / n + 1)) % n]);
    set.rows.push_back(row);
  }
  return set;
}

TEST(Accuracy, ValuesFromTheSmallestToTheLargestInEveryAnalysis) {
  std::vector<std::pair<std::string, std::vector<std::string>>> tables = {{"edges", edge_texts}};
  for (int power : {-38, -30, -19, 0, 21, 29, 37})
    tables.push_back({"at 10^" + std::to_string(power), at_power(power)});
  for (const auto& [name, texts] : tables) {
    // tally and grptab count only the values from 0 to 9999.
    if (name == "edges" || exact(texts[0]) < 1) {
      check_tally(cases_of(name, texts, 1, 1));
      check_grptab(cases_of(name, texts, 1, 1));
    }
    check_scatr(cases_of(name, texts, 2, 0));
    check_twoway(cases_of(name, texts, 1, 2));
    check_alpha(cases_of(name, texts, 4, 0));
  }
}

// Cases whose values lie far apart in magnitude: two cases, whose item-rest
// correlation is 1 or -1, and a value below the range among whole numbers.
TEST(Accuracy, AlphaOfValuesFarApart) {
  check_alpha({"two cases", {{"-3.11e+21", "1", "2", "48.04"}, {"8.973e-19", "2", "1", "6.634e+29"}}});
  check_alpha({"5e-324 among whole numbers",
               {{"5e-324", "1", "2", "3.5"}, {"1", "3", "1", "3.5"}, {"2", "2", "3", "3.6"}}});
  // An item's first value of more places than the sums keep as whole
  // numbers, a total of two places.
  check_alpha({"23 places before 2",
               {{"1.25e-23", "1", "2", "3.5"}, {"1", "3", "1", "3.55"}, {"2", "2", "3", "3.6"}}});
}

// A magnitude beyond 2^127 stops every analysis.
TEST(Accuracy, ValuesBeyondTheRangeStopEveryAnalysis) {
  const struct {
    const char* program;
    const char* keys;
  } programs[] = {{"tally", "2\n0\n"}, {"grptab", "2\n1\n0\n"}, {"scatr", "1\n2\n0\n"},
                  {"twoway", "1\n2\n3\n"}, {"alpha", "4\n1\n2\n3\n0\n"}};
  for (const char* text : {"1.8e38", "1.7976931348623157e308", "-1e+400"})
    for (const auto& p : programs) {
      SCOPED_TRACE(std::string(p.program) + " " + text);
      const std::string value = text;
      const PipedRun run = run_piped(p.program, survey_files("a,b,c,d", {"1,1,2,3", "2,2," + value + ",1", "1,2,3,4"}), p.keys);
      EXPECT_TRUE(ended_by_error(run.screen));
    }
}

}  // namespace
