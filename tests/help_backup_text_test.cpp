// What the item help files say about backups: true with --no-backup too,
// naming $XDG_STATE_HOME, and within the help window's 57 characters.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

// The help files as the build puts them beside the program.
std::vector<fs::path> help_files() {
  std::vector<fs::path> files;
  // regex_match needs the whole name to fit, so quorvel.h5 is taken, but neither the program
  // itself nor a name with anything after the digits.
  const std::regex name(R"(quorvel\.h[0-9]+)");
  for (const auto& entry : fs::directory_iterator(fs::path(QUORVEL_BINARY).parent_path()))
    if (std::regex_match(entry.path().filename().string(), name)) files.push_back(entry.path());
  return files;
}

TEST(HelpBackupText, EveryItemHelpSaysWhenAndWhereTheBackupIsMade) {
  const std::vector<fs::path> files = help_files();
  // ASSERT on the exact count, because with no files found the loop would check nothing and the
  // test would pass. The number must change when a help file is added or removed.
  ASSERT_EQ(files.size(), 29u);
  for (const fs::path& file : files) {
    // Names the file in each failure, as all of them go through the same checks.
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file);
    std::string text, line;
    while (std::getline(in, line)) {
      // getline has removed the newline, so only the line's own bytes count towards the limit.
      EXPECT_LE(line.size(), 57u) << line;
      text += line + "\n";
    }
    // The line breaks are part of the match, so rewrapping this passage in the help files breaks
    // the test even if the words stay the same.
    EXPECT_NE(text.find("  Unless quorvel was started with --no-backup, the\n"
                        "  file as it was is first copied into a folder in\n"
                        "  $XDG_STATE_HOME/quorvel/backups/ (by default\n"
                        "  ~/.local/state/quorvel/backups/); after you quit,\n"
                        "  quorvel --restore FILE puts it back;\n"
                        "  quorvel --backups FILE lists every backup, and\n"
                        "  quorvel --restore FILE 2 puts back number 2.\n"),
              std::string::npos)
        << text;
    // That sentence would promise a backup even when --no-backup is given.
    EXPECT_EQ(text.find("A backup is made first"), std::string::npos) << text;
  }
}

TEST(HelpBackupText, EveryItemHelpSaysWhatUHistoryAndUndoDo) {
  const std::vector<fs::path> files = help_files();
  ASSERT_EQ(files.size(), 29u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Starts with the last line of the backup passage, so it also checks that the text on u
    // follows directly after one blank line. A change to that line has to be made in both tests.
    EXPECT_NE(text.find("  quorvel --restore FILE 2 puts back number 2.\n"
                        "\n"
                        "  u takes a change back: at the unit screen the\n"
                        "  newest change to this unit (3 12 Enter, then u\n"
                        "  Enter, gives item 3 its old value again), at the\n"
                        "  list the newest change of any kind; u again goes\n"
                        "  one further back. After you quit,\n"
                        "  quorvel --history FILE lists the changes and\n"
                        "  quorvel --undo FILE takes back the newest one.\n"),
              std::string::npos)
        << text;
  }
}

}  // namespace
