// The help viewer on a real terminal: the program run in tmux at 80×50
// with its shipped help files beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/program_folder.h"
#include "e2e/tmux_session.h"

namespace {

std::vector<std::string> file_lines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Columns from..to of a row (1-based) as the pane shows them.
std::string pane_text(const std::vector<std::vector<PaneCell>>& cells, int row, int from, int to) {
  std::string text;
  const auto r = static_cast<size_t>(row - 1);
  if (r >= cells.size()) return text;
  for (int column = from; column <= to; ++column) {
    const auto c = static_cast<size_t>(column - 1);
    text += c < cells[r].size() ? cells[r][c].text : "?";
  }
  return text;
}

class HelpViewerE2e : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(folder.file("quorvel.h0")))
        << "no help files beside " << QUORVEL_BINARY;
    help = file_lines(folder.file("quorvel.h0"));
  }

  // A text row of the viewer (1 to 33), without the blanks after it.
  std::string shown_line(int row) {
    return without_trailing_blanks(pane_text(session.capture_cells(), 6 + row, 12, 69));
  }
  testing::AssertionResult shows_from(size_t first) {
    return session.wait_for([&](const PaneText&) {
      const auto cells = session.capture_cells();
      for (int row = 1; row <= 33; ++row) {
        const size_t line = first + static_cast<size_t>(row - 1);
        const std::string expected = line < help.size() ? help[line] : "";
        if (without_trailing_blanks(pane_text(cells, 6 + row, 12, 69)) !=
            without_trailing_blanks(expected))
          return false;
      }
      return true;
    });
  }

  // The program started with arguments, unit 0 opened and "h0" typed: the
  // help window shows the first line of quorvel.h0.
  testing::AssertionResult open_help_on_unit_0(const std::string& arguments) {
    if (!session.start(folder.command(arguments))) return testing::AssertionFailure() << "no tmux";
    if (auto shown = session.wait_for("INPUT:"); !shown) return shown;
    session.send_keys("0");
    session.send_key("Enter");
    if (auto shown = session.wait_for("Hxx - help on item number xx"); !shown) return shown;
    session.send_keys("h0");
    session.send_key("Enter");
    auto shown = session.wait_for(help[0]);
    // The window written whole, for what is read beyond its first line.
    if (shown) session.settled_capture();
    return shown;
  }

  ProgramFolder folder;
  std::vector<std::string> help;
  TmuxSession session;
};

TEST_F(HelpViewerE2e, H0OpensTheFramedTextScrollsAndEscGoesBack) {
  ASSERT_GT(help.size(), 34u) << "quorvel.h0 is to be longer than the window";
  for (const std::string& line : help) ASSERT_LT(line.size(), 57u) << "one piece a line";

  ASSERT_TRUE(open_help_on_unit_0(""));

  const auto cells = session.capture_cells();
  EXPECT_EQ(pane_text(cells, 6, 11, 11), "╔");
  EXPECT_EQ(pane_text(cells, 6, 12, 69), [] {
    std::string edge;
    for (int i = 0; i < 58; ++i) edge += "═";
    return edge;
  }());
  EXPECT_EQ(pane_text(cells, 6, 70, 70), "╗");
  EXPECT_EQ(pane_text(cells, 20, 11, 11), "║");
  EXPECT_EQ(pane_text(cells, 20, 70, 70), "║");
  EXPECT_EQ(pane_text(cells, 40, 11, 11), "╚");
  EXPECT_EQ(pane_text(cells, 40, 70, 70), "╝");
  EXPECT_EQ(pane_text(cells, 41, 1, 14), "Q - back to th") << "the menu below the frame stays";
  // Yellow on brown in the VGA colours of a 256-colour terminal: 227
  // (#FFFF5F) on 94 (#875F00), not the terminal's own 11 on 3.
  for (const auto& [column, row] : {std::pair{11, 6}, std::pair{12, 7}, std::pair{70, 40}}) {
    const PaneCell& cell = cells[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)];
    EXPECT_EQ(cell.shown_foreground(), 227) << column << "," << row;
    EXPECT_EQ(cell.background, 94) << column << "," << row;
  }
  EXPECT_TRUE(shows_from(0));

  session.send_key("Down");
  EXPECT_TRUE(shows_from(1));
  EXPECT_EQ(shown_line(33), without_trailing_blanks(help[33]));
  EXPECT_EQ(pane_text(session.capture_cells(), 40, 11, 11), "╚");

  session.send_key("Up");
  EXPECT_TRUE(shows_from(0));

  session.send_key("Escape");
  ASSERT_TRUE(session.wait_for([](const PaneText& screen) {
    return !screen_contains(screen, "╔") && screen_contains(screen, "INPUT:");
  }));
  session.settled_capture();
  const PaneText screen = session.capture();
  EXPECT_TRUE(screen_contains(screen, "Hxx - help on item number xx")) << screen_dump(screen);
  EXPECT_FALSE(screen_contains(screen, help[0])) << screen_dump(screen);
  const PaneCell corner = session.capture_cells()[5][10];
  EXPECT_EQ(corner.background, 18) << "blue again where the frame was";
}

// With --colours=terminal the window takes the terminal's own colours:
// its bright yellow (11) on its yellow (3), on blue (4) after Esc.
TEST_F(HelpViewerE2e, TheTerminalsOwnColoursWhenAskedFor) {
  ASSERT_TRUE(open_help_on_unit_0("--colours=terminal"));
  const auto cells = session.capture_cells();
  for (const auto& [column, row] : {std::pair{11, 6}, std::pair{12, 7}, std::pair{70, 40}}) {
    const PaneCell& cell = cells[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)];
    EXPECT_EQ(cell.shown_foreground(), 11) << column << "," << row;
    EXPECT_EQ(cell.background, 3) << column << "," << row;
  }
  session.send_key("Escape");
  ASSERT_TRUE(session.wait_for([](const PaneText& screen) {
    return !screen_contains(screen, "╔") && screen_contains(screen, "INPUT:");
  }));
  session.settled_capture();
  EXPECT_EQ(session.capture_cells()[5][10].background, 4);
}

}  // namespace
