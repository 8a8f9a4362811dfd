/*
 * Builds equipment files byte by byte, runs the whole program on them inside the test process, and
 * reads back its output, screen and files. A run goes from run_program, which makes a scripted
 * backend, to run_on_backend, which installs it, catches both output streams and calls
 * quorvel_main. The working folder and XDG_STATE_HOME belong to the whole process, so a run
 * changes them only for its own length and then puts them back. Code that has to run apart from
 * the test goes through a forked child, which answers by exit code and a pipe.
 */
#include "support/fixtures.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/main.h"
#include "console/console.h"

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Without links, so that it reads as the program shows a real path.
  path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Gives the owner full access to the top folder again, since a test may have taken it away and
  // the removal needs it.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives empty bytes, not an error.
Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void back_date(const std::string& path) {
  timespec times[2] = {};
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
  // on.
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &times[0]), 0);
  times[0].tv_sec -= 60;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::vector<std::string> files_holding(const std::string& folder, const Bytes& bytes) {
  std::vector<std::string> found;
  std::error_code error;
  // With the error code, nothing throws: a missing folder gives an empty list, and an error on the
  // way ends the walk with what was found so far.
  for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error))
    if (entry->is_regular_file() && read_bytes(entry->path().string()) == bytes)
      found.push_back(entry->path().string());
  return found;
}

UnitRecord sample_record(int unit) {
  UnitRecord record{};
  const std::string name = "Unit " + std::to_string(unit);
  std::copy(name.begin(), name.end(), record.begin());
  // Unit 3 at offset 21 gives 21 + 21 = 42. The name's unused bytes stay zero from the
  // initialisation above.
  for (int i = kNameSize; i < kRecordSize; ++i)
    record[static_cast<size_t>(i)] = static_cast<uint8_t>((unit * 7 + i) & 0xFF);
  return record;
}

