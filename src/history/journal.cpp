#include "history/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>

#include "data/file_replace.h"
#include "data/path_parts.h"
#include "history/backup.h"
#include "history/backup_folder.h"
#include "text/shown_text.h"

// Every entry starts with these four bytes and its size, and ends with the
// checksum of everything before it.
static const uint8_t kEntryMagic[4] = {'Q', 'J', '1', 'E'};
constexpr size_t kFixedSize = 82;
constexpr size_t kChecksumSize = 8;
constexpr size_t kSmallestEntry = kFixedSize + kChecksumSize;

// FNV-1a, 64 bits: any one changed byte changes it.
static uint64_t checksum_of(const uint8_t* bytes, size_t size) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3u;
  }
  return hash;
}

static void put(std::vector<uint8_t>& out, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

static void put_bytes(std::vector<uint8_t>& out, const uint8_t* bytes, size_t size) {
  out.insert(out.end(), bytes, bytes + size);
}

std::vector<uint8_t> encode_entry(const JournalEntry& entry) {
  // Begun with its magic rather than inserted into an empty vector, which
  // GCC 12 at -O3 takes for an overflow.
  std::vector<uint8_t> out(std::begin(kEntryMagic), std::end(kEntryMagic));
  put(out, 0, 4);  // the size, set below
  put(out, entry.number, 8);
  put(out, static_cast<uint64_t>(entry.time_ms), 8);
  put(out, static_cast<uint8_t>(entry.kind), 1);
  put(out, 0, 1);
  put(out, static_cast<uint16_t>(entry.unit), 2);
  put(out, static_cast<uint16_t>(entry.item), 2);
  put(out, static_cast<uint16_t>(entry.count_before), 2);
  put(out, static_cast<uint16_t>(entry.count_after), 2);
  put(out, entry.length_before, 4);
  put(out, entry.length_after, 4);
  put(out, entry.undoes, 8);
  put(out, entry.units, 4);
  put_bytes(out, entry.name.data(), entry.name.size());
  put(out, entry.text.size(), 4);
  put_bytes(out, reinterpret_cast<const uint8_t*>(entry.text.data()), entry.text.size());
  put(out, entry.ranges.size(), 4);
  for (const ByteRange& range : entry.ranges) {
    put(out, range.position, 4);
    put(out, range.before.size(), 4);
    put(out, range.after.size(), 4);
    put_bytes(out, range.before.data(), range.before.size());
    put_bytes(out, range.after.data(), range.after.size());
  }
  const size_t size = out.size() + kChecksumSize;
  for (int i = 0; i < 4; ++i)
    out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  put(out, checksum_of(out.data(), out.size()), 8);
  return out;
}

// Reads the fields of one entry whose checksum holds; false when they do
// not fit its size.
class EntryReader {
 public:
  EntryReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  uint64_t number(int size) {
    if (!take(static_cast<size_t>(size))) return 0;
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= uint64_t{bytes_[at_ - size + i]} << (8 * i);
    return value;
  }
  bool bytes(uint8_t* into, size_t size) {
    if (!take(size)) return false;
    if (size > 0) std::memcpy(into, bytes_ + at_ - size, size);
    return true;
  }
  bool bytes(std::vector<uint8_t>& into, size_t size) {
    if (size > size_ - at_) return fail();
    into.resize(size);
    return bytes(into.data(), size);
  }
  bool ok() const { return ok_; }
  bool at_end() const { return at_ == size_; }

 private:
  bool take(size_t size) {
    if (!ok_ || size > size_ - at_) return fail();
    at_ += size;
    return true;
  }
  bool fail() {
    ok_ = false;
    return false;
  }
  const uint8_t* bytes_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Every range lies within the file as it was before and after the change,
// so that an undo never writes past what the file held; and where one
// length passes the other, a range ends at the longer one and starts at
// the shorter one or within the records a count can name (an item written
// past the end of a short file). So no undo, nor its redo, grows the file
// by much more than the bytes the entry holds.
static bool ranges_fit(const JournalEntry& entry) {
  const bool grew = entry.length_after > entry.length_before;
  const uint64_t shorter = std::min(entry.length_before, entry.length_after);
  const uint64_t longer = std::max(entry.length_before, entry.length_after);
  // No bytes where a short file had none before (or after) is no write.
  const auto fits = [&](uint64_t position, size_t size, uint64_t length) {
    return size == 0 ? position <= longer : position + size <= length;
  };
  const bool within =
      std::all_of(entry.ranges.begin(), entry.ranges.end(), [&](const ByteRange& range) {
        return fits(range.position, range.before.size(), entry.length_before) &&
               fits(range.position, range.after.size(), entry.length_after);
      });
  const uint64_t last_start = std::max<uint64_t>(shorter, 2 + uint64_t{kRecordSize} * INT16_MAX);
  // A mark holds no bytes; it is never applied.
  const bool tail_held =
      shorter == longer || entry.kind == ChangeKind::undo ||
      std::any_of(entry.ranges.begin(), entry.ranges.end(), [&](const ByteRange& range) {
        const size_t size = grew ? range.after.size() : range.before.size();
        return range.position <= last_start && uint64_t{range.position} + size == longer;
      });
  return within && tail_held;
}

// An item or name edit names a unit and one of the items, a paste a unit:
// the history's line looks the item up in the item table.
static bool names_fit(const JournalEntry& entry) {
  switch (entry.kind) {
    case ChangeKind::item:
    case ChangeKind::name:
      return entry.unit >= 0 && entry.item >= 0 && entry.item < item_count();
    case ChangeKind::paste:
      return entry.unit >= 0;
    default:
      return true;
  }
}

static bool decode_entry(const uint8_t* bytes, size_t size, JournalEntry& entry) {
  EntryReader in(bytes, size - kChecksumSize);
  in.number(8);  // the magic and the size, checked by the caller
  entry.number = in.number(8);
  entry.time_ms = static_cast<int64_t>(in.number(8));
  entry.kind = static_cast<ChangeKind>(in.number(1));
  in.number(1);
  entry.unit = static_cast<int16_t>(in.number(2));
  entry.item = static_cast<int16_t>(in.number(2));
  entry.count_before = static_cast<int16_t>(in.number(2));
  entry.count_after = static_cast<int16_t>(in.number(2));
  entry.length_before = static_cast<uint32_t>(in.number(4));
  entry.length_after = static_cast<uint32_t>(in.number(4));
  entry.undoes = in.number(8);
  entry.units = static_cast<uint32_t>(in.number(4));
  in.bytes(entry.name.data(), entry.name.size());
  std::vector<uint8_t> text;
  in.bytes(text, in.number(4));
  entry.text.assign(text.begin(), text.end());
  const uint64_t ranges = in.number(4);
  for (uint64_t i = 0; i < ranges && in.ok(); ++i) {
    ByteRange range;
    range.position = static_cast<uint32_t>(in.number(4));
    const uint64_t before = in.number(4);
    const uint64_t after = in.number(4);
    in.bytes(range.before, before);
    in.bytes(range.after, after);
    entry.ranges.push_back(std::move(range));
  }
  const bool known = entry.kind >= ChangeKind::file && entry.kind <= ChangeKind::undo;
  return in.ok() && in.at_end() && known && names_fit(entry) && ranges_fit(entry);
}

static uint32_t size_at(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[4] | (bytes[5] << 8) | (bytes[6] << 16)) |
         (static_cast<uint32_t>(bytes[7]) << 24);
}

// Whether a whole entry, its checksum good, begins somewhere in bytes
// from at on: then an entry before it that seems cut short is damaged.
static bool whole_entry_after(const std::vector<uint8_t>& bytes, size_t at) {
  for (; at + kSmallestEntry <= bytes.size(); ++at) {
    if (std::memcmp(bytes.data() + at, kEntryMagic, sizeof kEntryMagic) != 0) continue;
    const size_t size = size_at(bytes.data() + at);
    if (size < kSmallestEntry || size > bytes.size() - at) continue;
    EntryReader sum(bytes.data() + at + size - kChecksumSize, kChecksumSize);
    if (sum.number(8) == checksum_of(bytes.data() + at, size - kChecksumSize)) return true;
  }
  return false;
}

bool read_journal(const std::string& path, JournalContents& contents, std::string& why) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 &&
      static_cast<uint64_t>(status.st_size) > 2 * kJournalLimit) {
    why = "it is larger than a journal grows";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!read_whole_file(path, bytes, why)) return false;
  contents = {};
  size_t at = 0;
  for (size_t index = 0; at < bytes.size(); ++index) {
    const size_t left = bytes.size() - at;
    const bool whole_head = left >= 8;
    if (std::memcmp(bytes.data() + at, kEntryMagic, std::min(left, sizeof kEntryMagic)) != 0) {
      why = "the bytes at " + std::to_string(at) + " are no journal entry";
      return false;
    }
    const size_t size = whole_head ? size_at(bytes.data() + at) : 0;
    if (whole_head && size < kSmallestEntry) {
      why = "the entry at byte " + std::to_string(at) + " gives a wrong size";
      return false;
    }
    // Only the last entry can be cut short, by a crash while it was written.
    if (whole_head && size > left && whole_entry_after(bytes, at + 8)) {
      why = "the entry at byte " + std::to_string(at) + " gives a wrong size";
      return false;
    }
    if (!whole_head || size > left) {
      contents.torn = true;
      break;
    }
    const uint8_t* entry_bytes = bytes.data() + at;
    EntryReader sum(entry_bytes + size - kChecksumSize, kChecksumSize);
    JournalEntry entry;
    if (sum.number(8) != checksum_of(entry_bytes, size - kChecksumSize)) {
      why = "the entry at byte " + std::to_string(at) + " is damaged (its checksum fails)";
      return false;
    }
    if (!decode_entry(entry_bytes, size, entry)) {
      why = "the entry at byte " + std::to_string(at) + " is damaged (its fields do not fit)";
      return false;
    }
    if ((index == 0) != (entry.kind == ChangeKind::file)) {
      why = index == 0 ? "it does not begin with the path of its file"
                       : "the entry at byte " + std::to_string(at) + " is out of place";
      return false;
    }
    if (index == 0)
      contents.real = entry.text;
    else
      contents.entries.push_back(std::move(entry));
    at += size;
  }
  if (at == 0 && !contents.torn) {
    why = "it is empty";
    return false;
  }
  contents.good_size = at;
  return true;
}

