// Equipment files kept in git, with real git runs in a repository of the
// test's own: a readable git diff and git log -p through --export as a
// textconv, --diff as git's external diff from a file's first commit on,
// and --merge as the merge driver of a clean merge and of a conflict.
// Git reads no configuration but the repository's, so that the runs are
// the same on a fresh machine.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "support/fixtures.h"
#include "support/job_run.h"

namespace {

// The tests build a throwaway repository, register the program with git through config, attributes
// or the environment, and compare what git prints and leaves on disk. GitTest runs each command
// through shell(), which fixes the environment, and GitMergeTest adds a merge driver and a base
// commit that both branches start from. MergeJobTest calls the merge job without git, for tables
// of different lengths. Words pass through shell_quoted, which closes the quote, adds an escaped
// one and reopens it for each apostrophe; a command kept in git's config is quoted twice, once for
// the test's shell and once for the shell git starts.
std::string shell_quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct ShellRun {
  int status = -1;  // the exit status, -1 when the command did not end by itself
  std::string out;
};

class GitTest : public ::testing::Test {
 protected:
  // With no user or system configuration to fall back on, commits need a name and an address set
  // here. The branch is named because merge() later checks out main.
  void SetUp() override {
    std::filesystem::create_directories(repo);
    ASSERT_EQ(git("init -q -b main").status, 0);
    ASSERT_EQ(git("config user.name Tester").status, 0);
    ASSERT_EQ(git("config user.email tester@example.invalid").status, 0);
    ASSERT_EQ(git("config commit.gpgsign false").status, 0);
  }

  // A command run in the repository, with a home and a state folder of
  // the test's own and no system configuration; its standard output.
  ShellRun shell(const std::string& command) {
    // The GIT_ variables are dropped because a test started from a git hook would inherit them and
    // act on the outer repository. The command comes straight after env's assignments, so a caller
    // may put one more NAME=value in front of git. Only a single command gets this environment:
    // anything after a && would run without it.
    const std::string line =
        "cd " + shell_quoted(repo) +
        " && env -u GIT_DIR -u GIT_WORK_TREE -u GIT_INDEX_FILE -u GIT_EXTERNAL_DIFF HOME=" +
        shell_quoted(temp.path()) + " XDG_CONFIG_HOME=" + shell_quoted(temp.file("config")) +
        " XDG_STATE_HOME=" + shell_quoted(temp.file("state")) + " GIT_CONFIG_NOSYSTEM=1 " + command;
    ShellRun run;
    // popen captures standard output only; what git writes to standard error goes to the test's
    // own.
    std::FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return run;
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;)
      run.out.append(block, got);
    const int status = pclose(pipe);
    // pclose returns a wait status, not an exit code. A shell killed by a signal has no exit code
    // and stays at -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  ShellRun git(const std::string& arguments) { return shell("git " + arguments); }
  // A failed ASSERT returns from this helper only; the calling test is marked failed but goes on.
  void commit(const std::string& message) {
    ASSERT_EQ(git("add -A").status, 0);
    ASSERT_EQ(git("commit -q -m " + shell_quoted(message)).status, 0);
  }
  void write_text(const std::string& name, const std::string& text) {
    write_bytes(temp.file("repo/" + name), Bytes(text.begin(), text.end()));
  }

