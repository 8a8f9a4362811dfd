#include "history/backup_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/file_replace.h"
#include "data/user_folders.h"
#include "history/backup.h"

// The file in a backup folder that holds the real path it is for.
static const char kBackupRecordName[] = "real-path";

// The names tried for one path, in order: the plain name, then the name
// with the path's hash, then with a number too, for a clash of hashes.
constexpr int kFolderNamesTried = 4;

// FNV-1a, 64 bits, as 16 hex digits.
static std::string hash_of(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

static std::vector<std::string> folder_names(const std::string& real) {
  std::string plain = real;
  std::replace(plain.begin(), plain.end(), '/', '%');
  const std::string hashed = plain + "%" + hash_of(real);
  std::vector<std::string> names = {plain, hashed};
  for (int number = 2; static_cast<int>(names.size()) < kFolderNamesTried; ++number)
    names.push_back(hashed + "%" + std::to_string(number));
  return names;
}

// The record holds the real path and a line feed, and nothing else.
static std::string record_text(const std::string& real) { return real + "\n"; }

enum class Owner { none, this_path, other };

// A folder that cannot be seen (making it says why), or that has no record
// (one made before folders had records), belongs to no one yet; a record
// that cannot be read is taken to be another's.
static Owner owner_of(const std::string& folder, const std::string& real) {
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) return Owner::none;
  if (!S_ISDIR(status.st_mode)) return Owner::other;
  const std::string record = folder + "/" + kBackupRecordName;
  if (stat(record.c_str(), &status) != 0) return errno == ENOENT ? Owner::none : Owner::other;
  std::vector<uint8_t> held;
  std::string ignored;
  if (!S_ISREG(status.st_mode) || !read_whole_file(record, held, ignored)) return Owner::other;
  const std::string wanted = record_text(real);
  return std::equal(held.begin(), held.end(), wanted.begin(), wanted.end()) ? Owner::this_path
                                                                            : Owner::other;
}

// The folder recorded for real, else the first that belongs to no one.
static std::string find_folder(const std::string& real, const std::string& backups,
                               std::string& why) {
  std::string free;
  for (const std::string& name : folder_names(real)) {
    const Owner owner = owner_of(backups + "/" + name, real);
    if (owner == Owner::this_path) return backups + "/" + name;
    if (owner == Owner::none && free.empty()) free = backups + "/" + name;
  }
  if (free.empty()) why = "every backup folder that can be named after " + real + " is another's";
  return free;
}

static std::string real_path_of(const std::string& path, std::string& why) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) != nullptr) return real;
  why = "cannot find the real path of " + path + ": " + std::strerror(errno);
  return "";
}

static std::string folder_of(const std::string& path, std::string& real, std::string& why) {
  real = real_path_of(path, why);
  if (real.empty()) return "";
  const std::string home = xdg_folder("XDG_STATE_HOME", ".local/state");
  if (home.empty()) {
    why = "no folder for backups: neither XDG_STATE_HOME nor HOME is an absolute path";
    return "";
  }
  return find_folder(real, home + "/quorvel/backups", why);
}

std::string backup_folder_of(const std::string& path, std::string& why) {
  std::string real;
  return folder_of(path, real, why);
}

// Every missing folder of path is made private to the user, as the state
// folder should be.
static bool make_folders(const std::string& path, std::string& why) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot make the folder " + part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
  why = "cannot make the folder " + path + ": it is not a folder";
  return false;
}

std::string claim_backup_folder(const std::string& path, std::string& why) {
  std::string real;
  const std::string folder = folder_of(path, real, why);
  if (folder.empty() || !make_folders(folder, why)) return "";
  if (owner_of(folder, real) == Owner::this_path) return folder;
  const std::string record = folder + "/" + kBackupRecordName;
  const std::string text = record_text(real);
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  std::string failed;
  if (replace_file(record, bytes.data(), bytes.size(), failed)) return folder;
  why = "cannot write " + record + ": " + failed;
  return "";
}
