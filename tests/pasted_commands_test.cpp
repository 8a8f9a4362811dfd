// The paths in the commands that quorvel prints for the user to paste into
// a shell: each reads back as that path, and none is taken for an option.
// The printed lines themselves are checked with the backups.

#include <gtest/gtest.h>

#include <string>

#include "history/printed_command.h"

namespace {

TEST(ShellWord, APathComesOutAsOneShellWordThatIsNoOption) {
  struct Case {
    std::string path, word;
  };
  const Case cases[] = {
      {"panzequp.eqp", "panzequp.eqp"},
      {"/home/a/%x+y,z:w=v@u_t-s.eqp", "/home/a/%x+y,z:w=v@u_t-s.eqp"},
      {"my units.eqp", "'my units.eqp'"},
      {"it's.eqp", "'it'\\''s.eqp'"},
      {"$HOME*.eqp", "'$HOME*.eqp'"},
      {"-odd.eqp", "./-odd.eqp"},
      {"--restore", "./--restore"},
      {"-odd file.eqp", "'./-odd file.eqp'"},
      {"a/-odd.eqp", "a/-odd.eqp"},
      {"", "''"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_word(c.path), c.word) << c.path;
}

}  // namespace

// The commands printed after an import, a restore and a session, pasted
// into sh in another folder, with the program not on PATH: each does what
// it says.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;  // the exit code; -1 when it did not exit
  std::string out;  // standard output and standard error
};

// Runs argv[0] (a path) with the words given, in folder, with only PATH,
// HOME and XDG_STATE_HOME in its environment; word 0 is what the program
// is told it was started as.
Ran run_in(const std::string& folder, const std::string& program,
           const std::vector<std::string>& words, const std::string& path_variable,
           const std::string& state) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const std::string env[] = {"PATH=" + path_variable, "HOME=" + state, "XDG_STATE_HOME=" + state,
                               "LC_ALL=C"};
    std::vector<char*> envp;
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  Ran ran;
  char block[4096];
  for (ssize_t got; (got = read(pipe_fds[0], block, sizeof block)) > 0;) ran.out.append(block, got);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  return ran;
}

// The text between the last `before` ahead of `after`, and `after`.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
  const size_t end = text.find(after);
  if (end == std::string::npos) return "";
  const size_t start = text.rfind(before, end);
  if (start == std::string::npos) return "";
  return text.substr(start + before.size(), end - start - before.size());
}

// The rest of the line after `before`.
std::string rest_of_line(const std::string& text, const std::string& before) {
  const size_t start = text.find(before);
  if (start == std::string::npos) return "";
  const size_t from = start + before.size();
  return text.substr(from, text.find('\n', from) - from);
}

const char kSystemPath[] = "/usr/bin:/bin";

class PrintedCommandsTest : public ProgramTest {
 protected:
  void SetUp() override {
    fs::create_directories(work);
    fs::create_directories(elsewhere);
    write_bytes(file, equipment_bytes(10));
    const std::string text = "unit,Hard Attack\n1,5\n";
    write_bytes(work + "/units.csv", Bytes(text.begin(), text.end()));
  }
  // The real program, run in the work folder, started by its path.
  Ran quorvel(const std::vector<std::string>& words) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), words.begin(), words.end());
    return run_in(work, program, all, kSystemPath, options.state_home);
  }
  // A printed command pasted into sh in another folder.
  Ran pasted(const std::string& command) {
    return run_in(elsewhere, "/bin/sh", {"sh", "-c", command}, kSystemPath, options.state_home);
  }

  const std::string program = fs::canonical(QUORVEL_BINARY).string();
  const std::string work = temp.file("my work");
  const std::string elsewhere = temp.file("elsewhere");
  const std::string name = "it's mine.eqp";  // a name the shell must have quoted
  const std::string file = work + "/" + name;
  const Bytes imported = [] {
    Bytes bytes = equipment_bytes(10);
    bytes[position_of(1, 3)] = 5;
    return bytes;
  }();
};

