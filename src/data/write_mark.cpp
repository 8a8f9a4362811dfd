/*
 * Marks a file under rewrite with a write lock owned by the open file description, not the
 * process.
 */
#include "data/write_mark.h"

#include <fcntl.h>

#include <cerrno>

// The whole file, whatever its length becomes.
static struct flock whole_file(short type) {
  // Zeroed start and length cover the file to its end, and these locks require a zero l_pid.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

WriteMark::WriteMark(int descriptor) : descriptor_(descriptor) {
  struct flock lock = whole_file(F_WRLCK);
  while (fcntl(descriptor_, F_OFD_SETLK, &lock) != 0 && errno == EINTR) {
  }
}

WriteMark::~WriteMark() {
  struct flock lock = whole_file(F_UNLCK);
  fcntl(descriptor_, F_OFD_SETLK, &lock);
}

bool write_marked(int descriptor) {
  struct flock lock = whole_file(F_RDLCK);
  return fcntl(descriptor, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}
