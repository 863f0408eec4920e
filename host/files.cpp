#include "files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "write_behind.h"

namespace {

// Live temporary files, in a fixed table of C strings, so that a signal
// handler can remove them with nothing but unlink.
struct TempSlot {
  char path[4096];
  volatile sig_atomic_t live;
};
TempSlot temp_slots[16];

// Creating, committing and abandoning run with the ending signals held
// back, so that a handler never sees a file half registered.
struct SignalsHeld {
  sigset_t before;
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    sigprocmask(SIG_BLOCK, &held, &before);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

void forget(const TempFile& file) {
  for (TempSlot& slot : temp_slots) {
    if (slot.live && file.temp_path == slot.path) {
      slot.live = 0;
      std::atomic_signal_fence(std::memory_order_seq_cst);
    }
  }
}

}  // namespace

bool write_whole(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool read_whole(int fd, char* data, std::size_t size, std::size_t& filled, bool& at_end) {
  filled = 0;
  while (filled < size) {
    ssize_t got = read(fd, data + filled, size - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) {
      at_end = true;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

bool file_exists(const char* path) {
  struct stat status;
  return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

bool remove_file(const char* path) { return unlink(path) == 0 || errno == ENOENT; }

bool rename_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool temp_file_create(TempFile& file, const char* final_path) {
  SignalsHeld held;
  TempSlot* free_slot = nullptr;
  for (TempSlot& slot : temp_slots) {
    if (!slot.live) {
      free_slot = &slot;
      break;
    }
  }
  static const char suffix[] = ".XXXXXX";
  if (free_slot == nullptr || std::strlen(final_path) + sizeof suffix > sizeof free_slot->path) return false;
  std::strcpy(free_slot->path, final_path);
  std::strcat(free_slot->path, suffix);
  int fd = mkstemp(free_slot->path);
  if (fd < 0) return false;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  free_slot->live = 1;
  // mkstemp makes the file private; the finished file gets the permissions
  // of any newly created file.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file.final_path = final_path;
  file.temp_path = free_slot->path;
  file.fd = fd;
  return true;
}

bool temp_file_write(TempFile& file, const char* data, std::size_t size) {
  if (file.fd < 0) return false;
  if (file.behind != nullptr) {
    if (!write_behind_put(file.behind, data, size)) return false;
    file.written += size;
    return true;
  }
  if (!write_whole(file.fd, data, size)) return false;
  file.written += size;
  // The disk starts on what is written while the program goes on, so that
  // the fsync of the commit waits only for the rest of a large file.
  constexpr std::size_t writeback_step = std::size_t(4) << 20;
  if (file.written - file.written_back >= writeback_step) {
    sync_file_range(file.fd, static_cast<off_t>(file.written_back),
                    static_cast<off_t>(file.written - file.written_back), SYNC_FILE_RANGE_WRITE);
    file.written_back = file.written;
  }
  // From this size on the rest is written behind the program by a thread.
  constexpr std::size_t write_behind_from = std::size_t(1) << 20;
  if (file.written >= write_behind_from) file.behind = write_behind_start(file.fd, file.written, file.written_back);
  return true;
}

namespace {

bool commit(TempFile& file, bool durable) {
  if (file.fd < 0) return false;
  SignalsHeld held;
  bool ok = true;
  if (file.behind != nullptr) {
    ok = write_behind_finish(file.behind);
    file.behind = nullptr;
  }
  ok = ok && (!durable || fsync(file.fd) == 0);
  ok = close(file.fd) == 0 && ok;
  file.fd = -1;
  ok = ok && std::rename(file.temp_path.c_str(), file.final_path.c_str()) == 0;
  if (!ok) unlink(file.temp_path.c_str());
  forget(file);
  return ok;
}

}  // namespace

bool temp_file_commit(TempFile& file) { return commit(file, true); }

bool temp_file_commit_unsynced(TempFile& file) { return commit(file, false); }

void temp_file_abandon(TempFile& file) {
  if (file.fd < 0) return;
  SignalsHeld held;
  if (file.behind != nullptr) {
    write_behind_abandon(file.behind);
    file.behind = nullptr;
  }
  close(file.fd);
  file.fd = -1;
  unlink(file.temp_path.c_str());
  forget(file);
}

void temp_files_remove_all() {
  for (TempSlot& slot : temp_slots) {
    if (slot.live) {
      unlink(slot.path);
      slot.live = 0;
    }
  }
}

int open_copy_source(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return -1;
  struct stat source;
  struct stat target;
  if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode) ||
      (stat(to.c_str(), &target) == 0 && target.st_dev == source.st_dev && target.st_ino == source.st_ino)) {
    close(in);
    return -1;
  }
  return in;
}

int copy_rest(int in, TempFile& out) {
  // The kernel copies without a round trip through the program where it
  // can; anything else falls back to reading and writing.
  bool copied_in_kernel = false;
  for (;;) {
    ssize_t got = copy_file_range(in, nullptr, out.fd, nullptr, std::size_t(1) << 30, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      copied_in_kernel = true;
      continue;
    }
    // The end, or a file system that copies nothing this way (then the
    // loop below goes on from the same place).
    if (got == 0) {
      if (copied_in_kernel) return copy_done;
      break;
    }
    // Failed half-way: do not mix methods.
    if (copied_in_kernel)
      return errno == EFBIG || errno == ENOSPC || errno == EDQUOT ? copy_unwritable : copy_unreadable;
    break;
  }
  static char buffer[1 << 16];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return copy_unreadable;
    if (got == 0) return copy_done;
    if (!temp_file_write(out, buffer, static_cast<std::size_t>(got))) return copy_unwritable;
  }
}

int copy_file(const std::string& from, const std::string& to) {
  int in = open_copy_source(from, to);
  if (in < 0) return copy_unreadable;
  TempFile out;
  if (!temp_file_create(out, to.c_str())) {
    close(in);
    return copy_unwritable;
  }
  int result = copy_rest(in, out);
  close(in);
  if (result == copy_done && !temp_file_commit_unsynced(out)) result = copy_unwritable;
  if (result != copy_done) temp_file_abandon(out);
  return result;
}

int link_or_copy(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) == 0) return copy_done;
  // A file system without hard links (FAT, some network folders).
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
    return copy_unwritable;
  return copy_file(from, to);
}

bool same_content(const std::string& a, const std::string& b) {
  int first = open(a.c_str(), O_RDONLY | O_CLOEXEC);
  int second = open(b.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat first_status, second_status;
  bool same = first >= 0 && second >= 0 && fstat(first, &first_status) == 0 && fstat(second, &second_status) == 0 &&
              first_status.st_size == second_status.st_size;
  static char first_bytes[1 << 16], second_bytes[1 << 16];
  while (same) {
    ssize_t got = read(first, first_bytes, sizeof first_bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      same = got == 0;
      break;
    }
    std::size_t size = static_cast<std::size_t>(got), filled = 0;
    while (filled < size) {
      ssize_t more = read(second, second_bytes + filled, size - filled);
      if (more < 0 && errno == EINTR) continue;
      if (more <= 0) break;
      filled += static_cast<std::size_t>(more);
    }
    same = filled == size && std::memcmp(first_bytes, second_bytes, size) == 0;
  }
  if (first >= 0) close(first);
  if (second >= 0) close(second);
  return same;
}

bool make_room(const std::string& name) {
  auto numbered = [&](int number) { return number == 0 ? name : name + "." + std::to_string(number); };
  // The first free number after the run that starts at `name`.
  int free_number = 0;
  struct stat status;
  while (lstat(numbered(free_number).c_str(), &status) == 0) ++free_number;
  for (int number = free_number; number > 0; --number)
    if (std::rename(numbered(number - 1).c_str(), numbered(number).c_str()) != 0) return false;
  return true;
}

bool lock_folder() {
  int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return true;
  // Left open: the lock lasts as long as the process.
  return flock(folder, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

void remove_leftover_temporaries(const char* const* names, std::size_t count) {
  DIR* folder = opendir(".");
  if (folder == nullptr) return;
  while (dirent* entry = readdir(folder)) {
    const std::string_view found = entry->d_name;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view name = names[i];
      // mkstemp's six letters and digits after the name and a point.
      if (found.size() != name.size() + 7 || !found.starts_with(name) || found[name.size()] != '.') continue;
      const std::string_view letters = found.substr(name.size() + 1);
      bool alphanumeric = true, digits = true;
      for (char c : letters) {
        alphanumeric &= (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        digits &= c >= '0' && c <= '9';
      }
      if (alphanumeric && !digits) unlink(entry->d_name);
    }
  }
  closedir(folder);
}
