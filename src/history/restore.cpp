#include "history/restore.h"

#include <vector>

#include "data/equipment_file.h"
#include "data/file_in_place.h"
#include "history/backup.h"
#include "history/backup_folder.h"
#include "history/image_change.h"

constexpr int kRestored = 0;
constexpr int kNotRestored = 2;

// The same lock as the editor's, so that a file open in a running quorvel
// is not replaced under it.
static bool lock_file(EquipmentFile& file, const std::string& path, std::FILE* err) {
  const OpenResult opened = equipment_open(file, path);
  switch (opened.status) {
    case OpenStatus::opened:
      return true;
    case OpenStatus::missing:
      std::fprintf(err, "quorvel: can't find %s\n", path.c_str());
      return false;
    case OpenStatus::locked:
      std::fprintf(err, "quorvel: %s is open in another quorvel; quit it first, then restore\n",
                   path.c_str());
      return false;
    case OpenStatus::refused:
      break;
  }
  std::fprintf(err, "quorvel: can't open %s for reading and writing: %s\n", path.c_str(),
               opened.reason.c_str());
  return false;
}

// The newest backup but the one that holds the file as it is now, from the
// folder that holds that one: the folder recorded for this very file.
static std::string backup_to_put_back(const std::string& now) {
  const std::vector<std::string> backups = backups_in(now.substr(0, now.rfind('/')));
  for (auto backup = backups.rbegin(); backup != backups.rend(); ++backup)
    if (*backup != now) return *backup;
  return "";
}

// With the file locked: the file as it is now is backed up first, so that
// the restore can itself be undone.
static int restore_locked(const std::string& path, const EquipmentFile& file, std::FILE* out,
                          std::FILE* err) {
  const BackupOutcome now = back_up_file(path);
  if (!now.made) {
    std::fprintf(err, "quorvel: %s cannot be backed up as it is now, so nothing was restored: %s\n",
                 path.c_str(), now.why.c_str());
    return kNotRestored;
  }
  const std::string backup = backup_to_put_back(now.path);
  if (backup.empty()) {
    std::fprintf(err,
                 "quorvel: %s holds the same bytes as its only backup, %s: nothing to restore\n",
                 path.c_str(), now.path.c_str());
    return kNotRestored;
  }
  std::vector<uint8_t> bytes;
  std::string why;
  const ImageBefore before = image_before(path);
  // In place, so that the file keeps its owner and its hard links; the
  // backup just made, flushed by now, covers a crash part-way.
  const bool put_back = read_whole_file(backup, bytes, why) &&
                        write_in_place(file.descriptor, bytes.data(), bytes.size(), why);
  if (!put_back) {
    std::fprintf(err, "quorvel: %s cannot be restored from %s, and is unchanged: %s\n",
                 path.c_str(), backup.c_str(), why.c_str());
    return kNotRestored;
  }
  journal_image_change(path, before, ChangeKind::restore, backup, err);
  std::fprintf(out, "Restored %s from the backup %s.\n", path.c_str(), backup.c_str());
  std::fprintf(out, "Backup of %s as it was before: %s; quorvel --restore %s again undoes this.\n",
               path.c_str(), now.path.c_str(), shell_word(path).c_str());
  return kRestored;
}

static int restore_file(const std::string& path, const EquipmentFile& file, std::FILE* out,
                        std::FILE* err) {
  std::string why;
  const std::string folder = backup_folder_of(path, why);
  if (folder.empty()) {
    std::fprintf(err, "quorvel: no backup of %s: %s\n", path.c_str(), why.c_str());
    return kNotRestored;
  }
  if (backups_in(folder).empty()) {
    std::fprintf(err, "quorvel: there is no backup of %s in %s\n", path.c_str(), folder.c_str());
    return kNotRestored;
  }
  return restore_locked(path, file, out, err);
}

int restore_newest_backup(const std::string& path, std::FILE* out, std::FILE* err) {
  EquipmentFile file;
  if (!lock_file(file, path, err)) return kNotRestored;
  const int status = restore_file(path, file, out, err);
  equipment_close(file);
  return status;
}
