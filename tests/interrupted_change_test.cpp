// Every change all or nothing: a change of several writes, stopped at each
// of its writes in turn as a kill would stop it, is found whole at the next
// run (as before it, or as after it where it had finished), with the
// journal readable and undo working from there; a job told to stop by a
// signal stops only once the file is whole; a change a live quorvel is
// making is never taken for an interrupted one.

// GCC 12 warns falsely inside libstdc++'s comparison of byte vectors, the
// keys of a map, at -O2 in a Release build; GCC 13 no longer does.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "data/equipment_file.h"
#include "data/file_flush.h"
#include "data/file_space.h"
#include "data/write_mark.h"
#include "history/guarded_change.h"
#include "support/backup_names.h"
#include "support/fixtures.h"
#include "support/job_run.h"

namespace {

namespace fs = std::filesystem;

// How a stopped child ends: at once, as SIGKILL would end it.
constexpr int kStopped = 86;

// The stop: every write, reservation, length set, rename and removal of a
// file is one step; at step at, the process ends at once, or is sent
// signal (and goes on).
struct Stop {
  int at = 0;
  int signal = 0;
  int steps = 0;
};
Stop stop;
FileSpaceCalls system_space;
FileFlushCalls system_flush;

void step() {
  if (++stop.steps != stop.at) return;
  if (stop.signal == 0) _exit(kStopped);
  raise(stop.signal);
}
ssize_t stopping_write(int descriptor, const void* bytes, size_t size, off_t position) {
  step();
  return system_space.write_at(descriptor, bytes, size, position);
}
int stopping_reserve(int descriptor, off_t position, off_t length) {
  step();
  return system_space.reserve(descriptor, position, length);
}
int stopping_set_length(int descriptor, off_t length) {
  step();
  return system_space.set_length(descriptor, length);
}
int stopping_rename(const char* from, const char* to, unsigned flags) {
  step();
  return system_flush.rename(from, to, flags);
}
int stopping_remove(const char* path) {
  step();
  return system_flush.remove(path);
}

// In a child only: from now on, the program stops at step at.
void stop_at(int at, int signal) {
  stop = {at, signal, 0};
  system_space = file_space_calls();
  system_flush = file_flush_calls();
  file_space_calls().write_at = stopping_write;
  file_space_calls().reserve = stopping_reserve;
  file_space_calls().set_length = stopping_set_length;
  file_flush_calls().rename = stopping_rename;
  file_flush_calls().remove = stopping_remove;
}

// One run of the program: a job's arguments, or keys for the editor on the
// file.
struct ProgramRun {
  std::vector<std::string> job;
  std::string keys;
};

struct StopCase {
  const char* name;
  std::vector<ProgramRun> setup;  // whole runs before the change: what an undo takes back
  ProgramRun change;              // the change, stopped at each of its writes in turn
  std::string mid_keys;           // an editor change then undone: the keys of the change alone
  // The lines that say what was taken back (FILE for the file, TIME for the
  // time): the change's, and the one before it of an editor change undone.
  std::vector<const char*> taken_back;
};

const ProgramRun kItemEdit{{}, "2\r3 12\rq\rq\r"};
const std::vector<std::string> kImport = {"--import", "CSV", "FILE"};

const StopCase kStopCases[] = {
    {"append", {kItemEdit}, {{}, "14\rq\rq\r"}, "", {"An append to FILE, interrupted at TIME"}},
    {"delete",
     {kItemEdit},
     {{}, "9\rd\rq\r"},
     "",
     {"A delete of unit 9 of FILE, interrupted at TIME"}},
    {"truncate", {kItemEdit}, {{}, "t 4\rq\r"}, "", {"A truncate of FILE, interrupted at TIME"}},
    {"import", {kItemEdit}, {kImport, ""}, "", {"An import of FILE from CSV, interrupted at TIME"}},
    {"restore",
     {kItemEdit},
     {{"--restore", "FILE"}, ""},
     "",
     {"A restore of FILE from BACKUP, interrupted at TIME"}},
    {"u of an append",
     {kItemEdit},
     {{}, "14\rq\ru\rq\r"},
     "14\rq\rq\r",
     {"An undo of change 2 of FILE, interrupted at TIME",
      "An append to FILE, interrupted at TIME"}},
    {"u of a delete",
     {kItemEdit},
     {{}, "9\rd\ru\rq\r"},
     "9\rd\rq\r",
     {"An undo of change 2 of FILE, interrupted at TIME",
      "A delete of unit 9 of FILE, interrupted at TIME"}},
    {"u of a truncate",
     {kItemEdit},
     {{}, "t 4\ru\rq\r"},
     "t 4\rq\r",
     {"An undo of change 2 of FILE, interrupted at TIME",
      "A truncate of FILE, interrupted at TIME"}},
    {"--undo of an append",
     {kItemEdit, {{}, "14\rq\rq\r"}},
     {{"--undo", "FILE"}, ""},
     "",
     {"An undo of change 2 of FILE, interrupted at TIME"}},
    {"--undo of a delete",
     {kItemEdit, {{}, "9\rd\rq\r"}},
     {{"--undo", "FILE"}, ""},
     "",
     {"An undo of change 2 of FILE, interrupted at TIME"}},
    {"--undo of a truncate",
     {kItemEdit, {{}, "t 4\rq\r"}},
     {{"--undo", "FILE"}, ""},
     "",
     {"An undo of change 2 of FILE, interrupted at TIME"}},
    {"--undo of an import",
     {kItemEdit, {kImport, ""}},
     {{"--undo", "FILE"}, ""},
     "",
     {"An undo of change 2 of FILE, interrupted at TIME"}},
    {"--undo of a restore",
     {kItemEdit, {{"--restore", "FILE"}, ""}},
     {{"--undo", "FILE"}, ""},
     "",
     {"An undo of change 2 of FILE, interrupted at TIME"}},
};

// A CSV that changes three units and adds two.
const char kCsv[] =
    "Unit,Unit Label,Hard Attack\n"
    "1,Alpha,7\n"
    "4,Beta,8\n"
    "8,Gamma,9\n"
    "11,Delta,10\n";

// As a change of kind about to write over the bytes at position would:
// the file at path opened and locked, and its record left; false when
// either cannot be. The caller then plays the writes, or ends at once.
bool leave_record(EquipmentFile& file, GuardedChange& guard, const std::string& path,
                  ChangeKind kind, int64_t length_before, uint32_t position, const Bytes& bytes) {
  if (equipment_open(file, path).status != OpenStatus::opened) return false;
  JournalEntry change;
  change.kind = kind;
  change.time_ms = journal_clock();
  if (kind == ChangeKind::import) change.text = "units.csv";
  change.length_before = static_cast<uint32_t>(length_before);
  ByteRange range;
  range.position = position;
  range.before = bytes;
  change.ranges = {range};
  std::string why;
  return guard.begin(path, file.descriptor.get(), change, 0, why);
}

class InterruptedChangeTest : public ProgramTest {
 protected:
  void SetUp() override {
    csv = temp.file("units.csv");
    std::FILE* file = std::fopen(csv.c_str(), "w");
    std::fputs(kCsv, file);
    std::fclose(file);
  }
  std::vector<std::string> words(const std::vector<std::string>& job) const {
    std::vector<std::string> out;
    for (const std::string& word : job)
      out.push_back(word == "FILE" ? path : word == "CSV" ? csv : word);
    return out;
  }
  // A run as a whole program; its exit code, and what it printed (the
  // editor's standard output, a job's standard error).
  std::pair<int, std::string> go(const ProgramRun& run) {
    if (run.job.empty()) {
      const RunResult result = run_program({path}, keys_from_text(run.keys), options);
      return {result.exit_code, result.out};
    }
    const JobRun result = run_quorvel(words(run.job), options);
    return {result.exit_code, result.err};
  }
  JobRun quorvel(const std::vector<std::string>& arguments) {
    return run_quorvel(words(arguments), options);
  }
  std::string folder() const {
    return options.state_home + "/quorvel/backups/" +
           backup_folder_name(fs::canonical(path).string());
  }
  std::string record() const { return folder() + "/unfinished-change"; }
  std::string saved_state() const { return temp.file("saved-state"); }
  // The file and the state folder as the setup left them, put back.
  void put_back(const Bytes& file) {
    fs::remove_all(options.state_home);
    fs::copy(saved_state(), options.state_home, fs::copy_options::recursive);
    write_bytes(path, file);
  }
  // The newest backup's path, as a restore names it.
  std::string newest_backup() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder()))
      if (entry.path().extension() == ".eqp") names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names.empty() ? "" : names.back();
  }
  // The line a run prints after taking the change back.
  std::regex taken_back_line(const char* line, const std::string& backup) const {
    std::string text = line;
    const auto put = [&](const std::string& word, const std::string& with) {
      for (size_t at = text.find(word); at != std::string::npos;
           at = text.find(word, at + with.size()))
        text.replace(at, word.size(), with);
    };
    put("FILE", path);
    put("CSV", csv);
    put("BACKUP", backup);
    std::string pattern;
    for (const char c : text) {
      if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
      pattern += c;
    }
    const size_t time = pattern.find("TIME");
    pattern.replace(time, 4, "[0-9][0-9]:[0-9][0-9]");
    return std::regex("(^|\n)" + pattern + ", was taken back\\.\n");
  }

  std::string csv;
};

