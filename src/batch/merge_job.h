#pragma once
// quorvel --merge BASE OURS THEIRS: git's merge driver for equipment
// files (%O %A %B). Item by item: a change on one side is taken, the same
// change on both is taken once, and different changes to one item are a
// conflict in which ours is kept. Units added or taken out on one side
// are merged where the table stays whole. OURS is rewritten in place with
// the result, as git reads it from there.

#include <cstdio>
#include <string>

constexpr int kMergeClean = 0;
constexpr int kMergeConflicts = 1;

// Gives 0 for a clean merge, 1 when there were conflicts (each listed on
// out, as --diff lists an item, ours -> theirs), 2 when a file cannot be
// read or OURS cannot be written (OURS then as it was).
int merge_units(const std::string& base_path, const std::string& ours_path,
                const std::string& theirs_path, std::FILE* out, std::FILE* err);
