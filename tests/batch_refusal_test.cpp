// What the command-line jobs refuse to touch: a file that is no equipment
// file, a pipe, and an export target the user may not write or was pointed
// at by another user's link.

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/fixtures.h"
#include "support/job_run.h"

namespace {

namespace fs = std::filesystem;

// Sets jobs that must refuse beside close neighbours that must succeed, so that a rule is held
// from both sides. Refusals show in exit status 2, the message on standard error and a target
// whose bytes stay as they were. For the rules on ownership, files and links are given to numeric
// user ids and as_a_user runs the job without root's rights; cases that need another owner are
// skipped unless the tests run as root. The two ids must differ from each other and from root.
constexpr uid_t kOtherUser = 12345;
constexpr uid_t kUnprivileged = 65534;

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Uses lstat, so a symbolic link would give its own owner and not its target's. When lstat fails
// the test is marked failed, and the zero returned is root's id.
uid_t owner_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_uid;
}

// Adds the means to run a job without root's rights. user() names the id that as_a_user runs
// under, so a test can hand files to that user before the run.
class BatchRefusalTest : public JobTest {
 protected:
  // The job run by a user without root: the test's own user, or, when the
  // test runs as root, an unprivileged one. Exit code 77: no such user.
  JobRun as_a_user(const std::vector<std::string>& arguments) {
    JobRun run;
    // Giving up root cannot be undone, so it happens in a child process and the test itself stays
    // root. The groups go before the user id: once setuid has succeeded the process may no longer
    // change them.
    const ChildRun child = in_child_reporting([&](int report_fd) {
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0))
        return 77;
      const JobRun job = run_quorvel(arguments, options);
      return write(report_fd, job.err.data(), job.err.size()) ==
                     static_cast<ssize_t>(job.err.size())
                 ? job.exit_code
                 : 98;
    });
    // -1 stands for a child ended by a signal, which has no exit status. run.out stays empty, so
    // callers can't check the job's output.
    run.exit_code = WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1;
    run.err = child.report;
    return run;
  }
  uid_t user() const { return geteuid() == 0 ? kUnprivileged : geteuid(); }
};

// ---------------------------------------------------------------------------
// Only equipment files are rewritten.

TEST_F(BatchRefusalTest, AnImportRefusesTheCsvItselfAndAFileWhoseLengthIsNotItsCounts) {
  const std::string table = "unit,Hard Attack\n1,5\n";
  const std::string hard_link = temp.file("hard.csv");
  const std::string symbolic_link = temp.file("symbolic.csv");
  const std::string target = temp.file("target.eqp");
  struct Case {
    std::string name;
    std::string file;  // the import's target
    Bytes bytes;       // what target.eqp holds
    std::string err;
  };
  Bytes short_by_one = equipment_bytes(2);
  short_by_one.pop_back();
  Bytes one_too_many = equipment_bytes(2);
  one_too_many.push_back(0);
  // The first three cases name the CSV in different ways and leave bytes unused. In the others the
  // length needed is 2 + 50 * count: for "ab", 2 + 50 * 25185 = 1259252.
  const Case cases[] = {
      {"the CSV itself",
       csv,
       {},
       "quorvel: " + csv + " and " + csv + " are the same file; nothing was written\n"},
      {"a hard link to the CSV",
       hard_link,
       {},
       "quorvel: " + csv + " and " + hard_link + " are the same file; nothing was written\n"},
      {"a symbolic link to the CSV",
       symbolic_link,
       {},
       "quorvel: " + csv + " and " + symbolic_link + " are the same file; nothing was written\n"},
      // "ab" reads as the count 0x6261.
      {"a text file", target, text_bytes("ab: notes on the campaign, 34 by.\n"),
       "quorvel: can't change " + target +
           ": it holds 34 bytes, but its unit count of 25185 needs 1259252; nothing was "
           "written\n"},
      {"a count of 32767", target,
       [] {
         // Only the count changes, to FF 7F, which is 0x7FFF = 32767, the greatest a signed 16-bit
         // count can hold; the length stays 102.
         Bytes bytes = equipment_bytes(2);
         bytes[0] = 0xFF;
         bytes[1] = 0x7F;
         return bytes;
       }(),
       "quorvel: can't change " + target +
           ": it holds 102 bytes, but its unit count of 32767 needs 1638352; nothing was "
           "written\n"},
      {"one byte short", target, short_by_one,
       "quorvel: can't change " + target +
           ": it holds 101 bytes, but its unit count of 2 needs 102; nothing was written\n"},
      {"one byte past the last unit", target, one_too_many,
       "quorvel: can't change " + target +
           ": it holds 103 bytes, but its unit count of 2 needs 102; nothing was written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Backups from the case before would spoil the check at the loop's end, and link and
    // create_symlink fail on names that exist, so each case starts from nothing.
    fs::remove_all(temp.file("state"));
    for (const std::string& made : {hard_link, symbolic_link, target}) fs::remove(made);
    write_bytes(csv, text_bytes(table));
    ASSERT_EQ(link(csv.c_str(), hard_link.c_str()), 0);
    fs::create_symlink(csv, symbolic_link);
    if (c.file == target) write_bytes(target, c.bytes);
    const JobRun run = quorvel({"--import", csv, c.file});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_bytes(csv), text_bytes(table));
    if (c.file == target) {
      EXPECT_EQ(read_bytes(target), c.bytes);
    }
    EXPECT_FALSE(fs::exists(temp.file("state/quorvel/backups"))) << "and no backup is made";
  }
}