TEST_F(InterruptedChangeTest, AChangeStoppedAtAnyOfItsWritesIsFoundWholeAtTheNextRun) {
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(options.state_home);
    fs::remove_all(saved_state());
    write_bytes(path, equipment_bytes(10));
    for (const ProgramRun& run : c.setup) ASSERT_EQ(go(run).first, 0);
    const Bytes before = read_bytes(path);
    fs::create_directories(options.state_home);
    fs::copy(options.state_home, saved_state(), fs::copy_options::recursive);
    const std::string backup = newest_backup();

    // What --undo gives from each whole state the stopped run may leave,
    // from runs that were not stopped.
    std::map<Bytes, Bytes> undone_from;
    ASSERT_EQ(quorvel({"--undo", "FILE"}).exit_code, 0);
    undone_from[before] = read_bytes(path);
    put_back(before);
    if (!c.mid_keys.empty()) {
      go({{}, c.mid_keys});
      undone_from[read_bytes(path)] = before;
      put_back(before);
    }
    ASSERT_EQ(go(c.change).first, 0);
    const Bytes after = read_bytes(path);
    ASSERT_NE(after, c.mid_keys.empty() ? before : Bytes{}) << "the change changes the file";
    if (undone_from.count(after) == 0) {
      ASSERT_EQ(quorvel({"--undo", "FILE"}).exit_code, 0);
      undone_from[after] = read_bytes(path);
    }

    bool finished = false;
    int taken_back = 0;
    for (int at = 1; !finished && at < 200; ++at) {
      SCOPED_TRACE("stopped at step " + std::to_string(at));
      put_back(before);
      const int code = in_child([&] {
        stop_at(at, 0);
        go(c.change);
        return 0;
      });
      finished = code != kStopped;
      ASSERT_TRUE(code == kStopped || code == 0) << code;

      // A reading job first: it takes the change back before it reads.
      const JobRun listed = quorvel({"--list", "FILE"});
      EXPECT_EQ(listed.exit_code, 0) << listed.err;
      const Bytes found = read_bytes(path);
      ASSERT_EQ(undone_from.count(found), 1u) << "the file is in no whole state";
      if (finished) {
        EXPECT_EQ(found, after);
      }
      bool told = false;
      for (const char* line : c.taken_back)
        told = told || std::regex_search(listed.err, taken_back_line(line, backup));
      taken_back += told ? 1 : 0;
      EXPECT_EQ(listed.err.empty(), !told) << listed.err;
      EXPECT_FALSE(fs::exists(record()));
      EXPECT_EQ(quorvel({"--list", "FILE"}).err, "") << "taken back once";
      EXPECT_EQ(quorvel({"--history", "FILE"}).exit_code, 0) << "the journal is readable";

      // u works from there, and --undo takes back the newest whole change.
      const RunResult edited = run_program({path}, keys_from_text("3\r3 77\ru\rq\rq\r"), options);
      EXPECT_EQ(edited.backend->beeps(), 0);
      EXPECT_EQ(read_bytes(path), found);
      const JobRun undone = quorvel({"--undo", "FILE"});
      EXPECT_EQ(undone.exit_code, 0) << undone.err;
      EXPECT_EQ(read_bytes(path), undone_from[found]);
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(taken_back, 0) << "some stop left a change to take back";
  }
}

