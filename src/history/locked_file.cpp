#include "history/locked_file.h"

#include "text/shown_text.h"

static void nothing(const std::string&) {}

LockCalls& lock_calls() {
  static LockCalls calls{nothing};
  return calls;
}

// Opens again after each time the file was replaced under the lock, so
// that the job writes the file that the path names, not one that is gone.
constexpr int kOpensTried = 5;

bool lock_file(EquipmentFile& file, const std::string& path, const char* job, std::FILE* err) {
  const std::string shown = shown_path(path);
  for (int attempt = 0; attempt < kOpensTried; ++attempt) {
    const OpenResult opened = equipment_open(file, path);
    switch (opened.status) {
      case OpenStatus::opened:
        lock_calls().locked(path);
        if (equipment_still_at(file, path)) return true;
        equipment_close(file);
        continue;
      case OpenStatus::missing:
        std::fprintf(err, "quorvel: can't find %s\n", shown.c_str());
        return false;
      case OpenStatus::locked:
        std::fprintf(err, "quorvel: %s is open in another quorvel; quit it first, then %s\n",
                     shown.c_str(), job);
        return false;
      case OpenStatus::refused:
        std::fprintf(err, "quorvel: can't open %s for reading and writing: %s\n", shown.c_str(),
                     opened.reason.c_str());
        return false;
    }
  }
  std::fprintf(err, "quorvel: can't %s %s: it keeps being replaced\n", job, shown.c_str());
  return false;
}
