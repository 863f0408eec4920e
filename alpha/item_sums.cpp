#include "item_sums.h"

#include "byte_masks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define KVD_X86 1
#include <immintrin.h>
#endif

namespace item_sums_detail {

using moments_detail::flush;
using moments_detail::quick_block;
using moments_detail::quick_limit;

void settle(ItemsAgainstTotal& s) {
  for (int j = 0; j < s.count; ++j) {
    Moments& m = s.items[j];
    m.n += s.pending;
    m.quick_sum[0] += s.sum[j];
    m.quick_squares[0] += s.squares[j];
    m.quick_squares[2] += s.products[j];
    flush(m);
    s.sum[j] = s.squares[j] = s.products[j] = 0;
  }
  s.pending = 0;
}

// Four doubles, and four lanes of a comparison, as one value: taken four
// at a time where the processor has vectors that wide, two and two where
// it has SSE2 only.
typedef double Four __attribute__((vector_size(32)));
typedef std::int64_t FourMarks __attribute__((vector_size(32)));

// The plain loop over a case's items, when every value is a whole number
// near its centre (and the total's distance f too): false, with nothing
// added, otherwise. The sums are of whole numbers small enough to be exact
// in any order.
[[gnu::always_inline]] inline bool add_case_quick_body(ItemsAgainstTotal& s, const double* row, const int* columns,
                                                       double f) {
  constexpr int lanes = ItemsAgainstTotal::lanes;
  constexpr int fours = lanes / 4;
  // The items' values four by four: straight from the row when they lie
  // side by side there, else gathered. The lanes past the last item are
  // masked to 0, as their centres are, so that their sums stay 0.
  alignas(32) double gathered[lanes];
  const double* x = row + s.first_column;
  if (s.first_column == 0 || columns[0] != s.first_column) {
    for (int j = 0; j < s.count; ++j) gathered[j] = row[columns[j]];
    for (int j = s.count; j < lanes; ++j) gathered[j] = 0;
    x = gathered;
  }
  Four e[fours];
  FourMarks far = {};
  const Four limit = {quick_limit, quick_limit, quick_limit, quick_limit};
  for (int g = 0; g < fours; ++g) {
    Four v, c;
    FourMarks in_use;
    std::memcpy(&v, x + 4 * g, sizeof v);
    std::memcpy(&c, s.centre + 4 * g, sizeof c);
    std::memcpy(&in_use, s.in_use + 4 * g, sizeof in_use);
    // An empty field (NaN) counts as 0: the lanes that equal themselves kept.
    e[g] = (Four)((FourMarks)v & (v == v) & in_use) - c;
    const Four magnitude = e[g] < 0 ? -e[g] : e[g];
    far |= !(magnitude < limit);
  }
  if (!(std::fabs(f) < quick_limit) || (far[0] | far[1] | far[2] | far[3]) != 0) return false;
  const Four fs = {f, f, f, f};
  for (int g = 0; g < fours; ++g) {
    Four sum, squares, products;
    std::memcpy(&sum, s.sum + 4 * g, sizeof sum);
    std::memcpy(&squares, s.squares + 4 * g, sizeof squares);
    std::memcpy(&products, s.products + 4 * g, sizeof products);
    sum += e[g];
    squares += e[g] * e[g];
    products += e[g] * fs;
    std::memcpy(s.sum + 4 * g, &sum, sizeof sum);
    std::memcpy(s.squares + 4 * g, &squares, sizeof squares);
    std::memcpy(s.products + 4 * g, &products, sizeof products);
  }
  return true;
}

// Built twice, the second time for processors with AVX2, chosen with the
// way of the reader's byte masks (so that a test can run either).
[[gnu::noinline]] static bool add_case_quick_two_wide(ItemsAgainstTotal& s, const double* row, const int* columns, double f) {
  return add_case_quick_body(s, row, columns, f);
}
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"), noinline)) static bool add_case_quick_four_wide(ItemsAgainstTotal& s, const double* row,
                                                                     const int* columns, double f) {
  return add_case_quick_body(s, row, columns, f);
}
#endif

