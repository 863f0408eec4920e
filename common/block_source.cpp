#include "block_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "read_ahead.h"

namespace {

constexpr std::size_t initial_buffer = 1 << 18;
// Files from this size on are read ahead (a thread costs more than it saves
// on a smaller one).
constexpr off_t read_ahead_size = off_t(1) << 20;
// Bytes the buffer keeps after the room for data: a line's first 64 bytes
// can always be loaded, also at the end of the file.
constexpr std::size_t buffer_slack = 64;
// The bytes masked in one step beyond those a line needs: lines are short,
// and a step of a few chunks keeps them in the fastest cache.
constexpr std::size_t masks_ahead = 4096;

std::size_t data_room(const BlockSource& source) { return source.buffer.size() - buffer_slack; }

MaskPlanes planes_from(BlockSource& source, std::size_t chunk) {
  return {source.end_bits.data() + chunk, source.comma_bits.data() + chunk, source.odd_bits.data() + chunk};
}

// What the read-ahead thread does with each block: looks for a NUL byte,
// which ends the data, and sorts the bytes of its whole chunks, so that the
// case loop finds its masks made.
std::size_t prepare_block(const char* buffer, std::size_t start, std::size_t end, BlockWords& words,
                          std::size_t& prepared_end) {
  const std::size_t plane_words = read_ahead_buffer_size / 64 + 3;
  for (std::vector<std::uint64_t>& plane : words.planes) {
    if (plane.size() < plane_words) plane.resize(plane_words);
  }
  prepared_end = start;
  if (const void* nul = std::memchr(buffer + start, '\0', end - start))
    return static_cast<std::size_t>(static_cast<const char*>(nul) - buffer);
  const std::size_t whole_end = end & ~std::size_t{63};
  const std::size_t chunk = start / 64;
  compute_byte_masks(buffer + start, whole_end / 64 - chunk,
                     {words.planes[0].data() + chunk, words.planes[1].data() + chunk, words.planes[2].data() + chunk});
  prepared_end = whole_end;
  return end;
}

}  // namespace

bool source_open(BlockSource& source, const char* path) {
  source_close(source);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  source.fd = fd;
  // A large regular file is read ahead by a thread of its own; a small one,
  // or one that may not end (a pipe), directly.
  struct stat status;
  const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  // The first bytes are read directly, and the thread then goes on from
  // there, so that the header comes without waiting for the thread's start
  // (and a program that reads no more starts none).
  source.ahead_wanted = regular && status.st_size >= read_ahead_size;
  source.first_read_done = false;
  // A small file gets a buffer of about its size (which grows, as any,
  // should a line not fit), so that a short run fills no more memory than
  // it reads.
  std::size_t room = initial_buffer;
  // A file read ahead starts in a buffer of a block's size, which then
  // takes its turn in the thread's ring.
  if (source.ahead_wanted) room = read_ahead_buffer_size - buffer_slack;
  if (regular && status.st_size < static_cast<off_t>(initial_buffer))
    room = std::max(std::size_t{4096}, (static_cast<std::size_t>(status.st_size) + 64) & ~std::size_t{63});
  if (source.buffer.size() < room + buffer_slack) source.buffer.resize(room + buffer_slack);
  source.data_end = 0;
  source.masked_end = 0;
  source.file_done = false;
  return true;
}

void source_close(BlockSource& source) {
  read_ahead_stop(source.ahead);
  source.ahead = nullptr;
  source.ahead_wanted = false;
  if (source.fd >= 0) ::close(source.fd);
  source.fd = -1;
  source.file_done = true;
}

