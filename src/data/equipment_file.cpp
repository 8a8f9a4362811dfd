#include "data/equipment_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/equipment_image.h"
#include "data/file_space.h"

FileSpaceCalls& file_space_calls() {
  static FileSpaceCalls calls{pwrite, posix_fallocate, ftruncate};
  return calls;
}

// A short read leaves the bytes after what the file holds as they were:
// zero, since every caller clears first.
static void read_part(int descriptor, int64_t position, uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(descriptor, bytes + done, size - done, position + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    done += static_cast<size_t>(got);
  }
}

bool write_all_at(int descriptor, off_t position, const void* bytes, size_t size) {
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

static bool write_at(int descriptor, int64_t position, const uint8_t* bytes, size_t size) {
  return write_all_at(descriptor, static_cast<off_t>(position), bytes, size);
}

// True both for an editor and for a command-line job holding the file.
static const char kInUse[] = "another quorvel is using it";

static int64_t file_length(int16_t unit_count) { return record_position(unit_count); }

bool equipment_can_open(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor < 0) return false;
  close(descriptor);
  return true;
}

// One writer at a time, an editor or a job; readers take no lock (see
// equipment_snapshot.h), so that none of them holds a writer up.
OpenResult equipment_open(EquipmentFile& file, const std::string& path) {
  // Not held up by a named pipe put in the file's place.
  const int descriptor = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT) return {OpenStatus::missing, ""};
    return {OpenStatus::refused, std::strerror(errno)};
  }
  struct stat status {};
  OpenResult result{OpenStatus::opened, ""};
  if (fstat(descriptor, &status) != 0)
    result = {OpenStatus::refused, std::strerror(errno)};
  else if (!S_ISREG(status.st_mode))
    result = {OpenStatus::refused, "not a regular file"};
  else if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    result = {OpenStatus::refused, "the file is read-only"};
  else if (flock(descriptor, LOCK_EX | LOCK_NB) != 0)
    result = errno == EWOULDBLOCK ? OpenResult{OpenStatus::locked, kInUse}
                                  : OpenResult{OpenStatus::refused, std::strerror(errno)};
  if (result.status != OpenStatus::opened) {
    close(descriptor);
    return result;
  }
  file.descriptor = descriptor;
  return result;
}

void equipment_close(EquipmentFile& file) {
  if (file.descriptor >= 0) close(file.descriptor);
  file.descriptor = -1;
}

bool equipment_in_use(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool held = flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(descriptor);
  return held;
}

bool equipment_still_at(const EquipmentFile& file, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  if (fstat(file.descriptor, &opened) != 0 || stat(path.c_str(), &named) != 0) return false;
  return opened.st_nlink > 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int64_t record_position(int unit) { return 2 + int64_t{kRecordSize} * unit; }

int64_t item_position(int unit, int item) { return record_position(unit) + ItemTable[item].offset; }

void count_read(const EquipmentFile& file, int16_t& unit_count) {
  uint8_t bytes[2] = {0, 0};
  read_part(file.descriptor, 0, bytes, sizeof bytes);
  unit_count = image_count(bytes);
}

void name_read(const EquipmentFile& file, int unit, ValueBuffer& value) {
  item_read(file, unit, 0, value);
}

void item_read(const EquipmentFile& file, int unit, int item, ValueBuffer& value) {
  value_buffer_clear(value);
  read_part(file.descriptor, item_position(unit, item), value.data(),
            static_cast<size_t>(ItemTable[item].size));
}

bool item_write(const EquipmentFile& file, int unit, int item, const ValueBuffer& value) {
  return write_at(file.descriptor, item_position(unit, item), value.data(),
                  static_cast<size_t>(ItemTable[item].size));
}

void record_read(const EquipmentFile& file, int unit, UnitRecord& record) {
  record.fill(0);
  read_part(file.descriptor, record_position(unit), record.data(), record.size());
}

void records_read(const EquipmentFile& file, int count, std::vector<UnitRecord>& records) {
  static_assert(sizeof(UnitRecord) == kRecordSize, "records lie side by side in the vector");
  records.assign(static_cast<size_t>(std::max(count, 0)), UnitRecord{});
  if (records.empty()) return;
  read_part(file.descriptor, record_position(0), records.data()->data(),
            records.size() * sizeof(UnitRecord));
}

bool record_write(const EquipmentFile& file, int unit, const UnitRecord& record) {
  return write_at(file.descriptor, record_position(unit), record.data(), record.size());
}

static bool write_count(int descriptor, int16_t count) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(count & 0xFF),
                            static_cast<uint8_t>((count >> 8) & 0xFF)};
  return write_at(descriptor, 0, bytes, sizeof bytes);
}

