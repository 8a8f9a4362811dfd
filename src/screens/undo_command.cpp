#include "screens/undo_command.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "history/undo.h"
#include "screens/file_change.h"
#include "screens/unit_list.h"
#include "screens/unit_screen.h"

static void beep() { console_print("\a"); }

static bool take_back(ProgramState& state, SessionChange& made) {
  if (!made.journaled || made.undone) return false;
  std::string why, unsafe;
  made.undone = take_back_change(state.file, state.changes.journal, made.entry, why, unsafe) ==
                TakeBack::done;
  if (made.undone) note_unsafe(state.changes, unsafe);
  count_read(state.file, state.unit_count);
  return made.undone;
}

static bool is_record_change(ChangeKind kind) {
  return kind == ChangeKind::item || kind == ChangeKind::name || kind == ChangeKind::paste;
}

// The newest change not undone that matches; nullptr when there is none.
template <typename Matches>
static SessionChange* newest(ProgramState& state, Matches matches) {
  auto& made = state.changes.made;
  for (auto change = made.rbegin(); change != made.rend(); ++change)
    if (!change->undone && matches(change->entry)) return &*change;
  return nullptr;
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
