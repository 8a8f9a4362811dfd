#pragma once
// quorvel --import CSV FILE: the units and columns that the CSV names set
// in FILE, after a backup; FILE written whole or not at all.

#include <cstdio>
#include <string>

// backups false: no backup is made (--no-backup). Gives the exit status:
// 0 when the file holds the CSV's values, 2 when nothing was written.
int import_units(const std::string& csv_path, const std::string& path, bool backups, std::FILE* out,
                 std::FILE* err);
