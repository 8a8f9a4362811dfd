#include "history/backup_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "data/file_io.h"
#include "data/file_replace.h"
#include "data/path_parts.h"
#include "data/user_folders.h"
#include "history/backup.h"
#include "history/backup_record.h"
#include "history/checksum.h"
#include "text/shown_text.h"

// The file in a backup folder that holds the real path it is for.
static const char kBackupRecordName[] = "real-path";
// Far more than a real path takes.
constexpr size_t kLargestRecord = size_t{1} << 16;

// How much of a file's base name a folder's name keeps: enough to tell
// folders apart at a glance, well within any file system's name limit.
constexpr size_t kBaseNameKept = 64;
// The names tried for one path: the hashed name, then with a number too,
// for a clash of hashes.
constexpr int kFolderNamesTried = 4;
// How often a claim looks again after another job claimed a name first.
constexpr int kClaimsTried = 4;

static std::string hash_of(const std::string& text) {
  return fnv1a_64_hex(text.data(), text.size());
}

// The base name, cut at a whole character.
static std::string readable_part(const std::string& real) {
  std::string base = name_part(real);
  if (base.size() <= kBaseNameKept) return base;
  size_t end = kBaseNameKept;
  while (end > 0 && (static_cast<unsigned char>(base[end]) & 0xC0) == 0x80) --end;
  base.resize(end);
  return base;
}

// Folders are named by the base name and a hash of the whole real path:
// "panzequp.eqp-0123456789abcdef".
static std::vector<std::string> new_names(const std::string& real) {
  const std::string hashed = readable_part(real) + "-" + hash_of(real);
  std::vector<std::string> names = {hashed};
  for (int number = 2; static_cast<int>(names.size()) < kFolderNamesTried; ++number)
    names.push_back(hashed + "-" + std::to_string(number));
  return names;
}

// Folders made by earlier versions: the real path with every "/" as "%",
// then with "%" and the hash, then with a number too.
static std::vector<std::string> old_names(const std::string& real) {
  std::string plain = real;
  for (char& c : plain)
    if (c == '/') c = '%';
  const std::string hashed = plain + "%" + hash_of(real);
  std::vector<std::string> names = {plain, hashed};
  for (int number = 2; static_cast<int>(names.size()) < kFolderNamesTried; ++number)
    names.push_back(hashed + "%" + std::to_string(number));
  return names;
}

// The record holds the real path and a line feed, and nothing else.
static std::string record_text(const std::string& real) { return real + "\n"; }

enum class Folder { missing, usable, refused };

// Only a real folder (no link) that is the user's own, and private to them,
// holds backups; one of theirs that is looser is made private.
static Folder check_folder(const std::string& folder, std::string& why) {
  const UniqueFd opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const int descriptor = opened.get();
  if (!opened.valid()) {
    if (errno == ENOENT || errno == ENAMETOOLONG) return Folder::missing;
    struct stat status {};
    const bool link = lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    if (link)
      why = shown_path(folder) + " is a symbolic link, not a folder of its own";
    else if (errno == ENOTDIR)
      why = shown_path(folder) + " is not a folder";
    else
      why = "cannot open the folder " + shown_path(folder) + ": " + std::strerror(errno);
    return Folder::refused;
  }
  struct stat status {};
  Folder result = Folder::usable;
  if (fstat(descriptor, &status) != 0) {
    why = "cannot look at the folder " + shown_path(folder) + ": " + std::strerror(errno);
    result = Folder::refused;
  } else if (status.st_uid != geteuid()) {
    why =
        folder + " belongs to another user (uid " + std::to_string(status.st_uid) + "), not to you";
    result = Folder::refused;
  } else if ((status.st_mode & 07777) != 0700 && fchmod(descriptor, 0700) != 0) {
    why = "cannot make " + shown_path(folder) + " private (mode 0700): " + std::strerror(errno);
    result = Folder::refused;
  }
  return result;
}

