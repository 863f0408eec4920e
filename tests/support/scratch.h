// Scratch folders for the tests that call the code in-process, and the
// bytes of the files they hold.
#pragma once

#include <filesystem>
#include <string>

// A folder of its own under the temporary folder, removed with all it
// holds at the end of its scope.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string at(const std::string& name) const;  // the path of `name` in it
};

// A file under the temporary folder holding exactly `bytes`, removed at the
// end of its scope.
struct ScratchFile {
  std::string path;
  explicit ScratchFile(const std::string& bytes);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
};

// Every byte of a file; "" when it cannot be read.
std::string file_bytes(const std::filesystem::path& path);
