// The commands that quorvel prints for the user to paste into a shell:
// every path in them reads back as that path, and a path that starts with
// a dash is not taken for an option.

#include <gtest/gtest.h>

#include <filesystem>

#include "batch/backup.h"
#include "support/fixtures.h"
#include "support/job_run.h"

namespace {

namespace fs = std::filesystem;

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

class PastedCommandsTest : public ProgramTest {
 protected:
  // The one backup under the state folder.
  std::string only_backup() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(options.state_home))
      if (entry.is_regular_file()) found.push_back(entry.path().string());
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? "" : found[0];
  }
};

TEST_F(PastedCommandsTest, TheImportQuotesThePathsOfItsDiffCommand) {
  const std::string file = temp.file("my units.eqp");
  const std::string csv = temp.file("units.csv");
  write_bytes(file, equipment_bytes(2));
  const std::string text = "unit,Hard Attack\n1,5\n";
  write_bytes(csv, Bytes(text.begin(), text.end()));
  const JobRun run = run_quorvel({"--import", csv, file}, options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string backup = only_backup();
  EXPECT_EQ(run.out, file + ": from " + csv + ", units changed: 1, units added: 0\n" +
                         "The file as it was is in " + backup + "; quorvel --diff '" + backup +
                         "' '" + file + "' shows the changes.\n");
}

TEST_F(PastedCommandsTest, AFileWhoseNameStartsWithADashIsNamedSoThatTheCommandsWork) {
  options.working_dir = temp.path();
  const Bytes file = equipment_bytes(8);
  write_bytes(temp.file("-odd.eqp"), file);
  const RunResult session = run({"--", "-odd.eqp"}, "5\r3 9\rq\rq\r");
  ASSERT_EQ(session.exit_code, 0) << session.out;
  ASSERT_NE(read_bytes(temp.file("-odd.eqp")), file);
  const std::string backup = only_backup();
  EXPECT_NE(session.out.find("; see the changes: quorvel --diff " + backup +
                             " ./-odd.eqp; undo them: quorvel --restore ./-odd.eqp\n"),
            std::string::npos)
      << session.out;

  // The commands as printed do what they say.
  const JobRun diff = run_quorvel({"--diff", backup, "./-odd.eqp"}, options);
  EXPECT_EQ(diff.exit_code, 1) << diff.err;
  EXPECT_NE(diff.out.find("Hard Attack"), std::string::npos) << diff.out;
  const JobRun restore = run_quorvel({"--restore", "./-odd.eqp"}, options);
  EXPECT_EQ(restore.exit_code, 0) << restore.err;
  EXPECT_NE(restore.out.find("quorvel --restore ./-odd.eqp again undoes this.\n"),
            std::string::npos)
      << restore.out;
  EXPECT_EQ(read_bytes(temp.file("-odd.eqp")), file);
}

}  // namespace
