/*
 * Works out a folder for the user from an XDG variable, then HOME, then the user database.
 * own_xdg_folder also checks who owns the result, or its nearest existing parent, and falls back
 * to the effective user's account home when that is someone else. Nothing is created here.
 */
#include "data/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "text/shown_text.h"

static bool is_absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// So that the paths the user is shown have no "//" in them.
static std::string without_trailing_slashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

static std::string folder_under(const char* home, const char* under_home) {
  const std::string folder = without_trailing_slashes(home);
  // A home of "/" is dropped before joining, so the result is "/.local/state" and not
  // "//.local/state".
  return (folder == "/" ? "" : folder) + "/" + under_home;
}

// The result points into storage that getpwuid reuses, so it must be used before the next user
// database lookup.
static const char* account_home(uid_t user) {
  const passwd* entry = getpwuid(user);
  return entry != nullptr && is_absolute(entry->pw_dir) ? entry->pw_dir : nullptr;
}

std::string xdg_folder(const char* variable, const char* under_home) {
  const char* set = std::getenv(variable);
  if (is_absolute(set)) return without_trailing_slashes(set);
  const char* home = std::getenv("HOME");
  // The real user's home is taken here, while own_xdg_folder falls back to the effective user's.
  if (!is_absolute(home)) home = account_home(getuid());
  if (!is_absolute(home)) return "";
  return folder_under(home, under_home);
}

// Empty when the first folder on the path that exists (the path itself
// included) is the effective user's; else why not.
static std::string not_own_because(const std::string& path) {
  std::string part = path;
  struct stat status {};
  while (stat(part.c_str(), &status) != 0) {
    // Only a missing part sends the search upwards; another error, such as denied access, leaves
    // the owner unknown and so refuses the path.
    if (errno != ENOENT && errno != ENOTDIR)
      return "cannot look at " + shown_path(part) + ": " + std::strerror(errno);
    const size_t slash = part.rfind('/');
    // Goes up one folder: "/home/ann/.local" becomes "/home/ann", and "/home" becomes "/". The
    // path must be absolute, so that a slash is found.
    part = slash == 0 ? "/" : part.substr(0, slash);
  }
  if (status.st_uid == geteuid()) return "";
  const std::string whose = "another user's (uid " + std::to_string(status.st_uid) + ")";
  if (part == path) return shown_path(path) + " is " + whose;
  return shown_path(path) + " would be made in " + shown_path(part) + ", which is " + whose;
}

std::string own_xdg_folder(const char* variable, const char* under_home, std::string& why) {
  const std::string named = xdg_folder(variable, under_home);
  if (named.empty()) {
    why = std::string("neither ") + variable + " nor HOME is an absolute path";
    return "";
  }
  const std::string refused = not_own_because(named);
  if (refused.empty()) return named;
  const char* home = account_home(geteuid());
  if (home == nullptr) {
    why = refused + ", and your account has no home folder";
    return "";
  }
  // The variable is left out here, as its folder may be the one just refused.
  const std::string own = folder_under(home, under_home);
  const std::string own_refused = not_own_because(own);
  if (own_refused.empty()) return own;
  why = refused + ", and " + own_refused;
  return "";
}
