// A file read ahead by a thread of its own, a few blocks before the
// program, so that the system's copying of the bytes runs beside the
// program's work on those before them instead of in turn with it.
//
// The thread only reads: it holds the ending signals back (their handlers
// run in the program's own thread), and a program may end at any time
// while it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

struct ReadAhead;

// What is also done with each block read (by the thread, or by the program
// when it reads a block itself), before the program takes it: `buffer` holds the block's bytes from `start` to
// `end`, and `words` are kept with the block, as the program's own. Gives
// where the block's bytes end for the program (before `end` when they end
// the data early), and in `prepared_end` how far the work reaches.
struct BlockWords {
  std::vector<std::uint64_t> planes[3];
};
using PrepareBlock = std::size_t (*)(const char* buffer, std::size_t start, std::size_t end, BlockWords& words,
                                     std::size_t& prepared_end);

// Starts reading `fd` (a regular file) from its position on, each block
// then given to `prepare` (if any); nullptr when no thread can be started,
// and the file is then read directly.
ReadAhead* read_ahead_start(int fd, PrepareBlock prepare = nullptr);
// The next bytes of the file, up to `room`, into `to`, as read(2) gives
// them: how many, 0 at the end of the file, -1 with errno set on an error.
ssize_t read_ahead_take(ReadAhead* ahead, char* to, std::size_t room);
// The bytes before a block's in its buffer, where the program puts the
// bytes it carries over (the start of a line) when it takes the block
// whole; a block's buffer is read_ahead_buffer_size bytes.
constexpr std::size_t read_ahead_gap = std::size_t(1) << 14;
// Blocks of 64 KB: larger ones read no faster, and every page of the ring
// is a fault to the system at the start of a run (about 2 µs each on a
// virtual machine: 256 KB blocks cost a 2 MB file a fifth of its time).
constexpr std::size_t read_ahead_block = std::size_t(1) << 16;
constexpr std::size_t read_ahead_buffer_size = read_ahead_gap + read_ahead_block + 64;
// The next block whole, without copying it, when none of it has been
// taken and it holds bytes: the `carried` bytes at `from` of `buffer` are
// put right before the block's, and `buffer` and `words` are exchanged for
// the block's (read_ahead_buffer_size bytes), the old ones going back to be
// filled again (and made as large first). Gives the bytes' start and end in the new
// buffer, whether a byte of the block ended the data early (`ended`) and
// how far the preparation reaches; false, with nothing changed,
// otherwise (at the end of the file, after an error, a partly taken block,
// or more bytes carried than the gap holds).
bool read_ahead_swap(ReadAhead* ahead, std::vector<char>& buffer, BlockWords& words, std::size_t from,
                     std::size_t carried, std::size_t& start, std::size_t& end, bool& ended,
                     std::size_t& prepared_end);
// Stops the thread and waits for it; the descriptor stays open.
void read_ahead_stop(ReadAhead* ahead);