bool add_case_quick(ItemsAgainstTotal& s, const double* row, const int* columns, double f) {
#if defined(__x86_64__) || defined(__i386__)
  if (byte_scan_in_use() == ByteScan::avx2) return add_case_quick_four_wide(s, row, columns, f);
#endif
  return add_case_quick_two_wide(s, row, columns, f);
}

// The one-character cases' sums, in 16-bit lanes: the items' bytes become
// their values by the reader's values of such fields (an empty field 0),
// and their values, squares and products with t are added; their answer
// codes are kept in the block's row. The lanes past the last item add
// whatever bytes follow it; they are never read. Built for each way of the
// byte masks (so that a test can run every one).
void add_digit_items_portable(ItemsAgainstTotal& s, const unsigned char* items, unsigned t) {
  unsigned char* codes = s.answer_codes[s.answer_cases + s.digit_cases];
  for (int j = 0; j < s.count; ++j) {
    codes[j] = s.answer_code[items[j]];
    const int x = s.item_of[items[j]];
    s.digit_sum[j] = static_cast<std::uint16_t>(s.digit_sum[j] + x);
    s.digit_squares[j] = static_cast<std::uint16_t>(s.digit_squares[j] + x * x);
    s.digit_products[j] = static_cast<std::uint16_t>(s.digit_products[j] + x * static_cast<int>(t));
  }
}

#if defined(KVD_X86)
// The values of a run of bytes (see run_first) sixteen at a step; without
// a byte shuffle any other table is looked up byte by byte. Summed eight
// lanes a step.
void add_digit_items_sse2(ItemsAgainstTotal& s, const unsigned char* items, unsigned t) {
  alignas(16) unsigned char values[ItemsAgainstTotal::digit_lanes] = {};
  unsigned char* codes = s.answer_codes[s.answer_cases + s.digit_cases];
  if (s.run_first < 0) {
    for (int j = 0; j < s.count; ++j) {
      values[j] = s.item_of[items[j]];
      codes[j] = s.answer_code[items[j]];
    }
  }
  const __m128i zero = _mm_setzero_si128(), nine = _mm_set1_epi8(9);
  const __m128i first = _mm_set1_epi8(static_cast<char>(s.run_first));
  const __m128i total = _mm_set1_epi16(static_cast<short>(t));
  for (int part = 0; 16 * part < s.count; ++part) {
    __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(values + 16 * part));
    if (s.run_first >= 0) {
      const __m128i distance = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(items + 16 * part)), first);
      x = _mm_and_si128(distance, _mm_cmpeq_epi8(_mm_min_epu8(distance, nine), distance));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + 16 * part), distance);
    }
    for (int half = 0; half < 2; ++half) {
      const __m128i x16 = half == 0 ? _mm_unpacklo_epi8(x, zero) : _mm_unpackhi_epi8(x, zero);
      const int lane = 16 * part + 8 * half;
      __m128i* sum = reinterpret_cast<__m128i*>(s.digit_sum + lane);
      __m128i* squares = reinterpret_cast<__m128i*>(s.digit_squares + lane);
      __m128i* products = reinterpret_cast<__m128i*>(s.digit_products + lane);
      _mm_storeu_si128(sum, _mm_add_epi16(_mm_loadu_si128(sum), x16));
      _mm_storeu_si128(squares, _mm_add_epi16(_mm_loadu_si128(squares), _mm_mullo_epi16(x16, x16)));
      _mm_storeu_si128(products, _mm_add_epi16(_mm_loadu_si128(products), _mm_mullo_epi16(x16, total)));
    }
  }
}

