/*
 * Makes uniquely named folders and files under the temporary folder and ties each one to an
 * object's lifetime. A failed setup is recorded as a non-fatal googletest failure, so the test
 * body still runs.
 */
#include "scratch.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

ScratchFolder::ScratchFolder() {
  std::string name = (std::filesystem::temp_directory_path() / "kvd-test-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch folder";
  path = name;
}

ScratchFolder::~ScratchFolder() {
  // With an error_code, remove_all reports a failed removal without throwing, as a destructor
  // must.
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

ScratchFile::ScratchFile(const std::string& bytes) {
  std::string name = (std::filesystem::temp_directory_path() / "kvd-file-XXXXXX").string();
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    ADD_FAILURE() << "cannot make a scratch file";
    return;
  }
  // Set only once the file exists: an empty path tells the destructor there is nothing to remove.
  path = name;
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    ADD_FAILURE() << "cannot write the scratch file";
  close(fd);
}

ScratchFile::~ScratchFile() {
  if (!path.empty()) std::remove(path.c_str());
}

std::string ScratchFolder::at(const std::string& name) const { return (path / name).string(); }

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
