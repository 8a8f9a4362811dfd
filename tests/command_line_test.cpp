// The command line: the plain form opens the file as it always did, the
// options start jobs, and a line that cannot be run is a usage error.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include "screens/program_state.h"
#include "support/fixtures.h"
#include "support/job_run.h"

namespace {

// Checks the command line at two levels. parse_command_line is called directly where the parsed
// fields matter, and whole runs show what the user gets. Runs through the fixture's run feed keys
// to the editor and look at the screen, while run_quorvel gives the exit code, the output and the
// error text of a job. The expected texts are compared exactly in the usage cases, so a change of
// wording in the program has to be made here too.
const std::string kBannerOut = std::string(kBannerLine) + "\n\n";
// Follows the message where a word starting with a dash might have been meant as a file name, both
// for unknown options and for -o without --export.
const std::string kDashHint = "; to edit a file whose name starts with a dash: quorvel -- FILE";

class CommandLineTest : public ProgramTest {};

TEST_F(CommandLineTest, TheFirstArgumentIsTheFileAndTheRestAreIgnored) {
  // Two units here and three in path: entries are numbered from 0, so a last entry of "  1) Unit
  // 1" or "  2) Unit 2" tells which file was opened.
  const std::string odd = temp.file("-odd.eqp");
  write_bytes(odd, equipment_bytes(2));
  write_bytes(path, equipment_bytes(3));
  struct Case {
    std::vector<std::string> arguments;
    std::string row;  // the list's last entry
  };
  // The first file name ends the reading of options, so --bogus after it is no error. After "--"
  // even --list is a plain word, and here it is dropped as a surplus argument.
  const Case cases[] = {
      {{"--", "-odd.eqp"}, "  1) Unit 1"},
      {{"--", "-odd.eqp", "more", "--list"}, "  1) Unit 1"},
      {{path, "--bogus", "x"}, "  2) Unit 2"},
      {{"--no-backup", path, "extra"}, "  2) Unit 2"},
      {{"--colours=vga", "--", "-odd.eqp"}, "  1) Unit 1"},
  };
  // The cases name -odd.eqp without a folder, so the program has to look for it in the temporary
  // one.
  options.working_dir = temp.path();
  for (const Case& c : cases) {
    const RunResult result = run(c.arguments, "q\r");
    EXPECT_EQ(result.exit_code, 0) << c.arguments[0];
    EXPECT_EQ(result.out, kBannerOut) << c.arguments[0];
    // The list starts on row 1 with entry 0, which puts the last entry on the row equal to the
    // number of units: 2 for the odd file, 3 for path.
    const int rows = c.row == "  1) Unit 1" ? 2 : 3;
    EXPECT_TRUE(text_at(result.screen(), 1, rows, c.row)) << screen_text(result.screen());
  }
}

TEST_F(CommandLineTest, ALineThatCannotBeRunIsAUsageErrorWithExitStatusTwo) {
  struct Case {
    std::vector<std::string> arguments;
    std::string what;  // between "quorvel: " and the hint
  };
  // "-odd.eqp" is read as the option -o and not as an unknown option, hence its different message
  // from "-x.eqp". A value after "=" and one given as the next word lead to the same error, as the
  // two pink rows show, and -n is reported under its long name. Three files after --diff are
  // refused because only two, or git's seven words, are accepted.
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus" + kDashHint},
      {{"-x.eqp"}, "unknown option -x.eqp" + kDashHint},
      {{"-odd.eqp"}, "-o goes with --export" + kDashHint},
      {{"--list", "a.eqp", "b.eqp"}, "unexpected argument b.eqp after --list"},
      {{"--list", "a.eqp", "--diff", "b", "c"}, "--list and --diff cannot be given together"},
      {{"-o", "out.csv"}, "-o goes with --export" + kDashHint},
      {{"--list", "a.eqp", "-o", "out.csv"}, "-o goes with --export" + kDashHint},
      {{"--list"}, "--list takes the equipment file\nUsage: quorvel --list FILE"},
      {{"--import", "a.csv"},
       "--import takes the CSV, then the equipment file\nUsage: quorvel --import CSV FILE"},
      {{"--colours=pink", path},
       "--colours takes vga or terminal, not \"pink\"\nUsage: quorvel --colours=vga|terminal "
       "[FILE]"},
      {{"--colours", "pink", path},
       "--colours takes vga or terminal, not \"pink\"\nUsage: quorvel --colours=vga|terminal "
       "[FILE]"},
      {{"--export", "a.eqp", "--separator=|"},
       "--separator takes a comma, a semicolon or tab, not \"|\"\nUsage: quorvel --export FILE "
       "--separator=,|;|tab"},
      {{"--merge", "a.eqp", "b.eqp"},
       "--merge takes the files git names %O %A %B: the common ancestor, ours and theirs\nUsage: "
       "quorvel --merge BASE OURS THEIRS"},
      {{"--diff", "a.eqp", "b.eqp", "c.eqp"},
       "--diff takes two files, or the seven words git gives an external diff\nUsage: quorvel "
       "--diff OLD NEW"},
      {{"--diff", "a.eqp"},
       "--diff takes the old file and the new one (or the seven words git gives an external "
       "diff)\nUsage: quorvel --diff OLD NEW"},
      {{"--dry-run", "--list", "a.eqp"}, "--dry-run goes with --import"},
      {{"-n", "a.eqp"}, "--dry-run goes with --import"},
      {{"--restore", "a.eqp", "3", "4"},
       "--restore takes the equipment file and, if you choose one, the backup\nUsage: quorvel "
       "--restore FILE [BACKUP]"},
      {{"--backups", "a.eqp", "3"}, "unexpected argument 3 after --backups"},
      {{"--backups", "a.eqp", "--restore", "a.eqp"},
       "--restore and --backups cannot be given together"},
  };
  for (const Case& c : cases) {
    const JobRun run = run_quorvel(c.arguments, options);
    EXPECT_EQ(run.exit_code, 2) << c.what;
    // The whole error output is compared, so an extra line would fail as well as a changed one.
    EXPECT_EQ(run.err, "quorvel: " + c.what + "\nTry 'quorvel --help' for more.\n");
    // Errors stay out of standard output, where they would mix with a list or CSV that the caller
    // redirects.
    EXPECT_EQ(run.out, "");
  }
}

