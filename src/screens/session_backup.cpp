#include "screens/session_backup.h"

#include <algorithm>

#include "history/printed_command.h"
#include "text/shown_text.h"

// A backup that cannot be made does not stop the change: the editor writes
// every change at once, and the end line says that there is no backup.
void before_first_change(ProgramState& state) {
  if (state.changed) return;
  state.changed = true;
  if (state.backups) state.backup = back_up_file(state.file_path);
}

void report_session_backup(const ProgramState& state, std::FILE* out) {
  // Only a change that reached the file was made without a backup.
  if (state.changes.written == 0 || !state.backups) return;
  const std::string file = file_word(state.file_path);
  const std::string program = program_word();
  if (!state.backup.made) {
    std::fprintf(out, "No backup of %s was made (%s); the changes were written without one.\n",
                 state.file_path.c_str(), state.backup.why.c_str());
    return;
  }
  const std::string backup = shell_word(state.backup.path);
  // Then there is nothing left to show or to undo.
  const SessionChanges& changes = state.changes;
  const bool all_undone = changes.changed > 0 && changes.not_journaled == 0 &&
                          changes.failed.empty() && changes.undone == changes.changed;
  if (all_undone) {
    std::fprintf(out,
                 "Every change made to %s in this session was undone; it is as it was (the "
                 "backup from before: %s).\n",
                 state.file_path.c_str(), backup.c_str());
    return;
  }
  std::fprintf(out,
               "Backup of %s as it was before: %s; see the changes: %s --diff %s %s; undo them: "
               "%s --restore %s\n",
               shown_path(state.file_path).c_str(), shown_path(backup).c_str(), program.c_str(),
               shown_path(backup).c_str(), file.c_str(), program.c_str(), file.c_str());
}
