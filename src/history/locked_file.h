#pragma once
// The equipment file opened with the editor's lock, for a job that changes
// it after the session: a file open in a running quorvel is never changed
// under it.

#include <cstdio>
#include <string>

#include "data/equipment_file.h"

// Opens and locks the file at path. False after a message on err that ends
// with what to do first, then job ("undo", "restore").
bool lock_file(EquipmentFile& file, const std::string& path, const char* job, std::FILE* err);