Bytes equipment_bytes(int16_t count, int records) {
  // Count and records can be set apart to make a file whose length contradicts its count. With
  // records left out, a negative count such as -1 writes 0xFF, 0xFF and no records.
  if (records < 0) records = count;
  Bytes bytes = {static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>((count >> 8) & 0xFF)};
  for (int unit = 0; unit < records; ++unit) {
    const UnitRecord record = sample_record(unit);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

Bytes record_bytes(const Bytes& file, int unit) {
  // Records follow the two count bytes: unit 2 starts at 2 + 100 = 102 and needs a file of at
  // least 152 bytes, else the result is empty.
  const size_t start = 2 + 50 * static_cast<size_t>(unit);
  if (file.size() < start + 50) return {};
  return Bytes(file.begin() + static_cast<long>(start),
               file.begin() + static_cast<long>(start + 50));
}

Bytes with_byte(Bytes file, size_t position, uint8_t value) {
  // position must lie inside the file, as nothing is checked here. The file came in by value, so
  // the caller's bytes stay unchanged.
  file[position] = value;
  return file;
}

Bytes with_count(Bytes file, uint16_t count) {
  // Three units make 152 bytes. Even a count of 0 leaves two bytes, so the writes below have room
  // when the file came in empty.
  file.resize(2 + 50 * size_t{count}, 0);
  file[0] = static_cast<uint8_t>(count & 0xFF);
  file[1] = static_cast<uint8_t>(count >> 8);
  return file;
}

uint16_t count_in(const Bytes& file) {
  // Low byte first: 0x2C, 0x01 reads as 300. A file too short to hold a count reads as 0.
  return file.size() < 2 ? 0 : static_cast<uint16_t>(file[0] | (file[1] << 8));
}

// The index is the item number. The sizes and offsets cover the 50 bytes of a record without gap
// or overlap, from the name's 20 bytes to the last item at 49; items 23 and 24 alone are two-byte
// numbers.
const KnownItem KnownItems[29] = {
    {"Unit Label..", 20, 0},         // 0
    {"Unit Class.........", 1, 20},  // 1
    {"Soft Attack........", 1, 21},  // 2
    {"Hard Attack........", 1, 22},  // 3
    {"Air Attack.........", 1, 23},  // 4
    {"Naval Attack.......", 1, 24},  // 5
    {"Ground Defense.....", 1, 25},  // 6
    {"Air Defense........", 1, 26},  // 7
    {"Close/ASW Defense..", 1, 27},  // 8
    {"Target Type........", 1, 28},  // 9
    {"Bomber Spec1.......", 1, 29},  // 10
    {"Bomber Spec2.......", 1, 30},  // 11
    {"Initiative.........", 1, 31},  // 12
    {"Range..............", 1, 32},  // 13
    {"Spotting...........", 1, 33},  // 14
    {"Surface/Air Unit...", 1, 34},  // 15
    {"Movement Method....", 1, 35},  // 16
    {"Movement Allowance.", 1, 36},  // 17
    {"Max Fuel...........", 1, 37},  // 18
    {"Max Ammo...........", 1, 38},  // 19
    {"Unknown (10).......", 1, 39},  // 20
    {"Unknown (6)........", 1, 40},  // 21
    {"Purchase Cost /12..", 1, 41},  // 22
    {"Image Number.......", 2, 42},  // 23
    {"Animation Number...", 2, 44},  // 24
    {"Release Month......", 1, 46},  // 25
    {"Release Year.......", 1, 47},  // 26
    {"Last Year Available", 1, 48},  // 27
    {"Transportability...", 1, 49},  // 28
};

size_t position_of(int unit, int item) {
  // Item 23 of unit 1 starts at 2 + 50 + 42 = 94.
  return 2 + 50 * static_cast<size_t>(unit) + static_cast<size_t>(KnownItems[item].offset);
}

std::string shown_value(std::span<const uint8_t> record, int item) {
  const KnownItem& d = KnownItems[item];
  const auto at = static_cast<size_t>(d.offset);
  if (item == 0) {
    std::string name;
    // The name ends at its first zero byte, or at kNameSize when it fills the field and has none.
    for (size_t i = 0; i < kNameSize && record[i] != 0; ++i) name += static_cast<char>(record[i]);
    return name;
  }
  // The second byte is read for two-byte items only; for the last item, at offset 49, at + 1 would
  // lie past the record.
  const unsigned high = d.size == 2 ? record[at + 1] : 0;
  return std::to_string(record[at] | (high << 8));
}

std::string label_text(int item) { return ") " + std::string(KnownItems[item].label) + "..."; }

RunOptions program_in(const TempDir& temp) {
  // Only bin is created; the other folders are just named, so a test that needs one beforehand
  // must make it. The paths are good only while temp lives.
  std::filesystem::create_directories(temp.file("bin"));
  RunOptions options;
  options.program_path = temp.file("bin/quorvel");
  options.user_data_dir = temp.file("data/quorvel");
  options.data_dir = temp.file("share/quorvel");
  options.state_home = temp.file("state");
  return options;
}

ProgramOutcome run_on_backend(Backend& backend, const std::vector<std::string>& arguments,
                              const RunOptions& options) {
  console_use_backend(backend);
  char* captured = nullptr;
  size_t captured_size = 0;
  // The stream allocates the buffer itself. captured and captured_size can be relied on only after
  // a flush or close, and the buffer is then ours to free.
  std::FILE* out = open_memstream(&captured, &captured_size);
  char* captured_err = nullptr;
  size_t captured_err_size = 0;
  std::FILE* err = open_memstream(&captured_err, &captured_err_size);
  ProgramStart start;
  start.arguments = arguments;
  start.program_path = options.program_path;
  start.data_dir = options.data_dir;
  start.user_data_dir = options.user_data_dir;
  start.out = out;
  start.err = err;
  start.backups = options.backups;
  // Stays empty when no state folder is given, so that the run sees the environment as it is.
  std::optional<StateHomeSet> state;
  if (!options.state_home.empty()) state.emplace(options.state_home);

  const std::filesystem::path before = std::filesystem::current_path();
  if (!options.working_dir.empty()) std::filesystem::current_path(options.working_dir);
  ProgramOutcome outcome;
  outcome.exit_code = quorvel_main(start);
  if (!options.working_dir.empty()) std::filesystem::current_path(before);
  // Puts XDG_STATE_HOME back before the outcome is returned, so that the test's own code sees its
  // former value.
  state.reset();

  // Closing comes before the copy, as it brings the pointer and size up to date.
  std::fclose(out);
  outcome.out.assign(captured, captured_size);
  free(captured);
  std::fclose(err);
  outcome.err.assign(captured_err, captured_err_size);
  free(captured_err);
  return outcome;
}

RunResult run_program(const std::vector<std::string>& arguments, const std::vector<int>& keys,
                      const RunOptions& options) {
  RunResult result;
  // The result owns the backend, so the frames it kept can still be read after the program has
  // ended. What the run wrote to standard error is not passed on.
  result.backend = std::make_unique<ScriptBackend>(keys, options.keep_frames);
  ProgramOutcome outcome = run_on_backend(*result.backend, arguments, options);
  result.exit_code = outcome.exit_code;
  result.out = std::move(outcome.out);
  return result;
}

::testing::AssertionResult text_at(const ScreenBuffer& screen, int column, int row,
                                   const std::string& text, int foreground, int background) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int c = column + static_cast<int>(i);
    // Checked before the cell is read. From column 78, three characters fit and a fourth fails.
    if (c > kScreenWidth) return ::testing::AssertionFailure() << "text runs past column 80";
    const Cell cell = screen.at(c, row);
    // The cast keeps bytes from 0x80 up from comparing as negative numbers where char is signed.
    if (cell.character != static_cast<uint8_t>(text[i]))
      return ::testing::AssertionFailure()
             << "at (" << c << ", " << row << ") expected '" << text[i] << "' in \"" << text
             << "\", row reads \"" << row_text(screen, row) << "\"";
    if (foreground >= 0 && cell_foreground(cell) != foreground)
      return ::testing::AssertionFailure() << "at (" << c << ", " << row << ") foreground "
                                           << cell_foreground(cell) << ", expected " << foreground;
    if (background >= 0 && cell_background(cell) != background)
      return ::testing::AssertionFailure() << "at (" << c << ", " << row << ") background "
                                           << cell_background(cell) << ", expected " << background;
  }
  return ::testing::AssertionSuccess();
}

