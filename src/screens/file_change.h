#pragma once
// The one way the screens change the equipment file: each change is
// recorded with the bytes it replaced, so that it can be taken back while
// the file still holds what it wrote.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "history/journal.h"
#include "screens/program_state.h"

// A change the screens make: its kind, the unit and the item it touches,
// and for a change of the count the count it sets.
struct FileChange {
  ChangeKind kind;
  int16_t unit = -1;
  int16_t item = -1;
  int16_t new_count = 0;
};

// Backs the file up before the session's first change, reads the bytes the
// change may replace, runs write, and records what it did: in the journal
// (unless backups are off) and in the session's counts. Gives write's result.
bool change_file(ProgramState& state, const FileChange& change, const std::function<bool()>& write);

// Counts a change that could not be made safe against being cut short,
// when why says why; nothing when why is empty.
void note_unsafe(SessionChanges& changes, const std::string& why);

// After the screen is given back: the writes that failed, and the changes
// that cannot be undone, with the reason.
void report_session_changes(const ProgramState& state, std::FILE* out);