// A file of the user's own with one name, in a private folder of theirs,
// that others may write to only because an earlier version made it under
// a looser umask: made private, as the folders are. False when it is not
// such a file or cannot be made private.
static bool made_private(const std::string& path, const struct stat& status) {
  struct stat folder {};
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1 ||
      lstat(folder_part(path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
      folder.st_uid != geteuid() || (folder.st_mode & 077) != 0)
    return false;
  const UniqueFd opened(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat now {};
  // The file opened must be the one looked at, still with one name.
  return opened.valid() && fstat(opened.get(), &now) == 0 && now.st_dev == status.st_dev &&
         now.st_ino == status.st_ino && now.st_uid == geteuid() && now.st_nlink == 1 &&
         fchmod(opened.get(), 0600) == 0;
}

std::string not_private_because(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return "";
  if (status.st_uid != geteuid())
    return shown_path(path) + " belongs to another user (uid " + std::to_string(status.st_uid) +
           "), not to you";
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || made_private(path, status)) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  const std::string links =
      status.st_nlink > 1 ? " and has " + std::to_string(status.st_nlink) + " links" : "";
  return shown_path(path) + " may be written by others (mode " + mode + ")" + links +
         "; chmod 600 " + shown_path(path) + " makes it private";
}

enum class Owner { none, this_path, other };

// A folder without a record (one made before folders had records, or
// whose record was lost) belongs to no one yet; a record that cannot be
// read is taken to be another's.
static Owner owner_of(const std::string& folder, const std::string& real) {
  const std::string record = folder + "/" + kBackupRecordName;
  struct stat status {};
  if (lstat(record.c_str(), &status) != 0) return errno == ENOENT ? Owner::none : Owner::other;
  std::vector<uint8_t> held;
  std::string ignored;
  if (!S_ISREG(status.st_mode) || !read_whole_file(record, kLargestRecord, held, ignored))
    return Owner::other;
  const std::string wanted = record_text(real);
  return std::string(held.begin(), held.end()) == wanted ? Owner::this_path : Owner::other;
}

// Whether a file other than real exists whose real path the old naming
// also gives this name: each "%" after the first may have stood for a "/"
// (where that folder exists) or for itself.
static bool other_named_alike(const std::string& plain, size_t at, std::string& path,
                              const std::string& real) {
  const size_t mark = plain.find('%', at);
  if (mark == std::string::npos) {
    const std::string whole = path + plain.substr(at);
    struct stat status {};
    return whole != real && lstat(whole.c_str(), &status) == 0;
  }
  const size_t kept = path.size();
  path += plain.substr(at, mark - at);
  struct stat status {};
  bool found = false;
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    path += '/';
    found = other_named_alike(plain, mark + 1, path, real);
    path.pop_back();
  }
  if (!found) {
    path += '%';
    found = other_named_alike(plain, mark + 1, path, real);
  }
  path.resize(kept);
  return found;
}

// A folder of the old naming without a record may hold the backups of any
// file that the naming gives its name: it is taken only when no other
// such file exists.
static bool old_folder_is_its_own(const std::string& real) {
  std::string plain = real;
  for (char& c : plain)
    if (c == '/') c = '%';
  std::string path = "/";
  return !other_named_alike(plain, 1, path, real);
}

struct Found {
  std::string folder;
  bool exists = false;
  bool has_record = false;
};

// The folder recorded for real; else one without a record that may be
// taken for it (a new one, or the old one named after it); else the first
// free name. False, with why set, when a folder in the way cannot be used.
static bool find_folder(const std::string& backups, const std::string& real, Found& found,
                        std::string& why) {
  std::string take, free;
  const std::vector<std::string> names[] = {new_names(real), old_names(real)};
  for (int kind = 0; kind < 2; ++kind) {
    const bool old = kind == 1;
    for (size_t i = 0; i < names[kind].size(); ++i) {
      const std::string folder = backups + "/" + names[kind][i];
      const Folder checked = check_folder(folder, why);
      if (checked == Folder::refused) return false;
      if (checked == Folder::missing) {
        if (!old && free.empty()) free = folder;
        continue;
      }
      const Owner owner = owner_of(folder, real);
      if (owner == Owner::this_path) {
        found = {folder, true, true};
        return true;
      }
      if (owner == Owner::none && take.empty() && (!old || (i == 0 && old_folder_is_its_own(real))))
        take = folder;
    }
  }
  if (!take.empty()) {
    found = {take, true, false};
    return true;
  }
  if (free.empty()) {
    why = "every backup folder that can be named after " + shown_path(real) + " is another's";
    return false;
  }
  found = {free, false, false};
  return true;
}

