// How --import and --restore write the equipment file: in place, keeping
// its owner, group, permissions and hard links; after a backup flushed to
// disk; whole or nothing against a failed write.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "data/file_flush.h"
#include "data/file_space.h"
#include "support/fixtures.h"
#include "support/job_run.h"
#include "support/refusing_disk.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 12345;
constexpr gid_t kOtherGroup = 12346;

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct stat status_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// The backup that a job's output names after "is in " or "as it was before: ".
std::string backup_named(const std::string& out, const std::string& before) {
  const size_t from = out.find(before);
  if (from == std::string::npos) return "";
  const size_t start = from + before.size();
  return out.substr(start, out.find_first_of(";\n", start) - start);
}

class BatchWriteTest : public JobTest {
 protected:
  // Three sample units; the CSV sets unit 1's Hard Attack (item 3) to 5
  // and appends units 3 and 4, unit 4 with a Hard Attack of 9.
  Bytes before = equipment_bytes(3);
  Bytes imported = [] {
    Bytes bytes = equipment_bytes(5, 3);
    bytes.resize(2 + 5 * 50, 0);
    bytes[position_of(1, 3)] = 5;
    bytes[position_of(4, 3)] = 9;
    return bytes;
  }();
  std::string csv_text = "unit,Hard Attack\n1,5\n4,9\n";
};

// The journal keeps every byte an import changed: units side by side whose
// every byte changes, a unit apart whose last byte alone changes, and the
// count and the units appended. --undo gives the file back byte for byte.
TEST_F(BatchWriteTest, AnImportOfRunsOfUnitsIsUndoneByteForByte) {
  const Bytes original = equipment_bytes(40);
  Bytes changed = with_count(original, 42);
  for (int unit = 3; unit <= 20; ++unit)
    for (int i = 20; i < 50; ++i) ++changed[position_of(unit, 0) + static_cast<size_t>(i)];
  ++changed[position_of(30, 28)];
  ++changed[position_of(39, 28)];
  changed[position_of(41, 28)] = 7;
  const std::string source = temp.file("changed.eqp");
  write_bytes(source, changed);
  ASSERT_EQ(quorvel({"--export", source, "-o", csv}).exit_code, 0);
  write_bytes(path, original);

  const JobRun import = quorvel({"--import", csv, path});
  ASSERT_EQ(import.exit_code, 0) << import.err;
  ASSERT_EQ(read_bytes(path), changed);
  const JobRun undo = quorvel({"--undo", path});
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(read_bytes(path), original);
}

// ---------------------------------------------------------------------------
// The file stays the same file.

TEST_F(BatchWriteTest, ImportAndRestoreKeepTheInodeTheModeAndTheHardLinks) {
  write_bytes(path, before);
  write_bytes(csv, text_bytes(csv_text));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const std::string link = temp.file("linked.eqp");
  ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
  const struct stat was = status_of(path);

  const JobRun import = quorvel({"--import", csv, path});
  ASSERT_EQ(import.exit_code, 0) << import.err;
  EXPECT_EQ(read_bytes(path), imported);
  EXPECT_EQ(read_bytes(link), imported) << "the hard link sees the new bytes";
  EXPECT_EQ(status_of(path).st_ino, was.st_ino);
  EXPECT_EQ(status_of(path).st_mode, was.st_mode);
  EXPECT_EQ(status_of(path).st_nlink, 2u);

  const JobRun restore = quorvel({"--restore", path});
  ASSERT_EQ(restore.exit_code, 0) << restore.err;
  EXPECT_EQ(read_bytes(path), before) << "the file from before the import";
  EXPECT_EQ(read_bytes(link), before);
  EXPECT_EQ(status_of(path).st_ino, was.st_ino);
  EXPECT_EQ(status_of(path).st_mode, was.st_mode);
  EXPECT_EQ(names_in(temp.path()),
            (std::vector<std::string>{"bin", "linked.eqp", "panzequp.eqp", "state", "units.csv"}))
      << "no temporary file is left beside it";
}

