// Start-up and the unit list screen, as whole-program runs on the scripted
// console: exit codes, standard output, the list's cells and the file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "data/equipment_file.h"
#include "screens/program_state.h"
#include "support/fixtures.h"

namespace {

// The banner is followed by a blank line, and every run that prints it before going on starts its
// output this way. The --version run is the exception: it ends with a single newline, so its test
// builds its own string.
const std::string kBannerOut = std::string(kBannerLine) + "\n\n";

// Adds nothing to ProgramTest. Deriving from it gives these tests their own suite name while they
// share its path, temp and options members and its run helpers.
class UnitListTest : public ProgramTest {};

TEST_F(UnitListTest, WithoutArgumentOrDefaultFileTheUsageIsShown) {
  // The file at path has not been written here, so the search for the default name in this
  // directory finds nothing. The next test writes it first and gets the list from the same call.
  options.working_dir = temp.path();
  const RunResult result = run({}, "");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBannerOut +
                            "Syntax: quorvel <panzequp file>\n\n"
                            "If you run it without parameter it will look for 'panzequp.eqp' in "
                            "the current\ndirectory.");
  EXPECT_TRUE(result.backend->modes().empty()) << "the screen is never touched";
}

TEST_F(UnitListTest, WithoutArgumentTheDefaultFileIsOpened) {
  write_bytes(path, equipment_bytes(3));
  options.working_dir = temp.path();
  const RunResult result = run({}, "q\r");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kBannerOut);
  EXPECT_TRUE(text_at(result.screen(), 1, 3, "  2) Unit 2"));
  EXPECT_TRUE(text_at(result.screen(), 1, 46, path)) << "the display path is the full path";
}

TEST_F(UnitListTest, AnotherExtensionIsWarnedAboutAndOnlyLowerCaseQQuits) {
  const std::string other = temp.file("units.dat");
  write_bytes(other, equipment_bytes(2));
  const std::string warning =
      "Warning: This file's extension is other than EQP !\n"
      "Press Q to quit, any other key to continue.\n";
  // A lower-case q at the warning ends the run at once, with no Enter needed. The exit code is 1
  // and no screen mode has been set.
  const RunResult quit = run({other}, "q");
  EXPECT_EQ(quit.exit_code, 1);
  EXPECT_EQ(quit.out, kBannerOut + warning);
  EXPECT_TRUE(quit.backend->modes().empty());

  // The capital Q only answers the warning and lets the program go on. The q and Enter after it
  // are then read by the list and quit it, which gives exit code 0 and the two mode changes.
  const RunResult go_on = run({other}, "Qq\r");
  EXPECT_EQ(go_on.exit_code, 0);
  EXPECT_EQ(go_on.out, kBannerOut + warning);
  EXPECT_EQ(go_on.backend->modes(), (std::vector<int>{64, 3}));
}

TEST_F(UnitListTest, TheExtensionTestFindsEqpAnywhereInThePath) {
  std::filesystem::create_directories(temp.file("game.eqp.d"));
  // One name has the letters before a further extension, the other has them in a directory name
  // and in lower case. Neither may bring up the warning: if it did, the q in the script would
  // answer it and the exit code would be 1 instead of 0.
  for (const std::string& name : {temp.file("GAME.EQP.BAK"), temp.file("game.eqp.d/units")}) {
    write_bytes(name, equipment_bytes(1));
    const RunResult result = run({name}, "q\r");
    EXPECT_EQ(result.out, kBannerOut) << name;
    EXPECT_EQ(result.exit_code, 0) << name;
  }
}

