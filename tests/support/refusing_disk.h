#pragma once
// A disk that fails one file part-way, for as long as it lives: the first
// writes and length changes of the file at a path (found by its inode)
// are taken, every one after them is refused with EIO; other files are
// written as ever. So a change of several writes fails between two of
// them, and writing the old bytes back fails too.

#include <string>

#include "data/file_space.h"

class RefusingDisk {
 public:
  static constexpr int kEvery = -1;  // no write, or no length, refused
  RefusingDisk(const std::string& path, int writes_taken, int lengths_taken = kEvery);
  ~RefusingDisk();
  RefusingDisk(const RefusingDisk&) = delete;
  RefusingDisk& operator=(const RefusingDisk&) = delete;

  // The writes asked of the file so far, taken or refused.
  int writes() const;

 private:
  FileSpaceCalls saved_;
};
