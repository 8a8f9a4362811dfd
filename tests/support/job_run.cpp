#include "support/job_run.h"

JobRun run_quorvel(const std::vector<std::string>& arguments, const RunOptions& options) {
  ScriptBackend backend({}, false);
  const ProgramOutcome outcome = run_on_backend(backend, arguments, options);
  return {outcome.exit_code, outcome.out, outcome.err};
}
