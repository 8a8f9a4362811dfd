#pragma once
// Taking a change back: only while the file still holds what the change
// wrote, and then by putting back the bytes it replaced.

#include <string>
#include <vector>

#include "data/equipment_file.h"
#include "history/journal.h"

// Whether the open file still holds what the change left there: the bytes
// it wrote and, when it set the length, that length. why, when not, names
// the unit and item that differ.
bool change_still_in(const EquipmentFile& file, const JournalEntry& change, std::string& why);
// Puts back the bytes the change replaced and the length from before it.
// False when a write fails; the file is then as the change left it.
bool undo_change(const EquipmentFile& file, const JournalEntry& change);
// Puts back what the change wrote, after undo_change: for an undo whose
// mark cannot be recorded.
bool redo_change(const EquipmentFile& file, const JournalEntry& change);
// The mark that says the change was taken back.
JournalEntry undo_mark(const JournalEntry& change);
// The newest change of entries that no mark has taken back; nullptr when
// every one has been.
const JournalEntry* newest_change(const std::vector<JournalEntry>& entries);
// What the change did, in a line: "unit 17 Brenn AA Battery: Hard Attack
// 4 -> 6" for an item, words for the rest ("truncate: 420 -> 100 units").
std::string change_words(const JournalEntry& change);
