/*
 * Takes journaled changes back and puts them into words. next_change_to_undo picks a change;
 * take_back_change checks the file against it, guards the undo with a record, puts back the old
 * bytes and length, then appends an undo mark. A failure after the check sends the file back to
 * what the change left. The wording half rebuilds two partial unit records from an entry, so that
 * an edit or a paste can be told by comparing them.
 */
#include "history/undo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/item_changes.h"
#include "data/write_mark.h"
#include "history/guarded_change.h"
#include "history/journal_load.h"
#include "text/shown_text.h"

// The item that holds a byte of a record.
static int item_at(int offset) {
  for (int item = 0; item < item_count(); ++item)
    if (offset >= ItemTable[item].offset && offset < ItemTable[item].offset + ItemTable[item].size)
      return item;
  // An offset that no item covers is put down to item 0, so that place_of has a column to name.
  return 0;
}

static std::string place_of(int64_t position) {
  if (position < 2) return "the unit count";
  // Bytes 0 and 1 hold the count and the records follow, so position 2 + 3 * kRecordSize is byte 0
  // of unit 3.
  const int64_t unit = (position - 2) / kRecordSize;
  const int item = item_at(static_cast<int>((position - 2) % kRecordSize));
  return "unit " + std::to_string(unit) + ", " + item_column_name(item) + ",";
}

bool change_still_in(const EquipmentFile& file, const JournalEntry& change, std::string& why) {
  const int64_t length = equipment_length(file);
  // The length counts only for a change that set it: an edit that kept the length is judged by its
  // bytes alone, even if the file has grown since.
  if (change.length_before != change.length_after && length != change.length_after) {
    why = "the file is " + std::to_string(length) + " bytes long, not " +
          std::to_string(change.length_after) + " as the change left it";
    return false;
  }
  for (const ByteRange& range : change.ranges) {
    const std::vector<uint8_t> now = bytes_read(file, range.position, range.after.size());
    if (now == range.after) continue;
    // Where now is shorter than after but agrees as far as it goes, the mismatch is at now's end,
    // and the place named is the first missing byte.
    const auto differ = std::mismatch(now.begin(), now.end(), range.after.begin());
    const int64_t at = range.position + (differ.first - now.begin());
    why = place_of(at) + " no longer holds what the change wrote";
    return false;
  }
  return true;
}

static bool write_ranges(const EquipmentFile& file, const JournalEntry& change, bool before) {
  bool written = true;
  for (const ByteRange& range : change.ranges) {
    const std::vector<uint8_t>& bytes = before ? range.before : range.after;
    // The write stands before && written, so that a failed range does not keep the later ones from
    // being tried.
    written = bytes_write(file, range.position, bytes.data(), bytes.size()) && written;
  }
  return written;
}

// Grown first, so that no write can then fail for room; cut last.
static bool undo_change(const EquipmentFile& file, const JournalEntry& change) {
  // Several writes: readers wait until all are done.
  const WriteMark mark(file.descriptor.get());
  // For a truncate of 420 -> 100 units the length before is the larger: the file grows first, and
  // a failed growth returns with no range written. For an append it is the smaller, and the cut
  // waits until every range is back.
  const bool grows = change.length_before > change.length_after;
  if (grows && !length_write(file, change.length_before)) return false;
  const bool undone = write_ranges(file, change, true);
  if (undone && !grows && change.length_before != change.length_after)
    return length_write(file, change.length_before);
  return undone;
}

// What the change wrote, and its length, written again over an undo that
// is given up: from the guard's record where it left one.
static bool put_change_back(const EquipmentFile& file, const JournalEntry& change,
                            GuardedChange& guard, std::string& why) {
  if (guard.guarding()) return guard.give_back(file, why);
  const WriteMark mark(file.descriptor.get());
  errno = 0;
  const bool back = write_ranges(file, change, false) && length_write(file, change.length_after);
  if (!back) why = std::strerror(errno != 0 ? errno : EIO);
  return back;
}

JournalEntry undo_mark(const JournalEntry& change) {
  JournalEntry mark;
  mark.kind = ChangeKind::undo;
  mark.time_ms = journal_clock();
  mark.undoes = change.number;
  mark.unit = change.unit;
  mark.item = change.item;
  // Before and after trade places, as the undo runs the change backwards: a truncate of 420 -> 100
  // units gets a mark of 100 -> 420. The mark carries no ranges.
  mark.count_before = change.count_after;
  mark.count_after = change.count_before;
  mark.length_before = change.length_after;
  mark.length_after = change.length_before;
  return mark;
}

// What the undo is about to write over: the bytes the change left, and
// the length.
static JournalEntry undo_record(const EquipmentFile& file, const JournalEntry& change) {
  JournalEntry undo = undo_mark(change);
  // Measured, not kept from the mark: an edit passes change_still_in at other lengths too, and
  // giving back must not bring in an old one.
  undo.length_before = static_cast<uint32_t>(equipment_length(file));
  for (const ByteRange& range : change.ranges) {
    ByteRange now;
    now.position = range.position;
    // The undo writes the bytes before, which may outnumber those after: with 4 after and 10
    // before, 10 are read, so that all it writes over is in the record.
    now.before =
        bytes_read(file, range.position, std::max(range.before.size(), range.after.size()));
    undo.ranges.push_back(std::move(now));
  }
  return undo;
}

