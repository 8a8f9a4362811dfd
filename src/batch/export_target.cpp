#include "batch/export_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "data/path_parts.h"
#include "text/shown_text.h"

// As the kernel's protected_symlinks: in a sticky folder that everyone may
// write to (such as /tmp), a link is followed only when it belongs to the
// user or to the folder's owner, so that no other user can point the
// export at one of the user's own files.
static bool may_follow(const struct stat& link, const std::string& folder) {
  struct stat held {};
  if (stat(folder.c_str(), &held) != 0) return false;
  const bool shared = (held.st_mode & S_ISVTX) != 0 && (held.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == held.st_uid;
}

bool export_target(const std::string& path, std::string& target, std::string& why) {
  constexpr int kMostLinks = 40;  // as the system's own limit
  std::string current = path;
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    struct stat named {};
    if (lstat(current.c_str(), &named) != 0) {
      if (errno != ENOENT) {
        why = std::strerror(errno);
        return false;
      }
      target = current;
      return true;
    }
    if (!S_ISLNK(named.st_mode)) {
      target = current;
      return true;
    }
    const std::string folder = folder_part(current);
    if (!may_follow(named, folder)) {
      why = shown_path(current) +
            " is a symbolic link that another user owns, in a folder that everyone "
            "may write to; it is not followed";
      return false;
    }
    std::vector<char> text(static_cast<size_t>(named.st_size) + 2);
    const ssize_t length = readlink(current.c_str(), text.data(), text.size());
    if (length < 0 || static_cast<size_t>(length) >= text.size()) {
      why = length < 0 ? std::strerror(errno) : "the link changed while it was read";
      return false;
    }
    const std::string to(text.data(), static_cast<size_t>(length));
    current = !to.empty() && to[0] == '/' ? to : (folder == "/" ? "" : folder) + "/" + to;
  }
  why = std::strerror(ELOOP);
  return false;
}