// An import takes a file of no bytes as well, though a count alone would need two. The CSV names
// only unit 1, so unit 0 is filled in with zeros: the count becomes 2 and the length 102.
TEST_F(BatchRefusalTest, AnEmptyFileIsATableOfNoUnitsThatAnImportFills) {
  write_bytes(path, {});
  write_bytes(csv, text_bytes("unit,Hard Attack\n1,5\n"));
  const JobRun run = quorvel({"--no-backup", "--import", csv, path});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  Bytes expected(2 + 2 * 50, 0);
  expected[0] = 2;
  expected[position_of(1, 3)] = 5;
  EXPECT_EQ(read_bytes(path), expected);
}

TEST_F(BatchRefusalTest, ARestorePutsTheBackupBackOverADamagedFile) {
  // Restoring a damaged file is what a backup is for: no length is checked.
  write_bytes(path, equipment_bytes(2));
  write_bytes(csv, text_bytes("unit,Hard Attack\n1,5\n"));
  // This import is what makes the backup: it saves the two sample units before it writes the 5.
  ASSERT_EQ(quorvel({"--import", csv, path}).exit_code, 0);
  write_bytes(path, text_bytes("ab: not an equipment file any more"));
  const JobRun run = quorvel({"--restore", path});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_bytes(path), equipment_bytes(2));
}

// ---------------------------------------------------------------------------
// No job waits on a pipe.

TEST_F(BatchRefusalTest, EveryJobRefusesANamedPipeAtOnce) {
  const std::string pipe = temp.file("pipe.eqp");
  // Opening a pipe for reading normally waits until some process opens it for writing. Here none
  // does, so a job that simply opened it would hang.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  write_bytes(path, equipment_bytes(2));
  write_bytes(csv, text_bytes("unit,Hard Attack\n1,5\n"));
  const std::string refused = "quorvel: can't read " + pipe + ": not a regular file\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"--list", pipe}, refused},
      {{"--export", pipe}, refused},
      {{"--export", pipe, "-o", temp.file("out.csv")}, refused},
      {{"--diff", pipe, path}, refused},
      {{"--diff", path, pipe}, refused},
      {{"--import", csv, pipe}, "quorvel: can't change " + pipe + ": not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    // A job that waits on the pipe is ended by the alarm.
    const ChildRun child = in_child_reporting([&](int report_fd) {
      // The alarm is set in the child, so its signal ends that process and not the test program.
      // WIFEXITED is then false, which is how a wait is told from a wrong exit status.
      alarm(20);
      const JobRun run = run_quorvel(c.arguments, options);
      return write(report_fd, run.err.data(), run.err.size()) ==
                     static_cast<ssize_t>(run.err.size())
                 ? run.exit_code
                 : 98;
    });
    ASSERT_TRUE(WIFEXITED(child.status)) << "the job was still waiting after 20 seconds";
    EXPECT_EQ(WEXITSTATUS(child.status), 2);
    EXPECT_EQ(child.report, c.err);
  }
  EXPECT_FALSE(fs::exists(temp.file("out.csv")));
}

// ---------------------------------------------------------------------------
// --export -o respects the file it writes.

TEST_F(BatchRefusalTest, ADashIsStandardOutput) {
  write_bytes(path, equipment_bytes(2));
  options.working_dir = temp.path();
  const JobRun to_dash = quorvel({"--export", path, "-o", "-"});
  EXPECT_EQ(to_dash.exit_code, 0) << to_dash.err;
  EXPECT_EQ(to_dash.out, quorvel({"--export", path}).out);
  EXPECT_NE(to_dash.out, "");
  EXPECT_FALSE(fs::exists(temp.file("-")));
}

