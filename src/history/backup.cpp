#include "history/backup.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "data/file_io.h"
#include "data/file_replace.h"
#include "data/path_parts.h"
#include "history/backup_folder.h"
#include "history/backup_record.h"
#include "text/shown_text.h"

// A backup's name: the UTC time it was made, to the millisecond, so that
// names sort in the order the backups were made.
static const char kNamePattern[] = "0000-00-00T00-00-00.000.eqp";

static bool is_backup_name(const std::string& name) {
  if (name.size() != sizeof kNamePattern - 1) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (kNamePattern[i] == '0' ? !digit : name[i] != kNamePattern[i]) return false;
  }
  return true;
}

std::vector<std::string> backups_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (is_backup_name(name) && entry.is_regular_file(error)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (std::string& name : names) name = folder + "/" + name;
  return names;
}

int64_t backup_time_of(const std::string& backup) {
  const std::string name = name_part(backup);
  std::tm parts{};
  int milliseconds = 0;
  if (std::sscanf(name.c_str(), "%4d-%2d-%2dT%2d-%2d-%2d.%3d", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &milliseconds) != 7)
    return 0;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return int64_t{timegm(&parts)} * 1000 + milliseconds;
}

static std::string name_of(int64_t milliseconds) {
  const time_t seconds = static_cast<time_t>(milliseconds / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char name[64];
  std::snprintf(name, sizeof name, "%04d-%02d-%02dT%02d-%02d-%02d.%03d.eqp", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(milliseconds % 1000));
  return name;
}

// Now, or just after the newest backup when the clock says otherwise, so
// that the new name is unique and sorts last.
static std::string new_backup_name(const std::vector<std::string>& backups) {
  using namespace std::chrono;
  int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  if (!backups.empty()) now = std::max(now, backup_time_of(backups.back()) + 1);
  return name_of(now);
}

// The newest backup stands for the file as it is now only when it holds
// the same bytes and its record says they are the ones it was made with.
static bool same_bytes(const std::string& backup, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> held;
  std::string ignored;
  if (!read_whole_file(backup, kLargestImage, held, ignored) || held != bytes) return false;
  const BackupCheck check = check_backup(backup, held);
  return check == BackupCheck::sound || check == BackupCheck::unchecked;
}

static void keep_newest(const std::vector<std::string>& backups) {
  for (size_t i = 0; i + kBackupsKept < backups.size(); ++i) unlink(backups[i].c_str());
}

BackupOutcome back_up_file(const std::string& path) {
  BackupOutcome outcome;
  std::vector<uint8_t> bytes;
  if (!read_whole_file(path, kLargestImage, bytes, outcome.why)) return outcome;
  const std::string folder = claim_backup_folder(path, outcome.why);
  if (folder.empty()) return outcome;
  std::vector<std::string> backups = backups_in(folder);
  if (!backups.empty() && same_bytes(backups.back(), bytes)) {
    outcome.made = true;
    outcome.path = backups.back();
    return outcome;
  }
  const std::string backup = folder + "/" + new_backup_name(backups);
  std::string why;
  if (!replace_private_file(backup, bytes.data(), bytes.size(), why)) {
    // Not left behind unrecorded, which would make it refused as unlisted.
    unlink(backup.c_str());
    outcome.why = "cannot write " + shown_path(backup) + ": " + why;
    return outcome;
  }
  backups.push_back(backup);
  keep_newest(backups);
  if (!record_backup(backup, bytes, why)) {
    // A backup that its record does not list would never be put back.
    unlink(backup.c_str());
    outcome.why = why;
    return outcome;
  }
  outcome.made = true;
  outcome.path = backup;
  return outcome;
}
