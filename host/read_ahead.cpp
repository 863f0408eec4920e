#include "read_ahead.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "helper_thread.h"

namespace {

constexpr int blocks = 4;
constexpr std::size_t block_size = read_ahead_block;
constexpr double thread_wait_ns = 30000;

double monotonic_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// A short wait in a loop that only looks at memory.
void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

// A ring of blocks, numbered from the file's position at the start on:
// block n holds the bytes from `from` + n × block_size and stands in slot
// n mod blocks. The thread claims the blocks in their order, reads each
// into a block of its own and puts it into its slot; the program takes the
// filled ones in the same order and reads the one it needs itself when it
// is not there yet (the thread has not started, or has no processor: a
// block the thread is reading is waited for only as long as its reading
// takes; what the thread then reads is dropped), so that the program does
// not wait for a thread that does not run. A block shorter than a whole
// one (the end of the file, or a read error) is the last.
struct Block {
  std::vector<char> data;   // the block's bytes from read_ahead_gap on
  BlockWords words;
  ssize_t got = 0;
  int error = 0;
  std::size_t end = 0, prepared_end = 0;
};

struct ReadAhead {
  int fd;
  off_t from;
  pthread_t thread;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t freed_one = PTHREAD_COND_INITIALIZER;
  std::uint64_t claimed = 0;       // the next block the thread reads
  std::uint64_t taken = 0;         // blocks taken whole by the program
  std::uint64_t program_has = 0;   // blocks before this one the program reads itself
  std::atomic<bool> filled[blocks] = {};   // set and cleared under the lock
  bool stop = false;
  bool last_read = false;      // a short block was read: read no more
  bool finished = false;       // the program has taken a short block
  std::size_t taken_bytes = 0; // bytes of the next block already copied out
  Block slots[blocks];
  Block reading;               // the thread's
  PrepareBlock prepare = nullptr;
};

namespace {

bool is_short(const Block& block) { return block.got < static_cast<ssize_t>(block_size); }

// Reads block `number` into `block` and prepares it; under no lock. Memory
// that cannot be had counts as a read error.
void fill_block(ReadAhead& ahead, Block& block, std::uint64_t number) {
  ssize_t got = -1;
  int error = ENOMEM;
  try {
    if (block.data.size() < read_ahead_buffer_size) block.data.resize(read_ahead_buffer_size);
    const off_t at = ahead.from + static_cast<off_t>(number * block_size);
    std::size_t have = 0;
    // A regular file gives a whole block but at its end; whatever comes
    // short is taken as the end.
    for (;;) {
      const ssize_t more = ::pread(ahead.fd, block.data.data() + read_ahead_gap + have, block_size - have,
                                   at + static_cast<off_t>(have));
      if (more < 0 && errno == EINTR) continue;
      if (more < 0) {  // the block is lost, and the read fails with it
        error = errno;
        got = -1;
        break;
      }
      have += static_cast<std::size_t>(more);
      got = static_cast<ssize_t>(have);
      error = 0;
      if (more == 0 || have == block_size) break;
    }
    block.end = read_ahead_gap + (got > 0 ? static_cast<std::size_t>(got) : 0);
    block.prepared_end = read_ahead_gap;
    if (got > 0 && ahead.prepare != nullptr)
      block.end = ahead.prepare(block.data.data(), read_ahead_gap, block.end, block.words, block.prepared_end);
  } catch (const std::bad_alloc&) {
    got = -1;
    error = ENOMEM;
  }
  block.got = got;
  block.error = error;
}

void swap_blocks(Block& a, Block& b) {
  a.data.swap(b.data);
  for (int k = 0; k < 3; ++k) a.words.planes[k].swap(b.words.planes[k]);
  std::swap(a.got, b.got);
  std::swap(a.error, b.error);
  std::swap(a.end, b.end);
  std::swap(a.prepared_end, b.prepared_end);
}

void* read_blocks(void* argument) {
  ReadAhead& ahead = *static_cast<ReadAhead*>(argument);
  pthread_mutex_lock(&ahead.lock);
  for (;;) {
    while (!ahead.stop && !ahead.last_read && ahead.claimed - ahead.taken >= blocks)
      pthread_cond_wait(&ahead.freed_one, &ahead.lock);
    if (ahead.stop || ahead.last_read) break;
    const std::uint64_t number = ahead.claimed++;
    pthread_mutex_unlock(&ahead.lock);
    fill_block(ahead, ahead.reading, number);
    pthread_mutex_lock(&ahead.lock);
    // Only a block the program has not read itself goes into its slot,
    // which is free: the program is at it or before it, and it is fewer
    // than `blocks` ahead of the program.
    if (number >= ahead.program_has) {
      const int slot = static_cast<int>(number % blocks);
      swap_blocks(ahead.slots[slot], ahead.reading);
      ahead.filled[slot] = true;
      if (is_short(ahead.slots[slot])) ahead.last_read = true;
    }
  }
  pthread_mutex_unlock(&ahead.lock);
  return nullptr;
}

// A stopped ring is kept for the next file read ahead, its blocks with it:
// giving their memory back to the system then took longer than reading
// 2 MB (a program that has had a second thread has to tell the other
// processors to forget the pages).
ReadAhead* spare = nullptr;

void release(ReadAhead* ahead) {
  if (spare == nullptr) {
    spare = ahead;
  } else {
    delete ahead;
  }
}

// A fresh ring, the spare's blocks in it when there is one; nullptr when
// there is no memory for it.
ReadAhead* new_ring() {
  ReadAhead* ahead = new (std::nothrow) ReadAhead;
  if (ahead == nullptr || spare == nullptr) return ahead;
  for (int slot = 0; slot < blocks; ++slot) swap_blocks(ahead->slots[slot], spare->slots[slot]);
  swap_blocks(ahead->reading, spare->reading);
  delete spare;
  spare = nullptr;
  return ahead;
}

// The slot of the next block for the program, filled (by the program
// itself when it is not there yet); -1 after the last block.
int next_block(ReadAhead& ahead) {
  if (ahead.finished) return -1;
  const std::uint64_t number = ahead.taken;
  const int slot = static_cast<int>(number % blocks);
  pthread_mutex_lock(&ahead.lock);
  if (!ahead.filled[slot] && ahead.claimed > number) {
    // The thread is reading it: its reading takes some 20 µs, so it is
    // waited for as long as that might take, no longer, and without going
    // to sleep (a sleep with a time limit oversleeps by 100 µs and more).
    pthread_mutex_unlock(&ahead.lock);
    const double until = monotonic_ns() + thread_wait_ns;
    while (!ahead.filled[slot].load(std::memory_order_acquire) && monotonic_ns() < until) {
      for (int k = 0; k < 16; ++k) pause();
    }
    pthread_mutex_lock(&ahead.lock);
  }
  if (!ahead.filled[slot]) {
    ahead.program_has = number + 1;
    if (ahead.claimed <= number) ahead.claimed = number + 1;
    pthread_mutex_unlock(&ahead.lock);
    fill_block(ahead, ahead.slots[slot], number);
    pthread_mutex_lock(&ahead.lock);
    ahead.filled[slot] = true;
    if (is_short(ahead.slots[slot])) ahead.last_read = true;
  }
  pthread_mutex_unlock(&ahead.lock);
  return slot;
}

// The program is done with the next block: its slot goes back to be filled.
void block_taken(ReadAhead& ahead, int slot) {
  if (is_short(ahead.slots[slot])) ahead.finished = true;
  pthread_mutex_lock(&ahead.lock);
  ahead.filled[slot] = false;
  ahead.taken++;
  pthread_cond_signal(&ahead.freed_one);
  pthread_mutex_unlock(&ahead.lock);
}

}  // namespace

ReadAhead* read_ahead_start(int fd, PrepareBlock prepare) {
  const off_t from = ::lseek(fd, 0, SEEK_CUR);
  if (from < 0) return nullptr;
  ReadAhead* ahead = new_ring();
  if (ahead == nullptr) return nullptr;
  ahead->fd = fd;
  ahead->from = from;
  ahead->prepare = prepare;
  const bool started = start_helper_thread(ahead->thread, read_blocks, ahead);
  if (!started) {
    release(ahead);
    return nullptr;
  }
  return ahead;
}

ssize_t read_ahead_take(ReadAhead* ahead, char* to, std::size_t room) {
  const int slot = next_block(*ahead);
  if (slot < 0) return 0;
  const Block& block = ahead->slots[slot];
  const ssize_t got = block.got;
  if (got <= 0) {
    const int error = block.error;
    block_taken(*ahead, slot);
    if (got < 0) errno = error;
    return got;
  }
  const std::size_t rest = static_cast<std::size_t>(got) - ahead->taken_bytes;
  const std::size_t size = rest < room ? rest : room;
  std::memcpy(to, block.data.data() + read_ahead_gap + ahead->taken_bytes, size);
  ahead->taken_bytes += size;
  if (ahead->taken_bytes == static_cast<std::size_t>(got)) {
    ahead->taken_bytes = 0;
    block_taken(*ahead, slot);
  }
  return static_cast<ssize_t>(size);
}

bool read_ahead_swap(ReadAhead* ahead, std::vector<char>& buffer, BlockWords& words, std::size_t from,
                     std::size_t carried, std::size_t& start, std::size_t& end, bool& ended,
                     std::size_t& prepared_end) {
  if (ahead->taken_bytes != 0 || carried > read_ahead_gap) return false;
  const int slot = next_block(*ahead);
  if (slot < 0) return false;
  Block& block = ahead->slots[slot];
  if (block.got <= 0) return false;
  std::memcpy(block.data.data() + read_ahead_gap - carried, buffer.data() + from, carried);
  start = read_ahead_gap - carried;
  end = block.end;
  ended = end < read_ahead_gap + static_cast<std::size_t>(block.got);
  prepared_end = block.prepared_end;
  buffer.swap(block.data);
  for (int k = 0; k < 3; ++k) words.planes[k].swap(block.words.planes[k]);
  block_taken(*ahead, slot);
  return true;
}

void read_ahead_stop(ReadAhead* ahead) {
  if (ahead == nullptr) return;
  pthread_mutex_lock(&ahead->lock);
  ahead->stop = true;
  pthread_cond_signal(&ahead->freed_one);
  pthread_mutex_unlock(&ahead->lock);
  pthread_join(ahead->thread, nullptr);
  release(ahead);
}