int64_t journal_clock() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

static bool write_all(int descriptor, const uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = write(descriptor, bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

static std::string error_text(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + shown_path(path) + ": " + std::strerror(errno);
}

// A journal that cannot be read is never written over, and says how to
// start afresh: its changes can then no longer be undone.
static std::string damaged_why(const std::string& journal_path, const std::string& damage) {
  const std::string shown = shown_path(journal_path);
  return "the journal " + shown + " cannot be used: " + damage + "; to start a new journal, move " +
         shown + " away (the changes it holds can then no longer be undone)";
}

static bool make_journal(Journal& journal, std::string& why) {
  const int descriptor =
      open(journal.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) {
    why = error_text("make", journal.path);
    return false;
  }
  JournalEntry header;
  header.kind = ChangeKind::file;
  header.time_ms = journal_clock();
  header.text = journal.real;
  const std::vector<uint8_t> bytes = encode_entry(header);
  bool made = write_all(descriptor, bytes.data(), bytes.size());
  if (!made) why = error_text("write", journal.path);
  if (close(descriptor) != 0 && made) {
    made = false;
    why = error_text("write", journal.path);
  }
  if (!made) {
    unlink(journal.path.c_str());
    return false;
  }
  journal.size = bytes.size();
  return true;
}

static bool cut_torn_entry(const Journal& journal, uint64_t good_size, std::string& why) {
  const int descriptor = open(journal.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  bool cut = descriptor >= 0 && ftruncate(descriptor, static_cast<off_t>(good_size)) == 0;
  if (!cut) why = error_text("repair", journal.path);
  if (descriptor >= 0) close(descriptor);
  return cut;
}

// The journal as it stands must be this file's, and whole but for a torn
// last entry, which a crash while appending leaves and which is cut off.
static bool take_journal(Journal& journal, bool empty, std::string& why) {
  JournalContents contents;
  std::string damage;
  if (!empty && !read_journal(journal.path, contents, damage)) {
    why = damaged_why(journal.path, damage);
    return false;
  }
  // Only the first entry cut short, or none written: a journal whose
  // making was cut off.
  if (contents.good_size == 0) {
    if (unlink(journal.path.c_str()) != 0) {
      why = error_text("repair", journal.path);
      return false;
    }
    return make_journal(journal, why);
  }
  if (contents.real != journal.real) {
    why = "the journal " + shown_path(journal.path) + " is that of " + shown_path(contents.real);
    return false;
  }
  if (contents.torn && !cut_torn_entry(journal, contents.good_size, why)) return false;
  journal.size = contents.good_size;
  journal.next_number = contents.entries.empty() ? 1 : contents.entries.back().number + 1;
  return true;
}

bool journal_open(Journal& journal, const std::string& file_path, std::string& why) {
  journal.real = real_path(file_path);
  if (journal.real.empty()) {
    why = error_text("find the real path of", file_path);
    return false;
  }
  const std::string folder = claim_backup_folder(file_path, why);
  if (folder.empty()) return false;
  journal.path = folder + "/" + kJournalName;
  struct stat status {};
  if (lstat(journal.path.c_str(), &status) != 0) {
    if (errno != ENOENT) {
      why = error_text("read", journal.path);
      return false;
    }
    journal.next_number = 1;
    return make_journal(journal, why);
  }
  if (!S_ISREG(status.st_mode)) {
    why = "the journal " + shown_path(journal.path) + " is not a regular file";
    return false;
  }
  return take_journal(journal, status.st_size == 0, why);
}

// The newest entries that fit in half the limit with the new one, behind
// the file entry; written whole in place of the journal.
static bool drop_oldest(Journal& journal, const std::vector<uint8_t>& added, std::string& why) {
  JournalContents contents;
  if (!read_journal(journal.path, contents, why)) return false;
  JournalEntry header;
  header.kind = ChangeKind::file;
  header.time_ms = journal_clock();
  header.text = journal.real;
  std::vector<uint8_t> kept = encode_entry(header);
  std::vector<std::vector<uint8_t>> newest;
  uint64_t size = kept.size() + added.size();
  for (auto entry = contents.entries.rbegin(); entry != contents.entries.rend(); ++entry) {
    std::vector<uint8_t> bytes = encode_entry(*entry);
    if (size + bytes.size() > journal.limit / 2) break;
    size += bytes.size();
    newest.push_back(std::move(bytes));
  }
  for (auto bytes = newest.rbegin(); bytes != newest.rend(); ++bytes)
    kept.insert(kept.end(), bytes->begin(), bytes->end());
  kept.insert(kept.end(), added.begin(), added.end());
  if (!replace_file(journal.path, kept.data(), kept.size(), why)) {
    why = "cannot write " + shown_path(journal.path) + ": " + why;
    return false;
  }
  journal.size = kept.size();
  return true;
}

uint64_t journal_entry_limit(const Journal& journal) { return journal.limit / 2; }

std::string too_large_why(const Journal& journal, uint64_t bytes) {
  return "it is too large for the journal (" + std::to_string(bytes) + " bytes, more than " +
         std::to_string(journal_entry_limit(journal)) + ")";
}

bool journal_append(Journal& journal, JournalEntry& entry, std::string& why) {
  entry.number = journal.next_number;
  const std::vector<uint8_t> bytes = encode_entry(entry);
  if (bytes.size() > journal_entry_limit(journal)) {
    why = too_large_why(journal, bytes.size());
    return false;
  }
  if (journal.size + bytes.size() > journal.limit) {
    if (!drop_oldest(journal, bytes, why)) return false;
    ++journal.next_number;
    return true;
  }
  const int descriptor = open(journal.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) {
    why = error_text("write", journal.path);
    return false;
  }
  bool written = write_all(descriptor, bytes.data(), bytes.size());
  if (!written) {
    why = error_text("write", journal.path);
    // No part of an entry is left behind to be taken for a torn one.
    while (ftruncate(descriptor, static_cast<off_t>(journal.size)) != 0 && errno == EINTR) {
    }
  }
  close(descriptor);
  if (!written) return false;
  journal.size += bytes.size();
  ++journal.next_number;
  return true;
}

bool journal_load(const std::string& file_path, std::string& journal_path,
                  JournalContents& contents, std::string& why) {
  const std::string real = real_path(file_path);
  const std::string folder = backup_folder_of(file_path, why);
  if (folder.empty()) return false;
  journal_path = folder + "/" + kJournalName;
  struct stat status {};
  if (lstat(journal_path.c_str(), &status) != 0) {
    why = errno == ENOENT ? "no change of " + shown_path(file_path) + " is recorded"
                          : error_text("read", journal_path);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    why = "the journal " + shown_path(journal_path) + " is not a regular file";
    return false;
  }
  std::string damage;
  if (!read_journal(journal_path, contents, damage)) {
    why = damaged_why(journal_path, damage);
    return false;
  }
  if (contents.real != real) {
    why = "the journal " + shown_path(journal_path) + " is that of " + shown_path(contents.real) +
          ", not of " + shown_path(real);
    return false;
  }
  if (contents.torn) {
    why = "the journal " + shown_path(journal_path) + " ends in an entry cut short after byte " +
          std::to_string(contents.good_size);
    return false;
  }
  return true;
}

std::unordered_set<uint64_t> undone_numbers(const std::vector<JournalEntry>& entries) {
  std::unordered_set<uint64_t> undone;
  for (const JournalEntry& entry : entries)
    if (entry.kind == ChangeKind::undo) undone.insert(entry.undoes);
  return undone;
}

static ByteRange range_of(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                          size_t from, size_t to_before, size_t to_after) {
  ByteRange range;
  range.position = static_cast<uint32_t>(from);
  range.before.assign(before.begin() + static_cast<long>(from),
                      before.begin() + static_cast<long>(to_before));
  range.after.assign(after.begin() + static_cast<long>(from),
                     after.begin() + static_cast<long>(to_after));
  return range;
}

std::vector<ByteRange> image_ranges(const std::vector<uint8_t>& before,
                                    const std::vector<uint8_t>& after) {
  std::vector<ByteRange> ranges;
  const size_t common = std::min(before.size(), after.size());
  for (size_t from = 0; from < common;) {
    // The count, then one record at a time.
    const size_t to = std::min(common, from < 2 ? size_t{2} : from + kRecordSize);
    if (!std::equal(before.begin() + static_cast<long>(from),
                    before.begin() + static_cast<long>(to),
                    after.begin() + static_cast<long>(from)))
      ranges.push_back(range_of(before, after, from, to, to));
    from = to;
  }
  if (before.size() != after.size())
    ranges.push_back(range_of(before, after, common, before.size(), after.size()));
  return ranges;
}