TEST_F(BatchWriteTest, ImportAndRestoreByRootKeepAnotherUsersOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the file to another user";
  write_bytes(path, before);
  write_bytes(csv, text_bytes(csv_text));
  ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  for (const char* job : {"--import", "--restore"}) {
    SCOPED_TRACE(job);
    const JobRun run = std::string(job) == "--import" ? quorvel({"--import", csv, path})
                                                      : quorvel({"--restore", path});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_bytes(path), std::string(job) == "--import" ? imported : before);
    const struct stat now = status_of(path);
    EXPECT_EQ(now.st_uid, kOtherUser);
    EXPECT_EQ(now.st_gid, kOtherGroup);
    EXPECT_EQ(now.st_mode & 07777, 0600u);
  }
}

// ---------------------------------------------------------------------------
// Whole or nothing against a failed write.

// What a job run in a child under a file size limit gave.
struct LimitedRun {
  int exit_code = -1;
  std::string err;
};

// Runs the job with writes past limit bytes refused (EFBIG), as under
// ulimit -f; the exit code is 77 when the limit cannot be set.
LimitedRun run_with_size_limit(const std::vector<std::string>& arguments, const RunOptions& options,
                               rlim_t limit) {
  const ChildRun child = in_child_reporting([&](int report_fd) {
    signal(SIGXFSZ, SIG_IGN);  // as the program does
    const rlimit cap{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0) return 77;
    const JobRun run = run_quorvel(arguments, options);
    return write(report_fd, run.err.data(), run.err.size()) == static_cast<ssize_t>(run.err.size())
               ? run.exit_code
               : 98;
  });
  return {WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1, child.report};
}

TEST_F(BatchWriteTest, UnderAFileSizeLimitImportAndExportLeaveEveryFileAsItWas) {
  write_bytes(csv, text_bytes(csv_text));
  const std::string out = temp.file("out.csv");
  const Bytes old_out = text_bytes("an old table\n");
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {"an import that grows the file",
       {"--import", csv, path},
       "quorvel: can't write " + path + ": File too large; the file is as it was\n"},
      {"an export into a file it grows",
       {"--export", path, "-o", out},
       "quorvel: can't write " + out + ": File too large; the file is as it was\n"},
      {"an export into a new file",
       {"--export", path, "-o", temp.file("new.csv")},
       "quorvel: can't write " + temp.file("new.csv") + ": File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(path, before);
    write_bytes(out, old_out);
    // Room for the backup (as long as the file) but not for the grown file.
    const LimitedRun run = run_with_size_limit(c.arguments, options, 200);
    if (run.exit_code == 77) GTEST_SKIP() << "the file size limit cannot be set";
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(read_bytes(out), old_out);
    EXPECT_EQ(names_in(temp.path()),
              (std::vector<std::string>{"bin", "out.csv", "panzequp.eqp", "state", "units.csv"}))
        << "no temporary file is left behind";
  }
}

// A disk modelled for one file: writes to it past room_end stop there
// (the last one short), and reserving room gives reserve_error, as on a
// file system that cannot reserve or a disk that is full.
struct TargetDisk {
  ino_t inode = 0;
  off_t room_end = 0;
  int reserve_error = 0;
};
TargetDisk target_disk;

bool is_target(int descriptor) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && status.st_ino == target_disk.inode;
}

ssize_t target_write(int descriptor, const void* bytes, size_t size, off_t position) {
  if (is_target(descriptor) && position + static_cast<off_t>(size) > target_disk.room_end) {
    if (position >= target_disk.room_end) {
      errno = ENOSPC;
      return -1;
    }
    size = static_cast<size_t>(target_disk.room_end - position);
  }
  return pwrite(descriptor, bytes, size, position);
}

int target_reserve(int descriptor, off_t position, off_t length) {
  if (is_target(descriptor)) return target_disk.reserve_error;
  return posix_fallocate(descriptor, position, length);
}

