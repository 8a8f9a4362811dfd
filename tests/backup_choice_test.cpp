// quorvel --backups FILE and quorvel --restore FILE [BACKUP]: the list of a
// file's backups, any of them put back by number or path, a file made anew
// when it is gone, and the backups that are refused: damaged, or not made
// by the program.

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "data/file_flush.h"
#include "history/checksum.h"
#include "support/backup_names.h"
#include "support/eastern_time.h"
#include "support/fixtures.h"
#include "support/job_run.h"

namespace {

namespace fs = std::filesystem;

// "2026-12-25T10-30-00.123.eqp" -> "2026-12-25 05:30:00": five hours back.
std::string eastern_time_of(const std::string& backup) {
  const std::string name = fs::path(backup).filename().string();
  std::tm parts{};
  std::sscanf(name.c_str(), "%4d-%2d-%2dT%2d-%2d-%2d", &parts.tm_year, &parts.tm_mon,
              &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec);
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  const time_t behind = timegm(&parts) - 5 * 3600;
  std::tm eastern{};
  gmtime_r(&behind, &eastern);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &eastern);
  return text;
}

class BackupChoiceTest : public ProgramTest {
 protected:
  std::string real(const std::string& file) const { return fs::canonical(file).string(); }
  std::string folder() const {
    return options.state_home + "/quorvel/backups/" +
           (old_name.empty() ? backup_folder_name(real_path) : old_name);
  }
  // The backups, oldest first.
  std::vector<std::string> backups() const {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder(), error)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 4 && name.substr(name.size() - 4) == ".eqp")
        found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  JobRun job(const std::vector<std::string>& arguments) { return run_quorvel(arguments, options); }
  void session(const std::string& keys) { run(keys); }

  // Four sessions, each making one backup of the file as it was before it:
  //   A: 10 units as made, before unit 5's Hard Attack is set to 12;
  //   B: before unit 2's is set to 20;
  //   C: before the file is cut to 4 units;
  //   D: before unit 0's is set to 33.
  void four_sessions() {
    write_bytes(path, start);
    session("5\r3 12\rq\rq\r");
    session("2\r3 20\rq\rq\r");
    session("t 4\rq\r");
    session("0\r3 33\rq\rq\r");
    ASSERT_EQ(backups().size(), 4u);
  }

  const Bytes start = equipment_bytes(10);
  const Bytes a = start;
  const Bytes b = with_byte(a, position_of(5, 3), 12);
  const Bytes c = with_byte(b, position_of(2, 3), 20);
  const Bytes d = with_count(c, 4);
  const Bytes now = with_byte(d, position_of(0, 3), 33);
  const std::string real_path = fs::canonical(temp.path()).string() + "/panzequp.eqp";
  std::string old_name;  // the folder's name when named as earlier versions named it
};

TEST_F(BackupChoiceTest, TheListIsNewestFirstWithTheLocalTimeTheUnitsAndTheItemsThatDiffer) {
  four_sessions();
  ASSERT_EQ(read_bytes(path), now);
  const std::vector<std::string> held = backups();
  EasternTime eastern;
  const JobRun listed = job({"--backups", path});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  // D differs from now in unit 0's Hard Attack; C also in the 6 units cut
  // off, 29 items each; B and A also in unit 2's Hard Attack.
  EXPECT_EQ(listed.out, "Backups of " + path + " in " + folder() + ", newest first:\n" + "  1  " +
                            eastern_time_of(held[3]) + "  4 units, 1 item differs\n" + "  2  " +
                            eastern_time_of(held[2]) + "  10 units, 175 items differ\n" + "  3  " +
                            eastern_time_of(held[1]) + "  10 units, 176 items differ\n" + "  4  " +
                            eastern_time_of(held[0]) + "  10 units, 176 items differ\n" +
                            "Put one back: " + options.program_path + " --restore " + real_path +
                            " NUMBER\n");
  EXPECT_EQ(read_bytes(path), now) << "listing changes nothing";
  EXPECT_EQ(backups(), held);
}

