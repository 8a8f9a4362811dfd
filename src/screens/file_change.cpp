#include "screens/file_change.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "data/write_mark.h"
#include "history/guarded_change.h"
#include "screens/session_backup.h"
#include "text/shown_text.h"

// The part of the file that a change may alter: where it starts and how
// far it reaches.
struct Region {
  int64_t position;
  int64_t size;
};

static bool changes_count(ChangeKind kind) {
  return kind == ChangeKind::append || kind == ChangeKind::delete_unit ||
         kind == ChangeKind::truncate;
}

// An item or record change touches its bytes; a change of the count the
// count and everything from the first unit it adds or cuts to the end.
static std::vector<Region> regions_of(const ProgramState& state, const FileChange& change,
                                      int64_t length) {
  switch (change.kind) {
    case ChangeKind::item:
    case ChangeKind::name:
      return {{item_position(change.unit, change.item), ItemTable[change.item].size}};
    case ChangeKind::paste:
      return {{record_position(change.unit), kRecordSize}};
    default:
      break;
  }
  const int16_t low = std::min(state.unit_count, change.new_count);
  const int16_t high = std::max(state.unit_count, change.new_count);
  const int64_t from = record_position(low);
  return {{0, 2}, {from, std::max(length, record_position(high)) - from}};
}

static std::vector<ByteRange> read_before(const ProgramState& state,
                                          const std::vector<Region>& regions) {
  std::vector<ByteRange> ranges;
  for (const Region& region : regions) {
    ByteRange range;
    range.position = static_cast<uint32_t>(region.position);
    range.before = bytes_read(state.file, region.position, static_cast<size_t>(region.size));
    ranges.push_back(std::move(range));
  }
  return ranges;
}

static bool opened_journal(ProgramState& state) {
  SessionChanges& changes = state.changes;
  if (!changes.journal_tried) {
    changes.journal_tried = true;
    // A file past what is ever read whole has no backup either: its changes
    // are not journaled, so that no undo can reach past them.
    const int64_t length = equipment_length(state.file);
    if (length > static_cast<int64_t>(kLargestImage)) {
      changes.not_journaled_why = "the file is " + std::to_string(length) +
                                  " bytes long, more than the " + std::to_string(kLargestImage) +
                                  " bytes that are backed up and journaled";
      return false;
    }
    changes.journal_usable =
        journal_open(changes.journal, state.file_path, changes.not_journaled_why);
  }
  return changes.journal_usable;
}

// The change as the journal keeps it; false when it changed no byte.
static bool entry_of(const ProgramState& state, const std::vector<Region>& regions,
                     JournalEntry& entry) {
  bool changed = entry.length_before != entry.length_after;
  for (size_t i = 0; i < regions.size(); ++i) {
    ByteRange& range = entry.ranges[i];
    range.after = bytes_read(state.file, regions[i].position, static_cast<size_t>(regions[i].size));
    changed = changed || range.after != range.before;
  }
  return changed;
}

// The newest changes kept whole for u, and the bytes of their ranges at
// most (beyond the newest one); older ones are read back from the journal.
constexpr size_t kKeptChanges = 256;
constexpr size_t kKeptBytes = size_t{1} << 20;
// Unrecorded changes remembered past those; u goes no further back.
constexpr size_t kKeptUnrecorded = 1024;

static size_t range_bytes(const JournalEntry& entry) {
  size_t bytes = 0;
  for (const ByteRange& range : entry.ranges) bytes += range.before.size() + range.after.size();
  return bytes;
}

static void keep_change(SessionChanges& changes, SessionChange&& made) {
  ++changes.changed;
  if (!made.journaled) made.entry.ranges.clear();
  if (made.journaled && changes.first_number == 0) changes.first_number = made.entry.number;
  made.after_number = changes.journal.next_number;
  changes.made_bytes += range_bytes(made.entry);
  changes.made.push_back(std::move(made));
  while (changes.made.size() > kKeptChanges ||
         (changes.made.size() > 1 && changes.made_bytes > kKeptBytes)) {
    const SessionChange& oldest = changes.made.front();
    changes.made_bytes -= range_bytes(oldest.entry);
    if (!oldest.journaled) {
      const JournalEntry& entry = oldest.entry;
      changes.unrecorded.push_back(
          {entry.kind, entry.unit, entry.count_before, entry.count_after, oldest.after_number});
    }
    changes.made.pop_front();
  }
  if (changes.unrecorded.size() > kKeptUnrecorded) {
    changes.reach_from = changes.unrecorded.front().after_number;
    changes.unrecorded.erase(changes.unrecorded.begin());
  }
}

// A change the journal cannot take stands there as a gap, so that --undo
// stops at it as u does.
static void record_gap(ProgramState& state, const JournalEntry& entry, const std::string& why) {
  if (!opened_journal(state)) return;
  JournalEntry gap = gap_of(entry, why);
  std::string ignored;
  journal_append(state.changes.journal, gap, ignored);
}

static void record_in_journal(ProgramState& state, JournalEntry& entry) {
  SessionChanges& changes = state.changes;
  SessionChange made{entry, false, false};
  if (opened_journal(state)) {
    std::string why;
    made.journaled = journal_append(changes.journal, made.entry, why);
    if (!made.journaled) {
      changes.not_journaled_why = why;
      record_gap(state, entry, why);
    }
  }
  if (!made.journaled) ++changes.not_journaled;
  keep_change(changes, std::move(made));
}

static void count_failed(SessionChanges& changes, ChangeKind kind, const std::string& why) {
  const auto same = [&](const FailedWrites& failed) { return failed.kind == kind; };
  const auto found = std::find_if(changes.failed.begin(), changes.failed.end(), same);
  if (found != changes.failed.end())
    ++found->times;
  else
    changes.failed.push_back({kind, 1});
  changes.failed_why = why;
}

