#include "batch/export_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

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

// The parts of a path between its slashes, in order.
static std::deque<std::string> parts_of(const std::string& path) {
  std::deque<std::string> parts;
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

static std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Every part of the path is looked at in turn, so that the rule holds for
// a link planted as a folder as much as for one in the last place: the
// walked path holds no link at any point, only what links led to.
bool export_target(const std::string& path, std::string& target, std::string& why) {
  constexpr int kMostLinks = 40;  // as the system's own limit
  std::deque<std::string> left = parts_of(path);
  std::string walked = !path.empty() && path[0] == '/' ? "/" : "";
  int links = 0;
  while (!left.empty()) {
    const std::string next = joined(walked, left.front());
    left.pop_front();
    struct stat named {};
    if (lstat(next.c_str(), &named) != 0) {
      if (errno != ENOENT) {
        why = std::strerror(errno);
        return false;
      }
      // Not there: the write makes it, or finds its folder missing.
      target = next;
      for (const std::string& part : left) target = joined(target, part);
      return true;
    }
    if (!S_ISLNK(named.st_mode)) {
      walked = next;
      continue;
    }
    if (!may_follow(named, walked.empty() ? "." : walked)) {
      why = shown_path(next) +
            " is a symbolic link that another user owns, in a folder that everyone may write "
            "to; it is not followed";
      return false;
    }
    if (++links > kMostLinks) {
      why = std::strerror(ELOOP);
      return false;
    }
    std::vector<char> text(static_cast<size_t>(named.st_size) + 2);
    const ssize_t length = readlink(next.c_str(), text.data(), text.size());
    if (length < 0 || static_cast<size_t>(length) >= text.size()) {
      why = length < 0 ? std::strerror(errno) : "the link changed while it was read";
      return false;
    }
    const std::string to(text.data(), static_cast<size_t>(length));
    if (!to.empty() && to[0] == '/') walked = "/";
    std::deque<std::string> through = parts_of(to);
    left.insert(left.begin(), through.begin(), through.end());
  }
  target = walked.empty() ? "." : walked;
  return true;
}
