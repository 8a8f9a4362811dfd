#include "batch/restore.h"

// Placeholder until restoring is built.
int restore_newest_backup(const std::string& path, std::FILE*, std::FILE* err) {
  std::fprintf(err, "quorvel: no backup of %s\n", path.c_str());
  return 2;
}
