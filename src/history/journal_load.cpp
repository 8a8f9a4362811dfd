#include "history/journal_load.h"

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
  std::vector<EntryPlace> places;  // every entry whose size fits, the file entry first
  std::string why;                 // what is wrong after them, if anything
  bool torn = false;
};

static Walked walk_sizes(const std::vector<uint8_t>& bytes) {
  Walked walked;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t left = bytes.size() - at;
    const bool whole_head = left >= 8;
    if (std::memcmp(bytes.data() + at, kEntryMagic, std::min(left, sizeof kEntryMagic)) != 0) {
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
    walked.places.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(size)});
    at += size;
  }
  return walked;
}

// The checksums of all the entries at once; the last 8 bytes of each
// entry hold its own.
static std::vector<bool> checksums_hold(const std::vector<uint8_t>& bytes,
                                        const std::vector<EntryPlace>& places) {
  constexpr size_t kChecksumSize = 8;
  std::vector<const uint8_t*> pieces;
  std::vector<size_t> sizes;
  for (const EntryPlace& place : places) {
    pieces.push_back(bytes.data() + place.at);
    sizes.push_back(place.size - kChecksumSize);
  }
  std::vector<uint64_t> sums(places.size());
  fnv1a_64_each(pieces.data(), sizes.data(), places.size(), sums.data());
  std::vector<bool> hold(places.size());
  for (size_t i = 0; i < places.size(); ++i) {
    uint64_t stored = 0;
    const uint8_t* sum = pieces[i] + sizes[i];
    for (size_t b = 0; b < kChecksumSize; ++b) stored |= uint64_t{sum[b]} << (8 * b);
    hold[i] = stored == sums[i];
  }
  return hold;
}

bool read_journal_part(const std::string& path, JournalPart& part, std::string& why) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 &&
      static_cast<uint64_t>(status.st_size) > 2 * kJournalLimit) {
    why = "it is larger than a journal grows";
    return false;
  }
  part = {};
  if (!read_whole_file(path, 2 * kJournalLimit, part.bytes, why)) return false;
  Walked walked = walk_sizes(part.bytes);
  const std::vector<bool> hold = checksums_hold(part.bytes, walked.places);
  // The entries in order, each checked whole before the next, so that the
  // first thing wrong is the one told.
  JournalEntry entry;
  for (size_t index = 0; index < walked.places.size(); ++index) {
    EntryPlace& place = walked.places[index];
    const std::string at = std::to_string(place.at);
    if (!hold[index]) {
      why = "the entry at byte " + at + " is damaged (its checksum fails)";
      return false;
    }
    if (!decode_entry(part.bytes.data() + place.at, place.size, entry)) {
      why = "the entry at byte " + at + " is damaged (its fields do not fit)";
      return false;
    }
    if ((index == 0) != (entry.kind == ChangeKind::file)) {
      why = index == 0 ? "it does not begin with the path of its file"
                       : "the entry at byte " + at + " is out of place";
      return false;
    }
    place.number = entry.number;
    place.undoes = entry.undoes;
    place.kind = entry.kind;
    if (index == 0) {
      part.real = entry.text;
      part.numbered_before = entry.number;
    }
  }
  if (!walked.why.empty()) {
    why = walked.why;
    return false;
  }
  if (walked.places.empty() && !walked.torn) {
    why = "it is empty";
    return false;
  }
  part.torn = walked.torn;
  part.good_size =
      walked.places.empty() ? 0 : uint64_t{walked.places.back().at} + walked.places.back().size;
  if (!walked.places.empty()) walked.places.erase(walked.places.begin());
  part.places = std::move(walked.places);
  return true;
}

JournalEntry part_entry(const JournalPart& part, size_t index) {
  JournalEntry entry;
  const EntryPlace& place = part.places[index];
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
  for (size_t index = 0; index < part.places.size(); ++index) {
    contents.entries.push_back(part_entry(part, index));
    contents.starts.push_back(part.places[index].at);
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
  walk.left = walk.part.places.size();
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
      (part.places.empty() ? part.numbered_before : part.places.back().number) + 1;
  return true;
}

bool journal_walk_next(JournalWalk& walk, const EntryPlace*& place, std::string& why) {
  for (;;) {
    while (walk.left > 0) {
      const EntryPlace& next = walk.part.places[--walk.left];
      if (next.number >= walk.below) continue;
      walk.below = next.number;
      ++walk.given;
      place = &next;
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
  const EntryPlace& place = walk.part.places[walk.left];
  decode_entry(walk.part.bytes.data() + place.at, place.size, entry);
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
