// The console on a real terminal: console_probe run in tmux at 80×50.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "e2e/program_folder.h"
#include "e2e/tmux_session.h"

namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

const std::string kProbe = shell_quoted(CONSOLE_PROBE_BINARY);
constexpr const char* kTitle = "quorvel console probe";

class ConsoleE2e : public testing::Test {
 protected:
  // The cell at a 1-based column and row.
  PaneCell cell(int column, int row) {
    const auto cells = session.capture_cells();
    const auto r = static_cast<size_t>(row - 1), c = static_cast<size_t>(column - 1);
    if (r >= cells.size() || c >= cells[r].size()) return PaneCell{"?", -3, -3, false};
    return cells[r][c];
  }
  std::string text_at(int column, int row) { return cell(column, row).text; }
  // Waits until the 1-based row reads exactly text.
  testing::AssertionResult row_shows(int row, const std::string& text) {
    const auto index = static_cast<size_t>(row - 1);
    return session.wait_for(
        [&](const PaneText& screen) { return screen.size() > index && screen[index] == text; });
  }
  // Waits until row 20, where the probe shows the last key, reads exactly text.
  testing::AssertionResult key_shows(const std::string& text) { return row_shows(20, text); }

  TmuxSession session;
};

TEST_F(ConsoleE2e, DrawsTheBoxInDoubleLines) {
  ASSERT_TRUE(session.start(kProbe));
  ASSERT_TRUE(session.wait_for(kTitle));
  // Read beyond what was waited for: the frame written whole first.
  session.settled_capture();
  const auto cells = session.capture_cells();
  ASSERT_GE(cells.size(), 7u);
  struct Case {
    int column, row;
    const char* text;
  };
  const Case cases[] = {{10, 3, "╔"}, {11, 3, "═"}, {40, 3, "═"}, {41, 3, "╗"},
                        {10, 4, "║"}, {41, 6, "║"}, {10, 7, "╚"}, {25, 7, "═"},
                        {41, 7, "╝"}, {9, 3, " "},  {42, 3, " "}};
  for (const Case& c : cases)
    EXPECT_EQ(text_at(c.column, c.row), c.text) << c.column << "," << c.row;
}

// On a 256-colour terminal, in the VGA colours, and on an 8-colour one,
// where bold gives the bright colours.
struct TerminalColours {
  const char* name;
  const char* term;
  int yellow, brown, black;
  // The DOS colours 1, 3, 4, 6, 7, 9, 12, 14 and 15 as the pane shows them.
  std::array<int, 9> shown;
};

// A case is shown by its name where a test fails.
void PrintTo(const TerminalColours& c, std::ostream* out) { *out << c.name; }

class ColoursOn : public ConsoleE2e, public testing::WithParamInterface<TerminalColours> {};

