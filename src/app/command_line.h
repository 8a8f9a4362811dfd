#pragma once
// The command line: the file to edit, or a job to run without the screen.

#include <cstdio>
#include <string>
#include <vector>

enum class Command {
  edit,
  help,
  version,
  list,
  export_units,
  import_units,
  diff,
  merge,
  restore,
  list_backups,
  history,
  undo,
  usage
};

struct CommandLine {
  Command command = Command::edit;
  // edit: the file, or none; list, export, list_backups, history, undo: the
  // file; restore: the file and maybe the backup; import: the CSV and the
  // file; diff: the two files, or the seven or nine words git gives an
  // external diff; merge: base, ours and theirs.
  std::vector<std::string> files;
  std::string output;    // export's -o, empty for standard output
  char separator = ',';  // export's --separator
  bool backups = true;   // false after --no-backup
  bool title = true;     // false after --no-title: the terminal's title is left alone
  bool dry_run = false;  // import's --dry-run: show, write nothing
  std::string colours;   // the --colours value, empty when not given
  std::string error;     // what is wrong, for Command::usage
};

// Reads the words after the program's own. A first word that is no option
// is the file to edit, and the words after it are ignored, as always.
CommandLine parse_command_line(const std::vector<std::string>& arguments);
// Runs a job (list, export, import, diff, merge, restore, history, undo) and gives
// its exit status.
int run_job(const CommandLine& line, std::FILE* out, std::FILE* err);
