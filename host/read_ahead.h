// A file read ahead by a thread of its own, a few blocks before the
// program, so that the system's copying of the bytes runs beside the
// program's work on those before them instead of in turn with it.
//
// The thread only reads: it holds the ending signals back (their handlers
// run in the program's own thread), and a program may end at any time
// while it runs.
#pragma once

#include <cstddef>
#include <sys/types.h>
#include <vector>

struct ReadAhead;

// Starts reading `fd` from its position on; nullptr when no thread can be
// started, and the file is then read directly.
ReadAhead* read_ahead_start(int fd);
// The next bytes of the file, up to `room`, into `to`, as read(2) gives
// them: how many, 0 at the end of the file, -1 with errno set on an error.
ssize_t read_ahead_take(ReadAhead* ahead, char* to, std::size_t room);
// The bytes before a block's in its buffer, where the program puts the
// bytes it carries over (the start of a line) when it takes the block
// whole; a block's buffer is read_ahead_buffer_size bytes.
constexpr std::size_t read_ahead_gap = std::size_t(1) << 14;
constexpr std::size_t read_ahead_block = std::size_t(1) << 18;
constexpr std::size_t read_ahead_buffer_size = read_ahead_gap + read_ahead_block + 64;
// The next block whole, without copying it, when none of it has been
// taken and it holds bytes: the `carried` bytes at `from` of `buffer` are
// put right before the block's, and `buffer` (of read_ahead_buffer_size
// bytes or more) is exchanged for the block's buffer, the old one going
// back to be filled again. Gives the bytes' start and end in the new
// buffer; false, with nothing changed, otherwise (at the end of the file,
// after an error, a partly taken block, or more bytes carried than the
// gap holds).
bool read_ahead_swap(ReadAhead* ahead, std::vector<char>& buffer, std::size_t from, std::size_t carried,
                     std::size_t& start, std::size_t& end);
// Stops the thread and waits for it; the descriptor stays open.
void read_ahead_stop(ReadAhead* ahead);
