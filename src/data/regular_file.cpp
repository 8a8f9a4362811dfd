#include "data/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

UniqueFd open_regular_file(const std::string& path) {
  // Looked at before the open, as opening a device may act on it; what was
  // opened is checked again, as the name may have changed hands.
  struct stat named {};
  if (stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return UniqueFd();
  std::string why;
  return open_regular(path, O_RDONLY, why);
}
