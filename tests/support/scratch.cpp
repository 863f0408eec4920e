/*
 * Creates a uniquely named folder on construction, builds paths inside it, and deletes it on
 * destruction; whole files are read back in binary, so line ends arrive unchanged.
 */
#include "scratch.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

ScratchFolder::ScratchFolder() {
  std::string name = (std::filesystem::temp_directory_path() / "kvd-test-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch folder";
  path = name;
}

ScratchFolder::~ScratchFolder() {
  // The overload taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

std::string ScratchFolder::at(const std::string& name) const { return (path / name).string(); }

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
