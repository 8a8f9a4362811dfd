#include "data/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data/file_flush.h"
#include "data/file_space.h"
#include "text/shown_text.h"

FileSpaceCalls& file_space_calls() {
  static FileSpaceCalls calls{pwrite, posix_fallocate, ftruncate};
  return calls;
}

static int system_rename(const char* from, const char* to, unsigned flags) {
  if ((flags & kRenameNoReplace) == 0) return std::rename(from, to);
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system whose rename cannot refuse a taken name: a new link can.
  if (link(from, to) != 0) return -1;
  unlink(from);
  return 0;
}

FileFlushCalls& file_flush_calls() {
  static FileFlushCalls calls{fsync, close, system_rename, unlink};
  return calls;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    UniqueFd gone(descriptor_);
    descriptor_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

int UniqueFd::release() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

bool UniqueFd::close_checked() {
  const int descriptor = release();
  // Not tried again after EINTR: on Linux the descriptor is gone by then.
  return descriptor < 0 || file_flush_calls().close(descriptor) == 0;
}

ssize_t read_at(int descriptor, int64_t position, void* bytes, size_t size, ReadAtCall call) {
  auto* into = static_cast<uint8_t*>(bytes);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = call(descriptor, into + done, size - done, position + off_t(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

bool write_all_at(int descriptor, int64_t position, const void* bytes, size_t size) {
  const auto* from = static_cast<const uint8_t*>(bytes);
  size_t done = 0;
  while (done < size) {
    const ssize_t put = file_space_calls().write_at(descriptor, from + done, size - done,
                                                    position + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool write_all(int descriptor, const void* bytes, size_t size) {
  const auto* from = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    const ssize_t put = write(descriptor, from, size);
    if (put < 0 && errno == EINTR) continue;
    // A terminal file left non-blocking by another program sharing it: the
    // rest waits for room, or a frame would lose its end.
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd room{descriptor, POLLOUT, 0};
      if (poll(&room, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    from += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool set_length(int descriptor, int64_t length) {
  while (file_space_calls().set_length(descriptor, static_cast<off_t>(length)) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool reserve_space(int descriptor, int64_t position, int64_t length) {
  if (length <= position) return true;
  int error = EINTR;
  while (error == EINTR)
    error = file_space_calls().reserve(descriptor, static_cast<off_t>(position),
                                       static_cast<off_t>(length - position));
  // posix_fallocate gives its error without setting errno.
  errno = error == EINVAL ? EOPNOTSUPP : error;
  return error == 0;
}

// A file grown by setting its length alone has no space behind it, and
// every later write there would fail on a full disk.
bool reserve_or_zero(int descriptor, int64_t position, int64_t length) {
  if (reserve_space(descriptor, position, length)) return true;
  if (errno != EOPNOTSUPP) return false;
  static const uint8_t kZeros[4096] = {};
  for (int64_t at = position; at < length; at += int64_t{sizeof kZeros}) {
    const size_t size = static_cast<size_t>(std::min<int64_t>(length - at, sizeof kZeros));
    if (!write_all_at(descriptor, at, kZeros, size)) return false;
  }
  return true;
}

// Opened without blocking, so that a named pipe does not hold the open
// until a writer comes; the reads and writes after it block as usual.
static UniqueFd open_not_waiting(const std::string& path, int flags) {
  UniqueFd file(open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return file;
  const int status = fcntl(file.get(), F_GETFL);
  if (status == -1 || fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) == -1) return UniqueFd();
  return file;
}

UniqueFd open_regular(const std::string& path, int flags, std::string& why) {
  UniqueFd file = open_not_waiting(path, flags);
  struct stat opened {};
  if (!file.valid() || fstat(file.get(), &opened) != 0) {
    const int error = errno;
    why = std::strerror(error);
    errno = error;
    return UniqueFd();
  }
  if (S_ISREG(opened.st_mode)) return file;
  why = "not a regular file";
  errno = EINVAL;
  return UniqueFd();
}

StreamRead read_to_end(int descriptor, size_t limit, std::vector<uint8_t>& bytes) {
  // A regular file is read straight into room for its length and a byte
  // more, to see its end: one read as a rule, and the bytes held once.
  size_t room = 65536;
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
    room = std::min(static_cast<size_t>(status.st_size), limit) + 1;
  bytes.clear();
  size_t held = 0;
  for (;;) {
    if (held == bytes.size()) bytes.resize(held + std::max(room, held));
    const ssize_t got = read(descriptor, bytes.data() + held, bytes.size() - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || held + static_cast<size_t>(got) > limit) {
      const bool too_large = got > 0;
      bytes.resize(too_large ? 0 : held);
      if (got < 0) return StreamRead::failed;
      return too_large ? StreamRead::too_large : StreamRead::read;
    }
    held += static_cast<size_t>(got);
  }
}

bool read_whole_file(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                     std::string& why) {
  const UniqueFd file = open_not_waiting(path, O_RDONLY);
  // A file already longer than the limit is not read at all.
  struct stat status {};
  const bool longer = file.valid() && fstat(file.get(), &status) == 0 &&
                      S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) > limit;
  const StreamRead read = longer         ? StreamRead::too_large
                          : file.valid() ? read_to_end(file.get(), limit, bytes)
                                         : StreamRead::failed;
  if (read == StreamRead::read) return true;
  const int error = errno;
  const std::string reason = read == StreamRead::too_large
                                 ? "it holds more than " + std::to_string(limit) + " bytes"
                                 : std::strerror(error);
  why = "cannot read " + shown_path(path) + ": " + reason;
  errno = error;
  return false;
}
