#pragma once
// quorvel --restore FILE: the newest backup of FILE put back.

#include <cstdio>
#include <string>

// Backs up FILE as it is now, then puts its newest backup back, and says
// so on out; trouble goes to err. Gives the exit status: 0 when restored,
// 2 when there is no backup of FILE or it cannot be put back.
int restore_newest_backup(const std::string& path, std::FILE* out, std::FILE* err);