class ModelledTargetDisk {
 public:
  ModelledTargetDisk(const std::string& path, off_t room, int reserve_error)
      : saved_(file_space_calls()) {
    const struct stat status = status_of(path);
    target_disk = {status.st_ino, status.st_size + room, reserve_error};
    file_space_calls().write_at = target_write;
    file_space_calls().reserve = target_reserve;
  }
  ~ModelledTargetDisk() { file_space_calls() = saved_; }
  ModelledTargetDisk(const ModelledTargetDisk&) = delete;
  ModelledTargetDisk& operator=(const ModelledTargetDisk&) = delete;

 private:
  FileSpaceCalls saved_;
};

TEST_F(BatchWriteTest, ADiskThatFillsPartWayLeavesTheFileAsItWas) {
  // The import first changes unit 1, inside the file, then appends: a
  // write part-way through the appended bytes fails.
  struct Case {
    std::string name;
    off_t room;  // past the file's end
    int reserve_error;
    std::string why;
  };
  const Case cases[] = {
      {"cannot reserve, room for part", 30, EOPNOTSUPP, "No space left on device"},
      {"cannot reserve (EINVAL), no room", 0, EINVAL, "No space left on device"},
      {"full when reserving", 30, ENOSPC, "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Import: three units grow to five.
    write_bytes(path, before);
    write_bytes(csv, text_bytes(csv_text));
    {
      const ModelledTargetDisk disk(path, c.room, c.reserve_error);
      const JobRun run = quorvel({"--import", csv, path});
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_EQ(run.err,
                "quorvel: can't write " + path + ": " + c.why + "; the file is as it was\n");
    }
    EXPECT_EQ(read_bytes(path), before);

    // Restore: the five units imported (backed up by a second import) are
    // put back over three others.
    write_bytes(path, before);
    ASSERT_EQ(quorvel({"--import", csv, path}).exit_code, 0);
    write_bytes(temp.file("second.csv"), text_bytes("unit,Hard Attack\n0,1\n"));
    ASSERT_EQ(quorvel({"--import", temp.file("second.csv"), path}).exit_code, 0);
    Bytes other = equipment_bytes(3);
    other[position_of(0, 3)] = 77;
    write_bytes(path, other);
    {
      const ModelledTargetDisk disk(path, c.room, c.reserve_error);
      const JobRun run = quorvel({"--restore", path});
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_NE(run.err.find("is unchanged: " + c.why), std::string::npos) << run.err;
    }
    EXPECT_EQ(read_bytes(path), other);
    ASSERT_EQ(quorvel({"--restore", path}).exit_code, 0) << "with room, the same restore";
    EXPECT_EQ(read_bytes(path), imported);
    fs::remove_all(temp.file("state"));
  }
}

// A flush of one file (by its inode) that fails the first time, as a disk
// reports a write it lost; every other flush goes through.
struct FlushFailsOnce {
  ino_t inode = 0;
  int flushes = 0;
  FileFlushCalls system;
};
FlushFailsOnce flush_fails_once;

int fail_first_flush(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && status.st_ino == flush_fails_once.inode &&
      ++flush_fails_once.flushes == 1) {
    errno = EIO;
    return -1;
  }
  return flush_fails_once.system.flush(descriptor);
}

TEST_F(BatchWriteTest, AChangeThatCannotBePutBackLeavesItsRecordAndTheNextRunTakesItBack) {
  const Bytes before = equipment_bytes(3);
  // Units 0 and 2 change, each in a write of its own: only unit 0 reaches
  // the file.
  write_bytes(csv, text_bytes("unit,Hard Attack\n0,77\n2,78\n"));
  const std::string cannot =
      "Input/output error; putting the old bytes back failed too "
      "(Input/output error); the next run of quorvel on it takes the "
      "change back\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;  // how the job's err begins
    std::string taken_back;
  };
  const Case cases[] = {
      {"an import",
       {"--import", csv, path},
       "quorvel: can't write " + path + ": " + cannot,
       "An import of " + path + " from " + csv + ", interrupted at "},
      {"a restore",
       {"--restore", path},
       "quorvel: " + path + " cannot be restored from ",
       "A restore of " + path + " from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp.file("state"));
    write_bytes(path, before);
    if (std::string(c.name) == "a restore") {
      // A backup of the three units, then a file that differs from it.
      ASSERT_EQ(quorvel({"--import", csv, path}).exit_code, 0);
      write_bytes(path, with_byte(with_byte(before, position_of(0, 3), 5), position_of(2, 3), 6));
    }
    const Bytes changed_from = read_bytes(path);
    JobRun run;
    {
      // The first write to the file goes, and none after it.
      const RefusingDisk disk(path, 1);
      run = quorvel(c.arguments);
    }
    EXPECT_EQ(run.exit_code, 2);
    ASSERT_GE(run.err.size(), cannot.size()) << run.err;
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - cannot.size()), cannot) << run.err;
    EXPECT_NE(read_bytes(path), changed_from) << "the disk was to leave the change part-way";

    // The next run, with every write taken, finds the file as it was.
    const JobRun listed = quorvel({"--list", path});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(listed.err.rfind(c.taken_back, 0), 0u) << listed.err;
    EXPECT_NE(listed.err.find(", was taken back.\n"), std::string::npos) << listed.err;
    EXPECT_EQ(read_bytes(path), changed_from);
  }
}

