// Finding a unit by name from the list, with the real program in tmux at
// 80×50 on the demo file.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/editor_fixture.h"

namespace {

// The unit screen's name row as left_half gives it.
std::string name_row(const std::string& name) {
  std::string row = " 0) Unit Label....." + name;
  row.resize(40, ' ');
  return row;
}

bool row_starts_with(const PaneText& screen, int row, const std::string& text) {
  return left_half(screen, row).substr(0, text.size()) == text;
}

class UnitSearchE2e : public EditorE2e {
 protected:
  void SetUp() override {
    // The demo units this test looks for.
    ASSERT_EQ(folder.unit_name(0), "Cadre Reserve");
    ASSERT_EQ(folder.unit_name(1), "Drava Battle Tank 16");
    ASSERT_EQ(folder.unit_name(2).find("ank"), std::string::npos) << folder.unit_name(2);
    ASSERT_EQ(folder.unit_name(3), "Orvel Cruiser Tank 9");
    EditorE2e::SetUp();
  }
  testing::AssertionResult wait_for_unit(const std::string& name) {
    return session.wait_for([&](const PaneText& screen) {
      return screen_contains(screen, kUnitScreen) && left_half(screen, 1) == name_row(name);
    });
  }
};

TEST_F(UnitSearchE2e, SlashTankThenSlashGoesFromOneTankToTheNext) {
  type("/tank");
  ASSERT_TRUE(wait_for_unit("Drava Battle Tank 16"));
  type("3");
  ASSERT_TRUE(session.wait_for("NEW VALUE:"));
  type("12");
  ASSERT_TRUE(session.wait_for([](const PaneText& screen) {
    return row_starts_with(screen, 4, " 3) Hard Attack" + std::string(11, '.') + "12 ");
  }));
  EXPECT_EQ(folder.equipment().at(2 + 50 * 1 + 22), 12) << "item 3 of unit 1";
  type("q");
  ASSERT_TRUE(session.wait_for(kUnitList));
  type("/");
  ASSERT_TRUE(wait_for_unit("Orvel Cruiser Tank 9"));
  type("q");
  EXPECT_TRUE(session.wait_for(
      [](const PaneText& screen) { return row_starts_with(screen, 1, "  0) Cadre Reserve"); }));
}

// "/battle tank" is two words: "/battle" finds the unit, and "tank" is no
// command of the unit screen.
TEST_F(UnitSearchE2e, ASearchWordEndsAtABlank) {
  type("/battle tank");
  ASSERT_TRUE(wait_for_unit("Drava Battle Tank 16"));
  ASSERT_TRUE(session.wait_for([](const PaneText& screen) {
    return left_half(screen, 44) == std::string("INPUT:") + std::string(34, ' ');
  }));
  EXPECT_TRUE(session.wait_for([](const PaneText& screen) {
    return left_half(screen, 1) == name_row("Drava Battle Tank 16");
  }));
}

TEST_F(UnitSearchE2e, LettersOfTheCodePageAreFoundInTheirOtherCase) {
  type("10");
  ASSERT_TRUE(session.wait_for(kUnitScreen));
  session.send_keys("0 ");
  ASSERT_TRUE(session.wait_for("NEW VALUE:"));
  type("\xC3\x84rger");  // Ärger
  ASSERT_TRUE(session.wait_for(
      [](const PaneText& screen) { return left_half(screen, 1) == name_row("\xC3\x84rger"); }));
  EXPECT_EQ(folder.equipment().at(2 + 50 * 10), 0x8E) << "Ä in code page 437";
  type("q");
  ASSERT_TRUE(session.wait_for(kUnitList));
  type("/\xC3\xA4rg");  // /ärg
  ASSERT_TRUE(wait_for_unit("\xC3\x84rger"));
}

}  // namespace