// The list checks several backups at once: a damaged one is told
// wherever it stands among them, and only it.
TEST_F(BackupChoiceTest, TheListTellsTheOneDamagedBackupWhereverItStands) {
  const std::string damaged =
      "refused: its bytes do not match the checksum recorded when it was made (it is damaged)";
  for (const size_t spoiled : {0u, 1u, 4u, 5u}) {  // oldest first
    SCOPED_TRACE(spoiled);
    fs::remove_all(options.state_home);
    four_sessions();
    session("1\r3 44\rq\rq\r");
    session("1\r3 45\rq\rq\r");
    const std::vector<std::string> held = backups();
    ASSERT_EQ(held.size(), 6u);
    Bytes bytes = read_bytes(held[spoiled]);
    bytes[position_of(1, 3)] ^= 1;
    write_bytes(held[spoiled], bytes);
    const JobRun listed = job({"--backups", path});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    std::vector<std::string> lines;
    std::istringstream text(listed.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 8u) << listed.out;
    // Line n lists backup n, the newest first.
    for (size_t number = 1; number <= 6; ++number)
      EXPECT_EQ(lines[number].find(damaged) != std::string::npos, number == 6 - spoiled)
          << lines[number];
  }
}

TEST_F(BackupChoiceTest, AFileWithoutBackupsHasNoList) {
  write_bytes(path, start);
  const JobRun listed = job({"--backups", path});
  EXPECT_EQ(listed.exit_code, 2);
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err, "quorvel: there is no backup of " + path + " in " + folder() + "\n");
  EXPECT_FALSE(fs::exists(options.state_home));
}

TEST_F(BackupChoiceTest, AnyBackupIsPutBackByItsNumberOrItsPath) {
  struct Case {
    const char* name;
    std::function<std::string(const std::vector<std::string>&)> chosen;
    Bytes put_back;
  };
  const Case cases[] = {
      {"none: the newest", [](const auto&) { return ""; }, d},
      {"1", [](const auto&) { return "1"; }, d},
      {"2", [](const auto&) { return "2"; }, c},
      {"4: the oldest", [](const auto&) { return "4"; }, a},
      {"B's path", [](const auto& held) { return held[1]; }, b},
      {"B's name alone", [](const auto& held) { return fs::path(held[1]).filename().string(); }, b},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(options.state_home);
    four_sessions();
    const std::vector<std::string> held = backups();
    const std::string chosen = k.chosen(held);
    std::vector<std::string> arguments = {"--restore", path};
    if (!chosen.empty()) arguments.push_back(chosen);
    const JobRun restored = job(arguments);
    EXPECT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_EQ(restored.err, "");
    EXPECT_EQ(read_bytes(path), k.put_back);
    // The file as it was is backed up first: a fifth backup.
    const std::vector<std::string> after = backups();
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(read_bytes(after[4]), now);
    const auto from = std::find_if(held.begin(), held.end(), [&](const std::string& h) {
      return read_bytes(h) == k.put_back;
    });
    ASSERT_NE(from, held.end());
    EXPECT_EQ(restored.out, "Restored " + path + " from the backup " + *from + ".\nBackup of " +
                                path + " as it was before: " + after[4] + "; " +
                                options.program_path + " --restore " + real_path +
                                " again undoes this.\n");
    // And the printed way back does what it says.
    const JobRun back = job({"--restore", path});
    EXPECT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(read_bytes(path), now);
  }
}

// The numbers are those of the list before the restore, though the backup
// that the restore makes first prunes the oldest of twenty.
TEST_F(BackupChoiceTest, TheOldestOfTwentyIsPutBackThoughTheRestorePrunesIt) {
  write_bytes(path, start);
  for (int value = 1; value <= 20; ++value) session("5\r3 " + std::to_string(value) + "\rq\rq\r");
  ASSERT_EQ(backups().size(), 20u);
  const JobRun restored = job({"--restore", path, "20"});
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(read_bytes(path), start);
  EXPECT_EQ(backups().size(), 20u);
}

