// A full disk for the tests, preloaded into the programs a test runs: the
// writes of all the run's processes to regular files share a store of
// bytes (in the file that KVD_DISK_FILE names); a write beyond it writes
// what still fits and the next fails with ENOSPC, as on a full disk. The
// file's first counter is the bytes left, the second the bytes written.
// Writes to anything but a regular file (the screen, a pipe) pass. A
// second name for a file (link) is refused, as on a file system without
// hard links (FAT), so that every copy a run makes takes room.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Store {
  std::int64_t left;
  std::int64_t written;
};

Store* store() {
  static Store* shared = [] {
    const char* path = std::getenv("KVD_DISK_FILE");
    if (path == nullptr) return static_cast<Store*>(nullptr);
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return static_cast<Store*>(nullptr);
    void* map = mmap(nullptr, sizeof(Store), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return map == MAP_FAILED ? nullptr : static_cast<Store*>(map);
  }();
  return shared;
}

// A regular file, but not one of memory (memfd_create), which no disk holds.
bool on_disk(int fd) {
  struct stat file;
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return false;
  char link[64], target[16];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target);
  return !(length >= 7 && std::memcmp(target, "/memfd:", 7) == 0);
}

// Takes up to `wanted` bytes from the store; how many it got.
std::size_t take(Store& disk, std::size_t wanted) {
  std::int64_t left = __atomic_load_n(&disk.left, __ATOMIC_SEQ_CST);
  for (;;) {
    std::int64_t got = left < std::int64_t(wanted) ? left : std::int64_t(wanted);
    if (got <= 0) return 0;
    if (__atomic_compare_exchange_n(&disk.left, &left, left - got, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
      return std::size_t(got);
  }
}

// What a write took but did not write goes back; what it wrote is counted.
void settle(Store& disk, std::size_t taken, ssize_t written) {
  std::size_t used = written > 0 ? std::size_t(written) : 0;
  __atomic_add_fetch(&disk.left, std::int64_t(taken - used), __ATOMIC_SEQ_CST);
  __atomic_add_fetch(&disk.written, std::int64_t(used), __ATOMIC_SEQ_CST);
}

template <typename Function>
Function* next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static auto* real = next<ssize_t(int, const void*, size_t)>("write");
  Store* disk = store();
  if (disk == nullptr || size == 0 || !on_disk(fd)) return real(fd, data, size);
  std::size_t taken = take(*disk, size);
  if (taken == 0) {
    errno = ENOSPC;
    return -1;
  }
  ssize_t written = real(fd, data, taken);
  settle(*disk, taken, written);
  return written;
}

extern "C" ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t size,
                                   unsigned flags) {
  static auto* real = next<ssize_t(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range");
  Store* disk = store();
  if (disk == nullptr || size == 0 || !on_disk(out)) return real(in, in_offset, out, out_offset, size, flags);
  std::size_t taken = take(*disk, size);
  if (taken == 0) {
    errno = ENOSPC;
    return -1;
  }
  ssize_t written = real(in, in_offset, out, out_offset, taken, flags);
  settle(*disk, taken, written);
  return written;
}

extern "C" int link(const char* from, const char* to) {
  static auto* real = next<int(const char*, const char*)>("link");
  if (store() == nullptr) return real(from, to);
  errno = EPERM;
  return -1;
}

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  static auto* real = next<int(int, const char*, int, const char*, int)>("linkat");
  if (store() == nullptr) return real(from_folder, from, to_folder, to, flags);
  errno = EPERM;
  return -1;
}
