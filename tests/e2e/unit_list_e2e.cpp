// Start-up and the unit list, with the real program in tmux at 80×50.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "e2e/program_folder.h"
#include "e2e/tmux_session.h"

namespace {

class UnitListE2e : public testing::Test {
 protected:
  PaneCell cell(int column, int row) {
    const auto cells = session.capture_cells();
    return cells.at(static_cast<size_t>(row - 1)).at(static_cast<size_t>(column - 1));
  }
  std::string row(int number) { return session.capture().at(static_cast<size_t>(number - 1)); }
  // The list entry "NNN) name" as the first page shows it.
  std::string entry(int unit) {
    char number[8];
    std::snprintf(number, sizeof number, "%3d", unit);
    return std::string(number) + ") " + folder.unit_name(unit);
  }

  ProgramFolder folder;
  TmuxSession session;
};

// The colours as the pane shows them: in the VGA colours that a 256-colour
// terminal gets by default, and in the terminal's own when asked for.
struct ListColours {
  const char* name;
  const char* environment;  // QUORVEL_COLOURS, or nullptr
  int blue, light_red, yellow, white, light_green, light_magenta;
};

// A case is shown by its name where a test fails.
void PrintTo(const ListColours& c, std::ostream* out) { *out << c.name; }

class ListColoursIn : public UnitListE2e, public testing::WithParamInterface<ListColours> {};

TEST_P(ListColoursIn, TheFirstPageShowsTheDemoFileInItsColours) {
  const ListColours& colours = GetParam();
  std::vector<std::string> environment;
  if (colours.environment != nullptr)
    environment.push_back(std::string("QUORVEL_COLOURS=") + colours.environment);
  ASSERT_TRUE(session.start(folder.command(), 80, 50, environment));
  ASSERT_TRUE(session.wait_for("INPUT:"));
  // Read beyond what was waited for: the frame written whole first.
  session.settled_capture();
  EXPECT_EQ(row(1).substr(0, entry(0).size()), entry(0));
  EXPECT_EQ(row(2).substr(0, entry(1).size()), entry(1));
  EXPECT_EQ(row(1).substr(39, entry(40).size()), entry(40));
  EXPECT_EQ(row(42).substr(0, 31), "Z - next page   A - previous pa");
  EXPECT_EQ(row(44).substr(0, 6), "INPUT:");
  EXPECT_NE(row(46).find(folder.file("panzequp.eqp")), std::string::npos);
  // Blue behind it all; numbers light red, the highlighted unit 0 yellow,
  // unit 1 white, the path light green, the banner light magenta.
  EXPECT_EQ(cell(1, 1).background, colours.blue);
  EXPECT_EQ(cell(3, 1).shown_foreground(), colours.light_red);
  EXPECT_EQ(cell(3, 1).background, colours.blue);
  EXPECT_EQ(cell(6, 1).shown_foreground(), colours.yellow);
  EXPECT_EQ(cell(6, 2).shown_foreground(), colours.white);
  EXPECT_EQ(cell(6, 2).background, colours.blue);
  EXPECT_EQ(cell(1, 46).shown_foreground(), colours.light_green);
  EXPECT_EQ(cell(12, 48).shown_foreground(), colours.light_magenta);
  EXPECT_EQ(cell(80, 50).background, colours.blue);
}

INSTANTIATE_TEST_SUITE_P(Modes, ListColoursIn,
                         testing::Values(ListColours{"Vga", nullptr, 18, 203, 227, 231, 83, 207},
                                         ListColours{"VgaAsked", "vga", 18, 203, 227, 231, 83, 207},
                                         ListColours{"Terminal", "terminal", 4, 9, 11, 15, 10, 13}),
                         [](const testing::TestParamInfo<ListColours>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(UnitListE2e, PagesForwardAndBack) {
  ASSERT_TRUE(session.start(folder.command()));
  ASSERT_TRUE(session.wait_for("INPUT:"));
  session.send_keys("z ");
  ASSERT_TRUE(session.wait_for(entry(80)));
  EXPECT_EQ(row(1).substr(0, entry(80).size()), entry(80));
  session.send_keys("a ");
  ASSERT_TRUE(session.wait_for(entry(0)));
  EXPECT_EQ(row(1).substr(0, entry(0).size()), entry(0));
}

TEST_F(UnitListE2e, TruncateCutsTheFile) {
  ASSERT_TRUE(session.start(folder.command()));
  ASSERT_TRUE(session.wait_for("INPUT:"));
  session.send_keys("t ");
  ASSERT_TRUE(session.wait_for("FROM:"));
  session.send_keys("300");
  session.send_key("Enter");
  ASSERT_TRUE(
      session.wait_for([](const PaneText& screen) { return !screen_contains(screen, "FROM:"); }));
  const std::vector<uint8_t> bytes = folder.equipment();
  EXPECT_EQ(bytes.size(), 2u + 50u * 300u);
  EXPECT_EQ(bytes[0] | (bytes[1] << 8), 300);
}

std::string file_text(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST_F(UnitListE2e, QuitGivesTheTerminalBackWithExitStatusZero) {
  // PS1 through env: bash drops it from the environment that tmux gives it.
  ASSERT_TRUE(session.start("env 'PS1=READY$ ' bash --norc --noprofile"));
  ASSERT_TRUE(session.wait_for("READY$"));
  const std::string before = shell_quoted(folder.file("before"));
  const std::string after = shell_quoted(folder.file("after"));
  session.send_keys("stty -g > " + before + "; (" + folder.command() +
                    "); echo \"EXIT=$?\"; stty -g > " + after);
  session.send_key("Enter");
  ASSERT_TRUE(session.wait_for("INPUT:"));
  session.send_keys("q");
  session.send_key("Enter");
  ASSERT_TRUE(session.wait_for("EXIT=0"));
  EXPECT_FALSE(screen_contains(session.capture(), "INPUT:")) << "the alternate screen is left";
  ASSERT_TRUE(
      session.wait_for([&](const PaneText&) { return !file_text(folder.file("after")).empty(); }));
  EXPECT_EQ(file_text(folder.file("after")), file_text(folder.file("before")));
}

}  // namespace
