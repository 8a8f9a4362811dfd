#pragma once
// quorvel --backups FILE: FILE's backups listed.

#include <cstdio>
#include <string>

// Lists FILE's backups newest first: number, local time, unit count and
// how many items differ from FILE now. 0 when listed, 2 when there are none.
int list_backups(const std::string& path, std::FILE* out, std::FILE* err);
