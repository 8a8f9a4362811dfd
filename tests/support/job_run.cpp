#include "support/job_run.h"

#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "screens/main.h"

JobRun run_quorvel(const std::vector<std::string>& arguments, const RunOptions& options) {
  ScriptBackend backend({}, false);
  console_use_backend(backend);
  char* out_text = nullptr;
  char* err_text = nullptr;
  size_t out_size = 0;
  size_t err_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  std::FILE* err = open_memstream(&err_text, &err_size);
  ProgramStart start;
  start.arguments = arguments;
  start.program_path = options.program_path;
  start.data_dir = options.data_dir;
  start.user_data_dir = options.user_data_dir;
  start.out = out;
  start.err = err;
  JobRun run;
  run.exit_code = quorvel_main(start);
  std::fclose(out);
  std::fclose(err);
  run.out.assign(out_text, out_size);
  run.err.assign(err_text, err_size);
  std::free(out_text);
  std::free(err_text);
  return run;
}
