// Backup folders stay private and the user's own: a link, a file or
// another user's folder on the way is refused with the reason, a looser
// folder of the user's is made private, another user's home is never
// written in, two paths never share a folder even when two jobs run at
// once, and a long real path gets its backups too.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/backup_names.h"
#include "support/fixtures.h"
#include "support/job_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kBannerOut =
    std::string("quorvel ") + QUORVEL_VERSION + " - equipment file editor\n\n";
constexpr uid_t kOtherUser = 12345;

Bytes edited(Bytes file) {
  file[position_of(5, 3)] = 12;
  return file;
}

mode_t mode_of(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The files in a folder but the journal of changes, sorted.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.path().filename() != "journal") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class BackupPrivacyTest : public ProgramTest {
 protected:
  std::string real_path() const { return fs::canonical(path).string(); }
  std::string quorvel_folder() const { return options.state_home + "/quorvel"; }
  std::string backups_folder() const { return quorvel_folder() + "/backups"; }
  std::string file_folder() const {
    return backups_folder() + "/" + backup_folder_name(real_path());
  }
  // A session that sets item 3 of unit 5 to 12.
  RunResult edit() { return run("5\r3 12\rq\rq\r"); }
  // No backup, and no journal either, for the same reason.
  std::string no_backup_line(const std::string& why) const {
    return kBannerOut + "No backup of " + path + " was made (" + why +
           "); the changes were written without one.\n1 change of " + path +
           " cannot be undone: " + why + ".\n";
  }
};

TEST_F(BackupPrivacyTest, AFolderOnTheWayThatIsNotTheUsersOwnIsRefusedWithTheReason) {
  struct Case {
    const char* name;
    bool root_only;
    // Puts the thing in the folder's place; gives the reason expected.
    std::function<std::string(const std::string& folder)> plant;
  };
  const std::string elsewhere = temp.file("elsewhere");
  const Case cases[] = {
      {"a link to another folder", false,
       [&](const std::string& folder) {
         fs::create_symlink(elsewhere, folder);
         return folder + " is a symbolic link, not a folder of its own";
       }},
      {"a file", false,
       [&](const std::string& folder) {
         write_bytes(folder, {1, 2, 3});
         return folder + " is not a folder";
       }},
      {"another user's folder", true,
       [&](const std::string& folder) {
         fs::create_directory(folder);
         chmod(folder.c_str(), 0700);
         EXPECT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
         return folder + " belongs to another user (uid 12345), not to you";
       }},
  };
  const std::function<std::string()> levels[] = {
      [this] { return quorvel_folder(); },
      [this] { return backups_folder(); },
      [this] { return file_folder(); },
  };
  const bool root = geteuid() == 0;
  for (const Case& c : cases) {
    if (c.root_only && !root) {
      std::printf("skipped \"%s\": only root can give a folder to another user\n", c.name);
      continue;
    }
    for (const auto& level : levels) {
      write_bytes(path, equipment_bytes(10));
      fs::remove_all(options.state_home);
      fs::remove_all(elsewhere);
      fs::create_directories(options.state_home);
      fs::create_directories(elsewhere);
      chmod(elsewhere.c_str(), 0755);
      const std::string folder = level();
      SCOPED_TRACE(std::string(c.name) + " at " + folder);
      fs::create_directories(fs::path(folder).parent_path());
      // What lies in the other folder stays: no backup lands there, and
      // none is pruned.
      for (int i = 10; i < 35; ++i)
        write_bytes(elsewhere + "/2026-01-01T00-00-" + std::to_string(i) + ".000.eqp", {9});
      const std::vector<std::string> held = names_in(elsewhere);
      const std::string why = c.plant(folder);

      const RunResult result = edit();
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.out, no_backup_line(why));
      EXPECT_EQ(read_bytes(path), edited(equipment_bytes(10)));
      EXPECT_EQ(names_in(elsewhere), held);
      EXPECT_EQ(mode_of(elsewhere), 0755u);

      // --restore and --backups refuse it too, and say why.
      for (const char* option : {"--restore", "--backups"}) {
        const JobRun job = run_quorvel({option, path}, options);
        EXPECT_EQ(job.exit_code, 2) << option;
        EXPECT_EQ(job.err, "quorvel: no backup of " + path + ": " + why + "\n") << option;
      }
      EXPECT_EQ(read_bytes(path), edited(equipment_bytes(10)));
    }
  }
}

