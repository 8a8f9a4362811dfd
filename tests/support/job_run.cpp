/*
 * Runs the program for one command line on a backend without keys, and fills real paths into
 * expected texts.
 */
#include "support/job_run.h"

#include <utility>

JobRun run_quorvel(const std::vector<std::string>& arguments, const RunOptions& options) {
  ScriptBackend backend({}, false);
  const ProgramOutcome outcome = run_on_backend(backend, arguments, options);
  return {outcome.exit_code, outcome.out, outcome.err};
}

std::string with_paths(std::string text, const std::string& file, const std::string& csv) {
  // The search resumes after the inserted path, so a path that holds the word itself can't loop
  // forever.
  for (const auto& [word, value] : {std::pair{"FILE", file}, std::pair{"CSV", csv}})
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at))
      text.replace(at, std::string(word).size(), value), at += value.size();
  return text;
}
