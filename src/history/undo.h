#pragma once
// Taking a change back: only while the file still holds what the change
// wrote, and then by putting back the bytes it replaced.

#include <string>
#include <unordered_set>
#include <vector>

#include "data/equipment_file.h"
#include "history/journal.h"
#include "history/journal_load.h"

// Whether the open file still holds what the change left there: the bytes
// it wrote and, when it set the length, that length. why, when not, names
// the unit and item that differ.
bool change_still_in(const EquipmentFile& file, const JournalEntry& change, std::string& why);
// What taking a change back came to.
enum class TakeBack {
  done,           // the bytes and length from before it are back, the mark recorded
  changed_since,  // the file no longer holds what the change wrote; why names where
  not_written,    // a write failed; the file is as the change left it
  not_recorded,   // the mark could not be recorded (why); the change is put back
  // A write failed, and so did writing back what the change left (why
  // says both): the file holds part of the undo. Unless unsafe is set, its
  // record is left, and the next run takes the undo back; until then the
  // file must not be changed.
  part_way,
};
// Takes the change back while the file still holds what it wrote: puts
// back the bytes it replaced and the length from before it, then records
// the mark in journal. When the mark cannot be recorded, what the change
// wrote is put back, so that the journal and the file never disagree; an
// undo cut short is taken back at the next run, unless unsafe is set to
// why it could not be guarded.
TakeBack take_back_change(const EquipmentFile& file, Journal& journal, const JournalEntry& change,
                          std::string& why, std::string& unsafe);
// The mark that says the change was taken back.
JournalEntry undo_mark(const JournalEntry& change);
// Walks on to the next change, newest first, that no mark met on the way
// has taken back (undone gathers the marks), and decodes it into change;
// false at the journal's end, or, with why set, when its older file
// cannot be used.
bool next_change_to_undo(JournalWalk& walk, std::unordered_set<uint64_t>& undone,
                         JournalEntry& change, std::string& why);
// What the change did, in a line: "unit 17 Brenn AA Battery: Hard Attack
// 4 -> 6" for an item, words for the rest ("truncate: 420 -> 100 units").
std::string change_words(const JournalEntry& change);
// The same words put at the end of line.
void append_change_words(std::string& line, const JournalEntry& change);