// The real path of a file, or of where it would be when it does not exist:
// links are followed as far as they go, then the folder's real path.
static std::string real_path_of(const std::string& path, std::string& why) {
  const std::string found = real_path(path);
  if (!found.empty()) return found;
  char real[PATH_MAX];
  std::string at = path;
  struct stat status {};
  for (int links = 0; links < 40 && lstat(at.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
       ++links) {
    const ssize_t length = readlink(at.c_str(), real, sizeof real - 1);
    if (length <= 0) break;
    const std::string target(real, static_cast<size_t>(length));
    const size_t slash = at.rfind('/');
    at = target[0] == '/' || slash == std::string::npos ? target : at.substr(0, slash + 1) + target;
  }
  if (lstat(at.c_str(), &status) != 0 && errno == ENOENT) {
    const size_t slash = at.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : at.substr(0, slash + 1);
    const std::string name = name_part(at);
    if (!name.empty() && name != "." && name != "..") {
      const std::string folder_real = real_path(folder);
      if (!folder_real.empty()) return (folder_real == "/" ? "" : folder_real) + "/" + name;
    }
  }
  why = "cannot find the real path of " + shown_path(path) + ": " + std::strerror(errno);
  return "";
}

// Every missing folder of path is made private to the user, as the state
// folder should be.
static bool make_folders(const std::string& path, std::string& why) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot make the folder " + shown_path(part) + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  return true;
}

// <state>/quorvel/backups, with each folder from quorvel/ down checked
// (and made, when make is set). The state folder is the user's own.
static std::string backups_folder(bool make, std::string& why) {
  const std::string state = own_xdg_folder("XDG_STATE_HOME", ".local/state", why);
  if (state.empty()) return "";
  if (make && !make_folders(state, why)) return "";
  std::string folder = state;
  for (const char* part : {"/quorvel", "/backups"}) {
    folder += part;
    if (make && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot make the folder " + shown_path(folder) + ": " + std::strerror(errno);
      return "";
    }
    if (check_folder(folder, why) == Folder::refused) return "";
  }
  return folder;
}

static std::string folder_of(const std::string& path, bool make, std::string& real, Found& found,
                             std::string& why) {
  real = real_path_of(path, why);
  if (real.empty()) return "";
  const std::string backups = backups_folder(make, why);
  if (backups.empty() || !find_folder(backups, real, found, why)) return "";
  return found.folder;
}

std::string backup_folder_of(const std::string& path, std::string& why) {
  std::string real;
  Found found;
  return folder_of(path, false, real, found, why);
}

std::string real_path_of_file(const std::string& path, std::string& why) {
  return real_path_of(path, why);
}

static bool write_record_file(const std::string& record, const std::string& real,
                              std::string& why) {
  const std::string text = record_text(real);
  std::string failed;
  if (replace_private_file(record, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                           failed))
    return true;
  why = "cannot write " + shown_path(record) + ": " + failed;
  return false;
}

// A folder without a record is taken by linking a record into it, which
// fails when another job gave it one first. False with why empty then.
static bool take_folder(const std::string& folder, const std::string& real, std::string& why) {
  const std::string record = folder + "/" + kBackupRecordName;
  const std::string draft = folder + "/.real-path-" + std::to_string(getpid());
  if (!write_record_file(draft, real, why)) return false;
  const bool linked = link(draft.c_str(), record.c_str()) == 0;
  const int error = errno;
  unlink(draft.c_str());
  if (linked) return true;
  if (error != EEXIST) why = "cannot write " + shown_path(record) + ": " + std::strerror(error);
  return false;
}

// A new folder is made whole under a name of its own, its record inside,
// and then given its name: a folder by that name always has its record,
// and when another job made one first, the rename fails. False with why
// empty then.
static bool make_folder(const std::string& folder, const std::string& real, std::string& why) {
  std::string draft = folder_part(folder) + "/.new-XXXXXX";
  if (mkdtemp(draft.data()) == nullptr) {
    why =
        "cannot make a folder in " + shown_path(folder_part(folder)) + ": " + std::strerror(errno);
    return false;
  }
  const std::string record = draft + "/" + kBackupRecordName;
  bool made = write_record_file(record, real, why);
  if (made && rename(draft.c_str(), folder.c_str()) != 0) {
    made = false;
    if (errno != EEXIST && errno != ENOTEMPTY)
      why = "cannot make the folder " + shown_path(folder) + ": " + std::strerror(errno);
  }
  if (!made) {
    unlink(record.c_str());
    rmdir(draft.c_str());
  }
  return made;
}

std::string claim_backup_folder(const std::string& path, std::string& why) {
  for (int tried = 0; tried < kClaimsTried; ++tried) {
    std::string real;
    Found found;
    if (folder_of(path, true, real, found, why).empty()) return "";
    if (found.has_record) return found.folder;
    const bool claimed =
        found.exists ? take_folder(found.folder, real, why) : make_folder(found.folder, real, why);
    if (claimed) return found.folder;
    if (!why.empty()) return "";
  }
  why = "other jobs kept claiming the backup folder first";
  return "";
}
