#pragma once
// What every benchmark program does first: its own --report=FILE option
// taken out of the arguments, the registered benchmarks run, and each
// one's time per iteration kept for the report.

#include <map>
#include <string>

struct BenchRun {
  std::string report_path;  // empty without --report=
  // Microseconds an iteration, by benchmark name: CPU time, or the manual
  // time for benchmarks that measure it themselves.
  std::map<std::string, double> microseconds;
  // The counters each benchmark set, by benchmark name and counter name.
  std::map<std::string, std::map<std::string, double>> counters;
};

// False when an argument is not known (after benchmark's own message).
bool run_benchmarks(int argc, char** argv, BenchRun& run);