// The editor takes an interrupted change back too, and says so on the
// line after the session.
TEST_F(InterruptedChangeTest, TheEditorTakesBackAndSaysSoAfterTheSession) {
  write_bytes(path, equipment_bytes(10));
  // The truncate's first write to the file: the count.
  for (int at = 1;; ++at) {
    fs::remove_all(options.state_home);
    write_bytes(path, equipment_bytes(10));
    run("2\r3 12\rq\rq\r");
    const Bytes before = read_bytes(path);
    const int code = in_child([&] {
      stop_at(at, 0);
      run("t 4\rq\r");
      return 0;
    });
    ASSERT_EQ(code, kStopped);
    if (read_bytes(path) == before) continue;
    const RunResult again = run("q\r");
    EXPECT_EQ(read_bytes(path), before);
    const std::regex line("\nA truncate of " + path +
                          ", interrupted at [0-9][0-9]:[0-9][0-9], was taken back\\.\n$");
    EXPECT_TRUE(std::regex_search(again.out, line)) << again.out;
    const JobRun history = quorvel({"--history", "FILE"});
    EXPECT_NE(history.out.find("  truncate of the file, interrupted, taken back\n"),
              std::string::npos)
        << history.out;
    break;
  }
}

// While the editor changes the count, in several writes, a reader on
// another descriptor sees the write mark at every one of them.
struct MarkWatch {
  ino_t inode = 0;
  std::string path;
  int writes = 0;
  int unmarked = 0;
};
MarkWatch watch;
void look_for_mark(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || status.st_ino != watch.inode) return;
  ++watch.writes;
  const int reader = open(watch.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (!write_marked(reader)) ++watch.unmarked;
  close(reader);
}
ssize_t watched_write(int descriptor, const void* bytes, size_t size, off_t position) {
  look_for_mark(descriptor);
  return pwrite(descriptor, bytes, size, position);
}
int watched_set_length(int descriptor, off_t length) {
  look_for_mark(descriptor);
  return ftruncate(descriptor, length);
}