// Sixteen items' values into the sums of their lanes.
__attribute__((target("avx2"), always_inline)) inline void add_digit_half(ItemsAgainstTotal& s, int half, __m128i bytes,
                                                                          __m256i total) {
  const __m256i x16 = _mm256_cvtepu8_epi16(bytes);
  __m256i* sum = reinterpret_cast<__m256i*>(s.digit_sum + 16 * half);
  __m256i* squares = reinterpret_cast<__m256i*>(s.digit_squares + 16 * half);
  __m256i* products = reinterpret_cast<__m256i*>(s.digit_products + 16 * half);
  _mm256_storeu_si256(sum, _mm256_add_epi16(_mm256_loadu_si256(sum), x16));
  _mm256_storeu_si256(squares, _mm256_add_epi16(_mm256_loadu_si256(squares), _mm256_mullo_epi16(x16, x16)));
  _mm256_storeu_si256(products, _mm256_add_epi16(_mm256_loadu_si256(products), _mm256_mullo_epi16(x16, total)));
}

// The values of the bytes of row r of the table, by their high and low four
// bits; 0 for the bytes of other rows.
__attribute__((target("avx2"), always_inline)) inline __m256i values_of_row(const ItemsAgainstTotal& s, int r,
                                                                            __m256i high, __m256i low) {
  const __m256i values =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(s.row_values[r])));
  const __m256i in_row = _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(s.row_of[r])));
  return _mm256_and_si256(in_row, _mm256_shuffle_epi8(values, low));
}

// The values looked up 32 bytes a step: as distances from the run's first
// byte, or else by rows: a byte's row (its high four bits) chooses the
// row's 16 values, its low four bits the value among them; the rows without
// a value other than 0 give 0 and are left out.
__attribute__((target("avx2"))) void add_digit_items_avx2(ItemsAgainstTotal& s, const unsigned char* items,
                                                          unsigned t) {
  // Loaded as two halves, as the reader stores a case's fields: each half
  // then comes straight from its store.
  const __m256i bytes =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(items))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(items + 16)), 1);
  __m256i x;
  if (s.run_first >= 0) {
    const __m256i distance =
        _mm256_sub_epi8(bytes, _mm256_load_si256(reinterpret_cast<const __m256i*>(s.run_first_bytes)));
    const __m256i nine = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.nines));
    x = _mm256_and_si256(distance, _mm256_cmpeq_epi8(_mm256_min_epu8(distance, nine), distance));
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.answer_codes[s.answer_cases + s.digit_cases]), distance);
  } else {
    for (int j = 0; j < s.count; ++j) s.answer_codes[s.answer_cases + s.digit_cases][j] = s.answer_code[items[j]];
    const __m256i low_bits = _mm256_set1_epi8(0x0f);
    const __m256i low = _mm256_and_si256(bytes, low_bits);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_bits);
    x = s.value_rows == 0 ? _mm256_setzero_si256() : values_of_row(s, 0, high, low);
    for (int r = 1; r < s.value_rows; ++r) x = _mm256_or_si256(x, values_of_row(s, r, high, low));
  }
  const __m256i total = _mm256_set1_epi16(static_cast<short>(t));
  add_digit_half(s, 0, _mm256_castsi256_si128(x), total);
  if (s.count > 16) add_digit_half(s, 1, _mm256_extracti128_si256(x, 1), total);
}
#endif

// The answer codes of the rows kept, counted for the levels 1 to `levels`
// lane by lane in byte counters, taken into 16-bit ones every 255 cases,
// before they could wrap, and put in `counted`; and whether an item has a
// 0. Built for two and for four doubles' width, as the plain loop is.
using Counted = std::uint16_t[ItemsAgainstTotal::digit_lanes];
typedef unsigned char Codes __attribute__((vector_size(32)));
typedef std::uint16_t Counts __attribute__((vector_size(64)));
bool item_has_0(const ItemsAgainstTotal& s, const unsigned char* lowest) {
  for (int j = 0; j < s.count; ++j)
    if (lowest[j] == 0) return true;
  return false;
}