TEST_F(BatchRefusalTest, AnExistingFileIsWrittenInPlaceAndANewOneIsMadeWhole) {
  write_bytes(path, equipment_bytes(2));
  const std::string csv_text = quorvel({"--export", path}).out;
  const std::string out = temp.file("out.csv");
  const std::string linked = temp.file("linked.csv");
  // The old text is the longer one, so a file not cut to its new length would keep a tail of x and
  // fail the comparison.
  write_bytes(out, text_bytes("an old, longer table than the new one would be, by far: " +
                              std::string(2000, 'x')));
  // If the job put a new file in place by renaming it, this second name would keep the old table
  // and the inode number would change.
  ASSERT_EQ(link(out.c_str(), linked.c_str()), 0);
  struct stat was {};
  ASSERT_EQ(stat(out.c_str(), &was), 0);
  ASSERT_EQ(quorvel({"--export", path, "-o", out}).exit_code, 0);
  EXPECT_EQ(read_bytes(out), text_bytes(csv_text));
  EXPECT_EQ(read_bytes(linked), text_bytes(csv_text)) << "the hard link sees the new table";
  struct stat now {};
  ASSERT_EQ(stat(out.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, was.st_ino);

  const std::string fresh = temp.file("fresh.csv");
  // A new file made with mode 0666 under mask 027 gets 0666 & ~027 = 0640. The mask belongs to the
  // whole process, so it is put back right after the run, before any check.
  const mode_t mask = umask(027);
  const JobRun run = quorvel({"--export", path, "-o", fresh});
  umask(mask);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_bytes(fresh), text_bytes(csv_text));
  ASSERT_EQ(stat(fresh.c_str(), &now), 0);
  EXPECT_EQ(now.st_mode & 07777, 0640u) << "as a file made the ordinary way";
}

