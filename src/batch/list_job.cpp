/*
 * Lists the units from one read that takes no lock, numbered from 0, and gives kJobDone only after
 * a flush, so that a full disk counts as trouble.
 */
#include "batch/list_job.h"

#include "batch/job_file.h"
#include "data/name_text.h"

int list_units(const std::string& path, std::FILE* out, std::FILE* err) {
  JobFile job;
  if (!job_file_open(job, path, JobAccess::read, err)) return kJobTrouble;
  for (size_t unit = 0; unit < job.units.size(); ++unit)
    std::fprintf(out, "%zu\t%s\n", unit, name_to_utf8(job.units[unit].data(), kNameSize).c_str());
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "quorvel: the list could not be written out\n");
    return kJobTrouble;
  }
  return kJobDone;
}
