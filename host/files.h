// Files in the current directory.
#pragma once

#include <cstddef>
#include <string>

bool file_exists(const char* path);       // a regular file that exists
// Writes all `size` bytes to `fd`, again after an interruption; false on an
// error (errno set).
bool write_whole(int fd, const char* data, std::size_t size);
// Reads from `fd` into `data` until `size` bytes are there or the file ends
// (`at_end` set), again after an interruption; `filled` is what was read.
// False on a read error (errno set).
bool read_whole(int fd, char* data, std::size_t size, std::size_t& filled, bool& at_end);
bool remove_file(const char* path);       // true when it is gone afterwards
bool rename_file(const char* from, const char* to);  // replaces `to`

// A file written under a temporary name in the same folder and renamed into
// place only when complete, so that a half-written file is never taken for a
// whole one. Abandoned on every other way out.
struct WriteBehind;
struct TempFile {
  std::string final_path;
  std::string temp_path;
  int fd = -1;
  std::size_t written = 0;          // bytes written so far
  std::size_t written_back = 0;     // bytes whose writeback has been started
  // The thread that writes the rest of a large file behind the program.
  WriteBehind* behind = nullptr;
};
bool temp_file_create(TempFile& file, const char* final_path);
bool temp_file_write(TempFile& file, const char* data, std::size_t size);
bool temp_file_commit(TempFile& file);    // fsync, close and rename
// Close and rename without the fsync: for a copy whose source stays, so
// that a crash never leaves it the only version of the data.
bool temp_file_commit_unsynced(TempFile& file);
void temp_file_abandon(TempFile& file);   // close and remove the temporary

// Removes every temporary file that was created and neither committed nor
// abandoned. Async-signal-safe: the error handler and the signal handlers
// call it.
void temp_files_remove_all();

// The outcomes of a copy, as the menu script's `if errorlevel` tests them
// after it.
enum CopyResult : int {
  copy_done = 0,
  copy_unreadable = 1,   // missing, a folder, no permission, a read error
  copy_unwritable = 2,   // a read-only folder, a full disk
};

// Opens `from` for reading: a regular file that is not `to` itself (a copy
// onto its own source, or from a folder or a pipe, would fail or wait).
// -1 when it cannot be read.
int open_copy_source(const std::string& from, const std::string& to);

// Copies `in` from its read position to its end into `out`; copy_done,
// copy_unreadable or copy_unwritable. `out` stays open either way.
int copy_rest(int in, TempFile& out);

// A second name for `from` where the file system allows it (no byte is
// copied), a copy made by copy_file where it does not; `to` must not exist.
// copy_done, copy_unreadable or copy_unwritable (errno set).
int link_or_copy(const std::string& from, const std::string& to);

// True when the two files hold the same bytes.
bool same_content(const std::string& a, const std::string& b);

// Makes room at `name` for a new file without losing the one there: an
// existing `name` becomes `name`.1, and the numbered names after it, as far
// as they run without a gap, move up one, so that the numbers count back
// from the newest. False when a rename fails (every file is then still
// under one of the names).
bool make_room(const std::string& name);

// Takes the lock of the current folder that keeps a second kvd session
// out of it, held until the process ends; false when another process holds
// it. A folder whose file system takes no locks counts as unlocked.
bool lock_folder();

// Removes the temporary files (`name`.XXXXXX, as temp_file_create makes
// them) that a process killed outright left for each of `names`; a number
// after the name (a backup of make_room) is not one.
void remove_leftover_temporaries(const char* const* names, std::size_t count);

// Copies `from` to `to` whole or not at all: the copy is written under a
// temporary name and renamed into place, so a failure leaves `to` as it
// was. It is not synced to the disk: its source stays, and the wait would
// double the launcher's start-up.
int copy_file(const std::string& from, const std::string& to);