TEST_F(BatchRefusalTest, AFileTheUserCouldNotOpenForWritingIsRefused) {
  const bool root = geteuid() == 0;
  write_bytes(path, equipment_bytes(2));
  const Bytes old = text_bytes("the user's old table\n");
  const std::string out = temp.file("out.csv");
  // In such a folder a file can be replaced even by a user who may not write to it, so a refusal
  // here has to come from the file's own owner and mode.
  ASSERT_EQ(chmod(temp.path().c_str(), 0777), 0);  // a folder the user may write
  struct Case {
    std::string name;
    uid_t owner;
    mode_t mode;
    std::string why;  // empty: written in place, owner kept
  };
  const Case cases[] = {
      {"the user's own, 0444", user(), 0444, "the file is read-only"},
      {"the user's own, 0644", user(), 0644, ""},
      {"another user's, 0644", kOtherUser, 0644, "Permission denied"},
      {"another user's, 0666", kOtherUser, 0666, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != geteuid() && !root) continue;  // only root can give a file away
    fs::remove(out);
    write_bytes(out, old);
    ASSERT_EQ(chown(out.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
    const JobRun run = as_a_user({"--export", path, "-o", out});
    ASSERT_NE(run.exit_code, 77) << "no unprivileged user";
    EXPECT_EQ(owner_of(out), c.owner) << "the file stays its owner's";
    if (c.why.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(read_bytes(out), text_bytes(quorvel({"--export", path}).out));
    } else {
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_EQ(run.err, "quorvel: can't write " + out + ": " + c.why + "\n");
      EXPECT_EQ(read_bytes(out), old);
    }
  }
  // Root may write any file, but not one that allows no writing at all.
  if (!root) GTEST_SKIP() << "only root can give a file to another user";
  // The mode bits do not stop root from opening a file for writing, so refusing 0444 is a check
  // the job has to make itself. With 0600 the owner may write, and root then may too.
  write_bytes(out, old);
  ASSERT_EQ(chown(out.c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chmod(out.c_str(), 0444), 0);
  const JobRun read_only = quorvel({"--export", path, "-o", out});
  EXPECT_EQ(read_only.exit_code, 2);
  EXPECT_EQ(read_only.err, "quorvel: can't write " + out + ": the file is read-only\n");
  EXPECT_EQ(read_bytes(out), old);
  ASSERT_EQ(chmod(out.c_str(), 0600), 0);
  EXPECT_EQ(quorvel({"--export", path, "-o", out}).exit_code, 0);
  EXPECT_EQ(owner_of(out), kOtherUser) << "written in place, not replaced by root's";
  EXPECT_EQ(read_bytes(out), text_bytes(quorvel({"--export", path}).out));
}

TEST_F(BatchRefusalTest, ALinkInASharedFolderIsFollowedOnlyWhenTheUserOrTheFoldersOwnerMadeIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make links that other users own";
  write_bytes(path, equipment_bytes(2));
  const std::string csv_text = quorvel({"--export", path}).out;
  // The user's own notes, and folders owned by root that everyone may write to.
  const std::string notes = temp.file("notes.txt");
  const Bytes old = text_bytes("the user's own notes\n");
  // The user can pass through this folder but not write to it, so below it only the shared folder
  // is open to everyone.
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  struct Case {
    std::string name;
    mode_t folder_mode;
    uid_t link_owner;
    bool followed;
  };
  // In a folder that everyone may write to and that is sticky, a link counts only if its owner is
  // the user running the job or the owner of the folder, here root (0). Without the sticky bit
  // another user's link is followed too.
  const Case cases[] = {
      {"sticky, another user's link", 01777, kOtherUser, false},
      {"sticky, the user's own link", 01777, kUnprivileged, true},
      {"sticky, the folder owner's link", 01777, 0, true},
      {"not sticky, another user's link", 0777, kOtherUser, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shared = temp.file("shared");
    const std::string link = shared + "/units.csv";
    fs::remove_all(shared);
    fs::create_directories(shared);
    ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
    write_bytes(notes, old);
    // The user may write to the notes, so only the rule on links can keep them as they were; plain
    // permissions would let the export through.
    ASSERT_EQ(chown(notes.c_str(), kUnprivileged, static_cast<gid_t>(-1)), 0);
    fs::create_symlink(notes, link);
    // lchown changes the link itself; chown would follow it and give the notes away instead.
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, static_cast<gid_t>(-1)), 0);
    const JobRun run = as_a_user({"--export", path, "-o", link});
    ASSERT_NE(run.exit_code, 77) << "no unprivileged user";
    // Followed or refused, the link stays: the export goes through it and does not replace it.
    EXPECT_TRUE(fs::is_symlink(link));
    if (c.followed) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(read_bytes(notes), text_bytes(csv_text));
    } else {
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_EQ(run.err, "quorvel: can't write " + link + ": " + link +
                             " is a symbolic link that another user owns, in a folder that "
                             "everyone may write to; it is not followed\n");
      EXPECT_EQ(read_bytes(notes), old);
    }
  }
}

// The rule holds for every part of the path: a link planted in a shared
// folder in the place of a folder is no more followed than one in the
// place of the file.
TEST_F(BatchRefusalTest, ALinkInASharedFolderInThePlaceOfAFolderIsFollowedOnlyWhenTheRuleAllows) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make links that other users own";
  write_bytes(path, equipment_bytes(2));
  const std::string csv_text = quorvel({"--export", path}).out;
  // The user's own folder, with their notes in it under the name exported to.
  const std::string own = temp.file("own");
  const std::string notes = own + "/units.csv";
  const Bytes old = text_bytes("the user's own notes\n");
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  struct Case {
    std::string name;
    uid_t link_owner;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link", kOtherUser, false},
      {"the user's own link", kUnprivileged, true},
      {"the folder owner's link", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shared = temp.file("shared");
    const std::string link = shared + "/folder";
    fs::remove_all(shared);
    fs::remove_all(own);
    fs::create_directories(shared);
    fs::create_directories(own);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(chown(own.c_str(), kUnprivileged, static_cast<gid_t>(-1)), 0);
    write_bytes(notes, old);
    ASSERT_EQ(chown(notes.c_str(), kUnprivileged, static_cast<gid_t>(-1)), 0);
    // Here the link stands for a folder: shared/folder/units.csv leads to own/units.csv, so the
    // file at the end is no link at all.
    fs::create_symlink(own, link);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, static_cast<gid_t>(-1)), 0);
    const std::string out = link + "/units.csv";
    const JobRun run = as_a_user({"--export", path, "-o", out});
    ASSERT_NE(run.exit_code, 77) << "no unprivileged user";
    if (c.followed) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(read_bytes(notes), text_bytes(csv_text));
    } else {
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_EQ(run.err, "quorvel: can't write " + out + ": " + link +
                             " is a symbolic link that another user owns, in a folder that "
                             "everyone may write to; it is not followed\n");
      EXPECT_EQ(read_bytes(notes), old);
    }
    // Nor through a link that leads to the folder holding the planted one.
    const std::string round = temp.file("round");
    // Root makes this link in a folder that only root may write to, so it is followed itself; the
    // answer must come from the link met behind it, and is the same as on the direct path.
    fs::remove(round);
    fs::create_symlink(shared, round);
    const JobRun through = as_a_user({"--export", path, "-o", round + "/folder/units.csv"});
    EXPECT_EQ(through.exit_code, c.followed ? 0 : 2) << through.err;
  }
}

}  // namespace
