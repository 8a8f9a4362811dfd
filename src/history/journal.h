#pragma once
// The journal of one equipment file's changes, kept beside its backups:
// each change is one entry that holds the bytes it replaced and the bytes
// it wrote, so that it can be taken back later. The journal is only ever
// appended to (an undo appends a mark for the change it took back), every
// entry carries a checksum, and past a limit the oldest entries go first.

#include <cstdint>
#include <string>

#include "history/journal_entry.h"
#include "history/journal_load.h"

// The most a journal holds; past it the oldest entries are dropped until
// it is half full. It is kept in two files of half the limit each: when
// the one appended to is full it becomes the older one, in place of the
// older one and its entries, and a new one is begun, so that the oldest
// entries go at the cost of a rename rather than of a copy.
constexpr uint64_t kJournalLimit = uint64_t{16} << 20;
// The journal's names in the file's backup folder: no backup is named so.
constexpr const char kJournalName[] = "journal";
constexpr const char kOlderJournalName[] = "journal.1";

// One journal as a session appends to it.
struct Journal {
  std::string path;  // the journal's own path
  std::string real;  // the real path of the equipment file it is for
  uint64_t next_number = 1;
  uint64_t numbered_before = 0;  // the last change in the older file, as the file entry says
  uint64_t size = 0;
  uint64_t limit = kJournalLimit;
};

// Opens the journal of the equipment file at file_path for appending,
// making it (and the backup folder) when missing and cutting off a torn
// last entry. False, with why, when it cannot be used: it is damaged, it is
// another file's, or it cannot be made.
bool journal_open(Journal& journal, const std::string& file_path, std::string& why);
// As journal_open, for the journal that walk started on while the file is
// locked: the walk has read and checked the file appended to, so it is
// not read again.
bool journal_open_walked(Journal& journal, const std::string& file_path, const JournalWalk& walk,
                         std::string& why);
// Numbers the entry and appends it; false, with why, when it cannot be
// written or is larger than journal_entry_limit.
bool journal_append(Journal& journal, JournalEntry& entry, std::string& why);
// Cuts off the entries numbered from number on, which a change cut short
// appended, and a torn one; false, with why, when it cannot.
bool journal_cut_back(Journal& journal, uint64_t number, std::string& why);
// The most bytes one entry may take: half the journal's limit, so that the
// journal never grows past its limit and the newest change always fits.
uint64_t journal_entry_limit(const Journal& journal);
// Why a change of that many bytes cannot be recorded.
std::string too_large_why(const Journal& journal, uint64_t bytes);

// Now, in milliseconds since 1970.
int64_t journal_clock();