TEST_P(ColoursOn, TheTerminal) {
  const TerminalColours& colours = GetParam();
  ASSERT_TRUE(session.start(kProbe, 80, 50, {std::string("TERM=") + colours.term}));
  ASSERT_TRUE(session.wait_for(kTitle));
  // Read beyond what was waited for: the frame written whole first.
  session.settled_capture();
  const PaneCell corner = cell(10, 3);
  EXPECT_EQ(corner.shown_foreground(), colours.yellow);
  EXPECT_EQ(corner.background, colours.brown);
  const PaneCell inside = cell(20, 5);
  EXPECT_EQ(inside.shown_foreground(), colours.yellow);
  EXPECT_EQ(inside.background, colours.brown);
  // The line of colours: "Cnn " for DOS colour nn from column 1 of row 12.
  const int dos[] = {1, 3, 4, 6, 7, 9, 12, 14, 15};
  for (size_t i = 0; i < colours.shown.size(); ++i) {
    const PaneCell shown = cell(1 + 4 * dos[i], 12);
    EXPECT_EQ(shown.text, "C") << dos[i];
    EXPECT_EQ(shown.shown_foreground(), colours.shown[i]) << "DOS colour " << dos[i];
    EXPECT_EQ(shown.background, colours.black) << "DOS colour " << dos[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, ColoursOn,
    testing::Values(
        TerminalColours{
            "Many", "tmux-256color", 227, 94, 16, {18, 37, 124, 94, 248, 63, 203, 227, 231}},
        // Curses has blue and red, cyan and brown (yellow) the other way round.
        TerminalColours{"Eight", "screen", 11, 3, 0, {4, 6, 1, 3, 7, 12, 9, 11, 15}}),
    [](const testing::TestParamInfo<TerminalColours>& info) {
      return std::string(info.param.name);
    });

TEST_F(ConsoleE2e, KeysArriveAsDosCodes) {
  ASSERT_TRUE(session.start(kProbe));
  ASSERT_TRUE(session.wait_for(kTitle));
  struct Case {
    const char* key;
    const char* shown;
  };
  const Case cases[] = {{"Up", "KEY 0 72"},    {"Left", "KEY 0 75"},  {"Down", "KEY 0 80"},
                        {"Right", "KEY 0 77"}, {"Home", "KEY 0 71"},  {"End", "KEY 0 79"},
                        {"PPage", "KEY 0 73"}, {"NPage", "KEY 0 81"}, {"IC", "KEY 0 82"},
                        {"DC", "KEY 0 83"},    {"F1", "KEY 0 59"},    {"F10", "KEY 0 68"},
                        {"Enter", "KEY 13"},   {"BSpace", "KEY 8"},   {"Tab", "KEY 9"},
                        {"C-h", "KEY 8"},      {"C-j", "KEY 13"},     {"Up", "KEY 0 72"}};
  for (const Case& c : cases) {
    session.send_key(c.key);
    EXPECT_TRUE(key_shows(c.shown)) << c.key;
  }
  session.send_keys("a");
  EXPECT_TRUE(key_shows("KEY 97"));
  session.send_keys("é");  // code page 437 has it as 130
  EXPECT_TRUE(key_shows("KEY 130"));
  EXPECT_TRUE(row_shows(21, "KEYS READ 20"));
  session.send_keys("€-");  // code page 437 lacks the euro sign: ignored
  EXPECT_TRUE(key_shows("KEY 45"));
  EXPECT_TRUE(row_shows(21, "KEYS READ 21"));
}

TEST_F(ConsoleE2e, EscapeEndsTheProgram) {
  ASSERT_TRUE(session.start(kProbe));
  ASSERT_TRUE(session.wait_for(kTitle));
  session.send_key("Escape");
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(session.exit_status(), 0);
}

TEST_F(ConsoleE2e, CtrlCEndsTheProgramCleanly) {
  ASSERT_TRUE(session.start(kProbe));
  ASSERT_TRUE(session.wait_for(kTitle));
  session.send_key("C-c");
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(session.exit_status(), 0);
}

// A shell that notes the terminal's settings, runs the probe, notes them
// again and shows the probe's exit status as EXIT=n.
class ProbeInShell : public ConsoleE2e {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvel-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    // env, because bash drops PS1 from the shell that tmux runs it with.
    ASSERT_TRUE(session.start("env 'PS1=READY$ ' bash --norc --noprofile"));
    ASSERT_TRUE(session.wait_for("READY$"));
    session.send_keys("stty -g > " + shell_quoted((folder / "before").string()) + "; " + kProbe +
                      "; echo \"EXIT=$?\"; stty -g > " + shell_quoted((folder / "after").string()));
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for(kTitle));
  }
  void TearDown() override {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }

  // The probe's process: the newest child of the newest child, and so on,
  // of the pane's shell.
  pid_t probe_pid() {
    std::string pid = std::to_string(session.pane_pid());
    for (;;) {
      std::istringstream children(file_text("/proc/" + pid + "/task/" + pid + "/children"));
      std::string child, newest;
      while (children >> child) newest = child;
      if (newest.empty()) return static_cast<pid_t>(std::atoi(pid.c_str()));
      pid = newest;
    }
  }

  // The probe ended with status, left the alternate screen and gave the
  // terminal its settings back.
  void expect_given_back(int status) {
    ASSERT_TRUE(session.wait_for("EXIT=" + std::to_string(status)));
    const PaneText screen = session.capture();
    EXPECT_TRUE(screen_contains(screen, "stty -g >")) << screen_dump(screen);
    EXPECT_FALSE(screen_contains(screen, "╔")) << screen_dump(screen);
    ASSERT_TRUE(
        session.wait_for([&](const PaneText&) { return !file_text(folder / "after").empty(); }));
    const std::string settings = file_text(folder / "before");
    EXPECT_FALSE(settings.empty());
    EXPECT_EQ(file_text(folder / "after"), settings);
  }

  std::filesystem::path folder;
};

