#include "data/file_in_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "data/file_flush.h"
#include "data/file_io.h"
#include "data/file_space.h"
#include "data/write_mark.h"

namespace {

struct Span {
  size_t from, to;
};

// The whole of what the file held; EIO when it is shorter than it said.
bool read_old(int descriptor, std::vector<uint8_t>& old) {
  const ssize_t got = read_at(descriptor, 0, old.data(), old.size());
  if (got >= 0 && static_cast<size_t>(got) != old.size()) errno = EIO;
  return got >= 0 && static_cast<size_t>(got) == old.size();
}

bool write_at(int descriptor, const uint8_t* bytes, Span span) {
  return write_all_at(descriptor, static_cast<int64_t>(span.from), bytes + span.from,
                      span.to - span.from);
}

// Runs of changed bytes closer than this are written as one: writing equal
// bytes again is harmless, and a file whose every unit changes then takes
// a few writes rather than one or more a unit.
constexpr size_t kJoinedGap = 64;

// The runs of bytes that differ from what the file holds, and all that lies
// past its end: only they are written, so that a write near the start is
// not refused by a file size limit set below the file's length, and so
// that putting back touches only what was written.
std::vector<Span> changed_spans(const std::vector<uint8_t>& old, const uint8_t* bytes,
                                size_t size) {
  std::vector<Span> spans;
  const size_t common = std::min(old.size(), size);
  for (size_t at = 0; at < common;) {
    if (old[at] == bytes[at]) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < common && old[end] != bytes[end]) ++end;
    if (!spans.empty() && at - spans.back().to < kJoinedGap)
      spans.back().to = end;
    else
      spans.push_back({at, end});
    at = end;
  }
  if (size > common && !spans.empty() && common - spans.back().to < kJoinedGap)
    spans.back().to = size;
  else if (size > common)
    spans.push_back({common, size});
  return spans;
}

// Bytes that the file held before are written over bytes it held, so they
// take no new room; the length is set back, then what was cut off.
bool put_back(int descriptor, const std::vector<uint8_t>& old, std::vector<Span> written,
              off_t old_length, size_t cut_at) {
  bool back = set_length(descriptor, old_length);
  if (cut_at < old.size()) written.push_back({cut_at, old.size()});
  for (const Span& span : written) {
    const Span held{span.from, std::min(span.to, old.size())};
    if (held.from < held.to) back = write_at(descriptor, old.data(), held) && back;
  }
  return file_flush_calls().flush(descriptor) == 0 && back;
}

}  // namespace

InPlace write_in_place(int descriptor, const uint8_t* bytes, size_t size, std::string& why) {
  // Readers wait while the writes are part-way.
  const WriteMark mark(descriptor);
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    why = std::strerror(errno);
    return InPlace::as_it_was;
  }
  const off_t old_length = status.st_size;
  // What the new bytes go over, and what is cut off when the file shrinks,
  // unless that is far more than an equipment file or a unit table holds.
  constexpr off_t kWholeKept = off_t{64} << 20;
  const size_t kept = static_cast<size_t>(
      old_length <= kWholeKept ? old_length
                               : std::min<off_t>(old_length, static_cast<off_t>(size)));
  std::vector<uint8_t> old(kept);
  if (!read_old(descriptor, old)) {
    why = std::strerror(errno);
    return InPlace::as_it_was;
  }
  const off_t length = static_cast<off_t>(size);
  if (length > old_length) {
    // A file system that cannot reserve gets its room from the writes.
    if (!reserve_space(descriptor, old_length, length) && errno != EOPNOTSUPP) {
      why = std::strerror(errno);
      set_length(descriptor, old_length);
      return InPlace::as_it_was;
    }
  }
  const std::vector<Span> spans = changed_spans(old, bytes, size);
  std::vector<Span> written;
  bool done = true;
  for (const Span& span : spans) {
    written.push_back(span);
    if (!write_at(descriptor, bytes, span)) {
      done = false;
      break;
    }
  }
  size_t cut_at = old.size();
  if (done && length < old_length) {
    done = set_length(descriptor, length);
    if (done) cut_at = size;
  }
  if (done && file_flush_calls().flush(descriptor) != 0) done = false;
  if (!done) {
    why = std::strerror(errno);
    if (put_back(descriptor, old, written, old_length, cut_at)) return InPlace::as_it_was;
    why += "; putting the old bytes back failed too (" + std::string(std::strerror(errno)) + ")";
    return InPlace::part_way;
  }
  return InPlace::written;
}
