/*
 * Splits paths by their text alone, and asks the file system only where a path leads or whether
 * two are one file.
 */
#include "data/path_parts.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

std::string folder_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/file" the slash is at 0, and the substr below would give an empty folder.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string real_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result, which must be released with free.
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : std::string();
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