bool set_length(int descriptor, off_t length) {
  while (file_space_calls().set_length(descriptor, length) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Disk space for the bytes from position up to length, which the file
// then reaches: a file grown by setting its length alone has no space
// behind it, and every later write there would fail on a full disk. File
// systems that cannot reserve get the zero bytes written.
static bool reserve_space(int descriptor, int64_t position, int64_t length) {
  if (length <= position) return true;
  int error = EINTR;
  while (error == EINTR)
    error = file_space_calls().reserve(descriptor, position, length - position);
  if (error == 0) return true;
  if (error != EOPNOTSUPP && error != EINVAL) {
    errno = error;  // posix_fallocate gives its error without setting errno
    return false;
  }
  static const uint8_t kZeros[4096] = {};
  for (int64_t at = position; at < length; at += sizeof kZeros) {
    const size_t size = static_cast<size_t>(std::min<int64_t>(length - at, sizeof kZeros));
    if (!write_at(descriptor, at, kZeros, size)) return false;
  }
  return true;
}

// The length is changed on the side that keeps the header true if the
// second step fails: grow before the count says so, shrink after.
bool count_write(const EquipmentFile& file, int16_t& unit_count, int16_t new_count) {
  const int descriptor = file.descriptor;
  const int16_t old_count = unit_count;
  bool written;
  if (new_count >= old_count) {
    // Cutting at the old count first makes every added unit all zero, even
    // where the file held bytes past its count.
    written = set_length(descriptor, file_length(old_count)) &&
              reserve_space(descriptor, file_length(old_count), file_length(new_count)) &&
              set_length(descriptor, file_length(new_count));
    if (!written) set_length(descriptor, file_length(old_count));
    if (written && !write_count(descriptor, new_count)) {
      set_length(descriptor, file_length(old_count));
      written = false;
    }
  } else {
    written = write_count(descriptor, new_count);
    if (written && !set_length(descriptor, file_length(new_count))) {
      write_count(descriptor, old_count);
      written = false;
    }
  }
  if (written)
    unit_count = new_count;
  else
    count_read(file, unit_count);
  return written;
}

int64_t equipment_length(const EquipmentFile& file) {
  struct stat status {};
  if (fstat(file.descriptor, &status) != 0) return -1;
  return status.st_size;
}

std::vector<uint8_t> bytes_read(const EquipmentFile& file, int64_t position, size_t size) {
  const int64_t length = equipment_length(file);
  if (length <= position) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(length - position, size)), 0);
  read_part(file.descriptor, position, bytes.data(), bytes.size());
  return bytes;
}

bool bytes_write(const EquipmentFile& file, int64_t position, const uint8_t* bytes, size_t size) {
  return write_at(file.descriptor, position, bytes, size);
}

bool length_write(const EquipmentFile& file, int64_t length) {
  const int64_t old_length = equipment_length(file);
  if (old_length < 0) return false;
  if (length > old_length && !reserve_space(file.descriptor, old_length, length)) {
    set_length(file.descriptor, old_length);
    return false;
  }
  return set_length(file.descriptor, length);
}
