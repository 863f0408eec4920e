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

// A ring of blocks: the thread fills the free ones in turn, the program
// takes the filled ones in the same order. A block that holds the end of
// the file (or a read error) stays the last one.
struct ReadAhead {
  int fd;
  pthread_t thread;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t filled_one = PTHREAD_COND_INITIALIZER;
  pthread_cond_t freed_one = PTHREAD_COND_INITIALIZER;
  int first = 0;        // the block the program takes from next
  int filled = 0;       // filled blocks from `first` on
  bool stop = false;
  std::size_t taken = 0;   // bytes of the first block already taken
  ssize_t got[blocks] = {};
  int error[blocks] = {};
  std::vector<char> data[blocks];   // each block's bytes from read_ahead_gap on
  BlockWords words[blocks];
  std::size_t end[blocks] = {}, prepared_end[blocks] = {};
  PrepareBlock prepare = nullptr;
};

namespace {

void* read_blocks(void* argument) {
  ReadAhead& ahead = *static_cast<ReadAhead*>(argument);
  for (;;) {
    pthread_mutex_lock(&ahead.lock);
    while (!ahead.stop && ahead.filled == blocks) pthread_cond_wait(&ahead.freed_one, &ahead.lock);
    if (ahead.stop) {
      pthread_mutex_unlock(&ahead.lock);
      return nullptr;
    }
    const int slot = (ahead.first + ahead.filled) % blocks;
    pthread_mutex_unlock(&ahead.lock);
    // The blocks are made here, as they are first filled, so that the
    // program does not wait for their pages.
    // Memory that cannot be had counts as a read error.
    ssize_t got = -1;
    int error = ENOMEM;
    try {
      if (ahead.data[slot].size() < read_ahead_buffer_size) ahead.data[slot].resize(read_ahead_buffer_size);
      do {
        got = ::read(ahead.fd, ahead.data[slot].data() + read_ahead_gap, block_size);
      } while (got < 0 && errno == EINTR);
      error = errno;
      ahead.end[slot] = read_ahead_gap + (got > 0 ? static_cast<std::size_t>(got) : 0);
      ahead.prepared_end[slot] = read_ahead_gap;
      if (got > 0 && ahead.prepare != nullptr)
        ahead.end[slot] = ahead.prepare(ahead.data[slot].data(), read_ahead_gap, ahead.end[slot], ahead.words[slot],
                                        ahead.prepared_end[slot]);
    } catch (const std::bad_alloc&) {
      got = -1;
      error = ENOMEM;
    }
    pthread_mutex_lock(&ahead.lock);
    ahead.got[slot] = got;
    ahead.error[slot] = error;
    ++ahead.filled;
    pthread_cond_signal(&ahead.filled_one);
    pthread_mutex_unlock(&ahead.lock);
    if (got <= 0) return nullptr;
  }
}

void release(ReadAhead* ahead) { delete ahead; }

}  // namespace

ReadAhead* read_ahead_start(int fd, PrepareBlock prepare) {
  ReadAhead* ahead = new (std::nothrow) ReadAhead;
  if (ahead == nullptr) return nullptr;
  ahead->fd = fd;
  ahead->prepare = prepare;
  const bool started = start_helper_thread(ahead->thread, read_blocks, ahead);
  if (!started) {
    release(ahead);
    return nullptr;
  }
  return ahead;
}

ssize_t read_ahead_take(ReadAhead* ahead, char* to, std::size_t room) {
  pthread_mutex_lock(&ahead->lock);
  while (ahead->filled == 0) pthread_cond_wait(&ahead->filled_one, &ahead->lock);
  const int slot = ahead->first;
  pthread_mutex_unlock(&ahead->lock);
  const ssize_t got = ahead->got[slot];
  if (got <= 0) {
    if (got < 0) errno = ahead->error[slot];
    return got;
  }
  const std::size_t rest = static_cast<std::size_t>(got) - ahead->taken;
  const std::size_t size = rest < room ? rest : room;
  std::memcpy(to, ahead->data[slot].data() + read_ahead_gap + ahead->taken, size);
  ahead->taken += size;
  if (ahead->taken == static_cast<std::size_t>(got)) {
    ahead->taken = 0;
    pthread_mutex_lock(&ahead->lock);
    ahead->first = (ahead->first + 1) % blocks;
    --ahead->filled;
    pthread_cond_signal(&ahead->freed_one);
    pthread_mutex_unlock(&ahead->lock);
  }
  return static_cast<ssize_t>(size);
}

bool read_ahead_swap(ReadAhead* ahead, std::vector<char>& buffer, BlockWords& words, std::size_t from,
                     std::size_t carried, std::size_t& start, std::size_t& end, bool& ended,
                     std::size_t& prepared_end) {
  if (ahead->taken != 0 || carried > read_ahead_gap) return false;
  pthread_mutex_lock(&ahead->lock);
  while (ahead->filled == 0) pthread_cond_wait(&ahead->filled_one, &ahead->lock);
  const int slot = ahead->first;
  pthread_mutex_unlock(&ahead->lock);
  if (ahead->got[slot] <= 0) return false;
  std::vector<char>& block = ahead->data[slot];
  std::memcpy(block.data() + read_ahead_gap - carried, buffer.data() + from, carried);
  start = read_ahead_gap - carried;
  end = ahead->end[slot];
  ended = end < read_ahead_gap + static_cast<std::size_t>(ahead->got[slot]);
  prepared_end = ahead->prepared_end[slot];
  pthread_mutex_lock(&ahead->lock);
  buffer.swap(block);
  for (int k = 0; k < 3; ++k) words.planes[k].swap(ahead->words[slot].planes[k]);
  ahead->first = (ahead->first + 1) % blocks;
  --ahead->filled;
  pthread_cond_signal(&ahead->freed_one);
  pthread_mutex_unlock(&ahead->lock);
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