TEST_F(UnitListTest, FilesThatCannotBeOpenedAreRefusedWithTheReason) {
  std::filesystem::create_directories(temp.file("folder.eqp"));
  write_bytes(temp.file("ro.eqp"), equipment_bytes(1));
  chmod(temp.file("ro.eqp").c_str(), 0444);
  struct Case {
    std::string path;
    std::string out;
  };
  const Case cases[] = {
      {temp.file("none.eqp"), "Can't find " + temp.file("none.eqp") + "\n"},
      {temp.file("folder.eqp"),
       "Can't open " + temp.file("folder.eqp") + " for reading and writing: Is a directory\n"},
      {temp.file("ro.eqp"),
       "Can't open " + temp.file("ro.eqp") + " for reading and writing: the file is read-only\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = run({c.path}, "q\r");
    EXPECT_EQ(result.exit_code, 2) << c.path;
    EXPECT_EQ(result.out, kBannerOut + c.out);
    EXPECT_TRUE(result.backend->modes().empty());
  }
}

TEST_F(UnitListTest, AFileOpenInAnotherEditorIsRefused) {
  write_bytes(path, equipment_bytes(3));
  // The test holds the file open itself for the whole run and closes it only afterwards, so the
  // program meets a file in use from its first attempt.
  EquipmentFile other;
  ASSERT_EQ(equipment_open(other, path).status, OpenStatus::opened);
  // The script would cut the file to 0 units if the program got as far as the list, so the byte
  // comparison at the end would show that the refusal had failed.
  const RunResult result = run({path}, "t 0\rq\r");
  equipment_close(other);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, kBannerOut + "Can't open " + path +
                            " for reading and writing: another quorvel is using it\n");
  EXPECT_TRUE(result.backend->modes().empty());
  EXPECT_EQ(read_bytes(path), equipment_bytes(3));
}

TEST_F(UnitListTest, ANegativeUnitCountIsRefusedAndTheFileLeftAlone) {
  Bytes file = equipment_bytes(3);
  // The count is a signed 16-bit number stored low byte first. With 3 units the bytes are 03 00;
  // setting the second to 80 hex makes 8003 hex, which reads as 32771 - 65536 = -32765.
  file[1] = 0x80;
  const RunResult result = run_on(file, "q\r");
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out,
            kBannerOut + path + " is not an equipment file: its unit count reads as -32765\n");
  EXPECT_TRUE(result.backend->modes().empty());
  EXPECT_EQ(read_bytes(path), file);
}

TEST_F(UnitListTest, HelpAndVersionAnswerWithoutAFile) {
  const RunResult help = run({"--help"}, "");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: quorvel [FILE]"), std::string::npos);
  const RunResult version = run({"--version"}, "");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string(kBannerLine) + "\n");
}

TEST_F(UnitListTest, QuittingGivesTheScreenBackAndClosesTheFile) {
  const RunResult result = run_on(equipment_bytes(3), "q\r");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.backend->modes(), (std::vector<int>{64, 3}));
  EXPECT_FALSE(result.backend->in_full_screen());
  // A closed file holds no lock: a second run can open it.
  EXPECT_EQ(run({path}, "q\r").exit_code, 0);
}

TEST_F(UnitListTest, TheEndOfInputEndsTheProgramTheSameCleanWay) {
  // The script runs out after z, with no Enter and no q, and this must still give exit code 0 and
  // both mode changes. Many tests below rely on it: they stop their keys early and look at the
  // last screen.
  const RunResult result = run_on(equipment_bytes(3), "z");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.backend->modes(), (std::vector<int>{64, 3}));
}

TEST_F(UnitListTest, AFullScreenThatCannotBeHadEndsBeforeAnythingIsDrawn) {
  write_bytes(path, equipment_bytes(3));
  // The backend is built by hand because the refusal has to be set before the program starts. Exit
  // code 3 keeps this failure apart from 1 for the usage text or a quit at the warning, and 2 for
  // a file that is refused.
  auto backend = std::make_unique<ScriptBackend>(keys_from_text("q\r"));
  backend->refuse_full_screen("TERM is not set");
  EXPECT_EQ(run_on_backend(*backend, {path}, options).exit_code, 3);
  EXPECT_EQ(backend->keys_read(), 0u);
  EXPECT_EQ(read_bytes(path), equipment_bytes(3));
}

