// When the system misbehaves: the program started with standard streams
// closed, a disk that fills up, a pipe or a device where the clipboard file
// should be, and an environment that names folders by relative paths. Every
// run checks what the file holds afterwards and what the screen shows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "data/file_space.h"
#include "screens/program_files.h"
#include "screens/program_state.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Closed standard streams: the real program, started with some of
// descriptors 0, 1 and 2 closed. It must not open the equipment file in
// their place, where the banner and the messages would be written into it.

struct StreamRun {
  int exit_code = -1;
  std::string out, err;  // what came on the standard output and error, where open
};

std::string read_all(int descriptor) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(descriptor, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(got));
  return text;
}

// Runs the program with the standard streams that closed names closed; the
// others are /dev/null (input) and pipes (output and error).
StreamRun run_with_closed(const std::vector<int>& closed, const std::string& equipment) {
  StreamRun run;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return run;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (const int descriptor : {null, out[0], out[1], err[0], err[1]}) close(descriptor);
    for (const int descriptor : closed) close(descriptor);
    execl(QUORVEL_BINARY, QUORVEL_BINARY, equipment.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  run.out = read_all(out[0]);
  run.err = read_all(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
    run.exit_code = WEXITSTATUS(status);
  return run;
}

TEST(ClosedStreams, NoMessageLandsInTheEquipmentFile) {
  const std::string banner = std::string(kBannerLine) + "\n\n";
  const std::string no_terminal =
      "quorvel: the screen needs a terminal: its input and output must not be redirected.\n";
  struct Case {
    std::string name;
    std::vector<int> closed;
  };
  const Case cases[] = {
      {"standard output closed", {1}}, {"standard error closed", {2}},  {"both closed", {1, 2}},
      {"standard input closed", {0}},  {"all three closed", {0, 1, 2}},
  };
  TempDir temp;
  const std::string path = temp.file("panzequp.eqp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(path, equipment_bytes(20));
    const StreamRun run = run_with_closed(c.closed, path);
    const auto is_closed = [&](int descriptor) {
      return std::find(c.closed.begin(), c.closed.end(), descriptor) != c.closed.end();
    };
    // Without a terminal on both sides the screen cannot be shown.
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out, is_closed(1) ? "" : banner);
    EXPECT_EQ(run.err, is_closed(2) ? "" : no_terminal);
    EXPECT_EQ(read_bytes(path), equipment_bytes(20));
  }
}

// ---------------------------------------------------------------------------
// A full disk. An append takes its space at once, or is refused at once and
// leaves the file as it was; an edit then never finds the disk without room
// for it. Two disks: a model of one at the file layer, which every machine
// runs, and a small tmpfs, where the test may mount one.

// A scripted backend that runs an action just before it hands out the key
// with a given index.
class HookedBackend : public ScriptBackend {
 public:
  HookedBackend(std::vector<int> keys, std::map<size_t, std::function<void()>> hooks)
      : ScriptBackend(std::move(keys), false), hooks_(std::move(hooks)) {}
  int read_key() override {
    const auto hook = hooks_.find(keys_read());
    if (hook != hooks_.end()) hook->second();
    return ScriptBackend::read_key();
  }

 private:
  std::map<size_t, std::function<void()>> hooks_;
};

// Where space cannot be reserved it is written as zeros, 4 KiB at a time.
// part: less room than one such block; blocks: room for more than one
// block, but not for the whole append.
enum class Room { none, part, blocks, enough };

struct DiskCase {
  std::string name;
  Room room;             // room on the disk at the start
  std::string keys;      // typed from the list on
  int full_before = -1;  // the index of the key before which the disk fills up
  Bytes after;           // the file after the keys
  int shown_unit = -1;   // the unit screen then shown, or -1 for the list
};

constexpr int kUnits = 20;

// 20 units grown to 201, the new ones all zero.
Bytes appended_to_201() {
  Bytes file = equipment_bytes(201, kUnits);
  file.resize(2 + 50 * 201, 0);
  return file;
}

std::vector<DiskCase> disk_cases() {
  const Bytes before = equipment_bytes(kUnits);
  Bytes pasted = before;
  const UnitRecord three = sample_record(3);
  std::copy(three.begin(), three.end(), pasted.begin() + static_cast<long>(position_of(7, 0)));
  return {
      {"no room: the append is refused", Room::none, "200\r", -1, before},
      {"room for part of it: the append is refused", Room::part, "200\r", -1, before},
      {"room for the append, then full: the new unit's edit is kept", Room::enough, "200\r3 9\r", 4,
       with_byte(appended_to_201(), position_of(200, 3), 9), 200},
      {"full: an edit of a unit the file holds is kept", Room::none, "5\r3 9\r", -1,
       with_byte(before, position_of(5, 3), 9), 5},
      {"full: a paste is kept", Room::none, "3\rc\rq\r7\rp\r", -1, pasted, 7},
  };
}

struct DiskOutcome {
  int exit_code = -1;
  Bytes file;
  std::string screen;  // a line a row
};

std::string row_of(const std::string& screen, int row) {
  const size_t start = static_cast<size_t>(row - 1) * 81;
  return start + 80 <= screen.size() ? screen.substr(start, 80) : "";
}

void check_disk_outcome(const DiskCase& c, const DiskOutcome& outcome) {
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.file.size(), c.after.size());
  EXPECT_EQ(outcome.file, c.after);
  if (c.shown_unit < 0) {
    EXPECT_EQ(row_of(outcome.screen, 42).substr(0, 13), "Z - next page") << outcome.screen;
    EXPECT_EQ(row_of(outcome.screen, kUnits).substr(0, 12), " 19) Unit 19");
    EXPECT_EQ(row_of(outcome.screen, kUnits + 1), std::string(80, ' '));
    return;
  }
  // The unit screen, drawn from the file: its name and item 3 as it holds them.
  const Bytes record = record_bytes(c.after, c.shown_unit);
  ASSERT_EQ(row_of(outcome.screen, 41).substr(0, 25), "Q - back to the unit list")
      << outcome.screen;
  const std::string name = shown_value(record, 0) + " ";
  EXPECT_EQ(row_of(outcome.screen, 1).substr(19, name.size()), name);
  const std::string value = shown_value(record, 3) + " ";
  EXPECT_EQ(row_of(outcome.screen, 4).substr(26, value.size()), value);
}

