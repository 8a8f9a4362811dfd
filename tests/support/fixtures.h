#pragma once
// Fixtures for tests: equipment files built in code in a temporary folder,
// and whole-program runs on the scripted console.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/item_table.h"
#include "support/script_backend.h"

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
// Sets the file's times a minute back: a file that nothing has written to
// for a while, which a reader takes at once even when its length is out of
// step with its count, instead of waiting for a writer to finish.
void back_date(const std::string& path);

// The regular files anywhere under folder that hold exactly these bytes:
// the backups of a file as it was, wherever the program keeps them.
std::vector<std::string> files_holding(const std::string& folder, const Bytes& bytes);

// A record whose every byte is known: a name "Unit <n>" and item bytes
// derived from the unit number, so each record differs from the others.
UnitRecord sample_record(int unit);
// An equipment file: the count, then sample records 0 .. records - 1
// (records defaults to the count).
Bytes equipment_bytes(int16_t count, int records = -1);
// The 50 bytes of one unit's record as the file holds them.
Bytes record_bytes(const Bytes& file, int unit);
// The file with one byte set.
Bytes with_byte(Bytes file, size_t position, uint8_t value);
// The file cut or grown with zeros to count units, and its count set.
Bytes with_count(Bytes file, uint16_t count);
uint16_t count_in(const Bytes& file);
// Where an item of a unit starts in an equipment file.
size_t position_of(int unit, int item);

// The 29 items of a unit record, written out here: label, size and offset,
// in display order. Tests compare the program against these, never against
// its own table.
struct KnownItem {
  const char* label;
  int size;
  int offset;
};
extern const KnownItem KnownItems[29];

// What an item row shows after its label, worked out from a record's bytes.
std::string shown_value(std::span<const uint8_t> record, int item);
// An item's label as its row shows it: ") <label>...".
std::string label_text(int item);

// A whole-program run on the scripted console.
struct RunOptions {
  std::string program_path;   // the running program's path
  std::string user_data_dir;  // the user's data folder for quorvel
  std::string data_dir;       // the installed data folder
  std::string working_dir;    // run there when set
  bool keep_frames = true;
  bool backups = true;     // false as after --no-backup
  std::string state_home;  // XDG_STATE_HOME for the run, when set
};

// Options for a program that lies in <temp>/bin/quorvel (the folder is
// made), with <temp>/data/quorvel and <temp>/share/quorvel as its folders
// and <temp>/state as its state folder (backups).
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
  std::string err;  // and on standard error
};
ProgramOutcome run_on_backend(Backend& backend, const std::vector<std::string>& arguments,
                              const RunOptions& options);

// A scripted backend that runs an action of the test just before the key of
// a given number (counted from 0) is read: another program at work while a
// screen is shown.
class HookBackend : public ScriptBackend {
 public:
  HookBackend(std::vector<int> keys, std::map<size_t, std::function<void()>> before_key)
      : ScriptBackend(std::move(keys)), before_key_(std::move(before_key)) {}
  int read_key() override {
    const auto action = before_key_.find(keys_read());
    if (action != before_key_.end()) action->second();
    return ScriptBackend::read_key();
  }

 private:
  std::map<size_t, std::function<void()>> before_key_;
};

// The whole screen as text, a line a row.
std::string screen_text(const ScreenBuffer& screen);

// Checks that text stands on the screen from (column, row), each cell in
// the given foreground (and background, when not -1).
::testing::AssertionResult text_at(const ScreenBuffer& screen, int column, int row,
                                   const std::string& text, int foreground = -1,
                                   int background = -1);

// A test with a program of its own in a temporary folder (see program_in)
// and an equipment file there.
// XDG_STATE_HOME set to a folder while it lives, then given back as it was
// (unset when it was), so that the code a test calls itself finds the
// test's backups and journal.
class StateHomeSet {
 public:
  explicit StateHomeSet(const std::string& folder);
  ~StateHomeSet();
  StateHomeSet(const StateHomeSet&) = delete;
  StateHomeSet& operator=(const StateHomeSet&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

class ProgramTest : public ::testing::Test {
 protected:
  // The program run with these arguments on these keys.
  RunResult run(const std::vector<std::string>& arguments, const std::string& keys) {
    return run_program(arguments, keys_from_text(keys), options);
  }
  // The program run on the equipment file with these keys.
  RunResult run(const std::string& keys) { return run({path}, keys); }
  // The program run on the equipment file, written with these bytes first.
  RunResult run_on(const Bytes& file, const std::string& keys) {
    write_bytes(path, file);
    return run(keys);
  }

  TempDir temp;
  RunOptions options = program_in(temp);
  std::string path = temp.file("panzequp.eqp");
};

// What a child process gave back.
struct ChildRun {
  int status = -1;     // its wait status; -1 when no child was made
  std::string report;  // what it wrote to the report file descriptor
};

// Runs body in a child process, which ends with the code that body gives
// (99 when body throws). Body may write to the file descriptor it is given;
// that comes back in the report.
ChildRun in_child_reporting(const std::function<int(int report_fd)>& body);

// Runs body in a child process and gives its exit code (128 + the signal
// when a signal ended it).
int in_child(const std::function<int()>& body);
