#include "history/journal_load.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/file_io.h"
#include "data/path_parts.h"
#include "history/backup_folder.h"
#include "history/checksum.h"
#include "history/journal.h"
#include "text/shown_text.h"

// Whether a whole entry, its checksum good, begins somewhere in bytes
// from at on: then an entry before it that seems cut short is damaged.
static bool whole_entry_after(const std::vector<uint8_t>& bytes, size_t at) {
  for (; at + kSmallestEntry <= bytes.size(); ++at) {
    if (std::memcmp(bytes.data() + at, kEntryMagic, sizeof kEntryMagic) != 0) continue;
    const size_t size = entry_size_at(bytes.data() + at);
    if (size < kSmallestEntry || size > bytes.size() - at) continue;
    if (entry_checksum_holds(bytes.data() + at, size)) return true;
  }
  return false;
}

// How the walk over the entries' sizes ended.
struct Walked {
  std::vector<uint32_t> starts;  // of every entry whose size fits, the file entry first
  std::string why;               // what is wrong after them, if anything
  bool torn = false;
};

static Walked walk_sizes(const std::vector<uint8_t>& bytes) {
  Walked walked;
  // Room for the most entries the bytes can hold, at once: only the room
  // the entries fill is ever touched, so it costs no memory past theirs.
  walked.starts.reserve(bytes.size() / kSmallestEntry + 1);
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t left = bytes.size() - at;
    const bool whole_head = left >= 8;
    // The whole magic, where it fits, compared at a known size.
    const bool magic = left >= sizeof kEntryMagic
                           ? std::memcmp(bytes.data() + at, kEntryMagic, sizeof kEntryMagic) == 0
                           : std::memcmp(bytes.data() + at, kEntryMagic, left) == 0;
    if (!magic) {
      walked.why = "the bytes at " + std::to_string(at) + " are no journal entry";
      break;
    }
    const size_t size = whole_head ? entry_size_at(bytes.data() + at) : 0;
    // Only the last entry can be cut short, by a crash while it was
    // written; an entry whose size runs past a whole one gives a wrong size.
    if (whole_head &&
        (size < kSmallestEntry || (size > left && whole_entry_after(bytes, at + 8)))) {
      walked.why = "the entry at byte " + std::to_string(at) + " gives a wrong size";
      break;
    }
    if (!whole_head || size > left) {
      walked.torn = true;
      break;
    }
    walked.starts.push_back(static_cast<uint32_t>(at));
    at += size;
  }
  return walked;
}

// The checksums of a few entries at once, each as entry_checksum_holds
// tells it; those of FNV-1a, which old journals hold, side by side.
constexpr size_t kSummedAtOnce = 8;
static void checksums_hold(const std::vector<uint8_t>& bytes, const uint32_t* starts, size_t count,
                           size_t end, bool* hold) {
  const uint8_t* pieces[kSummedAtOnce];
  size_t sizes[kSummedAtOnce];
  size_t which[kSummedAtOnce];
  size_t by_bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes.data() + starts[i];
    const size_t size = (i + 1 < count ? starts[i + 1] : end) - starts[i];
    if (entry_sums_words(entry)) {
      hold[i] = entry_checksum_holds(entry, size);
      continue;
    }
    pieces[by_bytes] = entry;
    sizes[by_bytes] = size - 8;
    which[by_bytes++] = i;
  }
  uint64_t sums[kSummedAtOnce];
  fnv1a_64_each(pieces, sizes, by_bytes, sums);
  for (size_t i = 0; i < by_bytes; ++i)
    hold[which[i]] = sums[i] == entry_stored_checksum(pieces[i], sizes[i] + 8);
}