// The modelled disk: bytes below allocated_end have their space; writing or
// reserving past it takes space from free_bytes, and fails with ENOSPC when
// there is too little. Setting the length takes none, as on a real disk.
struct DiskModel {
  int64_t allocated_end = 0;
  int64_t free_bytes = 0;
  int reserve_error = 0;  // what reserving gives on a file system that cannot
};
DiskModel disk;

bool take_space(int64_t end) {
  const int64_t needed = std::max<int64_t>(0, end - disk.allocated_end);
  if (needed > disk.free_bytes) return false;
  disk.free_bytes -= needed;
  disk.allocated_end = std::max(disk.allocated_end, end);
  return true;
}

ssize_t model_write(int descriptor, const void* bytes, size_t size, off_t position) {
  if (!take_space(position + static_cast<off_t>(size))) {
    errno = ENOSPC;
    return -1;
  }
  return pwrite(descriptor, bytes, size, position);
}

int model_reserve(int descriptor, off_t position, off_t length) {
  if (disk.reserve_error != 0) return disk.reserve_error;
  if (!take_space(position + length)) return ENOSPC;
  return posix_fallocate(descriptor, position, length);
}

class ModelledDisk {
 public:
  ModelledDisk(const std::string& path, Room room, int reserve_error) : saved_(file_space_calls()) {
    disk.allocated_end = static_cast<int64_t>(fs::file_size(path));
    const int64_t free_bytes[] = {0, 3000, 6000, int64_t{1} << 30};
    disk.free_bytes = free_bytes[static_cast<int>(room)];
    disk.reserve_error = reserve_error;
    file_space_calls().write_at = model_write;
    file_space_calls().reserve = model_reserve;
  }
  ~ModelledDisk() { file_space_calls() = saved_; }
  ModelledDisk(const ModelledDisk&) = delete;
  ModelledDisk& operator=(const ModelledDisk&) = delete;
  static void fill() { disk.free_bytes = 0; }

 private:
  FileSpaceCalls saved_;
};

