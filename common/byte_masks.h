// The bytes of the data file sorted into kinds, 64 at a time, one bit a
// byte: what lets the reader find a line's end, count its fields and tell
// that every field is a plain number with a few instructions a line.
//
// Three ways compute the same masks: a portable one, one of sixteen bytes a
// step that every x86-64 processor has, and one of thirty-two bytes a step
// for processors that have AVX2, chosen when the program starts.
#pragma once

#include <cstddef>
#include <cstdint>

// Bit i stands for byte i of a chunk of 64.
struct ByteMasks {
  std::uint64_t ends = 0;     // CR or LF
  std::uint64_t commas = 0;
  // Neither a digit, a comma, a blank nor a line end; also every byte of an
  // aligned sixteen that are all digits, since a run of digits that long
  // may leave the range of the numbers: a line with such a byte is read
  // field by field.
  std::uint64_t odd = 0;
};

enum class ByteScan { portable, sse2, avx2 };

// Whether this processor can run the way.
bool byte_scan_available(ByteScan way);
// The way compute_byte_masks takes: the widest available one, unless a test
// chose another that is available (true) or asked for one that is not
// (false, nothing changed).
bool use_byte_scan(ByteScan way);
// Inline, as every case's read asks it.
extern ByteScan byte_scan_chosen;
inline ByteScan byte_scan_in_use() { return byte_scan_chosen; }

// The masks of many chunks kept kind by kind: word c of a kind's plane
// stands for bytes 64c to 64c + 63, so that each kind is one stream of
// bits, a bit a byte, and the bits from any byte on can be loaded at once.
struct MaskPlanes {
  std::uint64_t* ends;
  std::uint64_t* commas;
  std::uint64_t* odd;
};

// The masks of `chunks` chunks of 64 bytes of `text`, into the planes'
// first words.
void compute_byte_masks(const char* text, std::size_t chunks, MaskPlanes planes);

// The number of bits set: the processor's instruction in code built for a
// processor that has it (see reader.cpp's read_values), else a library call.
inline int count_bits(std::uint64_t bits) { return __builtin_popcountll(bits); }
