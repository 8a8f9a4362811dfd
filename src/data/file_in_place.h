#pragma once
// A file rewritten in place: it keeps its inode, and with it its owner,
// group, permissions and hard links. Whole or not at all against a failed
// write; a crash part-way is covered by a backup flushed before the call.

#include <cstddef>
#include <cstdint>
#include <string>

enum class InPlace {
  written,    // the file holds the bytes, flushed to disk
  as_it_was,  // a write failed (why); the old bytes and length are back
  part_way,   // a write failed, and so did putting the old bytes back (why)
};

// Makes the file open on descriptor (for reading and writing) hold bytes,
// then flushes it to disk. Room is reserved first when the file grows;
// when a write fails (a full disk, the file size limit), the old bytes and
// length are put back.
InPlace write_in_place(int descriptor, const uint8_t* bytes, size_t size, std::string& why);
