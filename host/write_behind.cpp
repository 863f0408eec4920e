#include "write_behind.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "files.h"
#include "helper_thread.h"

namespace {

constexpr int blocks = 4;
constexpr std::size_t block_size = std::size_t(1) << 18;
// The disk starts on what is written while the program goes on, so that a
// final fsync waits only for the rest of a large file.
constexpr std::size_t writeback_step = std::size_t(4) << 20;

}  // namespace

// A ring of blocks: the program fills one block at a time and hands it
// over; the thread writes the handed-over ones out in the same order.
struct WriteBehind {
  int fd;
  pthread_t thread;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t handed_one = PTHREAD_COND_INITIALIZER;
  pthread_cond_t wrote_one = PTHREAD_COND_INITIALIZER;
  int first = 0;          // the block the thread writes next
  int handed = 0;         // handed-over blocks from `first` on
  bool finishing = false; // no block comes after the handed-over ones
  bool stop = false;      // leave the rest unwritten
  int error = 0;          // errno of the write that failed, once one has
  int fill_slot = 0;        // the block the program fills (its own)
  std::size_t filling = 0;  // bytes in it
  std::size_t size[blocks] = {};
  std::vector<char> data[blocks];
  std::size_t written = 0, written_back = 0;
};

namespace {

void* write_blocks(void* argument) {
  WriteBehind& behind = *static_cast<WriteBehind*>(argument);
  for (;;) {
    pthread_mutex_lock(&behind.lock);
    while (!behind.stop && !behind.finishing && behind.handed == 0)
      pthread_cond_wait(&behind.handed_one, &behind.lock);
    if (behind.stop || behind.handed == 0) {
      pthread_mutex_unlock(&behind.lock);
      return nullptr;
    }
    const int slot = behind.first;
    pthread_mutex_unlock(&behind.lock);
    const bool ok = write_whole(behind.fd, behind.data[slot].data(), behind.size[slot]);
    const int error = errno;
    if (ok) {
      behind.written += behind.size[slot];
      if (behind.written - behind.written_back >= writeback_step) {
        sync_file_range(behind.fd, static_cast<off_t>(behind.written_back),
                        static_cast<off_t>(behind.written - behind.written_back), SYNC_FILE_RANGE_WRITE);
        behind.written_back = behind.written;
      }
    }
    pthread_mutex_lock(&behind.lock);
    if (!ok) behind.error = error != 0 ? error : EIO;
    behind.first = (behind.first + 1) % blocks;
    --behind.handed;
    pthread_cond_signal(&behind.wrote_one);
    pthread_mutex_unlock(&behind.lock);
    if (!ok) return nullptr;
  }
}

// A finished ring's blocks are kept for the next file written behind:
// giving their memory back to the system costs more than it saves (the
// other processors are told to forget the pages).
// (Held through a pointer, so that the program's end does not free them.)
std::vector<char>* spare_blocks = nullptr;

void release(WriteBehind* behind) {
  if (spare_blocks == nullptr) spare_blocks = new (std::nothrow) std::vector<char>[blocks];
  if (spare_blocks != nullptr) {
    for (int slot = 0; slot < blocks; ++slot) {
      if (spare_blocks[slot].empty()) spare_blocks[slot].swap(behind->data[slot]);
    }
  }
  delete behind;
}

// Hands the block being filled over to the thread and waits for a free
// one; false once a write has failed.
bool hand_over(WriteBehind& behind) {
  pthread_mutex_lock(&behind.lock);
  if (behind.error == 0) {
    behind.size[behind.fill_slot] = behind.filling;
    behind.fill_slot = (behind.fill_slot + 1) % blocks;
    ++behind.handed;
    pthread_cond_signal(&behind.handed_one);
    while (behind.error == 0 && behind.handed == blocks) pthread_cond_wait(&behind.wrote_one, &behind.lock);
  }
  const int error = behind.error;
  pthread_mutex_unlock(&behind.lock);
  behind.filling = 0;
  if (error != 0) errno = error;
  return error == 0;
}

}  // namespace

WriteBehind* write_behind_start(int fd, std::size_t written, std::size_t written_back) {
  WriteBehind* behind = new (std::nothrow) WriteBehind;
  if (behind == nullptr) return nullptr;
  behind->fd = fd;
  behind->written = written;
  behind->written_back = written_back;
  try {
    for (int slot = 0; slot < blocks; ++slot) {
      if (spare_blocks != nullptr) behind->data[slot].swap(spare_blocks[slot]);
      behind->data[slot].resize(block_size);
    }
  } catch (const std::bad_alloc&) {
    release(behind);
    return nullptr;
  }
  const bool started = start_helper_thread(behind->thread, write_blocks, behind);
  if (!started) {
    release(behind);
    return nullptr;
  }
  return behind;
}

bool write_behind_put(WriteBehind* behind, const char* data, std::size_t size) {
  while (size > 0) {
    const int slot = behind->fill_slot;
    const std::size_t room = behind->data[slot].size() - behind->filling;
    const std::size_t part = size < room ? size : room;
    std::memcpy(behind->data[slot].data() + behind->filling, data, part);
    behind->filling += part;
    data += part;
    size -= part;
    if (behind->filling == behind->data[slot].size() && !hand_over(*behind)) return false;
  }
  return true;
}

bool write_behind_finish(WriteBehind* behind) {
  bool ok = behind->filling == 0 || hand_over(*behind);
  pthread_mutex_lock(&behind->lock);
  behind->finishing = true;
  pthread_cond_signal(&behind->handed_one);
  pthread_mutex_unlock(&behind->lock);
  pthread_join(behind->thread, nullptr);
  if (ok && behind->error != 0) {
    errno = behind->error;
    ok = false;
  }
  release(behind);
  return ok;
}

void write_behind_abandon(WriteBehind* behind) {
  pthread_mutex_lock(&behind->lock);
  behind->stop = true;
  pthread_cond_signal(&behind->handed_one);
  pthread_mutex_unlock(&behind->lock);
  pthread_join(behind->thread, nullptr);
  release(behind);
}
