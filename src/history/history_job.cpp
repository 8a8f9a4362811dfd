#include "history/history_job.h"

#include "data/equipment_file.h"
#include "data/held_signals.h"
#include "history/backup.h"
#include "history/journal_load.h"
#include "history/local_time.h"
#include "history/locked_file.h"
#include "history/printed_command.h"
#include "history/undo.h"
#include "text/shown_text.h"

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
    std::fprintf(err, "quorvel: no history of %s: %s\n", shown_path(path).c_str(), why.c_str());
    return kTrouble;
  }
  const std::vector<JournalEntry>& entries = contents.entries;
  if (entries.empty()) {
    const std::string shown = shown_path(path);
    std::fprintf(err, "quorvel: no history of %s: no change of %s is recorded\n", shown.c_str(),
                 shown.c_str());
    return kTrouble;
  }
  const std::unordered_set<uint64_t> undone_ones = undone_numbers(entries);
  // The undo marks are shown too, so that the numbers run without a gap
  // and each "(undone)" has its mark.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    const bool undone = undone_ones.contains(entry->number);
    const std::string gap =
        entry->not_recorded.empty() ? "" : "  (not recorded: " + entry->not_recorded + ")";
    std::fprintf(out, "%s%s%s\n", change_line(*entry).c_str(), undone ? "  (undone)" : "",
                 gap.c_str());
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
  const std::string shown = shown_path(path);
  const JournalEntry* change = newest_change(contents.entries);
  if (contents.entries.empty()) {
    std::fprintf(err, "quorvel: nothing was undone: no change of %s is recorded\n", shown.c_str());
    return kTrouble;
  }
  if (change == nullptr) {
    std::fprintf(err, "quorvel: every recorded change to %s is undone already\n", shown.c_str());
    return kTrouble;
  }
  const std::string named = change_named(*change);
  // Taking back what lies under a gap would make a state the file never had.
  if (!change->not_recorded.empty()) {
    std::fprintf(err,
                 "quorvel: %s cannot be undone: it could not be recorded (%s); no undo goes past "
                 "it, and nothing was written\n",
                 named.c_str(), change->not_recorded.c_str());
    return kTrouble;
  }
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
      std::fprintf(err, "quorvel: %s cannot be written (%s), and is as it was\n", shown.c_str(),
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
  const JournalEntry* next = newest_change(contents.entries);
  if (next != nullptr && next->not_recorded.empty())
    std::fprintf(out, "%s --undo %s again undoes %s.\n", program_word().c_str(),
                 file_word(path).c_str(), change_named(*next).c_str());
  else if (next != nullptr)
    std::fprintf(out, "No undo goes further: %s could not be recorded.\n",
                 change_named(*next).c_str());
  return kDone;
}

int undo_newest_change(const std::string& path, std::FILE* out, std::FILE* err) {
  EquipmentFile file;
  if (!lock_file(file, path, "undo", err)) return kTrouble;
  return undo_locked(file, path, out, err);
}
