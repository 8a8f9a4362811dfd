#pragma once
// The program-wide state, alive from start-up to the end. One is made by
// quorvel_main and passed by reference to every screen.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "data/equipment_file.h"
#include "data/item_table.h"
#include "history/backup.h"
#include "history/journal.h"

// The program's one-line title, on standard output and the unit list.
constexpr const char kBannerLine[] = "quorvel " QUORVEL_VERSION " - equipment file editor";

// One whole unit record, copied and pasted between units.
struct Clipboard {
  UnitRecord record{};
  int16_t holds_record = 0;
  std::string write_failed_why;  // why the last w failed; empty when it did not
};

// What a search by name at the list remembers between searches.
struct UnitSearch {
  std::string word;        // the last word searched for, without its "/"
  int16_t last_unit = -1;  // the unit that the last search opened; -1 before any
};

// One change the session made to the file, as the journal has it.
struct SessionChange {
  JournalEntry entry;      // without its ranges when it is not journaled
  bool journaled = false;  // in the journal, and so able to be undone
  bool undone = false;
  uint64_t after_number = 0;  // the number the journal gave next when it was made
};

// A change that fell out of the session's newest ones and that the journal
// does not hold: u stops at it. after_number places it among the journal's.
struct UnrecordedChange {
  ChangeKind kind;
  int16_t unit;
  int16_t count_before;
  int16_t count_after;
  uint64_t after_number;  // the number the journal gave next when it was made
};

// A kind of write that failed, and how often.
struct FailedWrites {
  ChangeKind kind;
  int times;
};

// What the session's changes did, for undo and for the line after the
// session. Only the newest changes are kept whole, so that a long session
// does not grow: u reads older ones back from the journal, which holds them.
struct SessionChanges {
  bool journal_tried = false;  // the journal is opened at the first change
  bool journal_usable = false;
  Journal journal;
  std::deque<SessionChange> made;  // the newest, oldest first; only changes that changed bytes
  size_t made_bytes = 0;           // the bytes of the ranges that made holds
  int changed = 0;                 // changes that changed bytes, made's and older
  int undone = 0;                  // of them, those that u took back
  uint64_t first_number = 0;       // the journal's number for the first journaled change
  std::vector<UnrecordedChange> unrecorded;  // older than made, oldest first
  uint64_t reach_from = 0;                   // u takes back no journaled change numbered below this
  SessionChange reloaded;                    // the change last read back from the journal for u
  int not_journaled = 0;                     // changes that cannot be undone
  std::string not_journaled_why;
  int unsafe = 0;  // changes of several writes that a stop part-way would leave mixed
  std::string unsafe_why;
  int written = 0;                   // changes whose write succeeded
  std::vector<FailedWrites> failed;  // the kinds of the writes that failed, as they first did
  std::string failed_why;
  // Why a change that failed part-way could not be put back: its record is
  // kept for the next run to take it back, and the file is changed no more.
  std::string left_part_way;
};

// Size of the input buffer: the line editor's layout at its largest
// (capacity 40: two bytes, 39 characters and a zero byte).
constexpr size_t kInputBufferSize = 42;

struct ProgramState {
  EquipmentFile file;
  int16_t unit_count = 0;
  ValueBuffer value_buffer{};
  std::array<char, kInputBufferSize> input_buffer{};
  Clipboard clipboard;
  std::string clipboard_path;  // chosen once at start-up
  std::string program_path;    // the running program's real path
  std::string data_dir;        // the installed data folder, for help files
  std::string display_path;    // the opened path in full, at most 79 characters, or empty
  ScreenInfo screen_info{};
  UnitSearch search;
  // The session backup: taken before the first change, reported at the end.
  std::string file_path;  // the equipment file's path as given
  bool backups = true;    // false after --no-backup
  bool changed = false;   // the session has begun to change the file
  BackupOutcome backup;   // what the backup before the first change did
  SessionChanges changes;
  std::string taken_back;  // the interrupted change start-up took back, told after the session
};