TEST_F(UnitListTest, TheFirstPageIsDrawnAsTheListLaysItOut) {
  // 100 units are more than one page of 80, so both columns of 40 rows are full. The empty script
  // leaves the first drawing of the list as the last screen.
  const RunResult result = run_on(equipment_bytes(100), "");
  const ScreenBuffer& screen = result.screen();
  // Unit 0 is highlighted: number light red, separator and name yellow.
  EXPECT_TRUE(text_at(screen, 1, 1, "  0", 12, 1));
  EXPECT_TRUE(text_at(screen, 4, 1, ") Unit 0", 14, 1));
  EXPECT_TRUE(text_at(screen, 1, 2, "  1", 12, 1));
  EXPECT_TRUE(text_at(screen, 4, 2, ") Unit 1", 15, 1));
  // Units 29 and 48 are expected in the same yellow as unit 0, while unit 1 has colour 15. The
  // highlight therefore belongs to certain units and does not mark a current choice.
  EXPECT_TRUE(text_at(screen, 4, 30, ") Unit 29", 14, 1));
  EXPECT_TRUE(text_at(screen, 1, 40, " 39) Unit 39"));
  EXPECT_TRUE(text_at(screen, 40, 1, " 40", 12, 1));
  // The second column starts at screen column 40 with unit 40. Unit 48 is 8 rows further down, on
  // row 9, and its separator follows the three cells of the number, at column 43.
  EXPECT_TRUE(text_at(screen, 43, 9, ") Unit 48", 14, 1));
  EXPECT_TRUE(text_at(screen, 40, 40, " 79) Unit 79"));
  EXPECT_TRUE(text_at(screen, 1, 41, std::string(80, ' ')));
  EXPECT_TRUE(text_at(screen, 1, 42, "Z", 12, 1));
  EXPECT_TRUE(text_at(screen, 2, 42, " - next page   ", 15, 1));
  EXPECT_TRUE(text_at(screen, 17, 42, "A", 12));
  EXPECT_TRUE(text_at(screen, 18, 42, " - previous page   ", 15));
  EXPECT_TRUE(text_at(screen, 37, 42, "Q", 12));
  EXPECT_TRUE(text_at(screen, 38, 42, " - quit   ", 15));
  EXPECT_TRUE(text_at(screen, 48, 42, "Number", 12));
  EXPECT_TRUE(text_at(screen, 54, 42, " - edit this unit", 15));
  EXPECT_TRUE(text_at(screen, 1, 43, "T", 12));
  EXPECT_TRUE(text_at(screen, 2, 43, " - truncate file", 15));
  EXPECT_TRUE(text_at(screen, 1, 44, "INPUT: ", 15, 1));
  EXPECT_TRUE(text_at(screen, 1, 46, path, 10, 1));
  EXPECT_TRUE(text_at(screen, 1, 48, "           " + std::string(kBannerLine), 13, 1));
  for (int row : {45, 47, 49, 50})
    EXPECT_TRUE(text_at(screen, 1, row, std::string(80, ' '), -1, 1));
  // INPUT: and its space fill columns 1 to 7, so typing starts at column 8.
  EXPECT_EQ(screen.cursor_column, 8);
  EXPECT_EQ(screen.cursor_row, 44);
}

TEST_F(UnitListTest, NamesShowWholeOrUpToTheirZeroByte) {
  Bytes file = equipment_bytes(3);
  // Unit 1 starts at byte 2 + 50 = 52, after the two count bytes and the 50 bytes of unit 0. The
  // letters A to T fill all 20 bytes of its name with no zero byte, and the space expected after T
  // shows that drawing stops there.
  for (int i = 0; i < 20; ++i) file[2 + 50 + i] = static_cast<uint8_t>('A' + i);
  // A zero in the first byte of unit 2, at 102, makes its name empty, so only blanks may follow
  // the separator.
  file[2 + 100] = 0;
  const RunResult result = run_on(file, "");
  EXPECT_TRUE(text_at(result.screen(), 4, 2, ") ABCDEFGHIJKLMNOPQRST "));
  EXPECT_TRUE(text_at(result.screen(), 1, 3, "  2)  "));
}

TEST_F(UnitListTest, PagingStaysWithinTheUnitsThatExist) {
  struct Case {
    int16_t count;
    std::string keys;
    std::string row1;  // what (1, 1) then shows
  };
  // A page holds 80 units, so 80 units leave z nowhere to go while 81 give it a page 1 starting at
  // unit 80. Extra z words stay on the last page, and a stays on page 0. With 400 units, three z
  // words reach page 3, which starts at 3 * 80 = 240.
  const Case cases[] = {
      // The page stays 0: opened later, unit 200 makes pages 0 to 2 exist,
      // and page 0 still shows.
      {0, "z z\r200\rq\r", "  0) "},    {0, "a\r", "   "},
      {80, "z\r", "  0) Unit 0"},       {81, "z\r", " 80) Unit 80"},
      {81, "z z z\r", " 80) Unit 80"},  {81, "Z\r", " 80) Unit 80"},
      {81, "za\r", "  0) Unit 0"},      {400, "z z z\r", "240) Unit 240"},
      {400, "z z a\r", " 80) Unit 80"}, {400, "a\r", "  0) Unit 0"},
      {400, "x5\r", "  0) Unit 0"},
  };
  for (const Case& c : cases) {
    const RunResult result = run_on(equipment_bytes(c.count), c.keys);
    EXPECT_TRUE(text_at(result.screen(), 1, 1, c.row1)) << c.count << " " << c.keys;
  }
}