TEST_F(BackupChoiceTest, ABackupThatIsDamagedOrNotMadeByTheProgramIsRefused) {
  struct Case {
    const char* name;
    // Spoils the folder and gives the BACKUP word (empty for none) and the
    // refused backup's path.
    std::function<std::pair<std::string, std::string>(const std::vector<std::string>&)> spoil;
    std::string why;  // after "quorvel: the backup PATH is refused: "
  };
  const std::string damaged =
      "its bytes do not match the checksum recorded when it was made (it is damaged)";
  const std::string unlisted =
      "the record of the folder's backups does not list it (damaged, or not made by quorvel)";
  const Case cases[] = {
      {"one byte of backup 2 flipped",
       [](const auto& held) {
         Bytes bytes = read_bytes(held[2]);
         bytes[position_of(1, 3)] ^= 1;
         write_bytes(held[2], bytes);
         return std::make_pair(std::string("2"), held[2]);
       },
       damaged},
      {"the newest cut short, none named",
       [](const auto& held) {
         Bytes bytes = read_bytes(held[3]);
         bytes.pop_back();
         write_bytes(held[3], bytes);
         return std::make_pair(std::string(), held[3]);
       },
       damaged},
      {"a file named as a backup put in the folder",
       [this](const auto&) {
         const std::string planted = folder() + "/2999-01-01T00-00-00.000.eqp";
         write_bytes(planted, equipment_bytes(2));
         return std::make_pair(std::string("1"), planted);
       },
       unlisted},
      {"a file named as a backup, the newest, none named",
       [this](const auto&) {
         const std::string planted = folder() + "/2999-01-01T00-00-00.000.eqp";
         write_bytes(planted, equipment_bytes(2));
         return std::make_pair(std::string(), planted);
       },
       unlisted},
      {"the newest holding the file as it is, not the bytes recorded, none named",
       [this](const auto& held) {
         write_bytes(held[3], now);
         return std::make_pair(std::string(), held[3]);
       },
       damaged},
      // A record that is there but cannot be read vouches for nothing.
      {"the record unreadable, a folder in its place, none named",
       [this](const auto& held) {
         fs::remove(folder() + "/checksums");
         fs::create_directories(folder() + "/checksums/inside");
         return std::make_pair(std::string(), held[3]);
       },
       unlisted},
      // The next backup writes the record again: a file it does not list
      // stays unlisted, not taken for one from before checksums.
      {"a file named as a backup put in the folder before the next backup",
       [this](const auto&) {
         const std::string planted = folder() + "/2999-01-01T00-00-00.000.eqp";
         write_bytes(planted, equipment_bytes(2));
         session("1\r3 44\rq\rq\r");
         write_bytes(path, now);
         return std::make_pair(std::string(), planted);
       },
       unlisted},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(options.state_home);
    four_sessions();
    const auto [word, refused] = k.spoil(backups());
    const std::vector<std::string> held = backups();
    std::vector<std::string> arguments = {"--restore", path};
    if (!word.empty()) arguments.push_back(word);
    const JobRun restored = job(arguments);
    EXPECT_EQ(restored.exit_code, 2);
    EXPECT_EQ(restored.out, "");
    EXPECT_EQ(restored.err, "quorvel: the backup " + refused + " is refused: " + k.why +
                                "; nothing was restored\n");
    EXPECT_EQ(read_bytes(path), now);
    EXPECT_EQ(backups(), held) << "no backup is made for a refused restore";
    // The list says so too.
    const JobRun listed = job({"--backups", path});
    EXPECT_NE(listed.out.find("  refused: " + k.why + "\n"), std::string::npos) << listed.out;
  }
}

