#pragma once
// The file procedures every reader and writer uses: a descriptor that
// closes itself, and reads and writes that go on after a signal or a short
// transfer, so that no caller writes the loop again.

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An open descriptor, closed when it goes; move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int descriptor) : descriptor_(descriptor) {}
  UniqueFd(UniqueFd&& other) noexcept : descriptor_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  // A close error here is lost: where written bytes hang on it, call close_checked.
  ~UniqueFd();

  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  // Gives the descriptor up without closing it.
  int release();
  // Closes it now, through file_flush_calls (file_flush.h); false, with
  // errno set, when the close reports that written bytes may be lost.
  bool close_checked();

 private:
  int descriptor_ = -1;
};

// As pread; a test may read through its own.
using ReadAtCall = ssize_t (*)(int descriptor, void* bytes, size_t size, off_t position);

// Reads up to size bytes at position, going on after a signal or a short
// read: how many it read (fewer only where the file ends), or -1 with errno set.
ssize_t read_at(int descriptor, int64_t position, void* bytes, size_t size,
                ReadAtCall call = pread);
// Writes all size bytes at position (through file_space_calls): false, with
// errno set, when it cannot (ENOSPC for a write that takes nothing).
bool write_all_at(int descriptor, int64_t position, const void* bytes, size_t size);
// Writes all size bytes at the file's offset (at its end with O_APPEND),
// waiting for room where the file is non-blocking and full; false, with
// errno set, when it cannot. Safe in a signal handler.
bool write_all(int descriptor, const void* bytes, size_t size);
// Sets the file's length (through file_space_calls); false, with errno
// set, when it cannot.
bool set_length(int descriptor, int64_t length);
// Reserves disk space for the bytes from position up to length, which the
// file then reaches; false, with errno set (EOPNOTSUPP where the file
// system cannot reserve), when it cannot.
bool reserve_space(int descriptor, int64_t position, int64_t length);
// As reserve_space, but where the file system cannot reserve, zeros are
// written there instead.
bool reserve_or_zero(int descriptor, int64_t position, int64_t length);

// Opens path with flags only when it names a regular file, and without
// waiting on a named pipe put in its place; otherwise no descriptor, with
// why ("not a regular file", or the system's reason; errno ENOENT when
// nothing is there).
UniqueFd open_regular(const std::string& path, int flags, std::string& why);

enum class StreamRead { read, failed, too_large };
// Reads the descriptor to its end into bytes: too_large once it holds more
// than limit bytes, failed (errno set) when a read fails.
StreamRead read_to_end(int descriptor, size_t limit, std::vector<uint8_t>& bytes);
// Reads the whole file at path, up to limit bytes, not waiting at the open
// for a named pipe's writer; false, with why ("cannot read PATH: reason"),
// when it cannot or when the file holds more.
bool read_whole_file(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                     std::string& why);