bool source_fill(BlockSource& source) {
  if (source.file_done) return false;
  if (source.data_end == data_room(source)) {
    // The current line fills the whole buffer: make it larger.
    source.buffer.resize(2 * data_room(source) + buffer_slack);
  }
  // The thread starts only when the program reads past its first read, so
  // that a program that wants only the header (the variable list) starts
  // none.
  if (source.ahead_wanted && source.first_read_done) {
    source.ahead_wanted = false;
    source.ahead = read_ahead_start(source.fd, prepare_block);
  }
  for (;;) {
    char* to = source.buffer.data() + source.data_end;
    const std::size_t room = data_room(source) - source.data_end;
    ssize_t got = source.ahead ? read_ahead_take(source.ahead, to, room) : ::read(source.fd, to, room);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      source.file_done = true;
      return false;
    }
    char* start = source.buffer.data() + source.data_end;
    if (void* nul = std::memchr(start, '\0', static_cast<std::size_t>(got))) {
      got = static_cast<char*>(nul) - start;
      source.file_done = true;
    }
    source.data_end += static_cast<std::size_t>(got);
    source.first_read_done = true;
    return got > 0;
  }
}

void source_drop_before(BlockSource& source, std::size_t start) {
  if (start == 0) return;
  std::memmove(source.buffer.data(), source.buffer.data() + start, source.data_end - start);
  source.masked_end = 0;
  source.data_end -= start;
}

bool source_take_next_block(BlockSource& source, std::size_t& start) {
  BlockWords words;
  words.planes[0].swap(source.end_bits);
  words.planes[1].swap(source.comma_bits);
  words.planes[2].swap(source.odd_bits);
  std::size_t new_start, end, prepared_end;
  bool ended;
  const bool taken = read_ahead_swap(source.ahead, source.buffer, words, start, source.data_end - start, new_start,
                                     end, ended, prepared_end);
  source.end_bits.swap(words.planes[0]);
  source.comma_bits.swap(words.planes[1]);
  source.odd_bits.swap(words.planes[2]);
  if (!taken) return false;
  start = new_start;
  source.data_end = end;
  if (ended) source.file_done = true;  // a NUL byte ends the data
  if (prepared_end > read_ahead_gap) {
    // The block's chunks came sorted; the carried bytes' are sorted here.
    const std::size_t chunk = start / 64;
    compute_byte_masks(source.buffer.data() + 64 * chunk, read_ahead_gap / 64 - chunk, planes_from(source, chunk));
    source.masked_end = prepared_end;
  } else {
    source.masked_end = start & ~std::size_t{63};
  }
  return true;
}

bool source_masks_cover(BlockSource& source, std::size_t until) {
  if (until <= source.masked_end) return true;
  const std::size_t chunks_room = source.buffer.size() / 64 + 2;
  if (source.end_bits.size() < chunks_room) {
    // A word more, so that the bits from any byte of the last chunk can be
    // loaded at once.
    for (std::vector<std::uint64_t>* plane : {&source.end_bits, &source.comma_bits, &source.odd_bits})
      plane->resize(chunks_room + 1);
  }
  while (until > (source.data_end & ~std::size_t{63}) && !source.file_done) {
    // A file read ahead gets its next bytes with the next line instead,
    // block by block in place of the buffer.
    if (source.data_end == data_room(source) || source.ahead) return false;
    source_fill(source);
  }
  const std::size_t whole_end = source.data_end & ~std::size_t{63};
  std::size_t target = std::min(whole_end, std::max((until + 63) & ~std::size_t{63}, source.masked_end + masks_ahead));
  if (target > source.masked_end) {
    compute_byte_masks(source.buffer.data() + source.masked_end, (target - source.masked_end) / 64,
                       planes_from(source, source.masked_end / 64));
    source.masked_end = target;
  }
  if (until > source.masked_end && source.file_done && source.masked_end == whole_end) {
    // The file's last bytes, less than a chunk, and a chunk after them,
    // padded with bytes of no known kind and no line end: a line's 64 bytes
    // have masks up to the end of the file too.
    char tail[128];
    std::memset(tail, 0xff, sizeof tail);
    std::memcpy(tail, source.buffer.data() + whole_end, source.data_end - whole_end);
    compute_byte_masks(tail, 2, planes_from(source, whole_end / 64));
    source.masked_end = whole_end + 128;
  }
  return until <= source.masked_end;
}
