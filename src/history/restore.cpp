#include "history/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/equipment_file.h"
#include "data/file_flush.h"
#include "data/file_io.h"
#include "data/file_replace.h"
#include "data/file_space.h"
#include "data/held_signals.h"
#include "data/path_parts.h"
#include "history/backup.h"
#include "history/backup_folder.h"
#include "history/backup_record.h"
#include "history/image_change.h"
#include "history/locked_file.h"
#include "history/printed_command.h"
#include "text/shown_text.h"

constexpr int kRestored = 0;
constexpr int kNotRestored = 2;

// One backup to put back: where it is and the bytes read from it.
struct Chosen {
  std::string path;
  std::vector<uint8_t> bytes;
};

static bool is_number(const std::string& word) {
  if (word.empty() || word.size() > 6) return false;
  for (const char c : word)
    if (c < '0' || c > '9') return false;
  return true;
}

// The backup named by number (1 the newest) or by path, among backups
// (oldest first). Empty after a message when it is none of them.
static std::string named_backup(const std::string& path, const std::string& chosen,
                                const std::vector<std::string>& backups, const std::string& folder,
                                std::FILE* err) {
  if (is_number(chosen)) {
    const size_t number = std::strtoul(chosen.c_str(), nullptr, 10);
    if (number >= 1 && number <= backups.size()) return backups[backups.size() - number];
    std::fprintf(
        err,
        "quorvel: %s has %zu backup%s; there is no backup number %s (%s --backups %s lists them)\n",
        shown_path(path).c_str(), backups.size(), backups.size() == 1 ? "" : "s",
        shown_path(chosen).c_str(), program_word().c_str(), file_word(path).c_str());
    return "";
  }
  // A path, or a backup's name alone as --backups shows them in its folder.
  const std::string real = real_path(chosen);
  const bool bare = chosen.find('/') == std::string::npos;
  for (const std::string& backup : backups)
    if ((!real.empty() && real_path(backup) == real) || (bare && name_part(backup) == chosen))
      return backup;
  std::fprintf(err,
               "quorvel: %s is not one of the backups of %s, which are in %s; nothing was "
               "restored\n",
               shown_path(chosen).c_str(), shown_path(path).c_str(), shown_path(folder).c_str());
  return "";
}

// Reads the backup and checks it against its folder's record: false after
// the reason when it is not to be put back; a warning for one made before
// backups had checksums.
static bool read_checked(const std::string& backup, Chosen& chosen, std::FILE* err) {
  std::string why;
  if (!read_whole_file(backup, kLargestImage, chosen.bytes, why)) {
    std::fprintf(err, "quorvel: %s; nothing was restored\n", why.c_str());
    return false;
  }
  chosen.path = backup;
  const BackupCheck check = check_backup(backup, chosen.bytes);
  if (check == BackupCheck::unchecked) {
    std::fprintf(err,
                 "quorvel: warning: %s was made before backups had checksums, so it cannot "
                 "be checked; it is put back as it is\n",
                 shown_path(backup).c_str());
    return true;
  }
  if (check == BackupCheck::sound) return true;
  std::fprintf(err, "quorvel: the backup %s is refused: %s; nothing was restored\n",
               shown_path(backup).c_str(), refusal_of(backup, check).c_str());
  return false;
}

// With none named: the newest backup, or the one before it when the newest
// holds the file as it is now. Empty after a message when there is none.
static std::string newest_that_differs(const std::string& path,
                                       const std::vector<std::string>& backups,
                                       const std::vector<uint8_t>& now, std::FILE* err) {
  std::vector<uint8_t> newest;
  std::string why;
  const bool same = read_whole_file(backups.back(), kLargestImage, newest, why) && newest == now &&
                    check_backup(backups.back(), newest) != BackupCheck::damaged;
  if (!same) return backups.back();
  if (backups.size() >= 2) return backups[backups.size() - 2];
  std::fprintf(err, "quorvel: %s holds the same bytes as its only backup, %s: nothing to restore\n",
               shown_path(path).c_str(), shown_path(backups.back()).c_str());
  return "";
}

