// Files in the current directory.
#pragma once

#include <string>

bool file_exists(const char* path);       // a regular file that exists
bool remove_file(const char* path);       // true when it is gone afterwards
bool rename_file(const char* from, const char* to);  // replaces `to`

// A file written under a temporary name in the same folder and renamed into
// place only when complete, so that a half-written file is never taken for a
// whole one. Abandoned on every other way out.
struct TempFile {
  std::string final_path;
  std::string temp_path;
  int fd = -1;
  std::size_t written = 0;          // bytes written so far
  std::size_t written_back = 0;     // bytes whose writeback has been started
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
