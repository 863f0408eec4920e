// The data file as bytes in one buffer, block after block, with the kinds
// of its bytes sorted in one mask pass per block (byte_masks.h): the file,
// the read-ahead thread, the masks and the NUL byte that ends the data.
// It knows nothing of lines or fields; the reader finds those in it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "byte_masks.h"

struct ReadAhead;

struct BlockSource {
  int fd = -1;
  ReadAhead* ahead = nullptr;  // the thread that reads a large file ahead, if any
  bool ahead_wanted = false;   // a large file: the thread starts when more than the first read is wanted
  bool first_read_done = false;
  std::vector<char> buffer;    // grows only for a line longer than it
  std::size_t data_end = 0;    // bytes of `buffer` filled
  bool file_done = false;      // no more bytes to read (end of file or NUL)
  // The kinds of the buffer's bytes, chunk by chunk from its start, up to
  // `masked_end` (whole chunks, and the last bytes of the file): a plane of
  // bits for each kind.
  std::vector<std::uint64_t> end_bits, comma_bits, odd_bits;
  std::size_t masked_end = 0;
};

// Opens `path` with an empty buffer of a size fit for the file; false when
// it cannot be opened.
bool source_open(BlockSource& source, const char* path);
void source_close(BlockSource& source);

// Reads more bytes into the buffer after `data_end` (making the buffer
// larger first when it is full); false at the end of the file. A NUL byte
// ends the data.
bool source_fill(BlockSource& source);

// Drops the bytes before `start`: the bytes from there are moved to the
// front of the buffer, their masks to be made again.
void source_drop_before(BlockSource& source, std::size_t start);

// The read-ahead thread's next block in place of the buffer, the bytes
// from `start` to `data_end` put before it, with its masks: `start` is
// moved to where those bytes now begin. False, with nothing changed, when
// that cannot be done (then source_drop_before and source_fill).
bool source_take_next_block(BlockSource& source, std::size_t& start);

// Masks the buffer up to `until` at least, reading more of the file into
// the room after the data when it is not there yet; false when the bytes
// are not in the buffer and cannot come without moving it.
bool source_masks_cover(BlockSource& source, std::size_t until);

// The masks of chunk `chunk` (bytes 64 × chunk on).
inline ByteMasks masks_of(const BlockSource& source, std::size_t chunk) {
  return {source.end_bits[chunk], source.comma_bits[chunk], source.odd_bits[chunk]};
}

// The 64 bits of two consecutive chunks' masks from bit `shift` of the
// first (0 to 63) on: the high chunk shifted in two steps, so that a shift
// of 0 needs no test.
inline std::uint64_t bits_from(std::uint64_t low, std::uint64_t high, unsigned shift) {
  return (low >> shift) | ((high << 1) << (63 - shift));
}

// The bits of a plane from byte `start` of the buffer on: at least the 57
// of that byte and the 56 after it (the bits past them 0), in one load
// where the words' bytes are in the stream's order; else the 64 of two
// words.
inline std::uint64_t bits_at(const std::vector<std::uint64_t>& plane, std::size_t start) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(plane.data()) + start / 8, sizeof word);
    return word >> (start % 8);
  } else {
    return bits_from(plane[start / 64], plane[start / 64 + 1], start % 64);
  }
}