TEST_F(InterruptedChangeTest, TheEditorMarksTheFileWhileItChangesTheCount) {
  for (const char* keys : {"14\rq\rq\r", "9\rd\rq\r", "t 4\rq\r", "t 4\ru\rq\r"}) {
    SCOPED_TRACE(keys);
    write_bytes(path, equipment_bytes(10));
    watch = {0, path, 0, 0};
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    watch.inode = status.st_ino;
    const FileSpaceCalls saved = file_space_calls();
    file_space_calls().write_at = watched_write;
    file_space_calls().set_length = watched_set_length;
    run(keys);
    file_space_calls() = saved;
    EXPECT_GE(watch.writes, 2);
    EXPECT_EQ(watch.unmarked, 0);
  }
}

// The files a job leaves beside the equipment file and in its backup
// folder that are neither the job's result nor the program's own records.
std::vector<std::string> stray_files(const std::vector<std::string>& folders) {
  static const std::regex kept(
      "panzequp\\.eqp|units\\.csv|out\\.csv|journal|checksums|real-path|"
      "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-[0-9]{2}\\.[0-9]{3}\\.eqp");
  std::vector<std::string> stray;
  for (const std::string& folder : folders)
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      if (!std::regex_match(name, kept)) stray.push_back(entry.path().string());
    }
  return stray;
}

TEST_F(InterruptedChangeTest, AJobToldToStopWhileItWritesStopsWithTheFileWhole) {
  const std::vector<std::vector<std::string>> jobs = {{"--import", "CSV", "FILE"},
                                                      {"--restore", "FILE"},
                                                      {"--undo", "FILE"},
                                                      {"--export", "FILE", "-o", "OUT"}};
  for (const int signal_number : {SIGINT, SIGTERM}) {
    for (const std::vector<std::string>& job : jobs) {
      SCOPED_TRACE(job[0] + " " + strsignal(signal_number));
      fs::remove_all(options.state_home);
      fs::remove_all(saved_state());
      write_bytes(path, equipment_bytes(10));
      run("2\r3 12\rq\rq\r");
      const Bytes before = read_bytes(path);
      fs::copy(options.state_home, saved_state(), fs::copy_options::recursive);
      std::vector<std::string> arguments = words(job);
      for (std::string& word : arguments)
        if (word == "OUT") word = temp.file("out.csv");
      ASSERT_EQ(run_quorvel(arguments, options).exit_code, 0);
      const Bytes after = read_bytes(path);
      const Bytes exported = job[0] == "--export" ? read_bytes(temp.file("out.csv")) : Bytes{};
      bool finished = false;
      int signalled = 0;
      for (int at = 1; !finished && at < 200; ++at) {
        SCOPED_TRACE("signal at step " + std::to_string(at));
        put_back(before);
        fs::remove(temp.file("out.csv"));
        const ChildRun child = in_child_reporting([&](int) {
          stop_at(at, signal_number);
          return run_quorvel(arguments, options).exit_code;
        });
        finished = !WIFSIGNALED(child.status);
        if (finished) {
          EXPECT_EQ(WEXITSTATUS(child.status), 0);
          break;
        }
        ++signalled;
        EXPECT_EQ(WTERMSIG(child.status), signal_number);
        // Whole without any later run: the job went on to its end.
        EXPECT_EQ(read_bytes(path), after);
        if (!exported.empty()) {
          EXPECT_EQ(read_bytes(temp.file("out.csv")), exported);
        }
        EXPECT_EQ(stray_files({temp.path() + "/state", temp.path()}), std::vector<std::string>{});
      }
      EXPECT_TRUE(finished);
      EXPECT_GE(signalled, 2) << "the job writes in several steps";
    }
  }
}

