// The VGA colours on a terminal that takes direct (RGB) colours: a terminfo
// entry of our own, compiled with tic, for the program run in tmux.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "e2e/program_folder.h"
#include "e2e/tmux_session.h"

namespace {

// An xterm that takes RGB: colour numbers below 8 are its own colours,
// others 0xRRGGBB, as in ncurses' xterm-direct.
constexpr const char* kDirectEntry = R"(quorvel-direct-test|xterm with direct colours for a test,
	colors#0x1000000, pairs#0x10000, RGB,
	setaf=\E[%?%p1%{8}%<%t3%p1%d%e38:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m,
	setab=\E[%?%p1%{8}%<%t4%p1%d%e48:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m,
	use=xterm-256color,
)";

TEST(DirectColourE2e, TheListInTheVgaColoursAsRgb) {
  ProgramFolder folder;
  const std::string source = folder.file("direct.ti"), database = folder.file("terminfo");
  std::ofstream(source) << kDirectEntry;
  const std::string compile =
      "tic -x -o " + shell_quoted(database) + " " + shell_quoted(source) + " >/dev/null 2>&1";
  if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "tic cannot compile a terminfo entry";

  TmuxSession session;
  ASSERT_TRUE(session.start(folder.command(), 80, 50,
                            {"TERM=quorvel-direct-test", "TERMINFO=" + database}));
  ASSERT_TRUE(session.wait_for("INPUT:"));
  // Read beyond what was waited for: the frame written whole first.
  session.settled_capture();
  const auto cells = session.capture_cells();
  const PaneCell number = cells.at(0).at(2), name = cells.at(1).at(5);
  // Light red #FF5F5F and white #FFFFFF on blue #000087.
  EXPECT_EQ(number.text, "0");
  EXPECT_EQ(number.foreground, kDirectColour + 0xFF5F5F);
  EXPECT_EQ(number.background, kDirectColour + 0x000087);
  EXPECT_EQ(name.foreground, kDirectColour + 0xFFFFFF);
  EXPECT_EQ(name.background, kDirectColour + 0x000087);
}

}  // namespace
