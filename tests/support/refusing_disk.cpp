/*
 * Swaps two entries in the shared table of file-space calls for wrappers that count the calls on
 * one file and fail those past a limit; the rest go on to the saved functions. The wrappers share
 * one state, so only one RefusingDisk may live at a time.
 */
#include "support/refusing_disk.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

struct Refusing {
  ino_t inode = 0;
  int writes_taken = 0;
  int lengths_taken = 0;
  int writes = 0;
  int lengths = 0;
  FileSpaceCalls system;
};
Refusing refusing;

bool is_the_file(int descriptor) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && status.st_ino == refusing.inode;
}

// asked includes the present call: with taken at 2, calls 1 and 2 pass and call 3 is refused.
bool refused(int asked, int taken) { return taken != RefusingDisk::kEvery && asked > taken; }

ssize_t refusing_write(int descriptor, const void* bytes, size_t size, off_t position) {
  if (is_the_file(descriptor) && refused(++refusing.writes, refusing.writes_taken)) {
    errno = EIO;
    return -1;
  }
  return refusing.system.write_at(descriptor, bytes, size, position);
}

int refusing_length(int descriptor, off_t length) {
  if (is_the_file(descriptor) && refused(++refusing.lengths, refusing.lengths_taken)) {
    errno = EIO;
    return -1;
  }
  return refusing.system.set_length(descriptor, length);
}

}  // namespace

RefusingDisk::RefusingDisk(const std::string& path, int writes_taken, int lengths_taken)
    : saved_(file_space_calls()) {
  struct stat status {};
  stat(path.c_str(), &status);
  // Filled before the wrappers go in, as they read it on their first call.
  refusing = {status.st_ino, writes_taken, lengths_taken, 0, 0, saved_};
  file_space_calls().write_at = refusing_write;
  file_space_calls().set_length = refusing_length;
}

RefusingDisk::~RefusingDisk() { file_space_calls() = saved_; }

int RefusingDisk::writes() const { return refusing.writes; }
