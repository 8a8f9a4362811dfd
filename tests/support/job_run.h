#pragma once
// Whole-program runs for the command-line jobs: standard output and
// standard error captured, no keys.

#include <string>
#include <vector>

#include "support/fixtures.h"

struct JobRun {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

JobRun run_quorvel(const std::vector<std::string>& arguments, const RunOptions& options);
