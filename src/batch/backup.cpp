#include "batch/backup.h"

// Placeholder until the backup folder is built.
BackupOutcome back_up_file(const std::string&) { return {false, "", "backups are not built yet"}; }