TEST(CommandLineParseTest, RestoreTakesTheFileAndABackupAndBackupsTheFile) {
  struct Case {
    std::vector<std::string> arguments;
    Command command;
    std::vector<std::string> files;
  };
  // The file comes first and the backup second. The backup stays the text that was given, "3" or a
  // path, so parsing does not decide which of the two it is.
  const Case cases[] = {
      {{"--restore", "a.eqp"}, Command::restore, {"a.eqp"}},
      {{"--restore", "a.eqp", "3"}, Command::restore, {"a.eqp", "3"}},
      {{"--restore=a.eqp", "/b/2026.eqp"}, Command::restore, {"a.eqp", "/b/2026.eqp"}},
      {{"--backups", "a.eqp"}, Command::list_backups, {"a.eqp"}},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse_command_line(c.arguments);
    EXPECT_EQ(line.command, c.command) << c.arguments[0];
    EXPECT_EQ(line.files, c.files) << c.arguments[0];
  }
}

TEST(CommandLineParseTest, StartOptionsAreKeptForTheEditor) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> files;
    // True means that backups are still made; --no-backup turns it false.
    bool backups;
    std::string colours;
  };
  // The first two rows differ only in order: --no-backup counts before the file name and is
  // ignored after it. With no file at all the command is still edit and files is empty. In the
  // fourth row "--" lets -a.eqp be the file, and the surplus b is not kept.
  const Case cases[] = {
      {{"a.eqp", "--no-backup"}, {"a.eqp"}, true, ""},
      {{"--no-backup", "a.eqp"}, {"a.eqp"}, false, ""},
      {{"--colours=terminal", "--no-backup"}, {}, false, "terminal"},
      {{"--colours", "vga", "--", "-a.eqp", "b"}, {"-a.eqp"}, true, "vga"},
      {{"--"}, {}, true, ""},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse_command_line(c.arguments);
    EXPECT_EQ(line.command, Command::edit) << c.arguments[0];
    EXPECT_EQ(line.files, c.files) << c.arguments[0];
    EXPECT_EQ(line.backups, c.backups) << c.arguments[0];
    EXPECT_EQ(line.colours, c.colours) << c.arguments[0];
  }
}

TEST_F(CommandLineTest, HelpShowsEveryJobWithAnExample) {
  const JobRun run = run_quorvel({"--help"}, options);
  EXPECT_EQ(run.exit_code, 0);
  // Each text is searched for anywhere in the help. The two leading spaces belong to the match,
  // and where a text ends in a newline nothing may follow it on that line.
  for (const char* line :
       {"  quorvel --list FILE ", "  quorvel --export FILE [-o OUT] ",
        "  quorvel --import CSV FILE ", "  quorvel --diff OLD NEW ", "  quorvel --restore FILE ",
        "  quorvel --diff OLD NEW          what differs (exit 0 same, 1 not, 2 trouble)\n",
        "  quorvel --export panzequp.eqp -o units.csv\n",
        "  quorvel --import units.csv panzequp.eqp\n", "  quorvel --diff BACKUP panzequp.eqp\n",
        "  quorvel --restore panzequp.eqp\n", "  quorvel --backups FILE ",
        "  quorvel --restore FILE [BACKUP] ", "  quorvel --backups panzequp.eqp\n",
        "  quorvel --restore panzequp.eqp 2\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
}

// Read in an 80-column terminal, a line of 80 wraps at its last column.
TEST_F(CommandLineTest, HelpLinesFitAnEightyColumnTerminal) {
  const JobRun run = run_quorvel({"--help"}, options);
  size_t start = 0;
  // The difference leaves out the newline itself: a line that starts at 0 with its newline at 79
  // has 79 characters and passes, and one more fails.
  for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 79u) << run.out.substr(start, end - start);
}

TEST_F(CommandLineTest, RestoreRunsTheRestoreJob) {
  write_bytes(path, equipment_bytes(2));
  const JobRun run = run_quorvel({"--restore", path}, options);
  // Status 2 is not kept for usage errors: this line parses well and the job itself fails. That is
  // why the error is searched for the file's path and not compared with a usage text.
  EXPECT_EQ(run.exit_code, 2) << "there is no backup of a new file";
  EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
  // A restore that finds no backup must leave the equipment file byte for byte as it was.
  EXPECT_EQ(read_bytes(path), equipment_bytes(2));
}

}  // namespace