TEST_F(BackupChoiceTest, ABackupNamedWronglyIsRefusedWithTheReason) {
  four_sessions();
  const std::string copy = temp.file("copy.eqp");
  write_bytes(copy, read_bytes(backups()[0]));
  struct Case {
    std::string word, err;
  };
  const Case cases[] = {
      {"5", "quorvel: " + path + " has 4 backups; there is no backup number 5 (" +
                options.program_path + " --backups " + real_path + " lists them)\n"},
      {"0", "quorvel: " + path + " has 4 backups; there is no backup number 0 (" +
                options.program_path + " --backups " + real_path + " lists them)\n"},
      {copy, "quorvel: " + copy + " is not one of the backups of " + path + ", which are in " +
                 folder() + "; nothing was restored\n"},
      {temp.file("none.eqp"), "quorvel: " + temp.file("none.eqp") +
                                  " is not one of the backups of " + path + ", which are in " +
                                  folder() + "; nothing was restored\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    const JobRun restored = job({"--restore", path, k.word});
    EXPECT_EQ(restored.exit_code, 2);
    EXPECT_EQ(restored.err, k.err);
    EXPECT_EQ(read_bytes(path), now);
    EXPECT_EQ(backups().size(), 4u);
  }
}

// A folder from before backups had checksums, named as folders were then:
// its record names the file and lists no checksums. Its backups are put
// back, with a warning, and stay so after the program adds backups of its
// own.
TEST_F(BackupChoiceTest, BackupsFromBeforeChecksumsArePutBackWithAWarning) {
  write_bytes(path, now);
  old_name = real_path;
  std::replace(old_name.begin(), old_name.end(), '/', '%');
  fs::create_directories(folder());
  {
    Bytes record(real_path.begin(), real_path.end());
    record.push_back('\n');
    write_bytes(folder() + "/real-path", record);
  }
  const std::string old_a = folder() + "/2026-01-01T00-00-00.000.eqp";
  const std::string old_b = folder() + "/2026-01-02T00-00-00.000.eqp";
  write_bytes(old_a, a);
  write_bytes(old_b, b);
  const std::string warning =
      "quorvel: warning: %s was made before backups had checksums, so "
      "it cannot be checked; it is put back as it is\n";
  const auto warned = [&](const std::string& backup) {
    std::string text = warning;
    return text.replace(text.find("%s"), 2, backup);
  };

  const JobRun first = job({"--restore", path});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, warned(old_b));
  EXPECT_EQ(read_bytes(path), b);
  // The restore's own backup is checked; the old ones are still put back.
  const JobRun second = job({"--restore", path, old_a});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err, warned(old_a));
  EXPECT_EQ(read_bytes(path), a);
  const JobRun third = job({"--restore", path, "1"});
  EXPECT_EQ(third.exit_code, 0) << third.err;
  EXPECT_EQ(third.err, "");
  EXPECT_EQ(read_bytes(path), b);
  EasternTime eastern;
  const JobRun listed = job({"--backups", path});
  for (const char* line :
       {"\n  4  2026-01-01 19:00:00  10 units, 0 items differ (made before checksums)\n",
        "\n  5  2025-12-31 19:00:00  10 units, 1 item differs (made before checksums)\n"})
    EXPECT_NE(listed.out.find(line), std::string::npos) << line << listed.out;
}

// A record line written before word sums gives an FNV-1a checksum: the
// backup it vouches for is still checked by it, sound or damaged.
TEST_F(BackupChoiceTest, ARecordOfFnvChecksumsStillChecksItsBackups) {
  four_sessions();
  const std::vector<std::string> held = backups();
  std::string record = "# quorvel backups: name, length in bytes, FNV-1a 64 checksum\n";
  for (const std::string& backup : held) {
    const Bytes bytes = read_bytes(backup);
    record += fs::path(backup).filename().string() + " " + std::to_string(bytes.size()) + " " +
              fnv1a_64_hex(bytes.data(), bytes.size()) + "\n";
  }
  write_bytes(folder() + "/checksums", Bytes(record.begin(), record.end()));
  EasternTime eastern;
  const JobRun listed = job({"--backups", path});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("\n  1  " + eastern_time_of(held[3]) + "  4 units, 1 item differs\n"),
            std::string::npos)
      << listed.out;
  EXPECT_EQ(listed.out.find("refused"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("before checksums"), std::string::npos) << listed.out;
  const JobRun restored = job({"--restore", path, "2"});
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(restored.err, "");
  EXPECT_EQ(read_bytes(path), c);

  Bytes bytes = read_bytes(held[0]);
  bytes[position_of(1, 3)] ^= 1;
  write_bytes(held[0], bytes);
  const JobRun spoiled = job({"--backups", path});
  EXPECT_NE(spoiled.out.find("refused: its bytes do not match the checksum recorded when it was "
                             "made (it is damaged)"),
            std::string::npos)
      << spoiled.out;
}

// A newest backup that holds the file's bytes but not those its record
// gives is no backup of the file as it was: the next change makes one.
TEST_F(BackupChoiceTest, ADamagedNewestBackupIsNotTakenForTheFileAsItWas) {
  four_sessions();
  write_bytes(backups()[3], now);
  session("0\r3 34\rq\rq\r");
  const std::vector<std::string> held = backups();
  ASSERT_EQ(held.size(), 5u);
  EXPECT_EQ(read_bytes(held[4]), now);
  const JobRun restored = job({"--restore", path});
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(restored.err, "");
  EXPECT_EQ(read_bytes(path), now);
}

