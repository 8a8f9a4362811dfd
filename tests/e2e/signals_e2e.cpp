// The real program in a shell in tmux, ended by Ctrl-C, SIGTERM or SIGHUP
// on each of its screens: the terminal must be given back as it was and
// the file left whole. Also a window made too small and large again.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_folder.h"
#include "e2e/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Whether the folder holds its demo file.
bool made(const ProgramFolder& folder) { return fs::exists(folder.file("panzequp.eqp")); }

testing::AssertionResult consistent(const std::string& file) {
  if (file.size() < 2) return testing::AssertionFailure() << "no header: " << file.size();
  const auto count =
      static_cast<int16_t>(static_cast<uint8_t>(file[0]) | (static_cast<uint8_t>(file[1]) << 8));
  const size_t want = 2 + 50 * static_cast<size_t>(count < 0 ? 0 : count);
  if (count < 0 || file.size() != want)
    return testing::AssertionFailure() << "count " << count << ", " << file.size() << " bytes";
  return testing::AssertionSuccess();
}

// The shell line: the terminal's settings before and after, the program's
// pid (the sh execs it) and its exit status.
const char kCommandLine[] =
    "stty -g > before.stty; sh -c 'echo $$ > pid; exec ./quorvel panzequp.eqp'; "
    "echo \"EXIT=$?.\"; stty -g > after.stty";

// The shell's prompt; captured rows lose their trailing blanks.
constexpr const char* kPrompt = "qvshell$";

// The row at whose start the shell printed the program's exit status, or -1.
int exit_row(const PaneText& screen) {
  for (size_t row = 0; row < screen.size(); ++row)
    if (screen[row].rfind("EXIT=", 0) == 0) return static_cast<int>(row);
  return -1;
}

enum class Ending { ctrl_c, sigterm, sighup };

struct Screen {
  std::string name;
  std::vector<std::string> keys;  // typed after the list shows, one send each
  std::string shown;              // what the screen then shows
};

const Screen kScreens[] = {
    {"unit list", {}, "Z - next page"},
    {"unit screen", {"5\r"}, "Q - back to the unit list"},
    {"number entry", {"5\r", "3 "}, "NEW VALUE:"},
    {"name editor", {"5\r", "0 ", "Tig"}, "NEW VALUE: Tig"},
    {"help viewer", {"5\r", "h0\r"}, "Item 0 - Unit Label"},
    {"pause", {"i", "\r"}, "INPUT: i"},
};

// Sends each piece of keys in turn; "\r" is Enter and "\x1b" is Esc.
void type(TmuxSession& session, const std::vector<std::string>& keys) {
  for (const std::string& piece : keys) {
    if (piece == "\r")
      session.send_key("Enter");
    else if (piece == "\x1b")
      session.send_key("Escape");
    else
      session.send_keys(piece);
  }
}

struct Case {
  const Screen* screen;
  Ending ending;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.screen->name << " " << static_cast<int>(c.ending);
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string name = info.param.screen->name;
  for (char& c : name)
    if (c == ' ') c = '_';
  switch (info.param.ending) {
    case Ending::ctrl_c:
      return name + "_CtrlC";
    case Ending::sigterm:
      return name + "_SIGTERM";
    case Ending::sighup:
      return name + "_SIGHUP";
  }
  return name;
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const Screen& screen : kScreens)
    for (Ending ending : {Ending::ctrl_c, Ending::sigterm, Ending::sighup})
      cases.push_back({&screen, ending});
  return cases;
}

class SignalsE2e : public testing::TestWithParam<Case> {
 protected:
  // Starts the shell in the folder and the program from it; true when the
  // list shows.
  testing::AssertionResult start_program() {
    if (!made(folder)) return testing::AssertionFailure() << "no demo file";
    const std::string shell = "cd " + shell_quoted(folder.path()) + " && env PS1='" + kPrompt +
                              " ' bash --norc --noprofile";
    if (!session.start(shell, 80, 50, {"LANG=C.UTF-8", "XDG_STATE_HOME=" + folder.file("state")}))
      return testing::AssertionFailure() << "tmux did not start";
    testing::AssertionResult prompt = session.wait_for(kPrompt);
    if (!prompt) return prompt;
    session.send_keys(kCommandLine);
    session.send_key("Enter");
    return session.wait_for("Z - next page");
  }

  // The program's pid, once the sh before it has written it.
  pid_t program_pid() {
    pid_t pid = 0;
    session.wait_for(
        [&](const PaneText&) {
          std::ifstream in(folder.file("pid"));
          return static_cast<bool>(in >> pid) && pid > 0;
        },
        milliseconds(5000));
    return pid;
  }

  ProgramFolder folder;
  TmuxSession session;
};

