/*
 * Gives the editor tests their start-up and typing steps, and cuts column ranges out of captured
 * rows.
 */
#include "e2e/editor_fixture.h"

std::string columns(const PaneText& screen, int row, int from, int to) {
  std::string line = static_cast<size_t>(row - 1) < screen.size() ? screen[row - 1] : "";
  // Padding or cutting to the last column first keeps substr in range on short or absent rows.
  line.resize(static_cast<size_t>(to), ' ');
  return line.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
}

std::string left_half(const PaneText& screen, int row) { return columns(screen, row, 1, 40); }

void EditorE2e::SetUp() {
  ASSERT_TRUE(session.start(folder.command_with_status()));
  ASSERT_TRUE(session.wait_for(kUnitList));
}

void EditorE2e::type(const std::string& word) {
  session.send_keys(word);
  session.send_key("Enter");
}
