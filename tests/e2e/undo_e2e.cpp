// "u" on a real terminal: the program in tmux at 80×50 on the demo file
// takes its changes back, shows the old values and writes nothing more.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/editor_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Item 3's row on the unit screen with this value.
std::string hard_attack_row(int value) {
  return " 3) Hard Attack" + std::string(11, '.') + std::to_string(value) + " ";
}

class UndoE2e : public EditorE2e {
 protected:
  // The unit screen of the unit with this name, item 3 showing value.
  testing::AssertionResult wait_for_unit(const std::string& name, int value) {
    return session.wait_for([&](const PaneText& screen) {
      return screen_contains(screen, kUnitScreen) &&
             left_half(screen, 1).starts_with(" 0) Unit Label....." + name + " ") &&
             left_half(screen, 4).starts_with(hard_attack_row(value));
    });
  }
  int hard_attack(int unit) const { return folder.equipment()[2 + 50 * unit + 22]; }
};

TEST_F(UndoE2e, AnEditThenUShowsTheOldValue) {
  const Bytes before = folder.equipment();
  const int old_value = hard_attack(5);
  const int new_value = (old_value + 1) % 256;
  type("5");
  ASSERT_TRUE(wait_for_unit(folder.unit_name(5), old_value));
  type("3 " + std::to_string(new_value));
  ASSERT_TRUE(wait_for_unit(folder.unit_name(5), new_value));
  type("u");
  ASSERT_TRUE(wait_for_unit(folder.unit_name(5), old_value));
  EXPECT_EQ(folder.equipment(), before);
  type("q");
  ASSERT_TRUE(session.wait_for(kUnitList));
  type("q");
  ASSERT_TRUE(session.wait_for_exit());
}

TEST_F(UndoE2e, UAtTheListAfterEditingUnit17OpensUnit17WithItsOldValue) {
  const Bytes before = folder.equipment();
  const std::string name = folder.unit_name(17);
  const int old_value = hard_attack(17);
  type("17");
  ASSERT_TRUE(wait_for_unit(name, old_value));
  type("3 " + std::to_string((old_value + 7) % 256));
  ASSERT_TRUE(wait_for_unit(name, (old_value + 7) % 256));
  type("q");
  ASSERT_TRUE(session.wait_for(kUnitList));
  type("u");
  ASSERT_TRUE(wait_for_unit(name, old_value));
  EXPECT_EQ(folder.equipment(), before);
  type("q");
  ASSERT_TRUE(session.wait_for(kUnitList));
  type("q");
  ASSERT_TRUE(session.wait_for_exit());
}

TEST_F(UndoE2e, UWithNothingLeftWritesNothing) {
  const Bytes before = folder.equipment();
  const int old_value = hard_attack(5);
  // At the list before any change, then at a unit screen after its one
  // change is undone.
  type("u");
  type("5");
  ASSERT_TRUE(wait_for_unit(folder.unit_name(5), old_value));
  type("3 " + std::to_string((old_value + 1) % 256));
  ASSERT_TRUE(wait_for_unit(folder.unit_name(5), (old_value + 1) % 256));
  type("u");
  type("u");
  type("q");
  ASSERT_TRUE(session.wait_for(kUnitList));
  type("u");
  type("z");
  ASSERT_TRUE(session.wait_for(" 80) ")) << "every u was read";
  EXPECT_EQ(folder.equipment(), before);
  type("q");
  ASSERT_TRUE(session.wait_for_exit());
}

// The lines the shell shows after the program, rows that the terminal
// wrapped at column 80 joined again.
std::string shown_lines(const PaneText& screen) {
  std::string text;
  for (const std::string& row : screen) text += row + (row.size() >= 80 ? "" : "\n");
  return text;
}

TEST(UndoLineE2e, WritesThatFailAreSaidToHaveFailedOnTheNormalScreen) {
  ProgramFolder folder;
  TmuxSession session;
  const Bytes before = folder.equipment();
  ASSERT_TRUE(session.start("cd " + shell_quoted(folder.path()) +
                            " && export XDG_STATE_HOME=" + shell_quoted(folder.file("state")) +
                            " && ulimit -f 0 && ./quorvel; echo UNDO-LINE-DONE"));
  ASSERT_TRUE(session.wait_for(kUnitList));
  const auto type = [&](const std::string& word) {
    session.send_keys(word);
    session.send_key("Enter");
  };
  type("5");
  ASSERT_TRUE(session.wait_for(kUnitScreen));
  type("3 12");
  type("q");
  ASSERT_TRUE(session.wait_for(kUnitList));
  // The unit screen cannot append unit 600: back at the list at once.
  type("600");
  type("q");
  ASSERT_TRUE(session.wait_for("UNDO-LINE-DONE"));
  const std::string shown = shown_lines(session.capture());
  EXPECT_NE(shown.find("The changes could not be written to panzequp.eqp: an item edit and an "
                       "append failed (File too large); it is as it was.\n"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("written without one"), std::string::npos) << shown;
  EXPECT_EQ(folder.equipment(), before);
}

}  // namespace