DiskOutcome run_on_disk(const std::string& path, const DiskCase& c,
                        const std::function<void()>& fill, const RunOptions& options) {
  std::map<size_t, std::function<void()>> hooks;
  if (c.full_before >= 0) hooks[static_cast<size_t>(c.full_before)] = fill;
  HookedBackend backend(keys_from_text(c.keys), hooks);
  DiskOutcome outcome;
  outcome.exit_code = run_on_backend(backend, {path}, options).exit_code;
  outcome.file = read_bytes(path);
  outcome.screen = screen_text(backend.last_frame());
  return outcome;
}

class FullDisk : public ProgramTest {};

TEST_F(FullDisk, AModelledFullDiskRefusesAppendsAtOnceAndKeepsEveryEdit) {
  struct FileSystem {
    std::string name;
    int reserve_error;
  };
  // Space is reserved, or, where the file system cannot, written as zeros.
  const FileSystem file_systems[] = {{"reserves", 0},
                                     {"cannot reserve (EOPNOTSUPP)", EOPNOTSUPP},
                                     {"cannot reserve (EINVAL)", EINVAL}};
  for (const FileSystem& system : file_systems) {
    std::vector<DiskCase> cases = disk_cases();
    // The zero fill stops after its first block: the length goes back.
    cases.push_back({"room for part of it, more than a block: the append is refused", Room::blocks,
                     "200\r", -1, equipment_bytes(kUnits)});
    for (const DiskCase& c : cases) {
      SCOPED_TRACE(system.name + ", " + c.name);
      write_bytes(path, equipment_bytes(kUnits));
      const ModelledDisk model(path, c.room, system.reserve_error);
      check_disk_outcome(c, run_on_disk(path, c, ModelledDisk::fill, options));
    }
  }
}

// A tmpfs of 64 KiB of its own, in a mount namespace of the child's own;
// false when the system does not let the test have one.
bool mount_private_tmpfs(const std::string& folder) {
  if (unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const auto put = [](const char* file, const std::string& text) {
      const int descriptor = open(file, O_WRONLY);
      if (descriptor < 0) return false;
      const bool written =
          write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      close(descriptor);
      return written;
    };
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
      return false;
  }
  // Nothing mounted here may reach the rest of the system.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
}

// Writes zeros into filler until the disk has no room left.
void fill_disk(const std::string& filler) {
  const int descriptor = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  static const char kZeros[4096] = {};
  while (write(descriptor, kZeros, sizeof kZeros) > 0) {
  }
  close(descriptor);
}

constexpr int kNoTmpfs = 77;

