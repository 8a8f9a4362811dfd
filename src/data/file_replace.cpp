#include "data/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/file_flush.h"
#include "data/file_space.h"
#include "data/path_parts.h"

static int system_rename(const char* from, const char* to, unsigned flags) {
  if ((flags & kRenameNoReplace) == 0) return std::rename(from, to);
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system whose rename cannot refuse a taken name: a new link can.
  if (link(from, to) != 0) return -1;
  unlink(from);
  return 0;
}

FileFlushCalls& file_flush_calls() {
  static FileFlushCalls calls{fsync, close, system_rename, unlink};
  return calls;
}

// The permissions of a file made the ordinary way (mkstemp alone would make
// it private).
static mode_t ordinary_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

static mode_t new_file_mode(const std::string& path) {
  struct stat old {};
  if (stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
  return ordinary_mode();
}

// So that the new name itself survives a crash.
static void flush_folder(const std::string& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  file_flush_calls().flush(descriptor);
  close(descriptor);
}

static bool write_and_rename(const std::string& path, mode_t mode, unsigned rename_flags,
                             const uint8_t* bytes, size_t size, std::string& why) {
  std::string temporary = path + ".XXXXXX";
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) {
    why = std::strerror(errno);
    return false;
  }
  bool saved = fchmod(descriptor, mode) == 0 && write_all_at(descriptor, 0, bytes, size) &&
               file_flush_calls().flush(descriptor) == 0;
  int error = saved ? 0 : errno;
  if (file_flush_calls().close(descriptor) != 0 && saved) {
    saved = false;
    error = errno;
  }
  if (saved && file_flush_calls().rename(temporary.c_str(), path.c_str(), rename_flags) != 0) {
    saved = false;
    error = errno;
  }
  if (!saved) {
    unlink(temporary.c_str());
    why = std::strerror(error);
    return false;
  }
  flush_folder(folder_part(path));
  return true;
}

bool replace_file(const std::string& path, const uint8_t* bytes, size_t size, std::string& why) {
  return write_and_rename(path, new_file_mode(path), 0, bytes, size, why);
}

bool create_file(const std::string& path, const uint8_t* bytes, size_t size, std::string& why) {
  return write_and_rename(path, ordinary_mode(), kRenameNoReplace, bytes, size, why);
}