bool read_journal_part(const std::string& path, JournalPart& part, std::string& why) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 &&
      static_cast<uint64_t>(status.st_size) > 2 * kJournalLimit) {
    why = "it is larger than a journal grows";
    return false;
  }
  // Emptied, its room kept: the older file of a walk is read into the
  // room of the newer one.
  std::vector<uint8_t> bytes = std::move(part.bytes);
  part = {};
  part.bytes = std::move(bytes);
  if (!read_whole_file(path, 2 * kJournalLimit, part.bytes, why)) return false;
  Walked walked = walk_sizes(part.bytes);
  const std::vector<uint32_t>& starts = walked.starts;
  const size_t count = starts.size();
  const size_t good_size =
      count == 0 ? 0 : starts.back() + entry_size_at(&part.bytes[starts.back()]);
  const auto end_of = [&](size_t index) {
    return index + 1 < count ? starts[index + 1] : good_size;
  };
  // The entries in order, each checked whole before the next, so that the
  // first thing wrong is the one told.
  EntryHead head;
  bool hold[kSummedAtOnce];
  for (size_t index = 0; index < count; ++index) {
    if (index % kSummedAtOnce == 0) {
      const size_t batch = std::min(kSummedAtOnce, count - index);
      checksums_hold(part.bytes, starts.data() + index, batch, end_of(index + batch - 1), hold);
    }
    const uint8_t* entry = part.bytes.data() + starts[index];
    const size_t size = end_of(index) - starts[index];
    const auto at = [&] { return std::to_string(starts[index]); };
    if (!hold[index % kSummedAtOnce]) {
      why = "the entry at byte " + at() + " is damaged (its checksum fails)";
      return false;
    }
    if (!entry_fits(entry, size, head)) {
      why = "the entry at byte " + at() + " is damaged (its fields do not fit)";
      return false;
    }
    if ((index == 0) != (head.kind == ChangeKind::file)) {
      why = index == 0 ? "it does not begin with the path of its file"
                       : "the entry at byte " + at() + " is out of place";
      return false;
    }
    if (index == 0) {
      JournalEntry file;
      decode_entry(entry, size, file);
      part.real = file.text;
      part.numbered_before = file.number;
    }
  }
  if (!walked.why.empty()) {
    why = walked.why;
    return false;
  }
  if (count == 0 && !walked.torn) {
    why = "it is empty";
    return false;
  }
  part.torn = walked.torn;
  part.good_size = good_size;
  if (count > 0) walked.starts.erase(walked.starts.begin());
  part.starts = std::move(walked.starts);
  return true;
}

// A journal file read a window at a time, from the start to the end: the
// sizes of its entries are walked without reading the bytes between.
class WindowedFile {
 public:
  explicit WindowedFile(int descriptor, uint64_t size) : descriptor_(descriptor), size_(size) {}
  uint64_t size() const { return size_; }
  // The bytes from at on, at least wanted of them where the file holds
  // them; nullptr, with errno set, when a read fails.
  const uint8_t* at(uint64_t position, size_t wanted, size_t& got) {
    if (position < start_ ||
        position + std::min<uint64_t>(wanted, size_ - position) > start_ + window_.size()) {
      window_.resize(std::max(wanted, kWindow));
      const ssize_t read =
          read_at(descriptor_, static_cast<int64_t>(position), window_.data(), window_.size());
      if (read < 0) return nullptr;
      window_.resize(static_cast<size_t>(read));
      start_ = position;
    }
    got = static_cast<size_t>(start_ + window_.size() - position);
    return window_.data() + (position - start_);
  }

 private:
  static constexpr size_t kWindow = size_t{256} << 10;
  int descriptor_;
  uint64_t size_;
  uint64_t start_ = 0;
  std::vector<uint8_t> window_;
};

// As whole_entry_after, for the entry at at whose size runs past the end:
// the rest of the file is read for it, a case that only damage makes.
static bool whole_entry_after(WindowedFile& file, uint64_t at) {
  const uint64_t rest = file.size() - at;
  size_t got = 0;
  const uint8_t* tail = file.at(at, static_cast<size_t>(rest), got);
  if (tail == nullptr) return false;
  const std::vector<uint8_t> bytes(tail, tail + std::min<uint64_t>(rest, got));
  return whole_entry_after(bytes, 8);
}

// The entry at at, whole, checked as read_journal_part checks it.
static bool whole_entry_fits(WindowedFile& file, uint64_t at, size_t size, bool first,
                             JournalEntry& entry, std::string& why) {
  size_t got = 0;
  const uint8_t* bytes = file.at(at, size, got);
  if (bytes == nullptr || got < size) {
    why = std::string("cannot read it: ") + std::strerror(bytes == nullptr ? errno : EIO);
    return false;
  }
  const std::string place = std::to_string(at);
  if (!entry_checksum_holds(bytes, size)) {
    why = "the entry at byte " + place + " is damaged (its checksum fails)";
    return false;
  }
  if (!decode_entry(bytes, size, entry)) {
    why = "the entry at byte " + place + " is damaged (its fields do not fit)";
    return false;
  }
  if (first != (entry.kind == ChangeKind::file)) {
    why = first ? "it does not begin with the path of its file"
                : "the entry at byte " + place + " is out of place";
    return false;
  }
  return true;
}