  // Declared first because repo and file are initialized from it, and members are initialized in
  // order of declaration.
  TempDir temp;
  std::string repo = temp.file("repo");
  std::string file = temp.file("repo/units.eqp");
  // Already quoted for one shell, so that options can be appended to it before the whole is quoted
  // again.
  std::string program = shell_quoted(QUORVEL_BINARY);
};

// The CSV line of one unit in a textconv's output, split into its cells.
std::vector<std::string> csv_line(const std::string& out, const std::string& start) {
  // Start carries the diff's sign, as in "-1,Unit 1,", and must follow a newline, so the very
  // first line of the output is never found.
  const size_t at = out.find("\n" + start);
  if (at == std::string::npos) return {};
  // at + 2 skips the newline and the sign, so the cells begin with the unit's number. When no
  // newline follows, the length is too large and substr stops at the end of the text.
  const std::string line = out.substr(at + 2, out.find('\n', at + 1) - at - 2);
  std::vector<std::string> cells;
  for (size_t from = 0;;) {
    // Splits at every comma and knows no quoting, so it suits only cells without commas. An empty
    // cell still counts as one.
    const size_t comma = line.find(',', from);
    cells.push_back(line.substr(from, comma - from));
    if (comma == std::string::npos) return cells;
    from = comma + 1;
  }
}

TEST_F(GitTest, TheExportAsATextconvMakesGitDiffAndGitLogReadable) {
  write_text(".gitattributes", "*.eqp diff=quorvel\n");
  ASSERT_EQ(git("config diff.quorvel.textconv " + shell_quoted(program + " --export")).status, 0);
  write_bytes(file, equipment_bytes(2));
  commit("first");
  // Item 3 of unit 1 is cell 4 of its CSV line, because the number and the name take cells 0 and
  // 1.
  write_bytes(file, with_byte(equipment_bytes(2), position_of(1, 3), 99));

  const ShellRun diff = git("diff");
  EXPECT_EQ(diff.status, 0);
  // Unit 1's Hard Attack, the fifth cell, from 29 to 99; unit 0 as it was.
  const std::vector<std::string> before = csv_line(diff.out, "-1,Unit 1,");
  const std::vector<std::string> after = csv_line(diff.out, "+1,Unit 1,");
  // ASSERT, since indexing a line that was not found would read past an empty vector.
  ASSERT_EQ(before.size(), 30u) << diff.out;
  ASSERT_EQ(after.size(), 30u) << diff.out;
  EXPECT_EQ(before[4], "29");
  EXPECT_EQ(after[4], "99");
  // The leading space marks a context line: unit 0 is shown but not as changed.
  EXPECT_NE(diff.out.find("\n 0,Unit 0,"), std::string::npos) << diff.out;
  // This is what git prints for a binary file when no textconv applies.
  EXPECT_EQ(diff.out.find("Binary files"), std::string::npos) << diff.out;

  commit("second");
  const ShellRun log = git("log -p --format=%s");
  EXPECT_EQ(log.status, 0);
  EXPECT_EQ(log.out.rfind("second\n", 0), 0u) << log.out;
  // The log runs from newest to oldest, so everything from this subject on belongs to the first
  // commit.
  const size_t first = log.out.find("\nfirst\n");
  ASSERT_NE(first, std::string::npos) << log.out;
  const std::string first_commit = log.out.substr(first);
  EXPECT_NE(first_commit.find("--- /dev/null\n+++ b/units.eqp\n"), std::string::npos)
      << first_commit;
  // at() throws if the line is missing, which fails the test instead of reading out of bounds.
  EXPECT_EQ(csv_line(first_commit, "+1,Unit 1,").at(4), "29") << first_commit;
  EXPECT_EQ(csv_line(first_commit, "+0,Unit 0,").size(), 30u) << first_commit;
}

TEST_F(GitTest, TheDiffAsGitsExternalDiffShowsChangesFromTheFirstCommitOn) {
  write_bytes(file, equipment_bytes(2));
  // An external diff set through the environment gets every changed path, not only *.eqp. The
  // program has to answer for this file and still exit with 0, or git would stop the whole log.
  write_text("notes.txt", "not a unit table\n");
  commit("first");
  write_bytes(file, with_byte(equipment_bytes(2), position_of(1, 3), 99));
  const std::string external = "GIT_EXTERNAL_DIFF=" + shell_quoted(program + " --diff") + " git ";
  const std::string changed =
      "diff --quorvel a/units.eqp b/units.eqp\n"
      "1 Unit 1: Hard Attack 29 -> 99\n"
      "1 item changed in 1 unit\n";

  const ShellRun diff = shell(external + "diff");
  EXPECT_EQ(diff.status, 0);
  EXPECT_EQ(diff.out, changed);

  commit("second");
  // git log ignores external diffs unless --ext-diff is given; git diff uses them by default.
  const ShellRun log = shell(external + "log -p --ext-diff --format=%s");
  EXPECT_EQ(log.status, 0);
  EXPECT_EQ(log.out, "second\n\n" + changed +
                         "first\n\n"
                         "diff --quorvel a/notes.txt b/notes.txt\n"
                         "notes.txt is no equipment file (its length is not its unit count's); "
                         "not compared\n"
                         "diff --quorvel a/units.eqp b/units.eqp\n"
                         "0 Unit 0: only in b/units.eqp\n"
                         "1 Unit 1: only in b/units.eqp\n"
                         "0 items changed in 0 units, 2 units only in b/units.eqp\n");

  // A deleted file: /dev/null is the new side.
  ASSERT_EQ(git("rm -q units.eqp").status, 0);
  // git rm has already staged the deletion, so only a comparison of the index with HEAD shows it.
  const ShellRun deleted = shell(external + "diff --cached");
  EXPECT_EQ(deleted.status, 0);
  EXPECT_EQ(deleted.out,
            "diff --quorvel a/units.eqp b/units.eqp\n"
            "0 Unit 0: only in a/units.eqp\n"
            "1 Unit 1: only in a/units.eqp\n"
            "0 items changed in 0 units, 2 units only in a/units.eqp\n");

  // The same as the attribute's own diff command.
  ASSERT_EQ(git("reset -q --hard").status, 0);
  write_text(".gitattributes", "*.eqp diff=quorvel\n");
  ASSERT_EQ(git("config diff.quorvel.command " + shell_quoted(program + " --diff")).status, 0);
  // The reset brought back the second commit with 99, so writing the first table again shows the
  // change the other way round, 99 -> 29.
  write_bytes(file, equipment_bytes(2));
  EXPECT_EQ(git("diff units.eqp").out,
            "diff --quorvel a/units.eqp b/units.eqp\n"
            "1 Unit 1: Hard Attack 99 -> 29\n"
            "1 item changed in 1 unit\n");
}

class GitMergeTest : public GitTest {
 protected:
  void SetUp() override {
    GitTest::SetUp();
    write_text(".gitattributes", "*.eqp merge=quorvel\n");
    ASSERT_EQ(git("config merge.quorvel.name 'quorvel equipment file'").status, 0);
    // Git fills in the ancestor, ours and theirs, in the order --merge takes them. It reads the
    // result from the %A file and takes a non-zero exit as a conflict.
    ASSERT_EQ(
        git("config merge.quorvel.driver " + shell_quoted(program + " --merge %O %A %B")).status,
        0);
    write_bytes(file, base);
    commit("base");
  }
  // Theirs on a branch of its own, ours on main; then the merge.
  ShellRun merge(const Bytes& ours, const Bytes& theirs) {
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_EQ(git("checkout -q -b theirs").status, 0);
    write_bytes(file, theirs);
    commit("theirs");
    // Going back to main restores the base file, so the two commits diverge and the merge cannot
    // be a fast-forward.
    EXPECT_EQ(git("checkout -q main").status, 0);
    write_bytes(file, ours);
    commit("ours");
    return git("merge -q --no-edit theirs");
  }

