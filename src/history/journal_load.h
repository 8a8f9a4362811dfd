#pragma once
// A journal read back: for the jobs that list or take back its changes,
// and for the session that appends to it. A journal is one file, or two
// once it has been turned over: the one appended to and the older one.
// Each file is read whole in one read and checked entry by entry, nothing
// copied; an entry's fields are decoded only when they are asked for.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "history/journal_entry.h"

// Where one entry lies in a journal file, and what it is.
struct EntryPlace {
  uint32_t at = 0;
  uint32_t size = 0;
  uint64_t number = 0;
  uint64_t undoes = 0;  // in an undo mark: the change it took back
  ChangeKind kind = ChangeKind::item;
};

// One journal file as read.
struct JournalPart {
  std::vector<uint8_t> bytes;
  // Where each entry begins, the file entry left out, oldest first; each
  // ends where the next begins, the last at good_size.
  std::vector<uint32_t> starts;
  std::string real;              // the path its file entry names
  uint64_t numbered_before = 0;  // the number of the last change before this file
  uint64_t good_size = 0;        // bytes up to the end of the last whole entry
  bool torn = false;             // a last entry cut short after good_size
};
// Reads the journal file at path; false, with why, when an entry is
// damaged or the file is no journal. A torn last entry is reported, not
// read. The room part's bytes held before is used again.
bool read_journal_part(const std::string& path, JournalPart& part, std::string& why);
// Where the entry that starts[index] begins lies, and what it is.
EntryPlace part_place(const JournalPart& part, size_t index);
// The entry that starts[index] begins, decoded.
JournalEntry part_entry(const JournalPart& part, size_t index);

// What a writer needs of a journal file, read from its two ends and the
// sizes between: only the first entry and the last are read whole.
struct JournalEnds {
  std::string real;              // the path its file entry names
  uint64_t numbered_before = 0;  // the number of the last change before this file
  uint64_t last_number = 0;      // the newest entry's (numbered_before when none follows)
  uint64_t good_size = 0;        // bytes up to the end of the last whole entry
  bool torn = false;             // a last entry cut short after good_size
};
// Reads the ends of the journal file at path; false, with why as
// read_journal_part gives it, when they are damaged or the file is no
// journal. Damage between them is left to the jobs that read every entry.
bool read_journal_ends(const std::string& path, JournalEnds& ends, std::string& why);

// What reading a journal file found, decoded whole.
struct JournalContents {
  std::vector<JournalEntry> entries;  // the file entry left out
  std::vector<uint64_t> starts;       // where each of them begins in the journal
  std::string real;                   // the path its file entry names
  uint64_t good_size = 0;             // bytes up to the end of the last whole entry
  bool torn = false;                  // a last entry cut short after good_size
};
// As read_journal_part, with every entry decoded.
bool read_journal(const std::string& path, JournalContents& contents, std::string& why);

// A walk over a journal's changes and marks, newest first, one file at a
// time, each file read once.
struct JournalWalk {
  std::string path;  // the file appended to; the older one lies beside it
  std::string real;  // the real path of the equipment file it must be for
  int files_read = 0;
  JournalPart part;
  size_t left = 0;              // entries of part not yet walked
  EntryPlace given_place;       // the entry journal_walk_next gave last
  uint64_t below = UINT64_MAX;  // only entries numbered below this are walked
  uint64_t given = 0;           // entries given so far
  // The file appended to as the walk found it, so that an undo after the
  // walk need not read it again to append its mark.
  uint64_t newest_size = 0;
  uint64_t newest_numbered_before = 0;
  uint64_t newest_next_number = 1;
};
// Starts a walk over the journal at journal_path; false, with why, when it
// is not there or cannot be used (damaged, torn, another file's).
bool journal_walk_start(JournalWalk& walk, const std::string& journal_path, const std::string& real,
                        std::string& why);
// The next entry, newest first; false at the end, or, with why set, when
// the older file cannot be used.
bool journal_walk_next(JournalWalk& walk, const EntryPlace*& place, std::string& why);
// The entry that journal_walk_next gave last, decoded into entry.
void journal_walk_entry(const JournalWalk& walk, JournalEntry& entry);
// As journal_walk_entry, decoded only as far as its line in the history
// needs (decode_entry_shown).
void journal_walk_shown(const JournalWalk& walk, JournalEntry& entry);

// Why the journal at journal_path, which could not be read (damage), is
// refused, and how to start a new one: it is never written over.
std::string journal_refused_why(const std::string& journal_path, const std::string& damage);

// The journal of the equipment file at file_path as the jobs read it,
// started as journal_walk_start; journal_path is set whenever a journal
// was looked for.
bool journal_load(const std::string& file_path, std::string& journal_path, JournalWalk& walk,
                  std::string& why);
