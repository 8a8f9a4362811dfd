#include "history/history_job.h"

#include <charconv>
#include <string>
#include <unordered_set>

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

// "2026-12-24 19:29:12"; the minute's text is made once for all the
// entries of that minute, as a zone's offset changes only on a minute.
class TimeTexts {
 public:
  const std::string& of(int64_t time_ms) {
    const int64_t seconds = time_ms >= 0 ? time_ms / 1000 : -((999 - time_ms) / 1000);
    const int64_t minute = seconds >= 0 ? seconds / 60 : -((59 - seconds) / 60);
    if (minute != minute_ || text_.empty()) {
      minute_ = minute;
      text_ = local_time_text(minute * 60 * 1000);
    }
    const auto second = static_cast<int>(seconds - minute * 60);
    text_[text_.size() - 2] = static_cast<char>('0' + second / 10);
    text_[text_.size() - 1] = static_cast<char>('0' + second % 10);
    return text_;
  }

 private:
  int64_t minute_ = 0;
  std::string text_;
};

// "change 12 of 2026-12-24 19:29:12 (unit 17 ...: Hard Attack 4 -> 6)"
static std::string change_named(const JournalEntry& change) {
  return "change " + std::to_string(change.number) + " of " + local_time_text(change.time_ms) +
         " (" + change_words(change) + ")";
}

int print_history(const std::string& path, std::FILE* out, std::FILE* err) {
  std::string journal, why;
  JournalWalk walk;
  if (!journal_load(path, journal, walk, why)) {
    std::fprintf(err, "quorvel: no history of %s: %s\n", shown_path(path).c_str(), why.c_str());
    return kTrouble;
  }
  // Marks come after the changes they take back, so newest first every
  // change's marks are met before it.
  std::unordered_set<uint64_t> undone;
  TimeTexts times;
  // The lines go out a buffer at a time, not a write a line.
  constexpr size_t kBuffered = size_t{64} << 10;
  std::string lines;
  const EntryPlace* place = nullptr;
  JournalEntry entry;
  // The undo marks are shown too, so that the numbers run without a gap
  // and each "(undone)" has its mark.
  while (journal_walk_next(walk, place, why)) {
    if (place->kind == ChangeKind::undo) undone.insert(place->undoes);
    journal_walk_shown(walk, entry);
    char number[24];
    const char* end = std::to_chars(number, number + sizeof number, entry.number).ptr;
    lines.append(number, static_cast<size_t>(end - number));
    lines += "  ";
    lines += times.of(entry.time_ms);
    lines += "  ";
    append_change_words(lines, entry);
    if (undone.contains(entry.number)) lines += "  (undone)";
    if (!entry.not_recorded.empty()) lines += "  (not recorded: " + entry.not_recorded + ")";
    lines += '\n';
    if (lines.size() >= kBuffered) {
      std::fwrite(lines.data(), 1, lines.size(), out);
      lines.clear();
    }
  }
  std::fwrite(lines.data(), 1, lines.size(), out);
  if (!why.empty()) {
    std::fprintf(err, "quorvel: the history of %s ends here: %s\n", shown_path(path).c_str(),
                 why.c_str());
    return kTrouble;
  }
  if (walk.given == 0) {
    const std::string shown = shown_path(path);
    std::fprintf(err, "quorvel: no history of %s: no change of %s is recorded\n", shown.c_str(),
                 shown.c_str());
    return kTrouble;
  }
  return kDone;
}

// With the file locked. The mark is written only after the undo, and when
// it cannot be, the change is put back, so the journal stays true.
static int undo_locked(const EquipmentFile& file, const std::string& path, std::FILE* out,
                       std::FILE* err) {
  std::string journal_path, why;
  JournalWalk walk;
  if (!journal_load(path, journal_path, walk, why)) {
    std::fprintf(err, "quorvel: nothing was undone: %s\n", why.c_str());
    return kTrouble;
  }
  const std::string shown = shown_path(path);
  std::unordered_set<uint64_t> undone;
  JournalEntry found;
  if (!next_change_to_undo(walk, undone, found, why)) {
    if (!why.empty())
      std::fprintf(err, "quorvel: nothing was undone: %s\n", why.c_str());
    else if (walk.given == 0)
      std::fprintf(err, "quorvel: nothing was undone: no change of %s is recorded\n",
                   shown.c_str());
    else
      std::fprintf(err, "quorvel: every recorded change to %s is undone already\n", shown.c_str());
    return kTrouble;
  }
  const JournalEntry* change = &found;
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
  if (!journal_open_walked(journal, path, walk, why)) {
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
    case TakeBack::part_way:
      std::fprintf(err, "quorvel: %s cannot be written (%s), and holds part of the undo; %s\n",
                   shown.c_str(), why.c_str(),
                   unsafe.empty() ? "the next run of quorvel on it takes the undo back"
                                  : "it could not be made safe against this");
      return kTrouble;
  }
  std::fprintf(out, "Undid %s.\n", named.c_str());
  JournalEntry next;
  if (next_change_to_undo(walk, undone, next, why) && next.not_recorded.empty())
    std::fprintf(out, "%s --undo %s again undoes %s.\n", program_word().c_str(),
                 file_word(path).c_str(), change_named(next).c_str());
  else if (why.empty() && next.number != 0)
    std::fprintf(out, "No undo goes further: %s could not be recorded.\n",
                 change_named(next).c_str());
  return kDone;
}

int undo_newest_change(const std::string& path, std::FILE* out, std::FILE* err) {
  EquipmentFile file;
  if (!lock_file(file, path, "undo", err)) return kTrouble;
  return undo_locked(file, path, out, err);
}
