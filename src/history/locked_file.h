#pragma once
// The equipment file opened with the editor's lock, for a job that changes
// it after the session: a file open in a running quorvel is never changed
// under it.

#include <cstdio>
#include <string>

#include "data/equipment_file.h"

// Opens and locks the file at path, and makes sure that path still names
// it once it is locked (another job may put a new file in its place
// meanwhile). False after a message on err that ends with what to do
// first, then job ("undo", "restore").
bool lock_file(EquipmentFile& file, const std::string& path, const char* job, std::FILE* err);

// Called between the lock and the check that path still names the locked
// file; tests put their own in place to replace the file there.
struct LockCalls {
  void (*locked)(const std::string& path);
};
LockCalls& lock_calls();
