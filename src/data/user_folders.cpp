#include "data/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

static bool is_absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// So that the paths the user is shown have no "//" in them.
static std::string without_trailing_slashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string xdg_folder(const char* variable, const char* under_home) {
  const char* set = std::getenv(variable);
  if (is_absolute(set)) return without_trailing_slashes(set);
  const char* home = std::getenv("HOME");
  if (!is_absolute(home)) {
    const passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (!is_absolute(home)) return "";
  return without_trailing_slashes(home) + "/" + under_home;
}
