#pragma once
// The whole program, from the command line to the end, on whichever
// console backend is in use.

#include <cstdio>
#include <string>
#include <vector>

struct ProgramStart {
  std::vector<std::string> arguments;  // the words after the program's own
  std::string program_path;            // the real path of the running program
  std::string started_as;              // the word it was started by (argv[0])
  std::string data_dir;                // installed data folder (help files)
  std::string user_data_dir;           // the user's data folder for quorvel
  std::FILE* out = stdout;             // where start-up messages go
  std::FILE* err = stderr;             // where trouble is reported
  bool backups = true;                 // false after --no-backup
  std::string colours;                 // the --colours value; empty when not given
};

// Runs the program and gives its exit code.
int quorvel_main(const ProgramStart& start);