  Bytes base = equipment_bytes(3);
};

TEST_F(GitMergeTest, BranchesThatChangedDifferentUnitsAndItemsMergeCleanly) {
  Bytes ours = with_byte(base, position_of(0, 3), 40);
  ours = with_byte(ours, position_of(1, 5), 7);  // the same change on both sides
  Bytes theirs = with_byte(base, position_of(2, 4), 50);
  theirs = with_byte(theirs, position_of(0, 8), 60);  // the same unit, another item
  theirs = with_byte(theirs, position_of(1, 5), 7);

  const ShellRun merged = merge(ours, theirs);
  EXPECT_EQ(merged.status, 0) << merged.out;
  EXPECT_EQ(merged.out, "Auto-merging units.eqp\n") << "no word from the driver";
  // Each side's own changes plus the shared one: 40 and 7 from ours, 50 and 60 from theirs.
  Bytes expected = with_byte(base, position_of(0, 3), 40);
  expected = with_byte(expected, position_of(1, 5), 7);
  expected = with_byte(expected, position_of(2, 4), 50);
  expected = with_byte(expected, position_of(0, 8), 60);
  EXPECT_EQ(read_bytes(file), expected);
  EXPECT_EQ(git("status --porcelain").out, "");
  // The base, theirs, ours and the merge make four.
  EXPECT_EQ(git("rev-list --count HEAD").out, "4\n") << "a merge commit";
}

TEST_F(GitMergeTest, DifferentChangesToOneItemAreAConflictThatKeepsOurs) {
  const Bytes ours = with_byte(base, position_of(1, 3), 10);
  Bytes theirs = with_byte(base, position_of(1, 3), 20);
  // A second change that conflicts with nothing, to show that a conflict elsewhere does not hold
  // it back.
  theirs = with_byte(theirs, position_of(2, 4), 50);

  const ShellRun merged = merge(ours, theirs);
  EXPECT_EQ(merged.status, 1);
  EXPECT_NE(merged.out.find("quorvel: 1 conflict, where ours is kept (ours -> theirs):\n"
                            "1 Unit 1: Hard Attack 10 -> 20\n"),
            std::string::npos)
      << merged.out;
  // Unit 1 keeps our 10, while unit 2 still takes their 50.
  EXPECT_EQ(read_bytes(file), with_byte(ours, position_of(2, 4), 50));
  // UU is git's code for a path changed on both sides and still unmerged.
  EXPECT_EQ(git("status --porcelain").out, "UU units.eqp\n");
}

// Units added or taken out: merged by units where the table stays whole.
TEST(MergeJobTest, DifferentCountsAreMergedByUnitsWhereTheyCanBe) {
  // The expected results rely on a unit having the same bytes in tables of every length: four is
  // base plus unit 3, and two is base without unit 2.
  const Bytes base = equipment_bytes(3);
  const Bytes four = equipment_bytes(4);
  const Bytes two = equipment_bytes(2);
  const Bytes changed_2 = with_byte(base, position_of(2, 3), 9);
  struct Case {
    const char* what;
    Bytes ours, theirs, result;
    int status;
    std::string out;
  };
  // A removal goes through only if the other side left that unit alone and added none after it;
  // otherwise ours is kept whole, with status 1. Where both added unit 3, our 43 stays and their 5
  // is only reported.
  const Case cases[] = {
      {"theirs added a unit, ours changed one", with_byte(base, position_of(0, 3), 1), four,
       with_byte(four, position_of(0, 3), 1), 0, ""},
      {"ours added a unit, theirs changed one", four, with_byte(base, position_of(0, 3), 1),
       with_byte(four, position_of(0, 3), 1), 0, ""},
      {"both added the same unit", four, four, four, 0, ""},
      {"both added unit 3, differently", four, with_byte(four, position_of(3, 3), 5), four, 1,
       "quorvel: 1 conflict, where ours is kept (ours -> theirs):\n"
       "3 Unit 3: Hard Attack 43 -> 5\n"},
      {"ours took out the last unit", two, base, two, 0, ""},
      {"theirs took out the last unit", base, two, two, 0, ""},
      {"ours took out a unit that theirs changed", two, changed_2, two, 1,
       "quorvel: 1 conflict, where ours is kept (ours -> theirs):\n"
       "2 Unit 2: only in theirs\n"},
      {"theirs took out a unit that ours changed", changed_2, two, changed_2, 1,
       "quorvel: 1 conflict, where ours is kept (ours -> theirs):\n"
       "2 Unit 2: only in ours\n"},
      {"theirs took out unit 2, ours added unit 3", four, two, four, 1,
       "quorvel: 1 conflict, where ours is kept (ours -> theirs):\n"
       "2 Unit 2: only in ours\n"},
  };
  TempDir temp;
  const RunOptions options = program_in(temp);
  const std::string base_path = temp.file("base.eqp");
  const std::string ours_path = temp.file("ours.eqp");
  const std::string theirs_path = temp.file("theirs.eqp");
  for (const Case& c : cases) {
    // Written again for each case, since the job puts its result into the ours file.
    write_bytes(base_path, base);
    write_bytes(ours_path, c.ours);
    write_bytes(theirs_path, c.theirs);
    const JobRun run = run_quorvel({"--merge", base_path, ours_path, theirs_path}, options);
    EXPECT_EQ(run.exit_code, c.status) << c.what << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.what;
    // Conflicts are reported on standard output, so standard error stays empty even with status 1.
    EXPECT_EQ(run.err, "") << c.what;
    EXPECT_EQ(read_bytes(ours_path), c.result) << c.what;
    EXPECT_EQ(read_bytes(base_path), base) << c.what;
    EXPECT_EQ(read_bytes(theirs_path), c.theirs) << c.what;
  }
}

}  // namespace