TEST_F(PrintedCommandsTest, TheImportsAndTheRestoresCommandsRunAsPastedInAnotherFolder) {
  const Ran import = quorvel({"--import", "units.csv", name});
  ASSERT_EQ(import.status, 0) << import.out;
  ASSERT_EQ(read_bytes(file), imported);
  const std::string diff = between(import.out, "; ", " shows the changes.\n");
  ASSERT_EQ(diff.rfind(program + " --diff ", 0), 0u) << import.out;
  const Ran diffed = pasted(diff);
  EXPECT_EQ(diffed.status, 1) << diff << "\n" << diffed.out;
  EXPECT_EQ(diffed.out.find("1 Unit 1: Hard Attack 29 -> 5\n"), 0u) << diffed.out;

  const Ran restore = quorvel({"--restore", name});
  ASSERT_EQ(restore.status, 0) << restore.out;
  ASSERT_EQ(read_bytes(file), equipment_bytes(10));
  const std::string again = between(restore.out, "; ", " again undoes this.\n");
  ASSERT_EQ(again.rfind(program + " --restore ", 0), 0u) << restore.out;
  const Ran undone = pasted(again);
  EXPECT_EQ(undone.status, 0) << again << "\n" << undone.out;
  EXPECT_EQ(read_bytes(file), imported);

  const Ran listed = quorvel({"--backups", name});
  ASSERT_EQ(listed.status, 0) << listed.out;
  const std::string put_back = between(listed.out, "Put one back: ", " NUMBER\n") + " 3";
  const Ran oldest = pasted(put_back);
  EXPECT_EQ(oldest.status, 0) << put_back << "\n" << oldest.out;
  EXPECT_EQ(read_bytes(file), equipment_bytes(10));
}

TEST_F(PrintedCommandsTest, TheSessionsCommandsRunAsPastedInAnotherFolder) {
  options.program_path = program;
  options.working_dir = work;
  const RunResult session = run({name}, "5\r3 12\rq\rq\r");
  ASSERT_EQ(session.exit_code, 0);
  const Bytes edited = [] {
    Bytes bytes = equipment_bytes(10);
    bytes[position_of(5, 3)] = 12;
    return bytes;
  }();
  ASSERT_EQ(read_bytes(file), edited);
  const std::string diff = between(session.out, "see the changes: ", "; undo them: ");
  const std::string undo = rest_of_line(session.out, "; undo them: ");
  ASSERT_EQ(undo.rfind(program + " --restore ", 0), 0u) << session.out;
  ASSERT_EQ(diff.rfind(program + " --diff ", 0), 0u) << session.out;
  const Ran diffed = pasted(diff);
  EXPECT_EQ(diffed.status, 1) << diff << "\n" << diffed.out;
  EXPECT_NE(diffed.out.find("5 Unit 5: Hard Attack "), std::string::npos) << diffed.out;
  const Ran undone = pasted(undo);
  EXPECT_EQ(undone.status, 0) << undo << "\n" << undone.out;
  EXPECT_EQ(read_bytes(file), equipment_bytes(10)) << session.out << undone.out;
}

// Started by its name, as a shell finds it through PATH, the program is
// named so; else by its real path.
TEST_F(PrintedCommandsTest, TheProgramIsNamedByItsNameOnlyWhenPathFindsItByThat) {
  const std::string folder = fs::path(program).parent_path().string();
  struct Case {
    const char* name;
    std::string started_as, path_variable, word;
  };
  // Each started in the program's own folder, where "." finds it too.
  const Case cases[] = {
      {"found through PATH", "quorvel", folder + ":" + kSystemPath, "quorvel"},
      {"not on PATH", "quorvel", kSystemPath, program},
      {"PATH finds it only from its folder", "quorvel", std::string(".:") + kSystemPath, program},
      {"started by a relative path", "./quorvel", folder + ":" + kSystemPath, program},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(file, equipment_bytes(10));
    const Ran import =
        run_in(folder, program, {c.started_as, "--import", work + "/units.csv", file},
               c.path_variable, options.state_home);
    ASSERT_EQ(import.status, 0) << import.out;
    const std::string diff = between(import.out, "; ", " shows the changes.\n");
    EXPECT_EQ(diff.rfind(c.word + " --diff ", 0), 0u) << import.out;
    const Ran diffed =
        run_in(elsewhere, "/bin/sh", {"sh", "-c", diff}, c.path_variable, options.state_home);
    EXPECT_EQ(diffed.status, 1) << diff << "\n" << diffed.out;
  }
}

}  // namespace
