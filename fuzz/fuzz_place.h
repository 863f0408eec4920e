// Where a fuzz target's runs keep their files: the user's file, a memfd
// opened by its path as a data file is opened, and a folder of its own for
// the working files, whose `files` are removed at the end.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct FuzzPlace {
  int fd = -1;
  std::string user;
  std::string folder;
  std::string at(const std::string& name) const { return folder + "/" + name; }
};

inline FuzzPlace make_fuzz_place(const char* name, std::vector<std::string> files) {
  FuzzPlace made;
  made.fd = memfd_create(name, MFD_CLOEXEC);
  std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
  if (made.fd < 0 || mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "%s: no memfd or folder for the runs\n", name);
    std::abort();
  }
  made.user = "/proc/self/fd/" + std::to_string(made.fd);
  made.folder = pattern;
  static std::vector<std::string> to_remove;
  for (const std::string& file : files) to_remove.push_back(made.at(file));
  to_remove.push_back(made.folder);
  std::atexit([] {
    for (const std::string& path : to_remove) remove(path.c_str());
  });
  return made;
}
