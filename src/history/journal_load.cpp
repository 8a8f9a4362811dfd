#include "history/journal_load.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/file_io.h"
#include "data/path_parts.h"
#include "history/backup_folder.h"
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

bool read_journal(const std::string& path, JournalContents& contents, std::string& why) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 &&
      static_cast<uint64_t>(status.st_size) > 2 * kJournalLimit) {
    why = "it is larger than a journal grows";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!read_whole_file(path, 2 * kJournalLimit, bytes, why)) return false;
  contents = {};
  size_t at = 0;
  for (size_t index = 0; at < bytes.size(); ++index) {
    const size_t left = bytes.size() - at;
    const bool whole_head = left >= 8;
    if (std::memcmp(bytes.data() + at, kEntryMagic, std::min(left, sizeof kEntryMagic)) != 0) {
      why = "the bytes at " + std::to_string(at) + " are no journal entry";
      return false;
    }
    const size_t size = whole_head ? entry_size_at(bytes.data() + at) : 0;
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
    JournalEntry entry;
    if (!entry_checksum_holds(entry_bytes, size)) {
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
    if (index == 0) {
      contents.real = entry.text;
    } else {
      contents.entries.push_back(std::move(entry));
      contents.starts.push_back(at);
    }
    at += size;
  }
  if (at == 0 && !contents.torn) {
    why = "it is empty";
    return false;
  }
  contents.good_size = at;
  return true;
}

std::string journal_refused_why(const std::string& journal_path, const std::string& damage) {
  const std::string shown = shown_path(journal_path);
  return "the journal " + shown + " cannot be used: " + damage + "; to start a new journal, move " +
         shown + " away (the changes it holds can then no longer be undone)";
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
                          : "cannot read " + shown_path(journal_path) + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    why = "the journal " + shown_path(journal_path) + " is not a regular file";
    return false;
  }
  if (const std::string loose = not_private_because(journal_path); !loose.empty()) {
    why = "the journal is refused: " + loose;
    return false;
  }
  std::string damage;
  if (!read_journal(journal_path, contents, damage)) {
    why = journal_refused_why(journal_path, damage);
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