// The sizes walked as walk_sizes walks them, a window at a time: where
// the last whole entry begins (UINT64_MAX when there is none) and ends,
// and what is wrong after it.
static void walk_sizes_windowed(WindowedFile& file, uint64_t& last, JournalEnds& ends,
                                std::string& why) {
  last = UINT64_MAX;
  uint64_t at = 0;
  while (at < file.size()) {
    size_t got = 0;
    const uint8_t* head = file.at(at, 8, got);
    if (head == nullptr) {
      why = std::string("cannot read it: ") + std::strerror(errno);
      break;
    }
    const size_t left = static_cast<size_t>(std::min<uint64_t>(file.size() - at, got));
    if (std::memcmp(head, kEntryMagic, std::min(left, sizeof kEntryMagic)) != 0) {
      why = "the bytes at " + std::to_string(at) + " are no journal entry";
      break;
    }
    const bool whole_head = left >= 8;
    const uint64_t size = whole_head ? entry_size_at(head) : 0;
    const uint64_t rest = file.size() - at;
    // Only the last entry can be cut short, by a crash while it was
    // written; an entry whose size runs past a whole one gives a wrong size.
    if (whole_head && (size < kSmallestEntry || (size > rest && whole_entry_after(file, at)))) {
      why = "the entry at byte " + std::to_string(at) + " gives a wrong size";
      break;
    }
    if (!whole_head || size > rest) {
      ends.torn = true;
      break;
    }
    last = at;
    at += size;
  }
  ends.good_size = at;
}

bool read_journal_ends(const std::string& path, JournalEnds& ends, std::string& why) {
  ends = {};
  std::string failed;
  const UniqueFd descriptor = open_regular(path, O_RDONLY | O_CLOEXEC, failed);
  struct stat status {};
  if (!descriptor.valid() || fstat(descriptor.get(), &status) != 0) {
    why =
        "cannot read " + shown_path(path) + ": " + (failed.empty() ? std::strerror(errno) : failed);
    return false;
  }
  if (static_cast<uint64_t>(status.st_size) > 2 * kJournalLimit) {
    why = "it is larger than a journal grows";
    return false;
  }
  WindowedFile file(descriptor.get(), static_cast<uint64_t>(status.st_size));
  uint64_t last = 0;
  // What is wrong past the last whole entry is told after the entries.
  std::string past;
  walk_sizes_windowed(file, last, ends, past);
  if (last == UINT64_MAX) {
    why = !past.empty() ? past : ends.torn ? "" : "it is empty";
    return why.empty();
  }
  JournalEntry entry;
  size_t got = 0;
  const uint8_t* head = file.at(0, 8, got);
  if (head == nullptr) {
    why = std::string("cannot read it: ") + std::strerror(errno);
    return false;
  }
  const size_t first_size = entry_size_at(head);
  if (!whole_entry_fits(file, 0, first_size, true, entry, why)) return false;
  ends.real = entry.text;
  ends.numbered_before = ends.last_number = entry.number;
  const size_t last_size = static_cast<size_t>(ends.good_size - last);
  if (last != 0 && !whole_entry_fits(file, last, last_size, false, entry, why)) return false;
  ends.last_number = entry.number;
  why = past;
  return why.empty();
}

EntryPlace part_place(const JournalPart& part, size_t index) {
  EntryPlace place;
  place.at = part.starts[index];
  place.size = static_cast<uint32_t>(
      (index + 1 < part.starts.size() ? part.starts[index + 1] : part.good_size) - place.at);
  const EntryHead head = entry_head(part.bytes.data() + place.at);
  place.number = head.number;
  place.undoes = head.undoes;
  place.kind = head.kind;
  return place;
}

JournalEntry part_entry(const JournalPart& part, size_t index) {
  JournalEntry entry;
  const EntryPlace place = part_place(part, index);
  decode_entry(part.bytes.data() + place.at, place.size, entry);
  return entry;
}