template <int levels>
[[gnu::noinline]] bool count_codes_two_wide(const ItemsAgainstTotal& s, Counted* counted) {
  const Codes empty = Codes{} + static_cast<unsigned char>(10);
  Codes lowest = empty;
  Counts wide[levels] = {};
  for (int from = 0; from < s.answer_cases; from += 255) {
    const int to = std::min(s.answer_cases, from + 255);
    Codes counter[levels] = {};
    for (int i = from; i < to; ++i) {
      Codes code;
      std::memcpy(&code, s.answer_codes[i], sizeof code);
      lowest = code < lowest ? code : lowest;
      for (int v = 0; v < levels; ++v) counter[v] -= (Codes)(code == Codes{} + static_cast<unsigned char>(v + 1));
    }
    for (int v = 0; v < levels; ++v) wide[v] += __builtin_convertvector(counter[v], Counts);
  }
  for (int v = 0; v < levels; ++v) std::memcpy(counted[v], &wide[v], sizeof wide[v]);
  unsigned char low[32];
  std::memcpy(low, &lowest, sizeof low);
  return item_has_0(s, low);
}

#if defined(KVD_X86)
// With a byte shuffle two levels take one step: a table gives a code of
// the lower level 1 and of the higher 16 (an empty one, taken as 10, 0),
// summed in a byte over 15 cases and then split into the two levels'
// counters.
template <int levels>
__attribute__((target("avx2"), noinline)) bool count_codes_four_wide(const ItemsAgainstTotal& s, Counted* counted) {
  constexpr int pairs = levels / 2;
  __m256i table[pairs];
  for (int p = 0; p < pairs; ++p) {
    alignas(16) unsigned char weights[16] = {};
    weights[2 * p + 1] = 1;
    weights[2 * p + 2] = 16;
    table[p] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(weights)));
  }
  const __m256i low_bits = _mm256_set1_epi8(0x0f), empty = _mm256_set1_epi8(10);
  __m256i lowest = empty, wide[levels][2];
  for (auto& w : wide) w[0] = w[1] = _mm256_setzero_si256();
  for (int i = 0; i < s.answer_cases;) {
    const int chunk_end = std::min(s.answer_cases, i + 255);
    __m256i counter[levels];
    for (__m256i& c : counter) c = _mm256_setzero_si256();
    while (i < chunk_end) {
      __m256i both[pairs];
      for (__m256i& b : both) b = _mm256_setzero_si256();
      const int end = std::min(chunk_end, i + 15);
#pragma GCC unroll 4
      for (; i < end; ++i) {
        const __m256i code =
            _mm256_min_epu8(_mm256_load_si256(reinterpret_cast<const __m256i*>(s.answer_codes[i])), empty);
        lowest = _mm256_min_epu8(lowest, code);
        for (int p = 0; p < pairs; ++p) both[p] = _mm256_add_epi8(both[p], _mm256_shuffle_epi8(table[p], code));
      }
      for (int p = 0; p < pairs; ++p) {
        counter[2 * p] = _mm256_add_epi8(counter[2 * p], _mm256_and_si256(both[p], low_bits));
        counter[2 * p + 1] =
            _mm256_add_epi8(counter[2 * p + 1], _mm256_and_si256(_mm256_srli_epi16(both[p], 4), low_bits));
      }
    }
    for (int v = 0; v < levels; ++v) {
      wide[v][0] = _mm256_add_epi16(wide[v][0], _mm256_cvtepu8_epi16(_mm256_castsi256_si128(counter[v])));
      wide[v][1] = _mm256_add_epi16(wide[v][1], _mm256_cvtepu8_epi16(_mm256_extracti128_si256(counter[v], 1)));
    }
  }
  for (int v = 0; v < levels; ++v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(counted[v]), wide[v][0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(counted[v] + 16), wide[v][1]);
  }
  alignas(32) unsigned char low[32];
  _mm256_store_si256(reinterpret_cast<__m256i*>(low), lowest);
  return item_has_0(s, low);
}
#endif

