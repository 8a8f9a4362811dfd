#pragma once
// The calls through which the program's files take disk space, the
// equipment file's writes and every file written whole (file_replace) or
// in place (file_in_place): writing bytes, reserving room and setting a
// length. Tests put their own in place to play a full disk, which no test
// machine can be relied on to have, or to stop the program at one of them.

#include <sys/types.h>

#include <cstddef>

struct FileSpaceCalls {
  // As pwrite.
  ssize_t (*write_at)(int descriptor, const void* bytes, size_t size, off_t position);
  // As posix_fallocate: 0, or the error number.
  int (*reserve)(int descriptor, off_t position, off_t length);
  // As ftruncate.
  int (*set_length)(int descriptor, off_t length);
};

// The calls in use: the system's unless a test has put others in place.
FileSpaceCalls& file_space_calls();
