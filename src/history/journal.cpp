#include "history/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "data/file_flush.h"
#include "data/file_io.h"
#include "data/path_parts.h"
#include "history/background_close.h"
#include "history/backup_folder.h"
#include "history/journal_load.h"
#include "text/shown_text.h"

int64_t journal_clock() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

static std::string error_text(const std::string& what, const std::string& path) {
  return "cannot " + what + " " + shown_path(path) + ": " + std::strerror(errno);
}

static bool make_journal(Journal& journal, std::string& why) {
  UniqueFd file(
      open(journal.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) {
    why = error_text("make", journal.path);
    return false;
  }
  JournalEntry header;
  header.kind = ChangeKind::file;
  // The numbers go on from those of the older file.
  header.number = journal.next_number - 1;
  header.time_ms = journal_clock();
  header.text = journal.real;
  const std::vector<uint8_t> bytes = encode_entry(header);
  bool made = write_all(file.get(), bytes.data(), bytes.size());
  if (!made) why = error_text("write", journal.path);
  if (!file.close_checked() && made) {
    made = false;
    why = error_text("write", journal.path);
  }
  if (!made) {
    unlink(journal.path.c_str());
    return false;
  }
  journal.size = bytes.size();
  journal.numbered_before = header.number;
  return true;
}

static bool cut_torn_entry(const Journal& journal, uint64_t good_size, std::string& why) {
  UniqueFd file(open(journal.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  const bool cut = file.valid() && set_length(file.get(), static_cast<int64_t>(good_size)) &&
                   file.close_checked();
  if (!cut) why = error_text("repair", journal.path);
  return cut;
}

// The journal as it stands must be this file's, and whole but for a torn
// last entry, which a crash while appending leaves and which is cut off.
// Only its ends are read: the entries between are checked by the jobs
// that read them.
static bool take_journal(Journal& journal, bool empty, std::string& why) {
  JournalEnds ends;
  std::string damage;
  if (!empty && !read_journal_ends(journal.path, ends, damage)) {
    why = journal_refused_why(journal.path, damage);
    return false;
  }
  // Only the first entry cut short, or none written: a journal whose
  // making was cut off.
  if (ends.good_size == 0) {
    if (unlink(journal.path.c_str()) != 0) {
      why = error_text("repair", journal.path);
      return false;
    }
    return make_journal(journal, why);
  }
  if (ends.real != journal.real) {
    why = "the journal " + shown_path(journal.path) + " is that of " + shown_path(ends.real);
    return false;
  }
  if (ends.torn && !cut_torn_entry(journal, ends.good_size, why)) return false;
  journal.size = ends.good_size;
  journal.numbered_before = ends.numbered_before;
  journal.next_number = ends.last_number + 1;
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
  if (const std::string loose = not_private_because(journal.path); !loose.empty()) {
    why = "the journal is refused: " + loose;
    return false;
  }
  return take_journal(journal, status.st_size == 0, why);
}

bool journal_open_walked(Journal& journal, const std::string& file_path, const JournalWalk& walk,
                         std::string& why) {
  journal.real = real_path(file_path);
  const std::string folder = journal.real.empty() ? "" : claim_backup_folder(file_path, why);
  // Anything unlike what the walk read is left to the full check.
  if (folder.empty() || folder + "/" + kJournalName != walk.path || walk.real != journal.real ||
      walk.newest_size == 0)
    return journal_open(journal, file_path, why);
  journal.path = walk.path;
  journal.size = walk.newest_size;
  journal.numbered_before = walk.newest_numbered_before;
  journal.next_number = walk.newest_next_number;
  return true;
}

// The file appended to becomes the older one, in place of the older one,
// and a new one is begun. The older one is removed first rather than
// renamed over: a rename over a file makes some file systems (ext4) write
// the renamed file out to disk at once, a pause the edit would wait for.
// It is held open while it is removed, so that the removal takes only its
// name; the freeing of its blocks, milliseconds for a full file, comes
// with the last close, which is made in the background once the new file
// is begun, so that the two do not wait on each other.
static bool turn_over(Journal& journal, std::string& why) {
  const std::string older = journal.path.substr(0, journal.path.rfind('/') + 1) + kOlderJournalName;
  // A path's hold, which opens nothing, whatever stands there.
  UniqueFd held(open(older.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW));
  if (unlink(older.c_str()) != 0 && errno != ENOENT) {
    why = error_text("turn over", journal.path);
    return false;
  }
  if (file_flush_calls().rename(journal.path.c_str(), older.c_str(), 0) != 0) {
    why = error_text("turn over", journal.path);
    return false;
  }
  const bool made = make_journal(journal, why);
  if (held.valid()) close_in_background(std::move(held));
  return made;
}

bool journal_cut_back(Journal& journal, uint64_t number, std::string& why) {
  JournalContents contents;
  std::string damage;
  if (!read_journal(journal.path, contents, damage)) {
    why = journal_refused_why(journal.path, damage);
    return false;
  }
  uint64_t keep = contents.good_size;
  for (size_t i = contents.entries.size(); i > 0 && contents.entries[i - 1].number >= number; --i)
    keep = contents.starts[i - 1];
  if (keep == contents.good_size && !contents.torn) return true;
  const UniqueFd file(open(journal.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.valid() || !set_length(file.get(), static_cast<int64_t>(keep))) {
    why = error_text("repair", journal.path);
    return false;
  }
  journal.size = keep;
  journal.next_number = std::min(journal.next_number, number);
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
  // A file of half the limit that holds a change is full.
  const bool holds_a_change = journal.next_number > journal.numbered_before + 1;
  if (holds_a_change && journal.size + bytes.size() > journal_entry_limit(journal) &&
      !turn_over(journal, why))
    return false;
  // At the end as the journal was read (only the writer holding the
  // file's lock appends to it), and through file_space_calls, as every
  // write of a change is.
  UniqueFd file(open(journal.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.valid()) {
    why = error_text("write", journal.path);
    return false;
  }
  if (!write_all_at(file.get(), static_cast<int64_t>(journal.size), bytes.data(), bytes.size())) {
    why = error_text("write", journal.path);
    // No part of an entry is left behind to be taken for a torn one.
    set_length(file.get(), static_cast<int64_t>(journal.size));
    return false;
  }
  if (!file.close_checked()) {
    why = error_text("write", journal.path);
    // The entry may have reached the journal in part, or not at all.
    std::string ignored;
    cut_torn_entry(journal, journal.size, ignored);
    return false;
  }
  journal.size += bytes.size();
  ++journal.next_number;
  return true;
}
