#pragma once
// quorvel --diff A B: the items that differ between two equipment files,
// then the units only one of them holds, then a count.

#include <cstdio>
#include <string>

// Gives the exit status as diff(1) does: 0 when the units are the same,
// 1 when they differ, 2 when a file cannot be read.
int diff_units(const std::string& old_path, const std::string& new_path, std::FILE* out,
               std::FILE* err);