// Only names made as backups are made, a time with its own separators,
// are backups; others in the folder are not listed nor put back.
TEST_F(BackupChoiceTest, NamesThatDifferFromABackupsInASeparatorAreNoBackups) {
  four_sessions();
  const std::vector<std::string> held = backups();
  for (const char* name :
       {"2999_01-01T00-00-00.000.eqp", "2999-01_01T00-00-00.000.eqp", "2999-01-01X00-00-00.000.eqp",
        "2999-01-01T00_00-00.000.eqp", "2999-01-01T00-00_00.000.eqp", "2999-01-01T00-00-00_000.eqp",
        "2999-01-01T00-00-00.000_eqp", "2999-01-01T00-00-00.000.eqx"})
    write_bytes(folder() + "/" + name, equipment_bytes(2));
  const JobRun listed = job({"--backups", path});
  EXPECT_EQ(listed.out.find("2999"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\n  4  "), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("\n  5  "), std::string::npos) << listed.out;
  const JobRun restored = job({"--restore", path});
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(read_bytes(path), d) << "the newest backup put back";
}

// A backup named that holds the file as it is puts nothing back: no
// backup of it, no journal entry, and the exit status says so.
TEST_F(BackupChoiceTest, ANamedBackupThatHoldsTheFileAsItIsHasNothingToPutBack) {
  four_sessions();
  write_bytes(path, b);
  const std::vector<std::string> held = backups();
  ASSERT_TRUE(fs::is_regular_file(folder() + "/journal"));
  const Bytes journal = read_bytes(folder() + "/journal");
  const JobRun restored = job({"--restore", path, "3"});
  EXPECT_EQ(restored.exit_code, 2);
  EXPECT_EQ(restored.out, "");
  EXPECT_EQ(restored.err, "quorvel: " + path + " holds the same bytes as the backup " + held[1] +
                              ": nothing to restore\n");
  EXPECT_EQ(read_bytes(path), b);
  EXPECT_EQ(backups(), held);
  EXPECT_EQ(read_bytes(folder() + "/journal"), journal);
}

TEST_F(BackupChoiceTest, AFileThatIsGoneIsMadeAnewFromItsBackup) {
  struct Case {
    const char* name;
    std::string word;
    Bytes put_back;
  };
  const Case cases[] = {{"the newest", "", d}, {"number 3", "3", b}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(options.state_home);
    four_sessions();
    const std::vector<std::string> held = backups();
    fs::remove(path);
    // From the file's own folder, by its plain name.
    options.working_dir = temp.path();
    std::vector<std::string> arguments = {"--restore", "panzequp.eqp"};
    if (!k.word.empty()) arguments.push_back(k.word);
    const JobRun restored = job(arguments);
    options.working_dir = "";
    EXPECT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_EQ(restored.err, "");
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(read_bytes(path), k.put_back);
    const auto from = std::find_if(held.begin(), held.end(), [&](const std::string& h) {
      return read_bytes(h) == k.put_back;
    });
    ASSERT_NE(from, held.end());
    EXPECT_EQ(restored.out, "Made panzequp.eqp anew from the backup " + *from + ".\n");
    EXPECT_EQ(backups(), held);
  }
}

int failing_flush(int) {
  errno = EIO;
  return -1;
}

// A file made anew that cannot be flushed to disk is not left half there.
TEST_F(BackupChoiceTest, AFileThatIsGoneAndCannotBeFlushedIsNotMadeAnew) {
  four_sessions();
  const std::vector<std::string> held = backups();
  fs::remove(path);
  const FileFlushCalls system = file_flush_calls();
  file_flush_calls().flush = failing_flush;
  const JobRun restored = job({"--restore", path});
  file_flush_calls() = system;
  EXPECT_EQ(restored.exit_code, 2);
  EXPECT_EQ(restored.out, "");
  EXPECT_EQ(restored.err, "quorvel: " + path + " cannot be made anew from " + held.back() + ": " +
                              std::strerror(EIO) + "\n");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(backups(), held);
}

// The link's file is gone: it is made anew where the link points, the
// path its backups' record names, and the link stays a link.
TEST_F(BackupChoiceTest, AFileGoneFromBehindALinkIsMadeAnewBehindIt) {
  four_sessions();
  const std::string link = temp.file("link.eqp");
  fs::create_symlink(path, link);
  fs::remove(path);
  const JobRun restored = job({"--restore", link});
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_bytes(path), d);
}

TEST_F(BackupChoiceTest, AFileThatIsGoneWithoutBackupsIsNotMade) {
  fs::remove(path);
  const JobRun restored = job({"--restore", path});
  EXPECT_EQ(restored.exit_code, 2);
  EXPECT_EQ(restored.err,
            "quorvel: can't find " + path + ", and there is no backup to make it anew from\n");
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
