// The reading jobs beside an editor that runs in tmux at 80×50: they give
// what the file holds while it runs and never see half a change; a job
// that writes is refused.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "batch/job_file.h"
#include "e2e/editor_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Units count from 0, so this is also the number of the first unit past the demo file's end;
// typing it at the list appends one.
constexpr int kDemoUnits = 420;

struct ShellRun {
  // Stays -1 when the pipe can't be opened, and is -1 when the shell dies of a signal, so neither
  // passes for a real exit status.
  int exit_code = -1;
  std::string out;
};

// A shell command's standard output (standard error joined to it) and its
// exit status.
ShellRun shell(const std::string& command) {
  ShellRun run;
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char block[4096];
  // Reads to the end of the output before pclose waits; a command with more output than the pipe
  // holds would otherwise never finish.
  for (size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;)
    run.out.append(block, got);
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Records of 50 bytes follow a 2-byte header: unit 5 takes bytes 252 to 301. The file must hold
// the whole record, since nothing here checks its size.
UnitRecord record_in(const Bytes& file, int unit) {
  UnitRecord record{};
  std::copy_n(file.begin() + 2 + 50 * unit, 50, record.begin());
  return record;
}

class ReadingBesideEditorE2e : public EditorE2e {
 protected:
  ShellRun quorvel(const std::string& arguments) { return shell(folder.command(arguments)); }
};

TEST_F(ReadingBesideEditorE2e, ListExportAndDiffWorkWhileTheEditorRunsAndImportIsRefused) {
  const Bytes before = folder.equipment();
  ASSERT_EQ(shell("cp " + shell_quoted(folder.file("panzequp.eqp")) + " " +
                  shell_quoted(folder.file("before.eqp")))
                .exit_code,
            0);
  type("5");
  ASSERT_TRUE(session.wait_for(kUnitScreen));
  session.send_keys("3 ");
  ASSERT_TRUE(session.wait_for("NEW VALUE:"));
  type("77");
  // Waits for the file, not the screen, so the jobs below start only once the edit is written.
  // Byte 274 is byte 22 of unit 5's record.
  ASSERT_TRUE(
      session.wait_for([&](const PaneText&) { return folder.equipment()[2 + 5 * 50 + 22] == 77; }));
  const std::string name = folder.unit_name(5);

  const ShellRun list = quorvel("--list panzequp.eqp");
  EXPECT_EQ(list.exit_code, 0) << list.out;
  // The leading line break ties the match to a row's start, so that unit 15 can't pass for unit 5.
  EXPECT_NE(list.out.find("\n5\t" + name + "\n"), std::string::npos) << list.out;
  const ShellRun exported = quorvel("--export panzequp.eqp");
  EXPECT_EQ(exported.exit_code, 0) << exported.out;
  EXPECT_NE(exported.out.find("\r\n5," + name + ","), std::string::npos);
  const ShellRun diff = quorvel("--diff before.eqp panzequp.eqp");
  EXPECT_EQ(diff.exit_code, 1) << diff.out;
  EXPECT_EQ(diff.out, "5 " + name + ": Hard Attack " + std::to_string(before[2 + 5 * 50 + 22]) +
                          " -> 77\n1 item changed in 1 unit\n");

  // The 1 differs from the 77 in the file, so an import that wrote anyway would show in the last
  // check of that byte.
  ASSERT_EQ(
      shell("printf 'unit,Hard Attack\\n5,1\\n' > " + shell_quoted(folder.file("u.csv"))).exit_code,
      0);
  const ShellRun import = quorvel("--import u.csv panzequp.eqp");
  EXPECT_EQ(import.exit_code, 2);
  EXPECT_EQ(import.out, "quorvel: can't change panzequp.eqp: another quorvel is using it\n");
  EXPECT_EQ(folder.equipment()[2 + 5 * 50 + 22], 77);

  // The editor goes on as before.
  type("q");
  ASSERT_TRUE(session.wait_for(kUnitList));
  type("q");
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(session.exit_status(), 0);
}

TEST_F(ReadingBesideEditorE2e, AReaderDuringRapidEditsPastesAppendsAndDeletesNeverSeesATornState) {
  const Bytes before = folder.equipment();
  const std::string name = "Reader Test Name 123";  // all 20 bytes
  // Unit 420, appended, may only ever be all zero, the copy of unit 0, or
  // that copy with the new name.
  UnitRecord named = record_in(before, 0);
  std::copy(name.begin(), name.end(), named.begin());
  // The order matters: index 2, the renamed copy, is looked up by position below.
  const std::vector<UnitRecord> whole = {UnitRecord{}, record_in(before, 0), named};

  type("0");
  ASSERT_TRUE(session.wait_for(kUnitScreen));
  // Fills the clipboard from unit 0 once; each round's "p" pastes it.
  type("c");
  type("q");
  ASSERT_TRUE(session.wait_for(kUnitList));

  std::atomic<bool> typed{false};
  std::thread typist([&] {
    // Each round takes the file from 420 units to 421 and back, so it ends with the bytes it began
    // with.
    for (int round = 0; round < 40; ++round) {
      type(std::to_string(kDemoUnits));  // appends a unit
      type("p");
      session.send_keys("0 " + name);
      session.send_key("Enter");
      type("d");  // deletes it, back to the list
    }
    typed = true;
  });
  // A failed ASSERT returns from the test early, and destroying a thread that is still joinable
  // would end the whole test process.
  struct Join {
    std::thread& typist;
    ~Join() { typist.join(); }
  } join{typist};

  int reads = 0, appended = 0, named_seen = 0;
  std::FILE* quiet = std::fopen("/dev/null", "w");
  // Goes on until the typist is done, so its keys can't mix with the "q" sent after the loop.
  while (reads < 1000 || !typed) {
    JobFile job;
    ASSERT_TRUE(job_file_read(job, folder.file("panzequp.eqp"), quiet)) << "read " << reads;
    ++reads;
    const size_t count = job.units.size();
    ASSERT_EQ(job.length, 2 + 50 * static_cast<int64_t>(count)) << "read " << reads;
    ASSERT_TRUE(count == kDemoUnits || count == kDemoUnits + 1) << count;
    for (int unit = 0; unit < kDemoUnits; ++unit)
      ASSERT_EQ(job.units[unit], record_in(before, unit)) << "read " << reads << ", unit " << unit;
    if (count == kDemoUnits + 1) {
      // Counts the reads that met the extra unit; with none, the test would have proved nothing
      // about appends.
      ++appended;
      const auto found = std::find(whole.begin(), whole.end(), job.units[kDemoUnits]);
      ASSERT_NE(found, whole.end()) << "read " << reads << ": a record half written";
      if (found == whole.begin() + 2) ++named_seen;
    }
  }
  std::fclose(quiet);
  EXPECT_GE(reads, 1000);
  EXPECT_GT(appended, 0) << "the reads met the editor at work";

  type("q");
  ASSERT_TRUE(session.wait_for_exit(std::chrono::seconds(40)));
  EXPECT_EQ(session.exit_status(), 0);
  EXPECT_EQ(folder.equipment(), before) << "every appended unit was deleted again";
}

}  // namespace
