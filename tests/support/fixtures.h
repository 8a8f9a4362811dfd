#pragma once
// Fixtures for tests: equipment files built in code in a temporary folder,
// and whole-program runs on the scripted console.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/script_backend.h"
#include "data/item_table.h"

using Bytes = std::vector<uint8_t>;

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

Bytes read_bytes(const std::string& path);
void write_bytes(const std::string& path, const Bytes& bytes);

// A record whose every byte is known: a name "Unit <n>" and item bytes
// derived from the unit number, so each record differs from the others.
UnitRecord sample_record(int unit);
// An equipment file: the count, then sample records 0 .. records - 1
// (records defaults to the count).
Bytes equipment_bytes(int16_t count, int records = -1);
// The 50 bytes of one unit's record as the file holds them.
Bytes record_bytes(const Bytes& file, int unit);
uint16_t count_in(const Bytes& file);

// A whole-program run on the scripted console.
struct RunOptions {
  std::string program_path;   // the running program's path
  std::string user_data_dir;  // the user's data folder for quorvel
  std::string data_dir;       // the installed data folder
  std::string working_dir;    // run there when set
  bool keep_frames = true;
};

// Options for a program that lies in <temp>/bin/quorvel (the folder is
// made), with <temp>/data/quorvel and <temp>/share/quorvel as its folders.
RunOptions program_in(const TempDir& temp);

struct RunResult {
  int exit_code = -1;
  std::string out;  // what the program printed on standard output
  std::unique_ptr<ScriptBackend> backend;
  // The screen when the program last waited for a key.
  const ScreenBuffer& screen() const { return backend->last_frame(); }
};

RunResult run_program(const std::vector<std::string>& arguments, const std::vector<int>& keys,
                      const RunOptions& options);

// What a whole-program run on a backend of the test's own gives.
struct ProgramOutcome {
  int exit_code = -1;
  std::string out;  // what the program printed on standard output
};
ProgramOutcome run_on_backend(Backend& backend, const std::vector<std::string>& arguments,
                              const RunOptions& options);

// Checks that text stands on the screen from (column, row), each cell in
// the given foreground (and background, when not -1).
::testing::AssertionResult text_at(const ScreenBuffer& screen, int column, int row,
                                   const std::string& text, int foreground = -1,
                                   int background = -1);
