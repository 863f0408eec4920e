#include "read_ahead.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <pthread.h>
#include <unistd.h>

#include "helper_thread.h"

namespace {

constexpr int blocks = 4;
constexpr std::size_t block_size = read_ahead_block;

}  // namespace

// A ring of blocks, numbered from the file's position at the start on:
// block n holds the bytes from `from` + n × block_size and stands in slot
// n mod blocks. Blocks are claimed in their order, mostly by the thread,
// which fills the free slots in turn; the program takes the filled ones in
// the same order, and fills the one it needs itself when no one has claimed
// it yet, so that it never waits for a thread that has not started or been
// given a processor; it waits only for a block the thread is reading. A
// block shorter than a whole one (the end of the file, or a read error) is
// the last the program takes.
struct ReadAhead {
  int fd;
  off_t from;
  pthread_t thread;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t filled_one = PTHREAD_COND_INITIALIZER;
  pthread_cond_t freed_one = PTHREAD_COND_INITIALIZER;
  std::uint64_t claimed = 0;   // blocks claimed (the next one to claim)
  std::uint64_t taken = 0;     // blocks taken whole by the program
  bool filled[blocks] = {};
  bool stop = false;
  bool last_claimed = false;   // a short block was read: claim no more
  bool finished = false;       // the program has taken a short block
  std::size_t taken_bytes = 0; // bytes of the next block already copied out
  ssize_t got[blocks] = {};
  int error[blocks] = {};
  std::vector<char> data[blocks];   // each block's bytes from read_ahead_gap on
  BlockWords words[blocks];
  std::size_t end[blocks] = {}, prepared_end[blocks] = {};
  PrepareBlock prepare = nullptr;
};

namespace {

// Reads block `number` into its slot and prepares it; under no lock, by
// the one who claimed it. Memory that cannot be had counts as a read error.
void fill_block(ReadAhead& ahead, std::uint64_t number) {
  const int slot = static_cast<int>(number % blocks);
  ssize_t got = -1;
  int error = ENOMEM;
  try {
    if (ahead.data[slot].size() < read_ahead_buffer_size) ahead.data[slot].resize(read_ahead_buffer_size);
    const off_t at = ahead.from + static_cast<off_t>(number * block_size);
    std::size_t have = 0;
    // A regular file gives a whole block but at its end; whatever comes
    // short is taken as the end.
    for (;;) {
      const ssize_t more = ::pread(ahead.fd, ahead.data[slot].data() + read_ahead_gap + have, block_size - have,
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
    ahead.end[slot] = read_ahead_gap + (got > 0 ? static_cast<std::size_t>(got) : 0);
    ahead.prepared_end[slot] = read_ahead_gap;
    if (got > 0 && ahead.prepare != nullptr)
      ahead.end[slot] = ahead.prepare(ahead.data[slot].data(), read_ahead_gap, ahead.end[slot], ahead.words[slot],
                                      ahead.prepared_end[slot]);
  } catch (const std::bad_alloc&) {
    got = -1;
    error = ENOMEM;
  }
  ahead.got[slot] = got;
  ahead.error[slot] = error;
}

// Marks block `number` filled; under the lock.
void block_filled(ReadAhead& ahead, std::uint64_t number) {
  const int slot = static_cast<int>(number % blocks);
  ahead.filled[slot] = true;
  if (ahead.got[slot] < static_cast<ssize_t>(block_size)) ahead.last_claimed = true;
}

void* read_blocks(void* argument) {
  ReadAhead& ahead = *static_cast<ReadAhead*>(argument);
  pthread_mutex_lock(&ahead.lock);
  for (;;) {
    while (!ahead.stop && !ahead.last_claimed && ahead.claimed - ahead.taken == blocks)
      pthread_cond_wait(&ahead.freed_one, &ahead.lock);
    if (ahead.stop || ahead.last_claimed) break;
    const std::uint64_t number = ahead.claimed++;
    pthread_mutex_unlock(&ahead.lock);
    fill_block(ahead, number);
    pthread_mutex_lock(&ahead.lock);
    block_filled(ahead, number);
    pthread_cond_signal(&ahead.filled_one);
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
  for (int slot = 0; slot < blocks; ++slot) {
    ahead->data[slot].swap(spare->data[slot]);
    for (int k = 0; k < 3; ++k) ahead->words[slot].planes[k].swap(spare->words[slot].planes[k]);
  }
  delete spare;
  spare = nullptr;
  return ahead;
}

// The slot of the next block for the program, filled (by the program
// itself when no one has claimed it); -1 after the last block.
int next_block(ReadAhead& ahead) {
  if (ahead.finished) return -1;
  const std::uint64_t number = ahead.taken;
  const int slot = static_cast<int>(number % blocks);
  pthread_mutex_lock(&ahead.lock);
  if (ahead.claimed == number) {
    ahead.claimed++;
    pthread_mutex_unlock(&ahead.lock);
    fill_block(ahead, number);
    pthread_mutex_lock(&ahead.lock);
    block_filled(ahead, number);
  }
  while (!ahead.filled[slot]) pthread_cond_wait(&ahead.filled_one, &ahead.lock);
  pthread_mutex_unlock(&ahead.lock);
  return slot;
}

// The program is done with the next block: its slot goes back to be filled.
void block_taken(ReadAhead& ahead, int slot) {
  if (ahead.got[slot] < static_cast<ssize_t>(block_size)) ahead.finished = true;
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
  const ssize_t got = ahead->got[slot];
  if (got <= 0) {
    block_taken(*ahead, slot);
    if (got < 0) errno = ahead->error[slot];
    return got;
  }
  const std::size_t rest = static_cast<std::size_t>(got) - ahead->taken_bytes;
  const std::size_t size = rest < room ? rest : room;
  std::memcpy(to, ahead->data[slot].data() + read_ahead_gap + ahead->taken_bytes, size);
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
  if (slot < 0 || ahead->got[slot] <= 0) return false;
  std::vector<char>& block = ahead->data[slot];
  std::memcpy(block.data() + read_ahead_gap - carried, buffer.data() + from, carried);
  start = read_ahead_gap - carried;
  end = ahead->end[slot];
  ended = end < read_ahead_gap + static_cast<std::size_t>(ahead->got[slot]);
  prepared_end = ahead->prepared_end[slot];
  buffer.swap(block);
  for (int k = 0; k < 3; ++k) words.planes[k].swap(ahead->words[slot].planes[k]);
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
