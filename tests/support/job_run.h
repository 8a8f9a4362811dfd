#pragma once
// Whole-program runs for the command-line jobs: standard output and
// standard error captured, no keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"

struct JobRun {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

JobRun run_quorvel(const std::vector<std::string>& arguments, const RunOptions& options);

// Expected text written with the words FILE and CSV where the paths go.
std::string with_paths(std::string text, const std::string& file, const std::string& csv);

// A job test's start: a folder of its own with the program beside it, the
// equipment file and the CSV named there, and the jobs run on them.
class JobTest : public ::testing::Test {
 protected:
  JobRun quorvel(const std::vector<std::string>& arguments) {
    return run_quorvel(arguments, options);
  }

  TempDir temp;
  RunOptions options = program_in(temp);
  std::string path = temp.file("panzequp.eqp");
  std::string csv = temp.file("units.csv");
};
