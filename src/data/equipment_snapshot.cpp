#include "data/equipment_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "data/equipment_file.h"
#include "data/equipment_image.h"
#include "data/file_io.h"
#include "data/write_mark.h"

static void wait_for(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

SnapshotCalls& snapshot_calls() {
  static SnapshotCalls calls{pread, wait_for};
  return calls;
}

// The longest file that a 16-bit count can describe; bytes past it are
// never looked at.
constexpr size_t kLongestFile = 2 + 50 * size_t{32767};
// Waits between tries, in milliseconds: about half a second in all, far
// longer than any writer stays between two of its steps.
constexpr int kWaits[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256};

// One read of the whole file. Its length is what the read gives, unless
// the file is longer than any count describes.
static bool read_once(int descriptor, std::vector<uint8_t>& bytes, int64_t& length) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return false;
  const size_t size = static_cast<size_t>(status.st_size);
  // One byte more than fstat says, so that a file grown since is noticed.
  bytes.resize(std::min(size, kLongestFile) + 1);
  const ssize_t got = read_at(descriptor, 0, bytes.data(), bytes.size(), snapshot_calls().read_at);
  if (got < 0) return false;
  const auto done = static_cast<size_t>(got);
  bytes.resize(std::min(done, kLongestFile));
  length = done > kLongestFile ? static_cast<int64_t>(std::max(size, done)) : int64_t(done);
  return true;
}

// A file out of step that nothing has written to for this long is not
// part-way through a change: it is read at once instead of after every
// wait. Seconds, well past the coarsest time stamps that file systems keep.
constexpr int64_t kStillFor = 5;

// Whether nothing has written to the file for kStillFor seconds. A time
// stamp ahead of the clock counts as a write just now.
static bool still_for_a_while(int descriptor) {
  struct stat status {};
  struct timespec now {};
  if (fstat(descriptor, &status) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  return now.tv_sec - status.st_mtim.tv_sec > kStillFor;
}

// Whether the count and the length are in step; a count that reads as
// negative is no state that a writer passes through.
static bool count_matches(const std::vector<uint8_t>& bytes, int64_t length) {
  if (bytes.size() < 2) return false;
  const int16_t count = image_count(bytes);
  return count < 0 || length == record_position(count);
}

SnapshotResult equipment_snapshot(const std::string& path, std::vector<uint8_t>& bytes,
                                  int64_t& length) {
  std::string why;
  const UniqueFd file = open_regular(path, O_RDONLY, why);
  if (!file.valid()) {
    if (errno == ENOENT) return {SnapshotStatus::missing, ""};
    return {SnapshotStatus::refused, why};
  }
  const int descriptor = file.get();
  SnapshotResult result{SnapshotStatus::changing, ""};
  std::vector<uint8_t> first, second;
  int64_t first_length = 0, second_length = 0;
  bool agreed = false;
  bool marked = false;
  // The out-of-step state that every try so far agreed on: only a file
  // that stays so through every wait is taken as it is.
  std::vector<uint8_t> held;
  int64_t held_length = -1;
  bool steady = true;
  for (const int wait : kWaits) {
    if (result.status != SnapshotStatus::changing) break;
    if (wait > 0) snapshot_calls().wait(wait);
    agreed = false;
    // A job part-way through its writes may leave a state that two reads
    // agree on: not taken while it is at work, before or after the reads.
    marked = write_marked(descriptor);
    if (marked) continue;
    if (!read_once(descriptor, first, first_length) ||
        !read_once(descriptor, second, second_length)) {
      result = {SnapshotStatus::refused, std::strerror(errno)};
      break;
    }
    marked = write_marked(descriptor);
    agreed = !marked && first_length == second_length && first == second;
    if (agreed && (count_matches(first, first_length) || still_for_a_while(descriptor))) {
      result = {SnapshotStatus::read, ""};
    } else if (!agreed) {
      steady = false;
    } else if (held_length < 0) {
      held = first;
      held_length = first_length;
    } else if (held_length != first_length || held != first) {
      steady = false;
    }
  }
  // Out of step the same way at every try, through every wait: that is
  // what the file holds, not a writer between two steps.
  if (result.status == SnapshotStatus::changing && agreed && steady)
    result = {SnapshotStatus::read, ""};
  if (result.status == SnapshotStatus::changing && marked)
    result = {SnapshotStatus::being_written, ""};
  if (result.status == SnapshotStatus::read) {
    bytes.swap(first);
    length = first_length;
  }
  return result;
}