template <int levels>
bool count_codes(const ItemsAgainstTotal& s, Counted* counted) {
#if defined(KVD_X86)
  if (byte_scan_in_use() == ByteScan::avx2) return count_codes_four_wide<levels>(s, counted);
#endif
  return count_codes_two_wide<levels>(s, counted);
}

// The counters are registers only when their number is fixed.
bool count_codes_up_to(const ItemsAgainstTotal& s, int levels, Counted* counted) {
  switch (levels) {
    case 2: return count_codes<2>(s, counted);
    case 4: return count_codes<4>(s, counted);
    case 6: return count_codes<6>(s, counted);
    default: return count_codes<8>(s, counted);
  }
}

// The levels the vector ways count: those below the highest seen, in pairs.
int counted_levels(const ItemsAgainstTotal& s) { return s.top_level / 2 * 2; }

// The pending rows' answers into the items' counts: the cases not counted
// gave the highest level (when it was not counted) or none.
void settle_answers(ItemsAgainstTotal& s) {
  if (s.pending_answers == 0) return;
  const int levels = counted_levels(s);
  for (int j = 0; j < s.count; ++j) {
    std::int64_t rest = s.pending_answers;
    for (int v = 1; v <= levels; ++v) {
      s.answers[j][v] += s.pending_counts[v - 1][j];
      rest -= s.pending_counts[v - 1][j];
    }
    const std::int64_t top = levels < s.top_level ? s.pending_rest[j] / s.top_level : 0;
    s.answers[j][s.top_level] += top;
    s.answers[j][0] += rest - top;
  }
  std::memset(s.pending_counts, 0, sizeof s.pending_counts);
  std::memset(s.pending_rest, 0, sizeof s.pending_rest);
  s.pending_answers = 0;
}

// The vector ways' count of the rows' answers: the levels below the highest
// seen, b, are counted, and an item's other cases are empty (x = 0) or b
// exactly when Σx(x − b) over them is 0 (a higher value adds more; a 0,
// which would count as empty, is looked for among the codes). False, with
// nothing counted, when they are not.
bool take_answers_by_sums(ItemsAgainstTotal& s) {
  const int levels = counted_levels(s), b = s.top_level;
  Counted counted[8];
  if (count_codes_up_to(s, levels, counted)) return false;
  constexpr int lanes = ItemsAgainstTotal::digit_lanes;
  std::int32_t rest[lanes], squares[lanes];
  for (int j = 0; j < lanes; ++j) {
    rest[j] = s.answer_sum[j];
    squares[j] = s.answer_squares[j];
  }
  for (int v = 1; v <= levels; ++v) {
    for (int j = 0; j < lanes; ++j) {
      rest[j] -= v * counted[v - 1][j];
      squares[j] -= v * v * counted[v - 1][j];
    }
  }
  for (int j = 0; j < s.count; ++j)
    if (squares[j] != b * rest[j]) return false;
  for (int v = 0; v < levels; ++v)
    for (int j = 0; j < ItemsAgainstTotal::digit_lanes; ++j) s.pending_counts[v][j] += counted[v][j];
  for (int j = 0; j < ItemsAgainstTotal::digit_lanes; ++j) s.pending_rest[j] += rest[j];
  s.pending_answers += s.answer_cases;
  // The sums of x stay far within 32 bits.
  if (s.pending_answers >= 1 << 24) settle_answers(s);
  return true;
}