TakeBack take_back_change(const EquipmentFile& file, Journal& journal, const JournalEntry& change,
                          std::string& why, std::string& unsafe) {
  if (!change_still_in(file, change, why)) return TakeBack::changed_since;
  // The bytes and the mark go together: an undo cut short is taken back.
  GuardedChange guard;
  // This comes before the first write, and carries the number the mark is to take in the journal.
  // When unsafe is set, the undo still goes ahead.
  guard.begin(journal.real, file.descriptor.get(), undo_record(file, change), journal.next_number,
              unsafe);
  // Cleared so that an older error is not given as the reason; a failure that sets none is told as
  // EIO.
  errno = 0;
  TakeBack failed = TakeBack::not_written;
  if (undo_change(file, change)) {
    JournalEntry mark = undo_mark(change);
    if (journal_append(journal, mark, why)) return TakeBack::done;
    failed = TakeBack::not_recorded;
  } else {
    why = std::strerror(errno != 0 ? errno : EIO);
  }
  // Kept apart from why, so that the first failure is still told when putting back fails as well.
  std::string back_why;
  if (put_change_back(file, change, guard, back_why)) return failed;
  why += "; putting the change back failed too (" + back_why + ")";
  return TakeBack::part_way;
}

bool next_change_to_undo(JournalWalk& walk, std::unordered_set<uint64_t>& undone,
                         JournalEntry& change, std::string& why) {
  const EntryPlace* place = nullptr;
  while (journal_walk_next(walk, place, why)) {
    // Going newest first, a mark is met before the change it names. With changes 5 and 6 and mark
    // 7 undoing 6, 7 puts 6 into undone, 6 is passed over and 5 is returned. The caller must keep
    // the set from call to call.
    if (place->kind == ChangeKind::undo) {
      undone.insert(place->undoes);
    } else if (place->kind != ChangeKind::interrupted && !undone.contains(place->number)) {
      journal_walk_entry(walk, change);
      return true;
    }
  }
  return false;
}

// A record of the unit as the change found it and as it left it, as far
// as the entry holds it: its name, and the bytes of the change's range.
static void records_of(const JournalEntry& change, UnitRecord& before, UnitRecord& after) {
  before.fill(0);
  std::copy(change.name.begin(), change.name.end(), before.begin());
  // Both records start with the name, so the unit can be named when the range lies elsewhere; a
  // name edit's range then overwrites it.
  after = before;
  if (change.ranges.empty()) return;
  const ByteRange& range = change.ranges[0];
  const int64_t offset = range.position - (2 + int64_t{kRecordSize} * change.unit);
  // A change of the count has its first range at position 0, which for unit 0 gives offset -2:
  // such a range is no part of the record.
  if (offset < 0 || offset >= kRecordSize) return;
  const auto put = [&](const std::vector<uint8_t>& bytes, UnitRecord& record) {
    const size_t size = std::min(bytes.size(), static_cast<size_t>(kRecordSize - offset));
    std::copy_n(bytes.begin(), size, record.begin() + offset);
  };
  put(range.before, before);
  put(range.after, after);
}

// "1 unit", "58 units".
static std::string how_many(uint64_t number, const std::string& thing) {
  return std::to_string(number) + " " + thing + (number == 1 ? "" : "s");
}

static std::string counts(const JournalEntry& change) {
  return std::to_string(change.count_before) + " -> " + std::to_string(change.count_after) +
         " units";
}

// The words of every change but an item or name edit.
static std::string other_change_words(const JournalEntry& change, const UnitRecord& before,
                                      const UnitRecord& after) {
  const std::string unit = std::to_string(change.unit);
  switch (change.kind) {
    // append_change_words deals with these two kinds before it calls here.
    case ChangeKind::item:
    case ChangeKind::name:
      break;
    case ChangeKind::paste:
      return "paste into unit " + unit + ": " +
             how_many(static_cast<uint64_t>(items_differing(before, after)), "item") + " changed";
    case ChangeKind::append:
      return "append: " + counts(change) + " (unit " + unit + " opened)";
    case ChangeKind::delete_unit:
      return "delete unit " + unit + ": " + counts(change);
    case ChangeKind::truncate:
      return "truncate: " + counts(change);
    case ChangeKind::import:
      return "import " + shown_path(change.text) + ": " + how_many(change.units, "unit");
    case ChangeKind::restore:
      return "restore from " + shown_path(change.text) + ": " + how_many(change.units, "unit");
    case ChangeKind::undo:
      return "undo of change " + std::to_string(change.undoes);
    case ChangeKind::interrupted:
      return change.text + ", interrupted, taken back";
    case ChangeKind::file:
      break;
  }
  return "the journal of " + shown_path(change.text);
}

std::string change_words(const JournalEntry& change) {
  std::string words;
  append_change_words(words, change);
  return words;
}

void append_change_words(std::string& line, const JournalEntry& change) {
  UnitRecord before{}, after{};
  records_of(change, before, after);
  // An item edit's line, the most of any journal's, is put in place.
  if (change.kind == ChangeKind::item || change.kind == ChangeKind::name) {
    line += "unit ";
    // An item number below 0 is taken as item 0.
    append_item_change_line(line, static_cast<size_t>(change.unit), before, after,
                            std::max<int>(change.item, 0));
    return;
  }
  line += other_change_words(change, before, after);
}
