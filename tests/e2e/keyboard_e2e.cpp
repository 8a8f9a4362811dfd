// Backspace and the page keys at the list, on a real terminal: the real
// program in tmux at 80×50 on a demo file.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/program_folder.h"
#include "e2e/tmux_session.h"

namespace {

constexpr const char* kUnitScreen = "Q - back to the unit list";
constexpr size_t kItem3Offset = 22;

class KeyboardE2e : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.start(folder.command()));
    ASSERT_TRUE(session.wait_for("INPUT:"));
  }
  // Waits until the prompt row reads exactly this, blanks after it.
  testing::AssertionResult prompt_reads(const std::string& text) {
    return session.wait_for([&](const PaneText& screen) {
      if (screen.size() < 44) return false;
      std::string row = screen[43];
      while (!row.empty() && row.back() == ' ') row.pop_back();
      return row == text;
    });
  }
  // The list entry "NNN) name" as a page shows it in its first column.
  std::string entry(int unit) {
    char number[8];
    std::snprintf(number, sizeof number, "%3d", unit);
    return std::string(number) + ") " + folder.unit_name(unit);
  }
  bool row1_starts_with(const std::string& text) {
    return session.capture().at(0).compare(0, text.size(), text) == 0;
  }

  ProgramFolder folder;
  TmuxSession session;
};

TEST_F(KeyboardE2e, BackspaceAtTheListErasesTheLastDigitOnScreenAndInTheWord) {
  const std::vector<uint8_t> before = folder.equipment();
  session.send_keys("12");
  ASSERT_TRUE(prompt_reads("INPUT: 12"));
  session.send_key("BSpace");
  ASSERT_TRUE(prompt_reads("INPUT: 1"));
  session.send_keys("3");
  ASSERT_TRUE(prompt_reads("INPUT: 13"));
  session.send_key("Enter");
  ASSERT_TRUE(session.wait_for(kUnitScreen));
  session.send_keys("3 99");
  session.send_key("Enter");
  const size_t item = 2 + 50 * 13 + kItem3Offset;
  ASSERT_TRUE(session.wait_for([&](const PaneText&) { return folder.equipment().at(item) == 99; }))
      << "item 3 of unit 13 is written";
  std::vector<uint8_t> expected = before;
  expected[item] = 99;
  EXPECT_EQ(folder.equipment(), expected) << "and nothing else: unit 12 is as it was";
}

TEST_F(KeyboardE2e, PageDownAndPageUpTurnTheListsPageAtOnce) {
  session.send_key("NPage");
  ASSERT_TRUE(session.wait_for([&](const PaneText&) { return row1_starts_with(entry(80)); }));
  EXPECT_TRUE(prompt_reads("INPUT:"));
  session.send_key("PPage");
  ASSERT_TRUE(session.wait_for([&](const PaneText&) { return row1_starts_with(entry(0)); }));
  // Within a word the page keys do nothing.
  session.send_keys("1");
  session.send_key("NPage");
  session.send_keys("2");
  ASSERT_TRUE(prompt_reads("INPUT: 12"));
  EXPECT_TRUE(row1_starts_with(entry(0)));
}

}  // namespace