TEST_F(UnitListTest, PageEightyOneShowsUnitEightyAlone) {
  // Unit 80 takes the first row of page 1. The rest of that page must be blank, with nothing left
  // over from page 0, including the 41 cells from column 40 to 80 on the first row.
  const RunResult result = run_on(equipment_bytes(81), "z\r");
  EXPECT_TRUE(text_at(result.screen(), 1, 2, std::string(80, ' ')));
  EXPECT_TRUE(text_at(result.screen(), 40, 1, std::string(41, ' ')));
}

// 10 units and bytes past them, which any count write would cut off.
Bytes ten_units_and_more() {
  // 10 units take 2 + 10 * 50 = 502 bytes, and 7 more follow. Without them, a refused command
  // could not be told from one that wrote the count 10 again.
  Bytes file = equipment_bytes(10);
  file.insert(file.end(), {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
  return file;
}

TEST_F(UnitListTest, TruncateCutsTheFileAtTheTypedUnit) {
  struct Case {
    std::string keys;
    int16_t count;  // 10: refused
    bool asked;     // whether "FROM: " was shown
  };
  // Enter ends the word T just as a space does. 32768 and 65535 would become -32768 and -1 if
  // squeezed into the 16-bit count, so they are refused as numbers too large, not taken as small
  // ones.
  const Case cases[] = {
      {"t 5\r", 5, true},
      {"t 0\r", 0, true},
      {"T\r9\r", 9, true},
      // Refused: the count cannot be kept or raised, nor made negative.
      {"t 10\r", 10, true},
      {"t 11\r", 10, true},
      {"t -1\r", 10, true},
      {"t -10\r", 10, true},
      {"t 32768\r", 10, true},
      {"t 65535\r", 10, true},
      {"t x\r", 10, true},
      // One word "t0", which is no command: nothing is asked.
      {"t0\r", 10, false},
  };
  const Bytes before = ten_units_and_more();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Each case starts from the same bytes, so a backup left by an earlier case would be counted
    // again below.
    std::filesystem::remove_all(options.state_home);
    const RunResult result = run_on(before, c.keys);
    bool asked = false;
    // By the end of the run the list may have been drawn over the prompt, so all frames are
    // searched, not just the last.
    for (const ScreenBuffer& frame : result.backend->frames())
      asked = asked || text_at(frame, 1, 45, "FROM: ");
    EXPECT_EQ(asked, c.asked);
    const bool cut = c.count < 10;
    // A cut file is exactly its first units; a refused one keeps every byte.
    EXPECT_EQ(read_bytes(path), cut ? equipment_bytes(c.count) : before);
    // Only a cut is backed up, and only then is the backup line printed.
    EXPECT_EQ(files_holding(options.state_home, before).size(), cut ? 1u : 0u);
    EXPECT_EQ(result.out.find("Backup of ") != std::string::npos, cut) << result.out;
    if (!cut) {
      EXPECT_EQ(result.out, kBannerOut);
    }
  }
}

TEST_F(UnitListTest, TruncatePromptsOnRow45AndTheListShowsTheLastPageLeft) {
  // The keys end right after t and its space, which leaves the program waiting at the prompt in
  // the last frame.
  const RunResult result = run_on(equipment_bytes(400), "z z z t ");
  EXPECT_TRUE(text_at(result.screen(), 1, 45, "FROM: ", 15, 1));
  // The three z words reach page 3, units 240 to 319. A cut to 100 units leaves only pages 0 and
  // 1, so the list has to fall back to the page that starts at unit 80.
  const RunResult cut = run_on(equipment_bytes(400), "z z z t 100\r");
  EXPECT_TRUE(text_at(cut.screen(), 1, 1, " 80) Unit 80")) << "page 3 is gone: page 1 shows";
}

TEST_F(UnitListTest, AKeyThatIsNoNumberAtFromStartsTheNextWord) {
  // t, Space, q at "FROM: ": refused, and the q held back; Enter then
  // quits, so the z after it is never read.
  const RunResult result = run_on(equipment_bytes(10), "t q\rz\r");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.backend->modes(), (std::vector<int>{64, 3})) << "q then Enter quits";
  // The keys read are t, Space, q and Enter. The q is counted once although it is used twice: it
  // is refused at the prompt, then starts the next word.
  EXPECT_EQ(result.backend->keys_read(), 4u);
  const auto& frames = result.backend->frames();
  // The run must stop here if the number differs, because the lines below index the frames
  // directly. Frame 2 is the screen on which the third key, q, was typed.
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_TRUE(text_at(frames[2], 1, 45, "FROM: ", 15, 1)) << "the q was typed at FROM:";
  EXPECT_TRUE(text_at(frames[3], 1, 42, "Z - next page")) << "the list, drawn again";
  EXPECT_TRUE(text_at(frames[3], 1, 45, std::string(80, ' ')));
  EXPECT_EQ(read_bytes(path), equipment_bytes(10));
}