TEST_F(ProbeInShell, EscapeGivesTheTerminalBackAsItWas) {
  session.send_key("Up");
  ASSERT_TRUE(key_shows("KEY 0 72"));
  session.send_key("Escape");
  expect_given_back(0);
}

TEST_F(ProbeInShell, TerminateSignalEndsTheProgramCleanly) {
  const pid_t probe = probe_pid();
  ASSERT_GT(probe, 0);
  ASSERT_EQ(kill(probe, SIGTERM), 0);
  expect_given_back(0);
}

TEST_F(ProbeInShell, HangUpSignalEndsTheProgramCleanly) {
  const pid_t probe = probe_pid();
  ASSERT_GT(probe, 0);
  ASSERT_EQ(kill(probe, SIGHUP), 0);
  expect_given_back(0);
}

TEST_F(ProbeInShell, ACrashStillGivesTheTerminalBack) {
  const pid_t probe = probe_pid();
  ASSERT_GT(probe, 0);
  ASSERT_EQ(kill(probe, SIGSEGV), 0);
  expect_given_back(128 + SIGSEGV);
}

TEST_F(ConsoleE2e, TooSmallATerminalShowsANoticeUntilEnlarged) {
  ASSERT_TRUE(session.start(kProbe));
  ASSERT_TRUE(session.wait_for(kTitle));
  session.resize(70, 30);
  ASSERT_TRUE(session.wait_for("at least 80 x 50; this one is 70 x 30"));
  EXPECT_TRUE(session.wait_for("press Ctrl-C to quit"));
  EXPECT_FALSE(screen_contains(session.capture(), "╔"));
  // A key while the notice shows is ignored; the second small size makes
  // sure it has come before the terminal is large again.
  session.send_key("Up");
  session.resize(75, 40);
  ASSERT_TRUE(session.wait_for("this one is 75 x 40"));
  session.resize(80, 50);
  ASSERT_TRUE(session.wait_for([](const PaneText& screen) {
    return screen_contains(screen, kTitle) && !screen_contains(screen, "at least 80 x 50");
  }));
  // Read beyond what was waited for: the frame written whole first.
  session.settled_capture();
  EXPECT_EQ(text_at(10, 3), "╔");
  EXPECT_EQ(text_at(41, 7), "╝");
  EXPECT_EQ(cell(10, 3).background, 94) << "brown, in the VGA colours";
  EXPECT_FALSE(screen_contains(session.capture(), "KEY 0 72"));
  session.send_key("Left");
  EXPECT_TRUE(key_shows("KEY 0 75"));
  EXPECT_TRUE(row_shows(21, "KEYS READ 1"));
}

TEST_F(ConsoleE2e, LargerTerminalKeepsTheScreenTopLeft) {
  ASSERT_TRUE(session.start(kProbe, 100, 60));
  ASSERT_TRUE(session.wait_for(kTitle));
  // Read beyond what was waited for: the frame written whole first.
  session.settled_capture();
  EXPECT_EQ(text_at(10, 3), "╔");
  session.resize(90, 55);
  session.send_key("Up");
  ASSERT_TRUE(key_shows("KEY 0 72"));
  EXPECT_EQ(text_at(41, 7), "╝");
}

