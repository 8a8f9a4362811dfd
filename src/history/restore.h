#pragma once
// quorvel --restore FILE [BACKUP]: a backup of FILE put back.

#include <cstdio>
#include <string>

// Backs up FILE as it is now, then puts back the backup chosen by number
// (1 the newest, as --backups lists them) or by path, or when none is
// chosen, the newest that differs from FILE; FILE is made anew when it is
// gone. A backup that its folder's record does not vouch for is refused.
// Says what was done on out; trouble goes to err. Gives the exit status:
// 0 when restored, 2 when nothing was put back.
int restore_backup(const std::string& path, const std::string& chosen, std::FILE* out,
                   std::FILE* err);
