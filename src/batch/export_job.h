#pragma once
// quorvel --export FILE [-o OUT]: the units as CSV, on out or into OUT.

#include <cstdio>
#include <string>

// output_path empty: the CSV goes to out; delimiter as units_to_csv takes
// it. Gives the exit status: 0, or 2.
int export_units(const std::string& path, const std::string& output_path, std::FILE* out,
                 std::FILE* err, char delimiter = ',');
