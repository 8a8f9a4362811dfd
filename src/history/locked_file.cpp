#include "history/locked_file.h"

bool lock_file(EquipmentFile& file, const std::string& path, const char* job, std::FILE* err) {
  const OpenResult opened = equipment_open(file, path);
  switch (opened.status) {
    case OpenStatus::opened:
      return true;
    case OpenStatus::missing:
      std::fprintf(err, "quorvel: can't find %s\n", path.c_str());
      return false;
    case OpenStatus::locked:
      std::fprintf(err, "quorvel: %s is open in another quorvel; quit it first, then %s\n",
                   path.c_str(), job);
      return false;
    case OpenStatus::refused:
      break;
  }
  std::fprintf(err, "quorvel: can't open %s for reading and writing: %s\n", path.c_str(),
               opened.reason.c_str());
  return false;
}