// A restore that makes a deleted file anew, stopped at any of its steps by
// a kill, or told to stop by a signal: the file is then whole or not there
// at all, never part-written under its name, and no temporary file is left
// beside it, at once or after the next run.
TEST_F(InterruptedChangeTest, ARestoreMakingAFileAnewLeavesTheWholeFileOrNone) {
  const Bytes whole = equipment_bytes(10);
  write_bytes(path, whole);
  run("2\r3 12\rq\rq\r");
  fs::remove(path);
  fs::copy(options.state_home, saved_state(), fs::copy_options::recursive);
  ASSERT_EQ(quorvel({"--restore", "FILE"}).exit_code, 0);
  ASSERT_EQ(read_bytes(path), whole);
  for (const int signal_number : {0, SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number == 0 ? "killed" : strsignal(signal_number));
    bool finished = false;
    int stopped = 0;
    for (int at = 1; !finished && at < 200; ++at) {
      SCOPED_TRACE("stopped at step " + std::to_string(at));
      fs::remove_all(options.state_home);
      fs::copy(saved_state(), options.state_home, fs::copy_options::recursive);
      fs::remove(path);
      const ChildRun child = in_child_reporting([&](int) {
        stop_at(at, signal_number);
        return quorvel({"--restore", "FILE"}).exit_code;
      });
      finished = WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0;
      if (!finished) ++stopped;
      if (signal_number == 0) {
        ASSERT_TRUE(finished || (WIFEXITED(child.status) && WEXITSTATUS(child.status) == kStopped))
            << child.status;
      } else if (!finished) {
        ASSERT_TRUE(WIFSIGNALED(child.status)) << child.status;
        EXPECT_EQ(WTERMSIG(child.status), signal_number);
        // Held until the file was whole: the restore went on to its end.
        EXPECT_EQ(read_bytes(path), whole);
      }
      EXPECT_EQ(stray_files({temp.path()}), std::vector<std::string>{});
      quorvel({"--list", "FILE"});
      EXPECT_EQ(stray_files({temp.path()}), std::vector<std::string>{});
      if (fs::exists(path)) {
        EXPECT_EQ(read_bytes(path), whole);
        EXPECT_EQ(quorvel({"--history", "FILE"}).exit_code, 0) << "the journal is readable";
      }
    }
    EXPECT_TRUE(finished);
    EXPECT_GE(stopped, 2) << "the restore writes the file and the journal";
  }
}

