#pragma once
// The calls through which written bytes are made to last: flushing a file
// or a folder to disk, closing a file, renaming one into place, and
// removing one. Tests put their own in place to see the order in which
// they come, or to stop the program at one of them.

#include <cstdint>

// rename flags: 0 replaces what the new name held; this one refuses a
// name that is taken.
constexpr unsigned kRenameNoReplace = 1;

struct FileFlushCalls {
  // As fsync, for a file or a folder.
  int (*flush)(int descriptor);
  // As close.
  int (*close)(int descriptor);
  // As rename, or, with kRenameNoReplace, failing with EEXIST when to exists.
  int (*rename)(const char* from, const char* to, unsigned flags);
  // As unlink.
  int (*remove)(const char* path);
};

// The calls in use: the system's unless a test has put others in place.
FileFlushCalls& file_flush_calls();
