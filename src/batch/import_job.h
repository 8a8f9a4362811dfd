#pragma once
// quorvel --import CSV FILE: the units and columns that the CSV names set
// in FILE, after a backup; FILE written whole or not at all.

#include <cstdio>
#include <string>

// backups false: no backup is made (--no-backup). Gives the exit status:
// 0 when the file holds the CSV's values, 2 when nothing was written.
int import_units(const std::string& csv_path, const std::string& path, bool backups, std::FILE* out,
                 std::FILE* err);

constexpr int kImportSame = 0;
constexpr int kImportDifferent = 1;
// quorvel --import CSV FILE --dry-run: every line the import would print
// and its count, with nothing written and no backup made; FILE is read as
// the reading jobs read it. Gives the exit status as --diff does: 0 when
// nothing would change, 1 when something would, 2 on trouble.
int import_dry_run(const std::string& csv_path, const std::string& path, std::FILE* out,
                   std::FILE* err);
