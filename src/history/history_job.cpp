#include "history/history_job.h"

#include "data/equipment_file.h"
#include "data/held_signals.h"
#include "history/backup.h"
#include "history/journal_load.h"
#include "history/local_time.h"
#include "history/locked_file.h"
#include "history/printed_command.h"
#include "history/undo.h"

constexpr int kDone = 0;
constexpr int kTrouble = 2;

static std::string change_line(const JournalEntry& change) {
  return std::to_string(change.number) + "  " + local_time_text(change.time_ms) + "  " +
         change_words(change);
}

// "change 12 of 2026-12-24 19:29:12 (unit 17 ...: Hard Attack 4 -> 6)"
static std::string change_named(const JournalEntry& change) {
  return "change " + std::to_string(change.number) + " of " + local_time_text(change.time_ms) +
         " (" + change_words(change) + ")";
}

int print_history(const std::string& path, std::FILE* out, std::FILE* err) {
  std::string journal, why;
  JournalContents contents;
  if (!journal_load(path, journal, contents, why)) {
    std::fprintf(err, "quorvel: no history of %s: %s\n", path.c_str(), why.c_str());
    return kTrouble;
  }
  const std::vector<JournalEntry>& entries = contents.entries;
  const std::unordered_set<uint64_t> undone_ones = undone_numbers(entries);
  // The undo marks are shown too, so that the numbers run without a gap
  // and each "(undone)" has its mark.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    const bool undone = undone_ones.contains(entry->number);
    std::fprintf(out, "%s%s\n", change_line(*entry).c_str(), undone ? "  (undone)" : "");
  }
  return kDone;
}

// With the file locked. The mark is written only after the undo, and when
// it cannot be, the change is put back, so the journal stays true.
static int undo_locked(const EquipmentFile& file, const std::string& path, std::FILE* out,
                       std::FILE* err) {
  std::string journal_path, why;
  JournalContents contents;
  if (!journal_load(path, journal_path, contents, why)) {
    std::fprintf(err, "quorvel: nothing was undone: %s\n", why.c_str());
    return kTrouble;
  }
  const JournalEntry* change = newest_change(contents.entries);
  if (change == nullptr) {
    std::fprintf(err, "quorvel: every recorded change to %s is undone already\n", path.c_str());
    return kTrouble;
  }
  const std::string named = change_named(*change);
  Journal journal;
  if (!journal_open(journal, path, why)) {
    std::fprintf(err, "quorvel: nothing was undone: %s\n", why.c_str());
    return kTrouble;
  }
  std::string unsafe;
  TakeBack taken;
  {
    // Ended by a signal only once the file is whole again.
    const EndSignalsHeld held;
    taken = take_back_change(file, journal, *change, why, unsafe);
  }
  if (taken == TakeBack::done && !unsafe.empty())
    std::fprintf(err,
                 "quorvel: warning: the undo could not be made safe against being cut short: %s\n",
                 unsafe.c_str());
  switch (taken) {
    case TakeBack::done:
      break;
    case TakeBack::changed_since:
      std::fprintf(err,
                   "quorvel: %s cannot be undone: %s (the file was changed since); nothing was "
                   "written\n",
                   named.c_str(), why.c_str());
      return kTrouble;
    case TakeBack::not_written:
      std::fprintf(err, "quorvel: %s cannot be written (%s), and is as it was\n", path.c_str(),
                   why.c_str());
      return kTrouble;
    case TakeBack::not_recorded:
      std::fprintf(err, "quorvel: nothing was undone, as the undo cannot be recorded: %s\n",
                   why.c_str());
      return kTrouble;
  }
  JournalEntry mark = undo_mark(*change);
  std::fprintf(out, "Undid %s.\n", named.c_str());
  contents.entries.push_back(mark);
  if (const JournalEntry* next = newest_change(contents.entries); next != nullptr)
    std::fprintf(out, "%s --undo %s again undoes %s.\n", program_word().c_str(),
                 file_word(path).c_str(), change_named(*next).c_str());
  return kDone;
}

int undo_newest_change(const std::string& path, std::FILE* out, std::FILE* err) {
  EquipmentFile file;
  if (!lock_file(file, path, "undo", err)) return kTrouble;
  return undo_locked(file, path, out, err);
}
