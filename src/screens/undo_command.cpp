#include "screens/undo_command.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "console/console.h"
#include "history/journal_load.h"
#include "history/undo.h"
#include "screens/file_change.h"
#include "screens/unit_list.h"
#include "screens/unit_screen.h"

static void beep() { console_print("\a"); }

static bool take_back(ProgramState& state, SessionChange& made) {
  if (!made.journaled || made.undone || !state.changes.left_part_way.empty()) return false;
  std::string why, unsafe;
  const TakeBack taken =
      take_back_change(state.file, state.changes.journal, made.entry, why, unsafe);
  made.undone = taken == TakeBack::done;
  // Its record stays for the next run, which takes the undo back.
  if (taken == TakeBack::part_way && unsafe.empty()) state.changes.left_part_way = why;
  if (made.undone) {
    ++state.changes.undone;
    note_unsafe(state.changes, unsafe);
  }
  count_read(state.file, state.unit_count);
  return made.undone;
}

static bool is_record_change(ChangeKind kind) {
  return kind == ChangeKind::item || kind == ChangeKind::name || kind == ChangeKind::paste;
}

// An unrecorded change as u meets it: one it cannot take back.
static SessionChange* unrecorded_one(SessionChanges& changes, const UnrecordedChange& change) {
  changes.reloaded = {};
  JournalEntry& entry = changes.reloaded.entry;
  entry.kind = change.kind;
  entry.unit = change.unit;
  entry.count_before = change.count_before;
  entry.count_after = change.count_after;
  return &changes.reloaded;
}

// The newest of the session's changes older than those it keeps that is
// not undone and matches, read back from the journal (whose marks say
// what was undone), with the unrecorded ones in their places among them.
template <typename Matches>
static SessionChange* older(SessionChanges& changes, Matches matches) {
  size_t unrecorded = changes.unrecorded.size();
  const auto unrecorded_match = [&](uint64_t newer_than) -> SessionChange* {
    for (; unrecorded > 0 && changes.unrecorded[unrecorded - 1].after_number > newer_than;
         --unrecorded) {
      const UnrecordedChange& change = changes.unrecorded[unrecorded - 1];
      SessionChange* found = unrecorded_one(changes, change);
      if (matches(found->entry)) return found;
    }
    return nullptr;
  };
  // The oldest kept change's place among the journal's numbers.
  const SessionChange* oldest_kept = changes.made.empty() ? nullptr : &changes.made.front();
  const uint64_t kept_from = oldest_kept == nullptr   ? changes.journal.next_number
                             : oldest_kept->journaled ? oldest_kept->entry.number
                                                      : oldest_kept->after_number;
  JournalWalk walk;
  std::string why;
  if (changes.first_number == 0 || changes.first_number >= kept_from ||
      !journal_walk_start(walk, changes.journal.path, changes.journal.real, why))
    return unrecorded_match(0);
  std::unordered_set<uint64_t> undone;
  const EntryPlace* place = nullptr;
  while (journal_walk_next(walk, place, why) && place->number >= changes.first_number) {
    if (place->kind == ChangeKind::undo) {
      undone.insert(place->undoes);
      continue;
    }
    if (place->number >= kept_from) continue;
    if (SessionChange* found = unrecorded_match(place->number)) return found;
    if (undone.contains(place->number) || place->number < changes.reach_from) continue;
    changes.reloaded = {};
    journal_walk_entry(walk, changes.reloaded.entry);
    // A gap stands for a change the journal could not take: u stops there.
    changes.reloaded.journaled = changes.reloaded.entry.not_recorded.empty();
    if (matches(changes.reloaded.entry)) return &changes.reloaded;
  }
  return unrecorded_match(0);
}

// The newest change not undone that matches; nullptr when there is none.
template <typename Matches>
static SessionChange* newest(ProgramState& state, Matches matches) {
  auto& made = state.changes.made;
  for (auto change = made.rbegin(); change != made.rend(); ++change)
    if (!change->undone && matches(change->entry)) return &*change;
  return older(state.changes, matches);
}

// A change of the count that added or cut the unit's record.
static bool reaches(const JournalEntry& entry, int16_t unit) {
  return !is_record_change(entry.kind) && unit >= std::min(entry.count_before, entry.count_after);
}

// The newest change of the unit's record; none when a change of the count
// that reached the unit came after it, for the record it changed is no
// longer the one the unit holds.
void undo_unit_change(ProgramState& state, int16_t unit) {
  SessionChange* change = newest(state, [unit](const JournalEntry& entry) {
    return (is_record_change(entry.kind) && entry.unit == unit) || reaches(entry, unit);
  });
  if (change == nullptr || reaches(change->entry, unit) || !take_back(state, *change)) beep();
}

void undo_list_change(ProgramState& state, int16_t& page) {
  SessionChange* change = newest(state, [](const JournalEntry&) { return true; });
  if (change == nullptr || !take_back(state, *change)) {
    beep();
    return;
  }
  const JournalEntry& entry = change->entry;
  // Copied: the changes made in the unit screen opened below may move the
  // session's list of changes, and entry with it.
  const int16_t unit = entry.unit;
  if (is_record_change(entry.kind)) {
    edit_unit(state, unit);
    page = page_of(unit);
    return;
  }
  page = page_of(std::min(entry.count_before, entry.count_after));
}
