/*
 * Runs the registered benchmarks through a console reporter that also copies times and counters
 * into the caller's BenchRun, after filtering the arguments in two passes: first the report
 * option, then the library's own flags.
 */
#include "bench_run.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  explicit KeepingReporter(BenchRun& run) : kept_(run.microseconds), counters_(run.counters) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregates such as a mean or median are skipped, so they can't overwrite a measured time.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const bool manual = run.run_name.time_type == "manual_time";
      // The key leaves out benchmark arguments, so variants and repetitions share one entry and
      // the last run wins. The adjusted time is per iteration in the run's own unit: 2 ms becomes
      // 2000.
      kept_[run.run_name.function_name] = to_microseconds(
          manual ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime(), run.time_unit);
      for (const auto& [name, counter] : run.counters)
        counters_[run.run_name.function_name][name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  static double to_microseconds(double value, benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return value / 1e3;
      case benchmark::kMicrosecond:
        return value;
      case benchmark::kMillisecond:
        return value * 1e3;
      case benchmark::kSecond:
        return value * 1e6;
    }
    return value;
  }
  std::map<std::string, double>& kept_;
  std::map<std::string, std::map<std::string, double>>& counters_;
};

}  // namespace

bool run_benchmarks(int argc, char** argv, BenchRun& run) {
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    // 9 is the length of the prefix. Left in, the option would be rejected below as unrecognized.
    if (std::strncmp(argv[i], "--report=", 9) == 0)
      run.report_path = argv[i] + 9;
    else
      arguments.push_back(argv[i]);
  }
  int count = static_cast<int>(arguments.size());
  // Initialize removes the flags it knows and lowers count, so the vector's size no longer tells
  // how many remain.
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return false;
  KeepingReporter reporter(run);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}
