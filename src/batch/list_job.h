#pragma once
// quorvel --list FILE: one line per unit, its number, a tab and its name.

#include <cstdio>
#include <string>

// Gives the exit status: 0, or 2 when the file cannot be read.
int list_units(const std::string& path, std::FILE* out, std::FILE* err);