// A record left by a writer that still holds the file's lock: the change
// is in progress, and a reader beside it leaves the file alone.
TEST_F(InterruptedChangeTest, ALiveWritersChangeIsNeverTakenBack) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  run("2\r3 12\rq\rq\r");
  const Bytes edited = read_bytes(path);
  int go_on[2], ready[2];
  ASSERT_EQ(pipe(go_on), 0);
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t writer = fork();
  if (writer == 0) {
    setenv("XDG_STATE_HOME", options.state_home.c_str(), 1);
    // As a change would: the bytes before it are those of the unedited unit 2.
    EquipmentFile file;
    GuardedChange guard;
    if (!leave_record(file, guard, path, ChangeKind::import, static_cast<int64_t>(before.size()),
                      2 + 50 * 2, record_bytes(before, 2)))
      _exit(2);
    char c = 'r';
    if (write(ready[1], &c, 1) != 1 || read(go_on[0], &c, 1) != 1) _exit(3);
    _exit(0);  // ends without removing its record, as a kill would
  }
  close(ready[1]);
  close(go_on[0]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_TRUE(fs::exists(record()));

  const JobRun listed = quorvel({"--list", "FILE"});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(read_bytes(path), edited);
  EXPECT_TRUE(fs::exists(record()));
  EXPECT_EQ(quorvel({"--history", "FILE"}).err, "");
  EXPECT_EQ(read_bytes(path), edited);

  ASSERT_EQ(write(go_on[1], "g", 1), 1);
  int status = 0;
  waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(go_on[1]);
  close(ready[0]);
  // With the writer gone, the change is an interrupted one.
  const JobRun after = quorvel({"--list", "FILE"});
  EXPECT_TRUE(std::regex_search(
      after.err, std::regex("^An import of " + path +
                            " from units\\.csv, interrupted at [0-9][0-9]:[0-9][0-9], was taken "
                            "back\\.\n$")))
      << after.err;
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_FALSE(fs::exists(record()));
}

// A file left part-way that cannot be written is not read as if whole.
TEST_F(InterruptedChangeTest, AFileLeftPartWayThatCannotBeWrittenIsNotRead) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  const int code = in_child([&] {
    setenv("XDG_STATE_HOME", options.state_home.c_str(), 1);
    EquipmentFile file;
    GuardedChange guard;
    if (!leave_record(file, guard, path, ChangeKind::append, static_cast<int64_t>(before.size()), 0,
                      {10, 0}))
      return 2;
    write_bytes(path, with_count(before, 12));
    _exit(0);
  });
  ASSERT_EQ(code, 0);
  const Bytes mixed = read_bytes(path);
  chmod(path.c_str(), 0444);
  const JobRun listed = quorvel({"--list", "FILE"});
  EXPECT_EQ(listed.exit_code, 2);
  EXPECT_EQ(listed.out, "");
  EXPECT_TRUE(std::regex_search(
      listed.err, std::regex("^quorvel: An append to " + path +
                             ", interrupted at [0-9][0-9]:[0-9][0-9], cannot be taken back \\(the "
                             "file is read-only\\); " +
                             path +
                             " is not read until it is: make it writable, then run "
                             "quorvel on it again\\.\n$")))
      << listed.err;
  const RunResult edited = run("q\r");
  EXPECT_EQ(edited.exit_code, 2);
  EXPECT_NE(edited.out.find("An append to " + path), std::string::npos) << edited.out;
  EXPECT_EQ(read_bytes(path), mixed);
  chmod(path.c_str(), 0644);
  EXPECT_EQ(quorvel({"--list", "FILE"}).exit_code, 0);
  EXPECT_EQ(read_bytes(path), before);
}

// A record left for a file that was replaced since (another file put in
// its place) is not put back into the new one.
TEST_F(InterruptedChangeTest, ARecordForAFileReplacedSinceIsNotPutBack) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  const int code = in_child([&] {
    setenv("XDG_STATE_HOME", options.state_home.c_str(), 1);
    EquipmentFile file;
    GuardedChange guard;
    if (!leave_record(file, guard, path, ChangeKind::truncate, static_cast<int64_t>(before.size()),
                      0, {10, 0}))
      return 2;
    _exit(0);
  });
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(fs::exists(record()));
  const Bytes other = equipment_bytes(4);
  write_bytes(temp.file("new.eqp"), other);
  fs::rename(temp.file("new.eqp"), path);
  const JobRun listed = quorvel({"--list", "FILE"});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_TRUE(std::regex_search(
      listed.err, std::regex("^A truncate of " + path +
                             ", interrupted at [0-9][0-9]:[0-9][0-9], was not taken back: " + path +
                             " is no longer the file it was made to\\.\n$")))
      << listed.err;
  EXPECT_EQ(read_bytes(path), other);
  EXPECT_FALSE(fs::exists(record()));
}

