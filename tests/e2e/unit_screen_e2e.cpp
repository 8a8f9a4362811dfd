// The unit screen on a real terminal: the program run in tmux at 80×50 on
// a demo file, its edits seen on the screen and in the file's bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/editor_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes record_in(const Bytes& file, int unit) {
  const size_t start = 2 + 50 * static_cast<size_t>(unit);
  if (file.size() < start + 50) return {};
  return Bytes(file.begin() + static_cast<long>(start),
               file.begin() + static_cast<long>(start + 50));
}

bool starts_with_at(const PaneText& screen, int column, int row, const std::string& text) {
  return columns(screen, row, column, column + static_cast<int>(text.size()) - 1) == text;
}

class UnitScreenE2e : public EditorE2e {};

TEST_F(UnitScreenE2e, EditsAreShownAndWrittenAndQGoesBackToTheSamePage) {
  type("z");
  ASSERT_TRUE(session.wait_for(" 80) "));
  const Bytes before = file();
  type("100");
  ASSERT_TRUE(session.wait_for(kUnitScreen));

  type("3");
  ASSERT_TRUE(session.wait_for("NEW VALUE:"));
  type("77");
  ASSERT_TRUE(session.wait_for([](const PaneText& screen) {
    return starts_with_at(screen, 1, 4, " 3) Hard Attack" + std::string(11, '.') + "77 ");
  }));
  session.send_keys("0 ");
  ASSERT_TRUE(session.wait_for("NEW VALUE:"));
  type("Tiger");
  ASSERT_TRUE(session.wait_for([](const PaneText& screen) {
    return columns(screen, 1, 1, 40) == " 0) Unit Label.....Tiger" + std::string(16, ' ');
  }));

  // The light red number and white label on blue, in the VGA colours of a
  // 256-colour terminal: 203, 231 and 18.
  session.settled_capture();
  const auto cells = session.capture_cells();
  ASSERT_GE(cells.size(), 4u);
  ASSERT_GE(cells[3].size(), 30u);
  EXPECT_EQ(cells[3][1].shown_foreground(), 203);
  EXPECT_EQ(cells[3][1].background, 18);
  EXPECT_EQ(cells[3][26].shown_foreground(), 231);
  EXPECT_EQ(cells[3][26].background, 18);

  Bytes expected = before;
  expected[2 + 100 * 50 + 22] = 77;
  const std::string name = std::string("Tiger") + std::string(15, '\0');
  std::copy(name.begin(), name.end(), expected.begin() + 2 + 100 * 50);
  EXPECT_EQ(file(), expected);

  type("q");
  ASSERT_TRUE(session.wait_for(kUnitList));
  ASSERT_TRUE(session.wait_for([](const PaneText& screen) {
    return starts_with_at(screen, 1, 1, " 80) ") && starts_with_at(screen, 1, 21, "100) Tiger");
  })) << "the list is still on its second page";
  type("q");
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(session.exit_status(), 0);
}

TEST_F(UnitScreenE2e, CopyAndPasteMakeTwoUnitsEqual) {
  ASSERT_NE(record_in(file(), 12), record_in(file(), 14));
  type("12");
  ASSERT_TRUE(session.wait_for(kUnitScreen));
  type("c");
  ASSERT_TRUE(session.wait_for("F - flush clipboard"));
  type("q");
  ASSERT_TRUE(session.wait_for(kUnitList));
  type("14");
  ASSERT_TRUE(session.wait_for(kUnitScreen));
  type("p");
  ASSERT_TRUE(session.wait_for([](const PaneText& screen) {
    for (int row = 1; row <= 29; ++row)
      if (columns(screen, row, 1, 40) != columns(screen, row, 41, 80)) return false;
    return true;
  })) << "both columns show unit 12";
  const Bytes after = file();
  EXPECT_EQ(record_in(after, 14), record_in(after, 12));
  type("q");
  ASSERT_TRUE(session.wait_for(kUnitList));
  type("q");
  ASSERT_TRUE(session.wait_for_exit());
}

// The line that says where the backup is comes after the screen is given
// back: on the terminal's own screen, where it stays; printed before, it
// would be gone with the program's screen.
TEST_F(UnitScreenE2e, TheBackupLineStandsOnTheNormalScreenAfterQ) {
  const Bytes before = file();
  type("5");
  ASSERT_TRUE(session.wait_for(kUnitScreen));
  type("3 77");
  ASSERT_TRUE(session.wait_for([](const PaneText& screen) {
    return starts_with_at(screen, 1, 4, " 3) Hard Attack" + std::string(11, '.') + "77 ");
  }));
  type("q");
  ASSERT_TRUE(session.wait_for(kUnitList));
  type("q");
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(session.exit_status(), 0);

  // The one backup, the file as it was, wherever in the state folder it is.
  std::vector<std::string> backups;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.file("state"))) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    if (Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == before)
      backups.push_back(entry.path().string());
  }
  ASSERT_EQ(backups.size(), 1u);

  // The last bytes may reach the pane after the program has ended.
  const auto line_of = [](const PaneText& screen) {
    for (size_t row = 0; row < screen.size(); ++row)
      if (screen[row].rfind("Backup of panzequp.eqp ", 0) == 0) return row;
    return screen.size();
  };
  PaneText screen;
  EXPECT_TRUE(session.wait_for([&](const PaneText&) {
    screen = session.capture_joined();
    const size_t line = line_of(screen);
    return line < screen.size() && screen[line].find(backups[0]) != std::string::npos;
  }));
  EXPECT_FALSE(screen_contains(screen, kUnitList)) << screen_dump(screen);
  // Where the program left the normal screen: its title line, a blank line,
  // the backup line; not moved to the screen's foot.
  const size_t line = line_of(screen);
  ASSERT_GE(line, 2u) << screen_dump(screen);
  EXPECT_EQ(screen[line - 1], "") << screen_dump(screen);
  EXPECT_NE(screen[line - 2].find(" - equipment file editor"), std::string::npos)
      << screen_dump(screen);
}

}  // namespace
