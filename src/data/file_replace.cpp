#include "data/file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "data/file_flush.h"
#include "data/file_io.h"
#include "data/path_parts.h"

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

// So that the new name itself survives a crash: false, with errno set,
// when it may not. A folder that cannot be opened for reading, or a file
// system that cannot flush folders, leaves nothing to be done.
static bool flush_folder(const std::string& folder) {
  UniqueFd opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.valid()) return true;
  if (file_flush_calls().flush(opened.get()) != 0 && errno != EINVAL) return false;
  return opened.close_checked();
}

// Whether an error of making or naming a file without a name says that
// the file system or the system cannot, rather than that it failed.
static bool cannot_unnamed(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL ||
         (error == ENOENT && access("/proc/self/fd", F_OK) != 0);
}

static bool write_flushed(int descriptor, mode_t mode, const uint8_t* bytes, size_t size) {
  return fchmod(descriptor, mode) == 0 && write_all_at(descriptor, 0, bytes, size) &&
         file_flush_calls().flush(descriptor) == 0;
}

// "path.Ab3x9Q": six letters or digits, as mkstemp makes them.
static std::string temporary_name(const std::string& path) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(std::rand());
  std::string name = path + ".";
  for (const unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
  return name;
}

enum class Temporary { made, failed, cannot };

// A file of path's folder that has no name, holding bytes, flushed; not
// valid when it could not be made (cannot set where the file system or
// the system makes no such file, why set otherwise).
static UniqueFd unnamed_file(const std::string& path, mode_t mode, const uint8_t* bytes,
                             size_t size, bool& cannot, std::string& why) {
  UniqueFd file(open(folder_part(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  cannot = !file.valid() && cannot_unnamed(errno);
  if (cannot) return UniqueFd();
  if (!file.valid() || !write_flushed(file.get(), mode, bytes, size)) {
    why = std::strerror(errno);
    return UniqueFd();
  }
  return file;
}

// Gives the file without a name the name; false with errno set.
static bool link_unnamed(const UniqueFd& file, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// The bytes in a file of path's folder that has no name until they are
// whole and flushed, then named temporary beside path: a program killed
// while it writes leaves nothing behind. cannot where the file system or
// the system makes no such file.
static Temporary unnamed_temporary(const std::string& path, mode_t mode, const uint8_t* bytes,
                                   size_t size, std::string& temporary, std::string& why) {
  bool cannot = false;
  UniqueFd file = unnamed_file(path, mode, bytes, size, cannot, why);
  if (!file.valid()) return cannot ? Temporary::cannot : Temporary::failed;
  for (int tries = 0; tries < 100; ++tries) {
    temporary = temporary_name(path);
    if (link_unnamed(file, temporary)) {
      if (file.close_checked()) return Temporary::made;
      why = std::strerror(errno);
      unlink(temporary.c_str());
      return Temporary::failed;
    }
    if (errno != EEXIST) break;
  }
  if (cannot_unnamed(errno)) return Temporary::cannot;
  why = std::strerror(errno);
  return Temporary::failed;
}

// The same under a name from the start, where no file can be without one.
static bool named_temporary(const std::string& path, mode_t mode, const uint8_t* bytes, size_t size,
                            std::string& temporary, std::string& why) {
  temporary = path + ".XXXXXX";
  UniqueFd file(mkstemp(temporary.data()));
  if (!file.valid()) {
    why = std::strerror(errno);
    return false;
  }
  bool saved = write_flushed(file.get(), mode, bytes, size);
  int error = saved ? 0 : errno;
  if (!file.close_checked() && saved) {
    saved = false;
    error = errno;
  }
  if (!saved) {
    unlink(temporary.c_str());
    why = std::strerror(error);
  }
  return saved;
}

static bool write_and_rename(const std::string& path, mode_t mode, unsigned rename_flags,
                             const uint8_t* bytes, size_t size, std::string& why) {
  std::string temporary;
  const Temporary made = unnamed_temporary(path, mode, bytes, size, temporary, why);
  if (made == Temporary::failed) return false;
  if (made == Temporary::cannot && !named_temporary(path, mode, bytes, size, temporary, why))
    return false;
  if (file_flush_calls().rename(temporary.c_str(), path.c_str(), rename_flags) != 0) {
    why = std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  const std::string folder = folder_part(path);
  if (!flush_folder(folder)) {
    why = "the folder " + folder + " could not be flushed to disk: " + std::strerror(errno);
    // A new file that may not last is not left as made.
    if ((rename_flags & kRenameNoReplace) != 0) unlink(path.c_str());
    return false;
  }
  return true;
}
bool replace_file(const std::string& path, const uint8_t* bytes, size_t size, std::string& why) {
  return write_and_rename(path, new_file_mode(path), 0, bytes, size, why);
}

bool replace_private_file(const std::string& path, const uint8_t* bytes, size_t size,
                          std::string& why) {
  return write_and_rename(path, S_IRUSR | S_IWUSR, 0, bytes, size, why);
}

bool create_file(const std::string& path, const uint8_t* bytes, size_t size, std::string& why) {
  return write_and_rename(path, ordinary_mode(), kRenameNoReplace, bytes, size, why);
}

bool create_whole_file(const std::string& path, const uint8_t* bytes, size_t size,
                       std::string& why) {
  bool cannot = false;
  UniqueFd file = unnamed_file(path, ordinary_mode(), bytes, size, cannot, why);
  // A file system that makes no file without a name gets a named one.
  if (cannot) return create_file(path, bytes, size, why);
  if (!file.valid()) return false;
  // Named only now, whole and flushed; never over a file made meanwhile.
  if (!link_unnamed(file, path)) {
    if (cannot_unnamed(errno)) return create_file(path, bytes, size, why);
    why = std::strerror(errno);
    return false;
  }
  if (!file.close_checked()) {
    why = std::strerror(errno);
    unlink(path.c_str());
    return false;
  }
  const std::string folder = folder_part(path);
  if (!flush_folder(folder)) {
    why = "the folder " + folder + " could not be flushed to disk: " + std::strerror(errno);
    unlink(path.c_str());
    return false;
  }
  return true;
}