TEST_F(BatchWriteTest, ARestoreWhoseFlushFailsLeavesTheFileWholeAsItWas) {
  Bytes longer = equipment_bytes(10);
  longer.push_back(0x5A);  // a byte past the last unit
  struct Case {
    std::string name;
    Bytes backup, now;
  };
  const Case cases[] = {
      // The units the restore cut off come back.
      {"to a shorter backup", equipment_bytes(4), longer},
      {"to a longer backup", longer, equipment_bytes(4)},
      {"to a backup of the same length", equipment_bytes(10), with_count(equipment_bytes(10), 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp.file("state"));
    write_bytes(path, c.backup);
    run_program({path}, keys_from_text("0\r3 12\rq\rq\r"), options);  // backs it up
    write_bytes(path, c.now);
    flush_fails_once = {status_of(path).st_ino, 0, file_flush_calls()};
    file_flush_calls().flush = fail_first_flush;
    const JobRun failed = quorvel({"--restore", path});
    file_flush_calls() = flush_fails_once.system;
    EXPECT_GE(flush_fails_once.flushes, 1) << "the file is flushed";
    EXPECT_EQ(failed.exit_code, 2);
    EXPECT_EQ(failed.out, "");
    EXPECT_NE(failed.err.find("quorvel: " + path + " cannot be restored from "), std::string::npos)
        << failed.err;
    EXPECT_NE(failed.err.find(", and is unchanged: Input/output error\n"), std::string::npos)
        << failed.err;
    EXPECT_EQ(read_bytes(path), c.now) << "whole, byte for byte";
    ASSERT_EQ(quorvel({"--restore", path}).exit_code, 0) << "with the flush, the same restore";
    EXPECT_EQ(read_bytes(path), c.backup);
  }
}

// An undo of a cut grows the file again: where the disk cannot give the
// room, the undo is refused and the file stays cut.
TEST_F(BatchWriteTest, AnUndoThatGrowsTheFileWithoutRoomLeavesItAsItWas) {
  struct Case {
    std::string name;
    off_t room;  // past the file's end
    int reserve_error;
  };
  const Case cases[] = {
      // The reservation's answer stands, whatever the writes might do.
      {"full when reserving, with room for the writes", 100, ENOSPC},
      {"cannot reserve, no room", 0, EOPNOTSUPP},
  };
  const Bytes five = with_count(before, 5);  // units 3 and 4 all zero
  const Bytes cut = with_count(before, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp.file("state"));
    write_bytes(path, five);
    run_program({path}, keys_from_text("t 3\rq\r"), options);
    ASSERT_EQ(read_bytes(path), cut);
    {
      const ModelledTargetDisk disk(path, c.room, c.reserve_error);
      const JobRun run = quorvel({"--undo", path});
      EXPECT_EQ(run.exit_code, 2) << run.out;
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(read_bytes(path), cut);
    const JobRun undone = quorvel({"--undo", path});
    EXPECT_EQ(undone.exit_code, 0) << "with room, the same undo: " << undone.err;
    EXPECT_EQ(read_bytes(path), five);
  }
}

// ---------------------------------------------------------------------------
// The order in which bytes are made to last.

std::vector<std::string>* events = nullptr;
FileFlushCalls system_flush_calls;
FileSpaceCalls system_space_calls;

std::string path_of(int descriptor) {
  std::error_code error;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error).string();
}