TEST_F(ConsoleE2e, WorksInALocaleThatIsNotUtf8) {
  ASSERT_TRUE(session.start(kProbe, 80, 50, {"LC_ALL=C", "LANG=C"}));
  ASSERT_TRUE(session.wait_for(kTitle));
  // Read beyond what was waited for: the frame written whole first.
  session.settled_capture();
  EXPECT_EQ(text_at(10, 3), "╔");
}

TEST_F(ConsoleE2e, RefusesADumbTerminal) {
  ASSERT_TRUE(session.start(kProbe, 80, 50, {"TERM=dumb"}));
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(session.exit_status(), 3);
  EXPECT_TRUE(session.wait_for("that can place the cursor, and TERM=dumb cannot"));
}

TEST_F(ConsoleE2e, RefusesInputThatIsNotATerminal) {
  ASSERT_TRUE(session.start(kProbe + " < /dev/null"));
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(session.exit_status(), 3);
  EXPECT_TRUE(session.wait_for("must not be redirected"));
}

// Keys read before the full-screen mode: no echo, the same codes, and the
// terminal's settings as they were.
TEST_F(ConsoleE2e, ReadsAKeyBeforeFullScreen) {
  char pattern[] = "/tmp/quorvel-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  const std::string before = shell_quoted((folder / "before").string());
  const std::string after = shell_quoted((folder / "after").string());
  ASSERT_TRUE(session.start("env 'PS1=READY$ ' bash --norc --noprofile"));
  ASSERT_TRUE(session.wait_for("READY$"));
  session.send_keys("stty -g > " + before + "; " + kProbe + " before; " + kProbe +
                    " before; stty -g > " + after + "; echo FINISHED");
  session.send_key("Enter");
  // Keys typed before the probe turns echo off would be echoed by the
  // terminal. The shell's line editor has echo off too, and so has the
  // probe before it ends: a probe of its own must be waiting for the key.
  const std::string tty = session.pane_tty();
  int probe = 0;
  const auto probe_waits = [&](const PaneText&) {
    const int running = session.running_pid();
    if (running == probe ||
        file_text("/proc/" + std::to_string(running) + "/comm") !=
            std::filesystem::path(CONSOLE_PROBE_BINARY).filename().string() + "\n")
      return false;
    const std::string channel = file_text("/proc/" + std::to_string(running) + "/wchan");
    const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    termios settings{};
    const bool got = fd >= 0 && tcgetattr(fd, &settings) == 0;
    if (fd >= 0) close(fd);
    if (!got || (settings.c_lflag & ECHO) != 0) return false;
    if (channel.find("poll") == std::string::npos && channel != "0" && !channel.empty())
      return false;
    probe = running;
    return true;
  };
  ASSERT_TRUE(session.wait_for(probe_waits));
  session.send_key("Up");
  ASSERT_TRUE(session.wait_for("BEFORE KEY 0 72"));
  ASSERT_TRUE(session.wait_for(probe_waits));
  session.send_keys("q");
  ASSERT_TRUE(session.wait_for("BEFORE KEY 113"));
  ASSERT_TRUE(session.wait_for("FINISHED"));
  const PaneText screen = session.capture();
  EXPECT_FALSE(screen_contains(screen, "^[")) << screen_dump(screen);  // no echo
  EXPECT_EQ(file_text(folder / "after"), file_text(folder / "before"));
  std::filesystem::remove_all(folder);
}

TEST_F(ConsoleE2e, ReadsAKeyFromAPipeBeforeFullScreen) {
  ASSERT_TRUE(session.start("printf 'x' | " + kProbe + " before; " + kProbe +
                            " before < /dev/null; echo FINISHED"));
  ASSERT_TRUE(session.wait_for("FINISHED"));
  const PaneText screen = session.capture();
  EXPECT_TRUE(screen_contains(screen, "BEFORE KEY 120")) << screen_dump(screen);
  // The end of the input counts as Esc.
  EXPECT_TRUE(screen_contains(screen, "BEFORE KEY 27")) << screen_dump(screen);
}

}  // namespace