// FNV-1a of 64 bits as 16 hex digits: the sum of the records written
// before the word sum.
std::string fnv1a_hex(const uint8_t* bytes, size_t size) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// A record is marked with the form of its checksum. One of the first form
// (QRB1, summed with FNV-1a), as an earlier quorvel left it, is still taken
// back; one whose sum does not hold, of either form, is no record.
TEST_F(InterruptedChangeTest, ARecordOfTheFirstFormIsStillTakenBack) {
  const Bytes before = equipment_bytes(10);
  enum class Form { first, first_broken, word_broken };
  for (const Form form : {Form::first, Form::first_broken, Form::word_broken}) {
    fs::remove_all(options.state_home);
    write_bytes(path, before);
    const int code = in_child([&] {
      setenv("XDG_STATE_HOME", options.state_home.c_str(), 1);
      EquipmentFile file;
      GuardedChange guard;
      if (!leave_record(file, guard, path, ChangeKind::append, static_cast<int64_t>(before.size()),
                        0, {10, 0}))
        return 2;
      write_bytes(path, with_count(before, 12));
      _exit(0);
    });
    ASSERT_EQ(code, 0);
    const Bytes mixed = read_bytes(path);
    Bytes record_bytes = read_bytes(record());
    ASSERT_GT(record_bytes.size(), 40u);
    ASSERT_EQ(std::string(record_bytes.begin(), record_bytes.begin() + 4), "QRB2");
    const size_t body = record_bytes.size() - 16;
    if (form != Form::word_broken) {
      record_bytes[3] = '1';
      const std::string sum = fnv1a_hex(record_bytes.data(), body);
      std::copy(sum.begin(), sum.end(), record_bytes.begin() + static_cast<long>(body));
    }
    // The file's inode, which a record whose sum goes unchecked would
    // take for another file's.
    if (form != Form::first) record_bytes[12] ^= 1;
    write_bytes(record(), record_bytes);

    const JobRun listed = quorvel({"--list", "FILE"});
    EXPECT_EQ(listed.exit_code, 0);
    if (form == Form::first) {
      EXPECT_TRUE(std::regex_search(
          listed.err, std::regex("^An append to " + path +
                                 ", interrupted at [0-9][0-9]:[0-9][0-9], was taken back\\.\n$")))
          << listed.err;
      EXPECT_EQ(read_bytes(path), before);
    } else {
      EXPECT_EQ(listed.err, "");
      EXPECT_EQ(read_bytes(path), mixed);
    }
    EXPECT_FALSE(fs::exists(record()));
  }
}

// Without any private folder the change is made as before, and the line
// after the session says that it could not be made safe.
TEST_F(InterruptedChangeTest, WithoutAPrivateFolderTheLineAfterTheSessionSaysSo) {
  write_bytes(path, equipment_bytes(10));
  write_bytes(options.state_home, {});  // a file where the state folder should be
  options.backups = false;
  const RunResult result = run("14\rq\rq\r");
  EXPECT_EQ(count_in(read_bytes(path)), 15);
  EXPECT_NE(result.out.find("\n1 change of " + path +
                            " could not be made safe against being cut short: "),
            std::string::npos)
      << result.out;
}

// The line that tells of a change taken back names the file and the CSV
// as every message does: no byte of their names drives the terminal.
TEST_F(InterruptedChangeTest, TheLineOfAChangeTakenBackShowsNamesWithControlBytesEscaped) {
  const std::string file = temp.file("e\x1b[2J\r\a.eqp");
  const std::string csv = temp.file("c\x1b[2J\r\a.csv");
  const std::string text = "unit,Purchase Cost /12\n2,99\n3,98\n";
  write_bytes(csv, Bytes(text.begin(), text.end()));
  const Bytes before = equipment_bytes(10);
  for (int at = 1; at < 200; ++at) {
    fs::remove_all(options.state_home);
    write_bytes(file, before);
    const int code = in_child([&] {
      stop_at(at, 0);
      return run_quorvel({"--import", csv, file}, options).exit_code;
    });
    ASSERT_EQ(code, kStopped) << "the import ends at a write";
    if (read_bytes(file) == before) continue;
    const JobRun listed = run_quorvel({"--list", file}, options);
    EXPECT_EQ(read_bytes(file), before);
    const std::string all = listed.out + listed.err;
    EXPECT_EQ(all.find_first_of("\x1b\r\a"), std::string::npos) << all;
    EXPECT_NE(listed.err.find("An import of " + temp.file("e\u2190[2J\u266A\u2022.eqp") + " from " +
                              temp.file("c\u2190[2J\u266A\u2022.csv") + ", interrupted at "),
              std::string::npos)
        << listed.err;
    return;
  }
  FAIL() << "no write of the import left the file part-way";
}

}  // namespace