// With the file locked: the file as it is now is backed up first, so that
// the restore can itself be undone.
static int restore_locked(const std::string& path, const EquipmentFile& file, const Chosen& chosen,
                          std::FILE* out, std::FILE* err) {
  BackupOutcome now;
  {
    // Ended by a signal only once the file is whole again, and no
    // temporary file of the backup is left.
    const EndSignalsHeld held;
    now = back_up_file(path);
    if (!now.made) {
      std::fprintf(err,
                   "quorvel: %s cannot be backed up as it is now, so nothing was restored: %s\n",
                   shown_path(path).c_str(), now.why.c_str());
      return kNotRestored;
    }
    // In place, so that the file keeps its owner and its hard links; the
    // backup just made, flushed by now, covers a crash part-way.
    std::string why;
    const InPlace written =
        rewrite_image(path, file, chosen.bytes, {ChangeKind::restore, chosen.path, true}, err, why);
    if (written != InPlace::written) {
      std::fprintf(err, "quorvel: %s cannot be restored from %s%s: %s\n", shown_path(path).c_str(),
                   shown_path(chosen.path).c_str(),
                   written == InPlace::as_it_was ? ", and is unchanged" : "", why.c_str());
      return kNotRestored;
    }
  }
  std::fprintf(out, "Restored %s from the backup %s.\n", shown_path(path).c_str(),
               shown_path(chosen.path).c_str());
  std::fprintf(out, "Backup of %s as it was before: %s; %s --restore %s again undoes this.\n",
               shown_path(path).c_str(), shown_path(now.path).c_str(), program_word().c_str(),
               file_word(path).c_str());
  return kRestored;
}

// A file that is gone is made anew where its real path says, never over a
// file that another program has made there meanwhile.
static int recreate(const std::string& path, const std::string& real, const Chosen& chosen,
                    std::FILE* out, std::FILE* err) {
  {
    // Ended by a signal only once the file is whole or not there at all.
    const EndSignalsHeld held;
    std::string why;
    if (!create_whole_file(real, chosen.bytes.data(), chosen.bytes.size(), why)) {
      std::fprintf(err, "quorvel: %s cannot be made anew from %s: %s\n", shown_path(path).c_str(),
                   shown_path(chosen.path).c_str(), why.c_str());
      return kNotRestored;
    }
    // From no file at all: an undo leaves it empty.
    record_new_file(path, chosen.bytes, {ChangeKind::restore, chosen.path, true}, err);
  }
  std::fprintf(out, "Made %s anew from the backup %s.\n", shown_path(path).c_str(),
               shown_path(chosen.path).c_str());
  return kRestored;
}

static bool file_exists(const std::string& real) {
  struct stat status {};
  return !real.empty() && stat(real.c_str(), &status) == 0;
}

int restore_backup(const std::string& path, const std::string& named, std::FILE* out,
                   std::FILE* err) {
  std::string why;
  const std::string real = real_path_of_file(path, why);
  if (real.empty()) {
    std::fprintf(err, "quorvel: can't find %s\n", shown_path(path).c_str());
    return kNotRestored;
  }
  const std::string folder = backup_folder_of(path, why);
  if (folder.empty()) {
    std::fprintf(err, "quorvel: no backup of %s: %s\n", shown_path(path).c_str(), why.c_str());
    return kNotRestored;
  }
  const bool exists = file_exists(real);
  const std::vector<std::string> backups = backups_in(folder);
  if (backups.empty() && !exists) {
    std::fprintf(err, "quorvel: can't find %s, and there is no backup to make it anew from\n",
                 shown_path(path).c_str());
    return kNotRestored;
  }
  if (backups.empty()) {
    std::fprintf(err, "quorvel: there is no backup of %s in %s\n", shown_path(path).c_str(),
                 shown_path(folder).c_str());
    return kNotRestored;
  }
  EquipmentFile file;
  if (exists && !lock_file(file, path, "restore", err)) return kNotRestored;
  std::vector<uint8_t> now;
  if (exists && !read_whole_file(path, kLargestImage, now, why)) {
    std::fprintf(err, "quorvel: %s; nothing was restored\n", why.c_str());
    return kNotRestored;
  }
  // The backup is chosen and read before the file is backed up, as that
  // backup may prune the oldest.
  const std::string backup = !named.empty() ? named_backup(path, named, backups, folder, err)
                             : exists       ? newest_that_differs(path, backups, now, err)
                                            : backups.back();
  Chosen chosen;
  int status = kNotRestored;
  if (!backup.empty() && read_checked(backup, chosen, err)) {
    if (!exists)
      status = recreate(path, real, chosen, out, err);
    else if (chosen.bytes == now)
      std::fprintf(err, "quorvel: %s holds the same bytes as the backup %s: nothing to restore\n",
                   shown_path(path).c_str(), shown_path(backup).c_str());
    else
      status = restore_locked(path, file, chosen, out, err);
  }
  return status;
}