// The answers of the rows kept into the scale's counts, code by code in
// the portable way or when the sums do not tell them; a 0 ends the counts.
void take_answers(ItemsAgainstTotal& s) {
  if (s.rating && !(byte_scan_in_use() != ByteScan::portable && take_answers_by_sums(s))) {
    settle_answers(s);
    std::int64_t block[max_items][10] = {};
    for (int i = 0; i < s.answer_cases && s.rating; ++i) {
      for (int j = 0; j < s.count; ++j) {
        const unsigned char code = s.answer_codes[i][j];
        s.rating = s.rating && code != 0;
        ++block[j][code < 10 ? code : 0];
      }
    }
    for (int j = 0; j < s.count; ++j) {
      for (int v = 0; v < 10; ++v) {
        s.answers[j][v] += block[j][v];
        if (block[j][v] != 0 && v > s.top_level) s.top_level = v;
      }
    }
  }
  s.answer_cases = 0;
  std::memset(s.answer_sum, 0, sizeof s.answer_sum);
  std::memset(s.answer_squares, 0, sizeof s.answer_squares);
}

// The block's cases join the rows kept, which are counted once they are
// more than two blocks.
void keep_answers(ItemsAgainstTotal& s) {
  for (int j = 0; j < ItemsAgainstTotal::digit_lanes; ++j) {
    s.answer_sum[j] = static_cast<std::uint16_t>(s.answer_sum[j] + s.digit_sum[j]);
    s.answer_squares[j] = static_cast<std::uint16_t>(s.answer_squares[j] + s.digit_squares[j]);
  }
  s.answer_cases += s.digit_cases;
  if (s.answer_cases > ItemsAgainstTotal::answer_rows - ItemsAgainstTotal::digit_block) take_answers(s);
}

void count_row_answers(ItemsAgainstTotal& s, const double* row, const int* columns) {
  for (int j = 0; j < s.count; ++j) {
    const double v = row[columns[j]];
    if (std::isnan(v) || is_missing(v)) {
      ++s.answers[j][0];
    } else if (v >= 1 && v <= 9 && v == std::floor(v)) {
      ++s.answers[j][static_cast<int>(v)];
    } else {
      s.rating = false;
      return;
    }
  }
}

// The one-digit cases' sums about the centres, into the quick sums: with m
// cases, c an item's centre and d the total's, Σ(x − c) = Σx − m·c,
// Σ(x − c)² = Σx² − 2c·Σx + m·c² and Σ(x − c)(t − d) = Σxt − d·Σx − c·Σt +
// m·c·d, all whole numbers far within a double's exact range.
void take_digit_cases(ItemsAgainstTotal& s) {
  if (s.digit_cases == 0) return;
  keep_answers(s);
  const double m = s.digit_cases;
  const double d = s.total.centre[0].hi;
  const double total_sum = s.digit_total_sum, total_squares = s.digit_total_squares;
  for (int j = 0; j < s.count; ++j) {
    const double c = s.centre[j];
    const double x = s.digit_sum[j], xx = s.digit_squares[j], xt = s.digit_products[j];
    s.sum[j] += x - m * c;
    s.squares[j] += xx - 2 * c * x + m * c * c;
    s.products[j] += xt - d * x - c * total_sum + m * c * d;
    s.digit_sum[j] = s.digit_squares[j] = s.digit_products[j] = 0;
  }
  Moments& total = s.total;
  if (total.quick_count + s.digit_cases >= quick_block) flush(total);
  total.n += m;
  total.quick_sum[0] += total_sum - m * d;
  total.quick_squares[0] += total_squares - 2 * d * total_sum + m * d * d;
  total.quick_count += s.digit_cases;
  s.pending += s.digit_cases;
  s.digit_cases = 0;
  s.digit_total_sum = s.digit_total_squares = 0;
  if (s.pending >= quick_block) settle(s);
}