ssize_t recorded_write(int descriptor, const void* bytes, size_t size, off_t position) {
  events->push_back("write " + path_of(descriptor));
  return system_space_calls.write_at(descriptor, bytes, size, position);
}
int recorded_reserve(int descriptor, off_t position, off_t length) {
  events->push_back("reserve " + path_of(descriptor));
  return system_space_calls.reserve(descriptor, position, length);
}
int recorded_flush(int descriptor) {
  events->push_back("flush " + path_of(descriptor));
  return system_flush_calls.flush(descriptor);
}
int recorded_close(int descriptor) {
  events->push_back("close " + path_of(descriptor));
  return system_flush_calls.close(descriptor);
}
int recorded_rename(const char* from, const char* to, unsigned flags) {
  events->push_back(std::string("rename ") + from + " " + to);
  return system_flush_calls.rename(from, to, flags);
}

class Recording {
 public:
  explicit Recording(std::vector<std::string>& into) {
    system_flush_calls = file_flush_calls();
    system_space_calls = file_space_calls();
    events = &into;
    file_flush_calls().flush = recorded_flush;
    file_flush_calls().close = recorded_close;
    file_flush_calls().rename = recorded_rename;
    file_space_calls().write_at = recorded_write;
    file_space_calls().reserve = recorded_reserve;
  }
  ~Recording() {
    file_flush_calls() = system_flush_calls;
    file_space_calls() = system_space_calls;
    events = nullptr;
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
};

// The events that concern these files (and the folder of the first, once
// it holds a new name), a temporary file written as the name it is renamed
// to with "~", and a run of one event as one. A file written before it has
// a name ("FOLDER/#INODE (deleted)") is the next one renamed from FOLDER.
std::vector<std::string> events_about(const std::vector<std::string>& recorded,
                                      const std::vector<std::string>& files) {
  std::vector<std::string> all = recorded;
  for (size_t i = 0; i < all.size(); ++i) {
    const size_t hash = all[i].find("/#");
    if (hash == std::string::npos || all[i].find(" (deleted)", hash) == std::string::npos) continue;
    const size_t space = all[i].find(' ');
    const std::string folder = all[i].substr(space + 1, hash - space - 1);
    for (size_t j = i + 1; j < all.size(); ++j)
      if (all[j].rfind("rename " + folder + "/", 0) == 0) {
        all[i] = all[i].substr(0, space + 1) + all[j].substr(7, all[j].find(' ', 7) - 7);
        break;
      }
  }
  for (const std::string& event : std::vector<std::string>(all)) {
    if (event.rfind("rename ", 0) != 0) continue;
    const size_t gap = event.find(' ', 7);
    const std::string from = event.substr(7, gap - 7);
    const std::string to = event.substr(gap + 1);
    for (std::string& each : all)
      for (size_t at; (at = each.find(from)) != std::string::npos;)
        each.replace(at, from.size(), to + "~");
  }
  const std::string folder = fs::path(files[0]).parent_path().string();
  std::vector<std::string> kept;
  for (const std::string& event : all) {
    const std::string subject = event.substr(event.find(' ') + 1);
    bool wanted = false;
    for (const std::string& file : files)
      wanted = wanted || subject == file || subject == file + "~" || subject == file + "~ " + file;
    // The folder's flush that makes a new name last follows its rename.
    if (subject == folder && !kept.empty() && kept.back() == "rename " + files[0] + "~ " + files[0])
      wanted = true;
    if (wanted && (kept.empty() || kept.back() != event)) kept.push_back(event);
  }
  return kept;
}

std::vector<std::string> renamed_into_place(const std::string& file) {
  const std::string folder = fs::path(file).parent_path().string();
  return {"write " + file + "~", "flush " + file + "~", "close " + file + "~",
          "rename " + file + "~ " + file, "flush " + folder};
}

TEST_F(BatchWriteTest, ABackupIsFlushedAndInPlaceBeforeTheFileIsWritten) {
  write_bytes(path, before);
  write_bytes(csv, text_bytes(csv_text));
  // A first import makes the backup folder; the second is recorded.
  ASSERT_EQ(quorvel({"--import", csv, path}).exit_code, 0);
  write_bytes(csv, text_bytes("unit,Hard Attack\n1,6\n6,1\n"));
  std::vector<std::string> recorded;
  JobRun import;
  {
    const Recording recording(recorded);
    import = quorvel({"--import", csv, path});
  }
  ASSERT_EQ(import.exit_code, 0) << import.err;
  const std::string backup = backup_named(import.out, "The file as it was is in ");
  ASSERT_FALSE(backup.empty()) << import.out;
  EXPECT_EQ(read_bytes(backup), imported) << "the backup holds the file from before";
  std::vector<std::string> expected = renamed_into_place(backup);
  for (const std::string event : {"reserve ", "write ", "flush "}) expected.push_back(event + path);
  EXPECT_EQ(events_about(recorded, {backup, path}), expected);

  recorded.clear();
  JobRun restore;
  {
    const Recording recording(recorded);
    restore = quorvel({"--restore", path});
  }
  ASSERT_EQ(restore.exit_code, 0) << restore.err;
  EXPECT_EQ(read_bytes(path), imported);
  const std::string now = backup_named(restore.out, "as it was before: ");
  ASSERT_FALSE(now.empty()) << restore.out;
  expected = renamed_into_place(now);
  for (const std::string event : {"write ", "flush "}) expected.push_back(event + path);
  EXPECT_EQ(events_about(recorded, {now, path}), expected);
}

TEST_F(BatchWriteTest, TheClipboardFileAndANewExportAreFlushedBeforeTheyAreRenamedIntoPlace) {
  write_bytes(path, equipment_bytes(20));
  const std::string clipboard = temp.file("bin/quorvel.clp");
  const std::string out = temp.file("out.csv");
  std::vector<std::string> recorded;
  {
    const Recording recording(recorded);
    run_program({path}, keys_from_text("5\rc\rw\r"), options);
  }
  EXPECT_EQ(read_bytes(clipboard), record_bytes(equipment_bytes(20), 5));
  EXPECT_EQ(events_about(recorded, {clipboard}), renamed_into_place(clipboard));

  recorded.clear();
  {
    const Recording recording(recorded);
    EXPECT_EQ(quorvel({"--export", path, "-o", out}).exit_code, 0);
  }
  EXPECT_EQ(events_about(recorded, {out}), renamed_into_place(out));
}

// As NFS and disk quotas report a write that did not last: only at close.
int close_over_quota(int descriptor) {
  system_flush_calls.close(descriptor);
  errno = EDQUOT;
  return -1;
}

TEST_F(BatchWriteTest, AFileWhoseCloseFailsIsNeitherPutInPlaceNorLeftBehind) {
  write_bytes(path, equipment_bytes(20));
  const std::string clipboard = temp.file("bin/quorvel.clp");
  const Bytes old_clipboard(10, 'O');
  write_bytes(clipboard, old_clipboard);
  const std::string out = temp.file("out.csv");
  struct Failing {
    Failing() {
      system_flush_calls = file_flush_calls();
      file_flush_calls().close = close_over_quota;
    }
    ~Failing() { file_flush_calls() = system_flush_calls; }
  };
  JobRun exported;
  {
    const Failing failing;
    run_program({path}, keys_from_text("5\rc\rw\r"), options);
    exported = quorvel({"--export", path, "-o", out});
  }
  EXPECT_EQ(read_bytes(clipboard), old_clipboard);
  EXPECT_EQ(names_in(temp.file("bin")), std::vector<std::string>{"quorvel.clp"});
  EXPECT_EQ(exported.exit_code, 2);
  EXPECT_EQ(exported.err, "quorvel: can't write " + out + ": " + std::strerror(EDQUOT) + "\n");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(names_in(temp.path()), std::vector<std::string>({"bin", "panzequp.eqp"}));
}

}  // namespace