TEST_F(UnitListTest, IPausesThreeSecondsInTenMillisecondSteps) {
  const RunResult result = run_on(equipment_bytes(3), "i\r");
  // The comparison covers both the number of steps and the length of each: 301 * 10 ms is 3,010
  // ms. The round brackets matter, since curly ones would make a list of just two values, 301 and
  // 10.
  EXPECT_EQ(result.backend->delays(), std::vector<int>(301, 10));
}

TEST_F(UnitListTest, NumbersOutsideTheUnitsThatMayBeOpenedDoNothing) {
  // The values cover negative numbers, the first number past the largest unit allowed, the top of
  // the signed 16-bit range, and one too large for 32 bits.
  for (const std::string number : {"-1", "-50", "1310", "32767", "99999999999"}) {
    // Were the number opened, "x" would be taken on its unit screen.
    const RunResult result = run_on(equipment_bytes(5), number + "\rx\r");
    EXPECT_EQ(read_bytes(path), equipment_bytes(5)) << number;
    // Each frame is checked, so a unit screen that opened and was left again would also be
    // noticed.
    for (const ScreenBuffer& frame : result.backend->frames())
      EXPECT_FALSE(text_at(frame, 1, 41, "Q - back to the unit list")) << number;
    EXPECT_TRUE(text_at(result.screen(), 1, 42, "Z - next page")) << number;
  }
}

// The file holds at most 1310 units: unit 1309 may be opened past the end,
// and its file then reaches 65,502 bytes; unit 1310 is one too many.
TEST_F(UnitListTest, UnitsUpTo1309OpenPastTheEndAnd1310DoesNot) {
  struct Case {
    std::string number;
    bool opens;
  };
  // Opening unit 1309 makes 1310 units, or 2 + 1310 * 50 = 65,502 bytes. One unit more would make
  // 65,552, which is past 65,535, the largest 16-bit value.
  const Case cases[] = {{"1308", true}, {"1309", true}, {"1310", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const Bytes before = equipment_bytes(5);
    const RunResult result = run_on(before, c.number + "\r");
    const Bytes after = read_bytes(path);
    if (c.opens) {
      // Units are numbered from 0, so the count is one more than the number typed. Only the number
      // and Enter are sent: opening a unit past the end lengthens the file by itself, before
      // anything is edited.
      const int units = std::stoi(c.number) + 1;
      EXPECT_EQ(after.size(), 2 + 50 * static_cast<size_t>(units));
      EXPECT_EQ(after, with_count(before, static_cast<uint16_t>(units)));
      EXPECT_TRUE(text_at(result.screen(), 1, 41, "Q - back to the unit list"));
      EXPECT_TRUE(text_at(result.screen(), 1, 43, "D - delete unit")) << "the last unit";
    } else {
      EXPECT_EQ(after, before);
      EXPECT_TRUE(text_at(result.screen(), 1, 42, "Z - next page"));
    }
  }
}

TEST_F(UnitListTest, ANegativeUnitNumberCannotReachTheUnitCount) {
  // Unit -1 would put item 27 at file position 0: the unit count.
  const Bytes before = equipment_bytes(30);
  run_on(before, "-1\r27 0\r");
  EXPECT_EQ(read_bytes(path), before);
}

}  // namespace
