#pragma once
// A journal read whole: for the jobs that list or take back its changes,
// and for the session that appends to it.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "history/journal_entry.h"

// What reading a journal found: its changes and marks, oldest first.
struct JournalContents {
  std::vector<JournalEntry> entries;  // the file entry left out
  std::vector<uint64_t> starts;       // where each of them begins in the journal
  std::string real;                   // the path its file entry names
  uint64_t good_size = 0;             // bytes up to the end of the last whole entry
  bool torn = false;                  // a last entry cut short after good_size
};
// Reads the journal at path; false, with why, when an entry is damaged or
// the journal is no journal. A torn last entry is reported, not read.
bool read_journal(const std::string& path, JournalContents& contents, std::string& why);

// Why the journal at journal_path, which could not be read (damage), is
// refused, and how to start a new one: it is never written over.
std::string journal_refused_why(const std::string& journal_path, const std::string& damage);

// The journal of the equipment file at file_path as the jobs read it:
// false, with why, when there is none or it cannot be used (damaged, torn,
// another file's). journal_path is set whenever a journal was looked for.
bool journal_load(const std::string& file_path, std::string& journal_path,
                  JournalContents& contents, std::string& why);

// The numbers of the changes that have an undo mark, found in one pass:
// for walking a whole journal, which may hold a hundred thousand entries.
std::unordered_set<uint64_t> undone_numbers(const std::vector<JournalEntry>& entries);