std::string screen_text(const ScreenBuffer& screen) {
  std::string text;
  for (int row = 1; row <= kScreenHeight; ++row) text += row_text(screen, row) + "\n";
  return text;
}

ChildRun in_child_reporting(const std::function<int(int report_fd)>& body) {
  ChildRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  // Empties the stdio buffers before the fork, or the child would inherit pending text and could
  // write it a second time.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return run;
  }
  if (child == 0) {
    close(fds[0]);
    // Stands as the exit code when body throws; the exception must not travel on into the child's
    // copy of the test runner.
    int code = 99;
    try {
      code = body(fds[1]);
    } catch (...) {
    }
    // Ends the child without exit handlers or static destructors, which belong to the parent. Text
    // that body leaves in a stdio buffer is lost.
    _exit(code);
  }
  // While the parent held this end open, the read loop below would never see the end of the pipe.
  close(fds[1]);
  char buffer[4096];
  ssize_t got;
  // Reads to the end before waiting: a child with more to report than the pipe holds would block
  // on its write while the parent waited for it.
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
    run.report.append(buffer, static_cast<size_t>(got));
  close(fds[0]);
  waitpid(child, &run.status, 0);
  return run;
}

int in_child(const std::function<int()>& body) {
  const int status = in_child_reporting([&](int report_fd) {
                       close(report_fd);
                       return body();
                     }).status;
  // A child killed by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

StateHomeSet::StateHomeSet(const std::string& folder) {
  const char* old = std::getenv("XDG_STATE_HOME");
  had_ = old != nullptr;
  // Copied before setenv, which may invalidate the text that old points to.
  if (had_) old_ = old;
  setenv("XDG_STATE_HOME", folder.c_str(), 1);
}

StateHomeSet::~StateHomeSet() {
  // An unset variable differs from an empty one, so had_ decides between setting and unsetting.
  // Nested objects must end in reverse order to get back to the first value.
  if (had_)
    setenv("XDG_STATE_HOME", old_.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
}