bool change_file(ProgramState& state, const FileChange& change,
                 const std::function<bool()>& write) {
  // A write over a file left part-way would make a state that never was,
  // and a guarded one would replace the record that can take it back.
  if (!state.changes.left_part_way.empty()) {
    count_failed(state.changes, change.kind, "the file holds part of a change that failed");
    return false;
  }
  before_first_change(state);
  const int64_t length_before = equipment_length(state.file);
  std::vector<Region> regions = regions_of(state, change, length_before);
  JournalEntry entry;
  entry.kind = change.kind;
  entry.unit = change.unit;
  entry.item = change.item;
  entry.time_ms = journal_clock();
  entry.count_before = state.unit_count;
  entry.length_before = static_cast<uint32_t>(length_before);
  if (change.unit >= 0 && !changes_count(change.kind)) {
    const std::vector<uint8_t> name =
        bytes_read(state.file, record_position(change.unit), kNameSize);
    std::copy(name.begin(), name.end(), entry.name.begin());
  }
  // A change too large to be recorded, such as a truncate that cuts off a
  // long tail past the count, is not read into memory at all.
  uint64_t region_bytes = 0;
  for (const Region& region : regions) region_bytes += static_cast<uint64_t>(region.size);
  const bool recordable = region_bytes <= journal_entry_limit(state.changes.journal);
  if (recordable) entry.ranges = read_before(state, regions);
  // A change of the count takes several writes: all or nothing against a
  // stop part-way, and readers wait until they are done.
  GuardedChange guard;
  std::optional<WriteMark> mark;
  std::string unsafe;
  if (changes_count(change.kind)) {
    const uint64_t number =
        state.backups && opened_journal(state) ? state.changes.journal.next_number : 0;
    if (!recordable)
      unsafe = "it is too large to be recorded";
    else
      guard.begin(state.file_path, state.file.descriptor.get(), entry, number, unsafe);
    mark.emplace(state.file.descriptor.get());
  }

  errno = 0;
  const bool written = write();
  const int error = errno;
  SessionChanges& changes = state.changes;
  if (written) {
    ++changes.written;
    note_unsafe(changes, unsafe);
  } else {
    count_failed(changes, change.kind, std::strerror(error != 0 ? error : EIO));
    // What the write left is given back from the record, or, failing
    // that, left with the record for the next run.
    std::string why;
    if (guard.guarding() && !guard.give_back(state.file, why)) changes.left_part_way = why;
    count_read(state.file, state.unit_count);
  }
  entry.count_after = state.unit_count;
  entry.length_after = static_cast<uint32_t>(equipment_length(state.file));
  if (!state.backups) return written;
  if (!recordable) {
    // Kept in the session's list, so that u stops at it as at any change
    // it cannot take back.
    keep_change(changes, {entry, false, false});
    ++changes.not_journaled;
    changes.not_journaled_why = too_large_why(changes.journal, region_bytes);
    record_gap(state, entry, changes.not_journaled_why);
  } else if (entry_of(state, regions, entry)) {
    record_in_journal(state, entry);
  }
  return written;
}

void note_unsafe(SessionChanges& changes, const std::string& why) {
  if (why.empty()) return;
  ++changes.unsafe;
  changes.unsafe_why = why;
}

static const char* kind_name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::item:
      return "item edit";
    case ChangeKind::name:
      return "name edit";
    case ChangeKind::paste:
      return "paste";
    case ChangeKind::append:
      return "append";
    case ChangeKind::delete_unit:
      return "delete";
    case ChangeKind::truncate:
      return "truncate";
    default:
      return "change";
  }
}

// "an item edit and 2 appends", in the order they first failed.
static std::string failed_kinds(const std::vector<FailedWrites>& failed) {
  std::string text;
  for (size_t i = 0; i < failed.size(); ++i) {
    if (i > 0) text += i + 1 == failed.size() ? " and " : ", ";
    const int times = failed[i].times;
    const std::string name = kind_name(failed[i].kind);
    if (times == 1)
      text += (name[0] == 'a' || name[0] == 'i' ? "an " : "a ") + name;
    else
      text += std::to_string(times) + " " + name + "s";
  }
  return text;
}

void report_session_changes(const ProgramState& state, std::FILE* out) {
  const SessionChanges& changes = state.changes;
  const std::string shown = shown_path(state.file_path);
  const char* path = shown.c_str();
  if (!changes.failed.empty()) {
    const std::string kinds = failed_kinds(changes.failed);
    if (changes.written == 0 && changes.changed == 0 && changes.left_part_way.empty())
      std::fprintf(out,
                   "The changes could not be written to %s: %s failed (%s); it is as it was.\n",
                   path, kinds.c_str(), changes.failed_why.c_str());
    else
      std::fprintf(out, "Not every change could be written to %s: %s failed (%s).\n", path,
                   kinds.c_str(), changes.failed_why.c_str());
  }
  if (!changes.left_part_way.empty())
    std::fprintf(out,
                 "A change to %s failed part-way and could not be put back (%s); quorvel takes "
                 "it back when it is next run on the file, and made no change after it.\n",
                 path, changes.left_part_way.c_str());
  if (changes.unsafe > 0)
    std::fprintf(out, "%d %s of %s could not be made safe against being cut short: %s.\n",
                 changes.unsafe, changes.unsafe == 1 ? "change" : "changes", path,
                 changes.unsafe_why.c_str());
  if (changes.not_journaled > 0)
    std::fprintf(out, "%d %s of %s cannot be undone: %s.\n", changes.not_journaled,
                 changes.not_journaled == 1 ? "change" : "changes", path,
                 changes.not_journaled_why.c_str());
}