void add_case_general(ItemsAgainstTotal& s, const double* row, const signed char* row_places,
                      const int* columns, Value t) {
  take_digit_cases(s);
  settle(s);
  add(s.total, t);
  Value x[max_items];
  for (int j = 0; j < s.count; ++j) {
    const double v = row[columns[j]];
    x[j] = std::isnan(v) ? Value{} : Value{v, row_places[columns[j]]};
  }
  // The plain loop leaves the items' counts to settle, so it starts only
  // from flushed items.
  bool quick = true;
  for (int j = 0; j < s.count; ++j) {
    add(s.items[j], x[j], t, false);
    flush(s.items[j]);
    s.centre[j] = s.items[j].centre[0].hi;
    quick = quick && s.items[j].quick;
  }
  s.quick = quick;
  // One-digit cases keep their deviations within the quick sums' range
  // while every centre is within half of it.
  bool near = std::fabs(s.total.centre[0].hi) < quick_limit / 2 && s.total.centre[0].lo == 0;
  for (int j = 0; j < s.count; ++j) near = near && std::fabs(s.centre[j]) < quick_limit / 2;
  s.digits = s.fields_fit && quick && s.total.quick && near;
}

}  // namespace item_sums_detail

void items_in_columns(ItemsAgainstTotal& s, const int* columns, int row_size) {
  bool consecutive = columns[0] >= 1 && columns[0] + ItemsAgainstTotal::lanes <= row_size;
  for (int j = 1; j < s.count; ++j) consecutive = consecutive && columns[j] == columns[0] + j;
  s.first_column = consecutive ? columns[0] : 0;
  for (int j = 0; j < ItemsAgainstTotal::lanes; ++j) s.in_use[j] = j < s.count ? -1 : 0;
}

void use_field_values(ItemsAgainstTotal& s, const double* field_values) {
  s.fields_fit = true;
  s.value_rows = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const double v = field_values[byte];
    const bool empty = std::isnan(v);
    if (!empty && !(v >= 0 && v <= 9 && v == static_cast<int>(v))) s.fields_fit = false;
    s.total_of[byte] = static_cast<signed char>(empty || !s.fields_fit ? -1 : v);
    s.item_of[byte] = static_cast<unsigned char>(empty || !s.fields_fit ? 0 : v);
  }
  for (int byte = 255; byte >= 0; --byte)
    if (s.item_of[byte] == 0) s.zero_byte = static_cast<unsigned char>(byte);
  s.run_first = -1;
  for (int byte = 1; byte < 256 && s.run_first < 0; ++byte)
    if (s.item_of[byte] == 1) s.run_first = byte - 1;
  for (int byte = 0; byte < 256 && s.run_first >= 0; ++byte) {
    const unsigned distance = static_cast<unsigned>(byte - s.run_first);
    if (s.item_of[byte] != (distance <= 9 ? distance : 0)) s.run_first = -1;
  }
  // Answer codes: a 0 is not empty, and the run of digits tells its
  // codes by the run's first byte being a 0 and every byte outside it
  // empty; any other table looks them up.
  for (int byte = 0; byte < 256; ++byte) {
    const bool empty = std::isnan(field_values[byte]);
    s.answer_code[byte] = empty ? 10 : s.item_of[byte];
    const unsigned distance = static_cast<unsigned>(byte - s.run_first);
    if ((distance > 9 && !empty) || (distance == 0 && empty)) s.run_first = -1;
  }
  for (unsigned char& byte : s.run_first_bytes) byte = static_cast<unsigned char>(s.run_first);
  for (int row = 0; row < 16; ++row) {
    bool any = false;
    for (int low = 0; low < 16; ++low) any = any || s.item_of[16 * row + low] != 0;
    if (!any) continue;
    s.row_of[s.value_rows] = static_cast<unsigned char>(row);
    for (int low = 0; low < 16; ++low) s.row_values[s.value_rows][low] = s.item_of[16 * row + low];
    ++s.value_rows;
  }
}

void finish(ItemsAgainstTotal& s) {
  item_sums_detail::take_digit_cases(s);
  item_sums_detail::settle(s);
  item_sums_detail::take_answers(s);
  item_sums_detail::settle_answers(s);
  for (int j = 0; j < s.count; ++j) take_second_sums(s.items[j], s.total);
}

