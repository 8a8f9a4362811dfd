#include "data/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

static bool write_all(int descriptor, const uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = write(descriptor, bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

// The old file's permissions, or those of a file made the ordinary way
// (mkstemp alone would make it private).
static mode_t new_file_mode(const std::string& path) {
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

static std::string folder_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

static void sync_folder(const std::string& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

bool replace_file(const std::string& path, const uint8_t* bytes, size_t size, std::string& why) {
  std::string temporary = path + ".XXXXXX";
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) {
    why = std::strerror(errno);
    return false;
  }
  bool saved = fchmod(descriptor, new_file_mode(path)) == 0 && write_all(descriptor, bytes, size) &&
               fsync(descriptor) == 0;
  int error = saved ? 0 : errno;
  if (close(descriptor) != 0 && saved) {
    saved = false;
    error = errno;
  }
  if (saved && std::rename(temporary.c_str(), path.c_str()) != 0) {
    saved = false;
    error = errno;
  }
  if (!saved) {
    unlink(temporary.c_str());
    why = std::strerror(error);
    return false;
  }
  sync_folder(folder_part(path));
  return true;
}

std::string file_behind_links(const std::string& path) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  return error ? path : real.string();
}
