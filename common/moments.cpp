#include "moments.h"

#include "byte_masks.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define KVD_X86 1
#include <immintrin.h>
#endif

namespace moments_detail {

double power_of_ten(int k) { return exact_power_of_ten(k); }

// The quick sums take whole values while the centres are whole doubles and
// the units are the values themselves.
void update_quick(Moments& m) {
  m.quick = m.n > 0 && !m.inexact && m.scale == 0 && m.centre[0].lo == 0 && m.centre[1].lo == 0;
}

void flush(Moments& m) {
  for (int i = 0; i < 2; ++i) m.sum[i] = m.sum[i] + Wide{m.quick_sum[i], 0};
  for (int i = 0; i < 3; ++i) m.squares[i] = m.squares[i] + Wide{m.quick_squares[i], 0};
  m.quick_sum[0] = m.quick_sum[1] = 0;
  m.quick_squares[0] = m.quick_squares[1] = m.quick_squares[2] = 0;
  m.quick_count = 0;
}

namespace {

// The sums in units of 10^-scale for a larger scale: whole numbers stay
// whole, and exact while they fit.
void rescale(Moments& m, int scale) {
  flush(m);
  const double factor = power_of_ten(scale - m.scale);
  for (int i = 0; i < 2; ++i) {
    m.centre[i] = m.centre[i] * factor;
    m.sum[i] = m.sum[i] * factor;
  }
  for (int i = 0; i < 3; ++i) m.squares[i] = m.squares[i] * factor * factor;
  m.scale = scale;
  update_quick(m);
}

}  // namespace

void prepare(Moments& m, int places) {
  if (places < 0) {
    // From here on the values are not whole numbers of units.
    flush(m);
    m.inexact = true;
    update_quick(m);
    return;
  }
  rescale(m, places);
}

// The whole number nearest a Wide that is within a small part of one.
Wide nearest_whole(Wide a) {
  const double high = std::nearbyint(a.hi);
  if (high != a.hi) return {std::nearbyint(a.hi + a.lo), 0};
  return fast_two_sum(high, std::nearbyint(a.lo));
}

Wide units_of(Value v, int scale) {
  if (v.places <= 0) return two_product(v.x, power_of_ten(scale));
  // The text's whole number: with at most 15 digits the double is within a
  // few tenths of it; a longer text brings its remainder.
  const Wide whole = v.low == 0 ? Wide{std::nearbyint(v.x * power_of_ten(v.places)), 0}
                                : nearest_whole((Wide{v.x, 0} + Wide{v.low, 0}) * power_of_ten(v.places));
  if (v.places <= scale) return whole * power_of_ten(scale - v.places);
  return whole / power_of_ten(v.places - scale);
}

// Sums that are no longer whole numbers still take the most places seen,
// so that every accumulator over the same values has at least the scale of
// one over fewer of them, and combining two never scales one down.
bool needs_preparing(const Moments& m, int places) {
  return places > m.scale || (places < 0 && !m.inexact);
}

Wide units(Value v, int scale) {
  if (v.places == 0 && scale == 0) return {v.x, 0};
  return units_of(v, scale);
}

void add_general(Moments& m, Value x) {
  if (needs_preparing(m, x.places)) prepare(m, x.places);
  const Wide u = units(x, m.scale);
  if (m.n == 0) m.centre[0] = u;
  m.n += 1;
  update_quick(m);
  const Wide e = u - m.centre[0];
  m.sum[0] = m.sum[0] + e;
  m.squares[0] = m.squares[0] + e * e;
}

void add_general(Moments& m, Value x, Value y, bool second_sums) {
  if (needs_preparing(m, x.places)) prepare(m, x.places);
  if (needs_preparing(m, y.places)) prepare(m, y.places);
  const Wide u = units(x, m.scale), v = units(y, m.scale);
  if (m.n == 0) {
    m.centre[0] = u;
    m.centre[1] = v;
  }
  m.n += 1;
  update_quick(m);
  const Wide e = u - m.centre[0], f = v - m.centre[1];
  m.sum[0] = m.sum[0] + e;
  m.squares[0] = m.squares[0] + e * e;
  m.squares[2] = m.squares[2] + e * f;
  if (second_sums) {
    m.sum[1] = m.sum[1] + f;
    m.squares[1] = m.squares[1] + f * f;
  }
}

}  // namespace moments_detail

using moments_detail::flush;
using moments_detail::power_of_ten;

