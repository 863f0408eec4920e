#include "byte_masks.h"

#include <cstdlib>
#include <cstring>

#include "data_limits.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Tested further down: without it the vector loops and their cases are not compiled, and the
// portable way alone remains.
#define KVD_X86 1
// (The header is C: GCC takes its _Bool in C++, clang does not.)
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#else
// Without the C library's record, the compiler's own check.
#define CPU_FEATURE_ACTIVE(name) (__builtin_cpu_init(), __builtin_cpu_supports(kvd_feature_##name))
// The macro above pastes the feature's name onto this prefix, so CPU_FEATURE_ACTIVE(SSE2) asks the
// builtin for "sse2". A further feature needs its own line here.
#define kvd_feature_SSE2 "sse2"
#define kvd_feature_AVX2 "avx2"
#endif
#endif

namespace {

// A run of digits holding no aligned sixteen of them has at most 30, and
// so is surely within the range: the odd bits need mark only full lanes.
static_assert(2 * 15 <= longest_sure_digits);

// The bytes each way compares with are the data file's byte classes
// (tokenizer.h): a line end, the comma, and the digits, space, comma and
// line ends that a plain line may hold; a test holds every way to those
// classes over all 256 bytes.

// Every byte of an aligned sixteen whose bits in `digits` are all set: in
// each 16-bit lane, its top bit tells whether any bit of the lane is clear.
std::uint64_t full_digit_lanes(std::uint64_t digits) {
  // Adding 0x7fff to a lane's low 15 bits carries into bit 15 exactly when one of them is set, and
  // cannot go beyond it, so lanes do not disturb each other. Digits 0xffff leave gaps 0 and a
  // clear top bit; digits 0xfffe leave gaps 1, and 1 + 0x7fff = 0x8000 sets it.
  const std::uint64_t low15 = 0x7fff7fff7fff7fffull, top = 0x8000800080008000ull;
  const std::uint64_t gaps = ~digits;
  const std::uint64_t lane_has_gap = (gaps | ((gaps & low15) + low15)) & top;
  // Each full lane becomes a 1 in its lowest bit, which the multiplication spreads over that
  // lane's sixteen bits without overlap.
  return ((~lane_has_gap & top) >> 15) * 0xffffull;
}

// Only aligned sixteens count as too long: digits at bytes 8 to 23 fill neither lane, while a run
// of 31 must fill one.
void finish(MaskPlanes planes, std::size_t c, std::uint64_t ends, std::uint64_t commas, std::uint64_t known,
            std::uint64_t digits) {
  planes.ends[c] = ends;
  planes.commas[c] = commas;
  planes.odd[c] = ~known | full_digit_lanes(digits);
}

// Reads 64 * chunks bytes whatever they hold, so the text must be readable to the end of its last
// chunk.
void masks_portable(const char* text, std::size_t chunks, MaskPlanes planes) {
  for (std::size_t c = 0; c < chunks; ++c) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text + 64 * c);
    std::uint64_t ends = 0, commas = 0, known = 0, digits = 0;
    for (unsigned i = 0; i < 64; ++i) {
      const unsigned b = bytes[i];
      const std::uint64_t bit = std::uint64_t{1} << i;
      // b is unsigned, so a byte below '0' wraps to a huge value and one comparison checks both
      // ends of the range.
      const bool digit = b - '0' < 10u, comma = b == ',', end = b == '\r' || b == '\n';
      digits |= digit ? bit : 0;
      commas |= comma ? bit : 0;
      ends |= end ? bit : 0;
      known |= digit || comma || end || b == ' ' ? bit : 0;
    }
    finish(planes, c, ends, commas, known, digits);
  }
}

#if defined(KVD_X86)

void masks_sse2(const char* text, std::size_t chunks, MaskPlanes planes) {
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
  const __m128i comma = _mm_set1_epi8(','), blank = _mm_set1_epi8(' ');
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (std::size_t c = 0; c < chunks; ++c) {
    std::uint64_t ends = 0, commas = 0, known = 0, digits = 0;
    for (unsigned part = 0; part < 4; ++part) {
      // An unaligned load, so text may start at any address.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 64 * c + 16 * part));
      const __m128i offset = _mm_sub_epi8(v, zero);
      // An unsigned "at most 9" built from min and equality: '7' gives offset 7 and min 7, equal;
      // ',' gives 44 - 48 = 252 as a byte and min 9, not equal.
      const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset);
      const __m128i is_comma = _mm_cmpeq_epi8(v, comma);
      const __m128i end = _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf));
      const __m128i kind = _mm_or_si128(_mm_or_si128(digit, is_comma), _mm_or_si128(end, _mm_cmpeq_epi8(v, blank)));
      const unsigned shift = 16 * part;
      ends |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(end))} << shift;
      commas |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(is_comma))} << shift;
      known |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(kind))} << shift;
      digits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(digit))} << shift;
    }
    finish(planes, c, ends, commas, known, digits);
  }
}