bool read_journal(const std::string& path, JournalContents& contents, std::string& why) {
  JournalPart part;
  if (!read_journal_part(path, part, why)) return false;
  contents = {};
  contents.real = part.real;
  contents.good_size = part.good_size;
  contents.torn = part.torn;
  for (size_t index = 0; index < part.starts.size(); ++index) {
    contents.entries.push_back(part_entry(part, index));
    contents.starts.push_back(part.starts[index]);
  }
  return true;
}

std::string journal_refused_why(const std::string& journal_path, const std::string& damage) {
  const std::string shown = shown_path(journal_path);
  return "the journal " + shown + " cannot be used: " + damage + "; to start a new journal, move " +
         shown + " away (the changes it holds can then no longer be undone)";
}

// The file beside the journal that holds the entries before it.
static std::string older_path(const std::string& journal_path) {
  return journal_path.substr(0, journal_path.rfind('/') + 1) + kOlderJournalName;
}

// The journal file at path, as a walk takes it: this file's, private,
// and whole.
static bool take_part(JournalWalk& walk, const std::string& path, std::string& why) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    why = "cannot read " + shown_path(path) + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    why = "the journal " + shown_path(path) + " is not a regular file";
    return false;
  }
  if (const std::string loose = not_private_because(path); !loose.empty()) {
    why = "the journal is refused: " + loose;
    return false;
  }
  std::string damage;
  if (!read_journal_part(path, walk.part, damage)) {
    why = journal_refused_why(path, damage);
    return false;
  }
  if (walk.part.real != walk.real) {
    why = "the journal " + shown_path(path) + " is that of " + shown_path(walk.part.real) +
          ", not of " + shown_path(walk.real);
    return false;
  }
  if (walk.part.torn) {
    why = "the journal " + shown_path(path) + " ends in an entry cut short after byte " +
          std::to_string(walk.part.good_size);
    return false;
  }
  walk.left = walk.part.starts.size();
  ++walk.files_read;
  return true;
}

bool journal_walk_start(JournalWalk& walk, const std::string& journal_path, const std::string& real,
                        std::string& why) {
  walk.path = journal_path;
  walk.real = real;
  walk.files_read = 0;
  if (!take_part(walk, journal_path, why)) return false;
  const JournalPart& part = walk.part;
  walk.newest_size = part.good_size;
  walk.newest_numbered_before = part.numbered_before;
  walk.newest_next_number =
      (part.starts.empty() ? part.numbered_before
                           : entry_head(&part.bytes[part.starts.back()]).number) +
      1;
  return true;
}

bool journal_walk_next(JournalWalk& walk, const EntryPlace*& place, std::string& why) {
  for (;;) {
    while (walk.left > 0) {
      const EntryHead head = entry_head(&walk.part.bytes[walk.part.starts[--walk.left]]);
      if (head.number >= walk.below) continue;
      walk.below = head.number;
      ++walk.given;
      walk.given_place = part_place(walk.part, walk.left);
      place = &walk.given_place;
      return true;
    }
    // Only the file appended to has one before it; and only when its
    // numbers do not start at 1 did it ever turn over.
    if (walk.files_read != 1 || walk.part.numbered_before == 0) return false;
    const std::string older = older_path(walk.path);
    struct stat status {};
    if (lstat(older.c_str(), &status) != 0 && errno == ENOENT) return false;
    walk.below = std::min(walk.below, walk.part.numbered_before + 1);
    if (!take_part(walk, older, why)) return false;
  }
}

void journal_walk_entry(const JournalWalk& walk, JournalEntry& entry) {
  const EntryPlace& place = walk.given_place;
  decode_entry(walk.part.bytes.data() + place.at, place.size, entry);
}

void journal_walk_shown(const JournalWalk& walk, JournalEntry& entry) {
  const EntryPlace& place = walk.given_place;
  decode_entry_shown(walk.part.bytes.data() + place.at, place.size, entry);
}

bool journal_load(const std::string& file_path, std::string& journal_path, JournalWalk& walk,
                  std::string& why) {
  const std::string real = real_path(file_path);
  const std::string folder = backup_folder_of(file_path, why);
  if (folder.empty()) return false;
  journal_path = folder + "/" + kJournalName;
  struct stat status {};
  if (lstat(journal_path.c_str(), &status) != 0 && errno == ENOENT) {
    why = "no change of " + shown_path(file_path) + " is recorded";
    return false;
  }
  return journal_walk_start(walk, journal_path, real, why);
}
