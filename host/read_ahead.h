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

struct ReadAhead;

// Starts reading `fd` from its position on; nullptr when no thread can be
// started, and the file is then read directly.
ReadAhead* read_ahead_start(int fd);
// The next bytes of the file, up to `room`, into `to`, as read(2) gives
// them: how many, 0 at the end of the file, -1 with errno set on an error.
ssize_t read_ahead_take(ReadAhead* ahead, char* to, std::size_t room);
// Stops the thread and waits for it; the descriptor stays open.
void read_ahead_stop(ReadAhead* ahead);
