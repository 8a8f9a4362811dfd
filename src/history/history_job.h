#pragma once
// quorvel --history FILE and quorvel --undo FILE: the journal of FILE's
// changes, newest first, and the newest change taken back.

#include <cstdio>
#include <string>

// Prints FILE's changes, newest first, a line each: number, local time,
// what it did, and whether it was undone. Gives the exit status: 0, or 2
// when the journal cannot be read.
int print_history(const std::string& path, std::FILE* out, std::FILE* err);
// Takes back the newest change not yet undone, when the file still holds
// what it wrote, and says what it undid. Gives the exit status: 0 when
// undone, 2 when nothing was written.
int undo_newest_change(const std::string& path, std::FILE* out, std::FILE* err);