// The attribute allows AVX2 instructions in this function alone, so it may be called only once the
// processor is known to have them.
__attribute__((target("avx2"))) void masks_avx2(const char* text, std::size_t chunks, MaskPlanes planes) {
  const __m256i zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
  const __m256i comma = _mm256_set1_epi8(','), blank = _mm256_set1_epi8(' ');
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
  for (std::size_t c = 0; c < chunks; ++c) {
    std::uint64_t ends = 0, commas = 0, known = 0, digits = 0;
    for (unsigned part = 0; part < 2; ++part) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 64 * c + 32 * part));
      const __m256i offset = _mm256_sub_epi8(v, zero);
      const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, nine), offset);
      const __m256i is_comma = _mm256_cmpeq_epi8(v, comma);
      const __m256i end = _mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, lf));
      const __m256i kind =
          _mm256_or_si256(_mm256_or_si256(digit, is_comma), _mm256_or_si256(end, _mm256_cmpeq_epi8(v, blank)));
      const unsigned shift = 32 * part;
      // Going through 32 unsigned bits keeps a match at byte 31 from being sign-extended over the
      // upper half of the word.
      ends |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(end))} << shift;
      commas |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(is_comma))} << shift;
      known |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(kind))} << shift;
      digits |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(digit))} << shift;
    }
    finish(planes, c, ends, commas, known, digits);
  }
}

#endif

using MaskWay = void (*)(const char*, std::size_t, MaskPlanes);

ByteScan widest_available() {
#if defined(KVD_X86)
  if (byte_scan_available(ByteScan::avx2)) return ByteScan::avx2;
  if (byte_scan_available(ByteScan::sse2)) return ByteScan::sse2;
#endif
  return ByteScan::portable;
}

// Does not check availability itself; the callers pass a way that has already been checked.
MaskWay way_of(ByteScan way) {
#if defined(KVD_X86)
  if (way == ByteScan::avx2) return masks_avx2;
  if (way == ByteScan::sse2) return masks_sse2;
#endif
  return masks_portable;
}

// The widest way, unless KVD_BYTE_SCAN names another that this processor
// has ("portable", "sse2" or "avx2"): so that whole runs of the programs
// can be compared across the ways.
ByteScan way_at_start() {
  const ByteScan widest = widest_available();
  const char* asked = std::getenv("KVD_BYTE_SCAN");
  if (asked == nullptr) return widest;
  const struct {
    const char* name;
    ByteScan way;
  } names[] = {{"portable", ByteScan::portable}, {"sse2", ByteScan::sse2}, {"avx2", ByteScan::avx2}};
  for (const auto& name : names) {
    // The match is exact, and an unknown name or an unavailable way falls back to the widest
    // without a message.
    if (std::strcmp(asked, name.name) == 0 && byte_scan_available(name.way)) return name.way;
  }
  return widest;
}

}  // namespace

// Must stay above chosen_way, which is derived from it: globals of one file are initialised in the
// order they are defined. Until then the pointer is null, so initialisers in other files must not
// compute masks.
ByteScan byte_scan_chosen = way_at_start();
namespace {
MaskWay chosen_way = way_of(byte_scan_chosen);
}  // namespace

bool byte_scan_available(ByteScan way) {
  switch (way) {
    case ByteScan::portable:
      return true;
#if defined(KVD_X86)
    // The C library's own record of what the processor has and the system
    // lets programs use: asking the processor again, as the compiler's
    // check does, costs a trap to the host on a virtual machine, several
    // times over at every start.
    case ByteScan::sse2:
      return CPU_FEATURE_ACTIVE(SSE2);
    case ByteScan::avx2:
      return CPU_FEATURE_ACTIVE(AVX2);
#endif
    // Also takes the vector ways in a build for another kind of processor.
    default:
      return false;
  }
}

bool use_byte_scan(ByteScan way) {
  if (!byte_scan_available(way)) return false;
  byte_scan_chosen = way;
  chosen_way = way_of(way);
  return true;
}

void compute_byte_masks(const char* text, std::size_t chunks, MaskPlanes planes) {
  chosen_way(text, chunks, planes);
}
