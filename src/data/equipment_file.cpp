/*
 * Keeps one descriptor for the equipment file and turns unit and item numbers into byte positions
 * for reads and writes at those positions. An EquipmentFile must be filled by equipment_open
 * before the other calls that take one; the lock taken there lasts as long as its descriptor.
 * Reads clear their target first, so bytes the file lacks stay zero, while writes report failure
 * through their result. Unit numbers are not checked against the count here. The count and the
 * length are changed together in count_write, whereas bytes_write and length_write leave the count
 * to the caller.
 */
#include "data/equipment_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/equipment_image.h"
#include "data/file_io.h"

// True both for an editor and for a command-line job holding the file.
static const char kInUse[] = "another quorvel is using it";

// The position just past the last record is also the whole length: 3 units give 2 + 3 * 50 = 152
// bytes.
static int64_t file_length(int16_t unit_count) { return record_position(unit_count); }

bool equipment_can_open(const std::string& path) {
  return UniqueFd(open(path.c_str(), O_RDWR | O_CLOEXEC)).valid();
}

// One writer at a time, an editor or a job; readers take no lock (see
// equipment_snapshot.h), so that none of them holds a writer up.
OpenResult equipment_open(EquipmentFile& file, const std::string& path) {
  // The descriptor stays local until the lock is held, so every early return closes it and leaves
  // file as it was.
  std::string why;
  UniqueFd opened = open_regular(path, O_RDWR, why);
  if (!opened.valid()) {
    if (errno == ENOENT) return {OpenStatus::missing, ""};
    return {OpenStatus::refused, why};
  }
  struct stat status {};
  if (fstat(opened.get(), &status) != 0) return {OpenStatus::refused, std::strerror(errno)};
  // A privileged user can open a file for writing even when its mode has no write bit, so the mode
  // is looked at separately.
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return {OpenStatus::refused, "the file is read-only"};
  if (flock(opened.get(), LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? OpenResult{OpenStatus::locked, kInUse}
                                : OpenResult{OpenStatus::refused, std::strerror(errno)};
  file.descriptor = std::move(opened);
  return {OpenStatus::opened, ""};
}

void equipment_close(EquipmentFile& file) { file.descriptor = UniqueFd(); }

// The lock is only tried: if it is granted, it goes again when opened is destroyed on return. A
// file that cannot be opened counts as not in use.
bool equipment_in_use(const std::string& path) {
  std::string ignored;
  const UniqueFd opened = open_regular(path, O_RDONLY, ignored);
  return opened.valid() && flock(opened.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// Device and inode together identify a file, so a replacement with the same name and contents
// still differs.
bool equipment_still_at(const EquipmentFile& file, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  if (fstat(file.descriptor.get(), &opened) != 0 || stat(path.c_str(), &named) != 0) return false;
  return opened.st_nlink > 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int64_t record_position(int unit) { return 2 + int64_t{kRecordSize} * unit; }

int64_t item_position(int unit, int item) { return record_position(unit) + ItemTable[item].offset; }

void count_read(const EquipmentFile& file, int16_t& unit_count) {
  uint8_t bytes[2] = {0, 0};
  read_at(file.descriptor.get(), 0, bytes, sizeof bytes);
  unit_count = image_count(bytes);
}

// Item 0 of the item table is the name.
void name_read(const EquipmentFile& file, int unit, ValueBuffer& value) {
  item_read(file, unit, 0, value);
}

void item_read(const EquipmentFile& file, int unit, int item, ValueBuffer& value) {
  value_buffer_clear(value);
  read_at(file.descriptor.get(), item_position(unit, item), value.data(),
          static_cast<size_t>(ItemTable[item].size));
}

bool item_write(const EquipmentFile& file, int unit, int item, const ValueBuffer& value) {
  return write_all_at(file.descriptor.get(), item_position(unit, item), value.data(),
                      static_cast<size_t>(ItemTable[item].size));
}

void record_read(const EquipmentFile& file, int unit, UnitRecord& record) {
  record.fill(0);
  read_at(file.descriptor.get(), record_position(unit), record.data(), record.size());
}

void records_read(const EquipmentFile& file, int count, std::vector<UnitRecord>& records) {
  static_assert(sizeof(UnitRecord) == kRecordSize, "records lie side by side in the vector");
  records.assign(static_cast<size_t>(std::max(count, 0)), UnitRecord{});
  if (records.empty()) return;
  read_at(file.descriptor.get(), record_position(0), records.data()->data(),
          records.size() * sizeof(UnitRecord));
}

// The span's size sets how much is read; an empty span returns before its data is touched.
void records_read_from(const EquipmentFile& file, int first, std::span<UnitRecord> records) {
  std::fill(records.begin(), records.end(), UnitRecord{});
  if (records.empty()) return;
  read_at(file.descriptor.get(), record_position(first), records.data()->data(),
          records.size() * sizeof(UnitRecord));
}

bool record_write(const EquipmentFile& file, int unit, const UnitRecord& record) {
  return write_all_at(file.descriptor.get(), record_position(unit), record.data(), record.size());
}

// Low byte first, as image_count reads it: 1310 is 0x051E and is written as 1E 05.
static bool write_count(int descriptor, int16_t count) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(count & 0xFF),
                            static_cast<uint8_t>((count >> 8) & 0xFF)};
  return write_all_at(descriptor, 0, bytes, sizeof bytes);
}

// The length is changed on the side that keeps the header true if the
// second step fails: grow before the count says so, shrink after.
bool count_write(const EquipmentFile& file, int16_t& unit_count, int16_t new_count) {
  const int descriptor = file.descriptor.get();
  const int16_t old_count = unit_count;
  bool written;
  if (new_count >= old_count) {
    // Cutting at the old count first makes every added unit all zero, even
    // where the file held bytes past its count.
    written = set_length(descriptor, file_length(old_count)) &&
              reserve_or_zero(descriptor, file_length(old_count), file_length(new_count)) &&
              set_length(descriptor, file_length(new_count));
    // Growing from 3 to 5 units takes the length from 152 to 252; if a step fails, it goes back to
    // 152, which the unchanged count still describes.
    if (!written) set_length(descriptor, file_length(old_count));
    if (written && !write_count(descriptor, new_count)) {
      set_length(descriptor, file_length(old_count));
      written = false;
    }
  } else {
    // Once the count is lowered, the records past it are no longer counted, so a failed cut only
    // needs the old count put back.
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
  if (fstat(file.descriptor.get(), &status) != 0) return -1;
  return status.st_size;
}

// At most what lies between position and the end is returned: with a length of 152, asking for 100
// bytes at 102 gives 50. A length of -1 gives an empty result too.
std::vector<uint8_t> bytes_read(const EquipmentFile& file, int64_t position, size_t size) {
  const int64_t length = equipment_length(file);
  if (length <= position) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(length - position, size)), 0);
  read_at(file.descriptor.get(), position, bytes.data(), bytes.size());
  return bytes;
}

bool bytes_write(const EquipmentFile& file, int64_t position, const uint8_t* bytes, size_t size) {
  return write_all_at(file.descriptor.get(), position, bytes, size);
}

// Growth reserves its space before the final length is set, and falls back to the old length if
// that fails; shrinking goes straight to the cut.
bool length_write(const EquipmentFile& file, int64_t length) {
  const int64_t old_length = equipment_length(file);
  if (old_length < 0) return false;
  if (length > old_length && !reserve_or_zero(file.descriptor.get(), old_length, length)) {
    set_length(file.descriptor.get(), old_length);
    return false;
  }
  return set_length(file.descriptor.get(), length);
}