TEST_F(FullDisk, AFullTmpfsRefusesAppendsAtOnceAndKeepsEveryEdit) {
  const std::string folder = temp.file("disk");
  fs::create_directories(folder);
  const std::string on_disk = folder + "/panzequp.eqp";
  const std::string filler = folder + "/filler";
  for (const DiskCase& c : disk_cases()) {
    SCOPED_TRACE(c.name);
    // The child reports the exit code, the file's length and bytes, then the screen.
    const ChildRun child = in_child_reporting([&](int report_fd) {
      if (!mount_private_tmpfs(folder)) return kNoTmpfs;
      write_bytes(on_disk, equipment_bytes(kUnits));
      if (c.room != Room::enough) fill_disk(filler);
      // One page free again: less than the append needs.
      if (c.room == Room::part && truncate(filler.c_str(), fs::file_size(filler) - 4096) != 0)
        return 98;
      const DiskOutcome outcome = run_on_disk(
          on_disk, c, [&] { fill_disk(filler); }, options);
      std::string report =
          std::to_string(outcome.exit_code) + " " + std::to_string(outcome.file.size()) + " ";
      report.append(outcome.file.begin(), outcome.file.end());
      report += outcome.screen;
      return write(report_fd, report.data(), report.size()) == static_cast<ssize_t>(report.size())
                 ? 0
                 : 97;
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    if (WEXITSTATUS(child.status) == kNoTmpfs)
      GTEST_SKIP() << "this system does not let the test mount a tmpfs of its own";
    ASSERT_EQ(WEXITSTATUS(child.status), 0);
    DiskOutcome outcome;
    size_t length = 0;
    int read_from = 0;
    ASSERT_EQ(
        std::sscanf(child.report.c_str(), "%d %zu %n", &outcome.exit_code, &length, &read_from), 2);
    const std::string rest = child.report.substr(static_cast<size_t>(read_from));
    ASSERT_GE(rest.size(), length);
    outcome.file.assign(rest.begin(), rest.begin() + static_cast<long>(length));
    outcome.screen = rest.substr(length);
    check_disk_outcome(c, outcome);
  }
}

// ---------------------------------------------------------------------------
// A clipboard file that is no regular file is neither offered nor read.

class OddClipboardFile : public ProgramTest {};

TEST_F(OddClipboardFile, APipeADeviceOrAFolderIsNeitherOfferedNorRead) {
  const std::string clipboard = temp.file("bin/quorvel.clp");
  struct Case {
    std::string name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a pipe", [&] { mkfifo(clipboard.c_str(), 0644); }},
      {"a folder", [&] { fs::create_directories(clipboard); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", clipboard); }},
      {"a link to /dev/null", [&] { fs::create_symlink("/dev/null", clipboard); }},
  };
  const std::string blank(80, ' ');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(clipboard);
    c.make();
    // Row 42 holds F, W and R: none is offered.
    const RunResult shown = run_on(equipment_bytes(kUnits), "5\r");
    EXPECT_TRUE(text_at(shown.screen(), 1, 41, "Q - back to the unit list"));
    EXPECT_TRUE(text_at(shown.screen(), 1, 42, blank)) << row_text(shown.screen(), 42);
    // "r" does nothing: the clipboard column stays blank.
    const RunResult read = run_on(equipment_bytes(kUnits), "5\rr\r");
    EXPECT_TRUE(text_at(read.screen(), 41, 1, std::string(40, ' '))) << row_text(read.screen(), 1);
    EXPECT_TRUE(text_at(read.screen(), 1, 42, blank)) << row_text(read.screen(), 42);
    EXPECT_EQ(read_bytes(path), equipment_bytes(kUnits));
  }
  // A regular file in the same place is offered and read.
  fs::remove_all(clipboard);
  const UnitRecord nine = sample_record(9);
  write_bytes(clipboard, Bytes(nine.begin(), nine.end()));
  const RunResult read = run_on(equipment_bytes(kUnits), "5\rr\r");
  EXPECT_TRUE(text_at(read.screen(), 1, 42,
                      "F - flush clipboard   W - write clipboard to disk   R - read clipboard "
                      "from disk"));
  EXPECT_TRUE(text_at(read.screen(), 41, 1, " 0) Unit Label.....Unit 9 "));
}

// ---------------------------------------------------------------------------
// $XDG_DATA_HOME and $HOME that hold no absolute path are ignored, as the XDG
// base directory rules say: the user's data folder is never relative to
// wherever the program was started.

TEST(UserDataFolder, RelativePathsInTheEnvironmentAreIgnored) {
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  const std::string account_home = entry->pw_dir;
  struct Case {
    std::optional<std::string> data_home, home;
    std::string folder;
  };
  const Case cases[] = {
      {"/x/data", "/h", "/x/data/quorvel"},
      {"x/data", "/h", "/h/.local/share/quorvel"},
      {"", "/h", "/h/.local/share/quorvel"},
      {std::nullopt, "/h", "/h/.local/share/quorvel"},
      {std::nullopt, "h", account_home + "/.local/share/quorvel"},
      {std::nullopt, ".", account_home + "/.local/share/quorvel"},
      {"data", "~", account_home + "/.local/share/quorvel"},
      {std::nullopt, "", account_home + "/.local/share/quorvel"},
      {std::nullopt, std::nullopt, account_home + "/.local/share/quorvel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_home.value_or("(unset)") + ", " + c.home.value_or("(unset)"));
    const ChildRun child = in_child_reporting([&](int report_fd) {
      const auto set = [](const char* name, const std::optional<std::string>& value) {
        if (value)
          setenv(name, value->c_str(), 1);
        else
          unsetenv(name);
      };
      set("XDG_DATA_HOME", c.data_home);
      set("HOME", c.home);
      const std::string folder = user_data_folder();
      return write(report_fd, folder.data(), folder.size()) == static_cast<ssize_t>(folder.size())
                 ? 0
                 : 1;
    });
    EXPECT_EQ(child.report, c.folder);
  }
}

}  // namespace