namespace {

Moments flushed(const Moments& m) {
  Moments copy = m;
  flush(copy);
  return copy;
}

Moments at_scale(const Moments& m, int scale) {
  Moments copy = flushed(m);
  if (scale > copy.scale) {
    const bool inexact = copy.inexact;
    moments_detail::prepare(copy, scale);
    copy.inexact = inexact;
  }
  return copy;
}

int index_of(Moment which) { return static_cast<int>(which); }

Wide not_below_zero(Wide x) { return is_negative(x) ? Wide{} : x; }

}  // namespace

void merge(Moments& into, const Moments& part_in) {
  if (part_in.n == 0) return;
  if (into.n == 0) {
    into = flushed(part_in);
    moments_detail::update_quick(into);
    return;
  }
  const int scale = into.scale > part_in.scale ? into.scale : part_in.scale;
  Moments whole = at_scale(into, scale);
  const Moments part = at_scale(part_in, scale);
  // The part's sums about the whole's centre: Σ(u − c) = Σ(u − p) + n·(p − c).
  const Wide shift[2] = {part.centre[0] - whole.centre[0], part.centre[1] - whole.centre[1]};
  Wide sum[2];
  for (int i = 0; i < 2; ++i) sum[i] = part.sum[i] + shift[i] * part.n;
  whole.squares[0] = whole.squares[0] + part.squares[0] + shift[0] * part.sum[0] * 2 +
                     shift[0] * shift[0] * part.n;
  whole.squares[1] = whole.squares[1] + part.squares[1] + shift[1] * part.sum[1] * 2 +
                     shift[1] * shift[1] * part.n;
  whole.squares[2] = whole.squares[2] + part.squares[2] + shift[0] * part.sum[1] +
                     shift[1] * part.sum[0] + shift[0] * shift[1] * part.n;
  for (int i = 0; i < 2; ++i) whole.sum[i] = whole.sum[i] + sum[i];
  whole.n += part.n;
  whole.inexact = into.inexact || part.inexact;
  into = whole;
  moments_detail::update_quick(into);
}

void add_repeated(Moments& m, Value x, double times) {
  if (times == 0) return;
  // As many equal values are a part whose every value is its centre.
  Moments part;
  moments_detail::add_general(part, x);
  part.n = times;
  merge(m, part);
}

void take_second_sums(Moments& pair, const Moments& second_in) {
  flush(pair);
  if (second_in.scale > pair.scale) moments_detail::prepare(pair, second_in.scale);
  const Moments second = at_scale(second_in, pair.scale);
  pair.sum[1] = second.sum[0];
  pair.squares[1] = second.squares[0];
}

namespace moments_detail {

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

// The one-digit cases' sums, in 16-bit lanes: the items' bytes become
// digits (an empty field 0), and their values, squares and products with t
// are added. The lanes past the last item add whatever bytes follow it;
// they are never read. Built for each way of the byte masks (so that a
// test can run every one).
void add_digit_items_portable(ItemsAgainstTotal& s, const unsigned char* items, unsigned t) {
  for (int j = 0; j < s.count; ++j) {
    const unsigned digit = items[j] - static_cast<unsigned>('0');
    const int x = digit <= 9 ? static_cast<int>(digit) : 0;
    s.digit_sum[j] = static_cast<std::int16_t>(s.digit_sum[j] + x);
    s.digit_squares[j] = static_cast<std::int16_t>(s.digit_squares[j] + x * x);
    s.digit_products[j] = static_cast<std::int16_t>(s.digit_products[j] + x * static_cast<int>(t));
  }
}

#if defined(KVD_X86)
void add_digit_items_sse2(ItemsAgainstTotal& s, const unsigned char* items, unsigned t) {
  const __m128i zero = _mm_setzero_si128(), nine = _mm_set1_epi8(9), digit_zero = _mm_set1_epi8('0');
  const __m128i total = _mm_set1_epi16(static_cast<short>(t));
  for (int part = 0; 16 * part < s.count; ++part) {
    const __m128i digits =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(items + 16 * part)), digit_zero);
    const __m128i x = _mm_and_si128(digits, _mm_cmpeq_epi8(_mm_min_epu8(digits, nine), digits));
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

// Sixteen items' digits into the sums of their lanes.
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

__attribute__((target("avx2"))) void add_digit_items_avx2(ItemsAgainstTotal& s, const unsigned char* items,
                                                          unsigned t) {
  // Loaded as two halves, as the reader stores a case's fields: each half
  // then comes straight from its store.
  const __m256i bytes =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(items))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(items + 16)), 1);
  const __m256i digits = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
  const __m256i x = _mm256_and_si256(digits, _mm256_cmpeq_epi8(_mm256_min_epu8(digits, _mm256_set1_epi8(9)), digits));
  const __m256i total = _mm256_set1_epi16(static_cast<short>(t));
  add_digit_half(s, 0, _mm256_castsi256_si128(x), total);
  if (s.count > 16) add_digit_half(s, 1, _mm256_extracti128_si256(x, 1), total);
}
#endif