TEST_P(SignalsE2e, TheProgramEndsAndGivesTheTerminalBack) {
  const Case& c = GetParam();
  ASSERT_TRUE(start_program());
  type(session, c.screen->keys);
  ASSERT_TRUE(session.wait_for(c.screen->shown));

  const auto sent = std::chrono::steady_clock::now();
  switch (c.ending) {
    case Ending::ctrl_c:
      session.send_key("C-c");
      break;
    case Ending::sigterm:
      ASSERT_EQ(kill(program_pid(), SIGTERM), 0);
      break;
    case Ending::sighup:
      ASSERT_EQ(kill(program_pid(), SIGHUP), 0);
      break;
  }
  // The shell's own "EXIT=" row, then its prompt after it; the command line
  // on the rows above holds both strings too, but not at a row's start.
  ASSERT_TRUE(session.wait_for([](const PaneText& screen) { return exit_row(screen) >= 0; }));
  const auto took = std::chrono::steady_clock::now() - sent;
  if (c.screen->name == "pause") {
    EXPECT_LT(took, milliseconds(2500)) << "the end must cut the three-second pause short";
  }
  ASSERT_TRUE(session.wait_for([](const PaneText& screen) {
    const int row = exit_row(screen);
    for (size_t next = static_cast<size_t>(row) + 1; row >= 0 && next < screen.size(); ++next)
      if (screen[next].rfind(kPrompt, 0) == 0) return true;
    return false;
  }));
  const PaneText screen = session.capture();
  EXPECT_FALSE(screen_contains(screen, "Z - next page")) << screen_dump(screen);
  EXPECT_FALSE(screen_contains(screen, "Q - back to the unit list")) << screen_dump(screen);
  EXPECT_EQ(screen[static_cast<size_t>(exit_row(screen))], "EXIT=0.") << screen_dump(screen);
  ASSERT_TRUE(session.wait_for(
      [&](const PaneText&) { return !file_text(folder.file("after.stty")).empty(); }));
  EXPECT_EQ(file_text(folder.file("after.stty")), file_text(folder.file("before.stty")));
  EXPECT_TRUE(consistent(file_text(folder.file("panzequp.eqp"))));
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, SignalsE2e, testing::ValuesIn(all_cases()), case_name);

// Too small a window shows the notice; 80×50 again shows the same screen.
struct ResizedScreen {
  Screen screen;
  std::vector<std::string> leave;  // the keys that then end the program
};

void PrintTo(const ResizedScreen& s, std::ostream* out) { *out << s.screen.name; }

class ResizeE2e : public testing::TestWithParam<ResizedScreen> {};

TEST_P(ResizeE2e, ASmallWindowShowsTheNoticeAndTheScreenComesBack) {
  const Screen& s = GetParam().screen;
  ProgramFolder folder;
  ASSERT_TRUE(made(folder));
  TmuxSession session;
  ASSERT_TRUE(session.start(folder.command_with_status("panzequp.eqp"), 80, 50, {"LANG=C.UTF-8"}));
  ASSERT_TRUE(session.wait_for("Z - next page"));
  type(session, s.keys);
  ASSERT_TRUE(session.wait_for(s.shown));
  const PaneText before = session.capture();

  struct Size {
    int width, height;
  };
  for (const Size size : {Size{80, 30}, Size{60, 50}, Size{40, 20}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    session.resize(size.width, size.height);
    ASSERT_TRUE(session.wait_for("needs a terminal of at least"));
    EXPECT_FALSE(screen_contains(session.capture(), s.shown));
    session.resize(80, 50);
    EXPECT_TRUE(session.wait_for([&](const PaneText& screen) { return screen == before; }));
  }
  type(session, GetParam().leave);
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(session.exit_status(), 0);
}

const ResizedScreen kResizedScreens[] = {
    {{"list", {}, "Z - next page"}, {"q\r"}},
    {{"unit", {"5\r"}, "Q - back to the unit list"}, {"q\r", "q\r"}},
    {{"number_entry", {"5\r", "3 "}, "NEW VALUE:"}, {"q\r", "q\r"}},
    {{"name_editor", {"5\r", "0 ", "Tig"}, "NEW VALUE: Tig"}, {"\r", "q\r", "q\r"}},
    {{"help_viewer", {"5\r", "h0\r"}, "Item 0 - Unit Label"}, {"\x1b", "q\r", "q\r"}},
};

INSTANTIATE_TEST_SUITE_P(EveryScreen, ResizeE2e, testing::ValuesIn(kResizedScreens),
                         [](const testing::TestParamInfo<ResizedScreen>& info) {
                           return info.param.screen.name;
                         });

}  // namespace
