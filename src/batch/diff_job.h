#pragma once
// quorvel --diff A B: the items that differ between two equipment files,
// then the units only one of them holds, then a count.

#include <cstdio>
#include <string>
#include <vector>

// Gives the exit status as diff(1) does: 0 when the units are the same,
// 1 when they differ, 2 when a file cannot be read.
int diff_units(const std::string& old_path, const std::string& new_path, std::FILE* out,
               std::FILE* err);
// As git's external diff (GIT_EXTERNAL_DIFF, or a diff driver's command):
// the seven words git gives, path old-file old-hex old-mode new-file
// new-hex new-mode, and two more for a rename. The lines name the files
// a/PATH and b/PATH; /dev/null is a file that is not there. Exits 0 when
// the lines could be printed, as git expects, and 2 on trouble.
int git_diff_units(const std::vector<std::string>& words, std::FILE* out, std::FILE* err);