void add_digit_items(ItemsAgainstTotal& s, const unsigned char* items, unsigned t) {
#if defined(KVD_X86)
  switch (byte_scan_in_use()) {
    case ByteScan::avx2: return add_digit_items_avx2(s, items, t);
    case ByteScan::sse2: return add_digit_items_sse2(s, items, t);
    case ByteScan::portable: break;
  }
#endif
  add_digit_items_portable(s, items, t);
}

// The one-digit cases' sums about the centres, into the quick sums: with m
// cases, c an item's centre and d the total's, Σ(x − c) = Σx − m·c,
// Σ(x − c)² = Σx² − 2c·Σx + m·c² and Σ(x − c)(t − d) = Σxt − d·Σx − c·Σt +
// m·c·d, all whole numbers far within a double's exact range.
void take_digit_cases(ItemsAgainstTotal& s) {
  if (s.digit_cases == 0) return;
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
  s.digits = quick && s.total.quick && near;
}

}  // namespace moments_detail

void items_in_columns(ItemsAgainstTotal& s, const int* columns, int row_size) {
  bool consecutive = columns[0] >= 1 && columns[0] + ItemsAgainstTotal::lanes <= row_size;
  for (int j = 1; j < s.count; ++j) consecutive = consecutive && columns[j] == columns[0] + j;
  s.first_column = consecutive ? columns[0] : 0;
  for (int j = 0; j < ItemsAgainstTotal::lanes; ++j) s.in_use[j] = j < s.count ? -1 : 0;
}

void finish(ItemsAgainstTotal& s) {
  moments_detail::take_digit_cases(s);
  moments_detail::settle(s);
  for (int j = 0; j < s.count; ++j) take_second_sums(s.items[j], s.total);
}

Wide from_units(Wide units, int scale) {
  return scale == 0 ? units : units / power_of_ten(scale);
}

Wide from_square_units(Wide square_units, int scale) {
  return from_units(from_units(square_units, scale), scale);
}

Wide mean(const Moments& m_in, Moment variable) {
  const Moments m = flushed(m_in);
  const int i = index_of(variable);
  return from_units(m.centre[i] + m.sum[i] / m.n, m.scale);
}

Wide mean_of_difference(const Moments& m_in) {
  const Moments m = flushed(m_in);
  return from_units((m.centre[0] - m.centre[1]) + (m.sum[0] - m.sum[1]) / m.n, m.scale);
}

Wide squares_numerator(const Moments& m_in, Moment which, int scale) {
  const Moments m = at_scale(m_in, scale);
  Wide numerator;
  if (which == Moment::product) {
    numerator = m.squares[2] * m.n - m.sum[0] * m.sum[1];
  } else {
    const int i = index_of(which);
    numerator = not_below_zero(m.squares[i] * m.n - m.sum[i] * m.sum[i]);
  }
  return numerator;
}

Wide difference_numerator(const Moments& m) {
  return not_below_zero(squares_numerator(m, Moment::first) -
                        squares_numerator(m, Moment::product) * 2 +
                        squares_numerator(m, Moment::second));
}

Wide sum_of_squares(const Moments& m, Wide numerator) {
  return from_square_units(numerator / m.n, m.scale);
}

Wide variance(const Moments& m, Wide numerator) {
  return from_square_units(numerator / (Wide{m.n, 0} * m.n), m.scale);
}

Wide mean_difference_numerator(const Moments& part_in, const Moments& whole_in) {
  const Moments whole = flushed(whole_in);
  const Moments part = at_scale(part_in, whole.scale);
  const Wide part_sum = part.sum[0] + (part.centre[0] - whole.centre[0]) * part.n;
  return part_sum * whole.n - whole.sum[0] * part.n;
}
