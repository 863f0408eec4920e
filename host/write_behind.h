// A file written behind the program by a thread of its own: the program
// hands over its bytes block by block and goes on while the system copies
// them out, instead of waiting for each write.
//
// The thread holds the ending signals back (their handlers run in the
// program's own thread); a write that fails stops it, and the failure is
// told by the next hand-over or by the finish.
#pragma once

#include <cstddef>
#include <vector>

struct WriteBehind;

// Starts a thread writing to `fd` at its position, after `written` bytes of
// which the disk has started on the first `written_back`; nullptr when
// none can be started, and the file is then written directly.
WriteBehind* write_behind_start(int fd, std::size_t written, std::size_t written_back);
// Takes `size` bytes to be written after those before; false once a write
// has failed (errno set as it failed).
bool write_behind_put(WriteBehind* behind, const char* data, std::size_t size);
// Writes out what is left, waits for the thread and frees it: true when
// every byte was written (else errno set as the write failed).
bool write_behind_finish(WriteBehind* behind);
// Stops the thread at once, what is left unwritten, and frees it.
void write_behind_abandon(WriteBehind* behind);