TEST_F(BackupPrivacyTest, TheUsersOwnLooserFoldersAreMadePrivate) {
  write_bytes(path, equipment_bytes(10));
  const std::string folders[] = {quorvel_folder(), backups_folder(), file_folder()};
  for (const std::string& folder : folders) {
    fs::create_directories(folder);
    chmod(folder.c_str(), 0755);
  }
  chmod(file_folder().c_str(), 0777);
  Bytes record;
  for (const char c : real_path() + "\n") record.push_back(static_cast<uint8_t>(c));
  write_bytes(file_folder() + "/real-path", record);
  const RunResult result = edit();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("Backup of " + path + " as it was before: " + file_folder() + "/"),
            std::string::npos)
      << result.out;
  for (const std::string& folder : folders) EXPECT_EQ(mode_of(folder), 0700u) << folder;
}

TEST_F(BackupPrivacyTest, NewFoldersArePrivate) {
  write_bytes(path, equipment_bytes(10));
  edit();
  for (const std::string& folder : {quorvel_folder(), backups_folder(), file_folder()})
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  EXPECT_EQ(names_in(file_folder()).size(), 3u) << "a backup, its checksum and the real path";
}

// Root with HOME set to another user's home, as sudo leaves it: nothing is
// made there. The backups go under root's own home from the user database
// (a passwd file of the test's own, in a mount namespace of the child), or
// nowhere when that home is not root's either.
TEST_F(BackupPrivacyTest, AnotherUsersHomeIsNeverWrittenIn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a home to another user";
  struct Case {
    const char* name;
    bool own_home_is_roots;
  };
  for (const Case c : {Case{"root's own home", true}, Case{"root's home another's", false}}) {
    SCOPED_TRACE(c.name);
    const std::string other_home =
        temp.file(std::string("u2-") + (c.own_home_is_roots ? "a" : "b"));
    const std::string own_home =
        temp.file(std::string("root-") + (c.own_home_is_roots ? "a" : "b"));
    fs::create_directories(other_home);
    fs::create_directories(own_home);
    chmod(other_home.c_str(), 0755);
    ASSERT_EQ(chown(other_home.c_str(), kOtherUser, kOtherUser), 0);
    if (!c.own_home_is_roots) {
      ASSERT_EQ(chown(own_home.c_str(), kOtherUser, kOtherUser), 0);
    }
    const std::string passwd = temp.file("passwd");
    {
      std::ofstream out(passwd);
      out << "root:x:0:0:root:" << own_home << ":/bin/sh\n";
    }
    write_bytes(path, equipment_bytes(10));
    RunOptions in_child = options;
    in_child.state_home = "";
    const ChildRun child = in_child_reporting([&](int report) {
      if (unshare(CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
        return 77;
      setenv("HOME", other_home.c_str(), 1);
      unsetenv("XDG_STATE_HOME");
      const RunResult result = run_program({path}, keys_from_text("5\r3 12\rq\rq\r"), in_child);
      const ssize_t written = write(report, result.out.data(), result.out.size());
      return written == static_cast<ssize_t>(result.out.size()) ? result.exit_code : 98;
    });
    ASSERT_TRUE(WIFEXITED(child.status));
    if (WEXITSTATUS(child.status) == 77) GTEST_SKIP() << "no mount namespace for a passwd file";
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
    EXPECT_EQ(read_bytes(path), edited(equipment_bytes(10)));
    EXPECT_TRUE(fs::is_empty(other_home)) << "nothing is made in another user's home";
    const std::string state = own_home + "/.local/state";
    if (c.own_home_is_roots) {
      const std::string folder = state + "/quorvel/backups/" + backup_folder_name(real_path());
      EXPECT_NE(child.report.find("Backup of " + path + " as it was before: " + folder + "/"),
                std::string::npos)
          << child.report;
      EXPECT_EQ(names_in(folder).size(), 3u);
    } else {
      EXPECT_EQ(child.report,
                no_backup_line(other_home + "/.local/state would be made in " + other_home +
                               ", which is another user's (uid 12345), and " + state +
                               " would be made in " + own_home +
                               ", which is another user's (uid 12345)"));
      EXPECT_TRUE(fs::is_empty(own_home));
    }
  }
}

// The real binary, as a separate process: quorvel --import CSV FILE with
// the test's state folder.
pid_t start_import(const std::string& csv, const std::string& file, const std::string& state) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    execl(QUORVEL_BINARY, QUORVEL_BINARY, "--import", csv.c_str(), file.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// <temp>/t/c%d/x.eqp and <temp>/t/c/d%x.eqp, whose folders were named
// alike in the old naming, imported into at the same time, 15 times.
TEST_F(BackupPrivacyTest, TwoJobsAtOnceOnPathsThatOnceSharedAFolderEachGetABackup) {
  fs::create_directories(temp.file("t/c%d"));
  fs::create_directories(temp.file("t/c/d"));
  const std::string files[] = {temp.file("t/c%d/x.eqp"), temp.file("t/c/d%x.eqp")};
  const std::string csv = temp.file("change.csv");
  {
    std::ofstream out(csv);
    out << "unit,Hard Attack\n1,5\n";
  }
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(options.state_home);
    write_bytes(files[0], equipment_bytes(8));
    write_bytes(files[1], equipment_bytes(6));
    const pid_t first = start_import(csv, files[0], options.state_home);
    const pid_t second = start_import(csv, files[1], options.state_home);
    for (const pid_t child : {first, second}) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const Bytes before[] = {equipment_bytes(8), equipment_bytes(6)};
    for (int i = 0; i < 2; ++i) {
      const std::string folder = options.state_home + "/quorvel/backups/" +
                                 backup_folder_name(fs::canonical(files[i]).string());
      const std::string backup = folder + "/" + names_in(folder)[0];
      ASSERT_EQ(names_in(folder).size(), 3u) << folder;
      EXPECT_EQ(read_bytes(backup), before[i]);
    }
    EXPECT_EQ(names_in(options.state_home + "/quorvel/backups").size(), 2u);
  }
}

// A real path of 264 characters and more, and a base name of 240: the
// folder's name keeps 64 bytes of the base name and the hash, within the
// 255 bytes a name may have.
TEST_F(BackupPrivacyTest, ALongRealPathGetsItsBackups) {
  std::string folder = temp.path();
  for (int i = 0; i < 5; ++i) folder += "/" + std::string(50, static_cast<char>('a' + i));
  fs::create_directories(folder);
  const std::string long_name = std::string(236, 'n') + ".eqp";
  for (const std::string& name : {std::string("panzequp.eqp"), long_name}) {
    SCOPED_TRACE(name.size());
    const std::string file = folder + "/" + name;
    ASSERT_GE(fs::canonical(folder).string().size() + 1 + name.size(), 264u);
    write_bytes(file, equipment_bytes(10));
    const RunResult session = run({file}, "5\r3 12\rq\rq\r");
    EXPECT_EQ(session.exit_code, 0);
    const std::string real = fs::canonical(file).string();
    const std::string name_kept = name.substr(0, 64) + "-" + fnv1a_hex(real);
    const std::string backups = options.state_home + "/quorvel/backups/" + name_kept;
    ASSERT_EQ(names_in(backups).size(), 3u) << session.out;
    EXPECT_EQ(read_bytes(backups + "/" + names_in(backups)[0]), equipment_bytes(10));
    const JobRun restored = run_quorvel({"--restore", file}, options);
    EXPECT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_EQ(read_bytes(file), equipment_bytes(10));
  }
}

}  // namespace
