// Feeds arbitrary bytes as a CSV to the import job on a small equipment
// file and checks that a refused CSV leaves the file's bytes as they were,
// that an accepted one gives exactly the table the CSV reader and import
// describe, and that every field's place is where it stands.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch/csv_import.h"
#include "batch/csv_reader.h"
#include "batch/import_job.h"
#include "batch/job_file.h"
#include "data/equipment_image.h"

namespace {

// Each input is judged twice: csv_to_units works on a table in memory, and import_units does the
// same import on real files in the process's folder. The two must agree on whether the CSV is
// accepted, and the file written must equal the image of the table in memory. Both files are
// written afresh for each input, so nothing carries over from one to the next. A broken rule ends
// in fail(), which aborts.
constexpr int kUnits = 5;

struct Folder {
  std::string root, equipment, csv;
};

const Folder& folder() {
  static const Folder f = [] {
    Folder made;
    made.root =
        (std::filesystem::temp_directory_path() / ("quorvel-csv-fuzz-" + std::to_string(getpid())))
            .string();
    made.equipment = made.root + "/panzequp.eqp";
    made.csv = made.root + "/units.csv";
    return made;
  }();
  return f;
}

// Runs as an exit handler, so it takes the error_code overload: an exception leaving the handler
// would end the process with terminate.
void remove_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder().root, ignored);
}

// abort() skips the atexit handlers, so the folder with the failing files stays behind.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "csv_fuzz: %s\n", what);
  std::abort();
}

void write_file(const std::string& path, const void* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<UnitRecord> sample_units() {
  std::vector<UnitRecord> units(kUnits);
  // The first six bytes spell "Unit 0" to "Unit 4", which holds only while kUnits is at most 10.
  // The rest differ by unit and position and wrap at 256: byte 10 of unit 2 is 2 * 31 + 10 = 72.
  for (int unit = 0; unit < kUnits; ++unit)
    for (int i = 0; i < kRecordSize; ++i)
      units[static_cast<size_t>(unit)][static_cast<size_t>(i)] =
          static_cast<uint8_t>(i < 6 ? "Unit 0"[i] + (i == 5 ? unit : 0) : unit * 31 + i);
  return units;
}

// Every field stands in its column, on a line no earlier than the one
// before, and a row of no more fields than asked for.
void check_places(const std::string& text, size_t max_fields) {
  CsvCursor cursor = csv_start(text);
  CsvRow row;
  CsvError error;
  // Kept across rows, not reset for each, so a row may not start above the last field of the row
  // before.
  int line = 1;
  while (csv_next_row(cursor, max_fields, row, error) == CsvRead::row) {
    if (row.empty() || row.size() > max_fields) fail("a row of no fields or too many");
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i].column != static_cast<int>(i) + 1) fail("a field in the wrong column");
      if (row[i].line < line) fail("a field on an earlier line than the one before");
      line = row[i].line;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // This first call to folder() completes its static before the handler is registered. Exit work
  // runs in reverse order, so the names still exist when remove_folder reads them.
  std::filesystem::create_directories(folder().root);
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Folder& f = folder();
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The first byte also picks the field limit, 1 to 8: 'A' is 65, and 65 % 8 + 1 gives 2.
  check_places(text, size > 0 ? data[0] % 8 + 1 : 1);
  CsvRefusals refused;

  const std::vector<UnitRecord> original = sample_units();
  std::vector<UnitRecord> units = original;
  const bool accepted = csv_to_units(text, units, refused);
  if (!accepted && units != original) fail("a refused CSV changed the table in memory");
  if (accepted && (units.size() < original.size() || units.size() > 1310))
    fail("an accepted CSV gave a table of an impossible size");
  // Without this check an empty list would pass the loop below unnoticed.
  if (!accepted && (refused.count == 0 || refused.shown.empty()))
    fail("a refusal that shows no refused cell");
  for (const CsvError& error : refused.shown)
    if (error.line < 1 || error.column < 1 || error.what.empty())
      fail("a refusal without its place or its reason");

  const std::vector<uint8_t> before = equipment_image(original);
  write_file(f.equipment, before.data(), before.size());
  write_file(f.csv, data, size);
  // Opened once and kept for the whole run, since the function is called for every input.
  static std::FILE* out = std::fopen("/dev/null", "w");
  const int code = import_units(f.csv, f.equipment, false, out, out);
  const std::vector<uint8_t> after = read_file(f.equipment);
  if (code != 0 && after != before) fail("a refused import changed the file");
  if (code == 0 && !accepted) fail("the job accepted a CSV that import refuses");
  if (code == 0 && after != equipment_image(units)) fail("the file is not the table imported");
  if (code != 0 && accepted) fail("the job refused a CSV that import accepts");
  return 0;
}
