// The terminal's title in tmux, as its pane title shows it: where the user
// is on each screen, and the user's own title given back at the end, at
// Ctrl-Z and when a signal ends the program; none where TERM takes none.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "e2e/program_folder.h"
#include "e2e/tmux_session.h"

namespace {

constexpr const char* kPrompt = "qvshell$";
constexpr const char* kUsersTitle = "the user's own title";
const std::string kFirstPage = "panzequp.eqp: units 0\u201379 of 420 - quorvel";

// An interactive shell (with job control) in tmux whose pane has the
// user's title, the program started from it.
class TitleE2e : public testing::Test {
 protected:
  // Each stage is confirmed before the next: prompt shown, user's title in place, program's list
  // drawn. Without the title check there might be no known title to give back.
  testing::AssertionResult start(const std::string& arguments = "panzequp.eqp",
                                 const std::string& term = "tmux-256color") {
    // The single quotes leave the octal escapes for printf to turn into ESC and BEL, and the title
    // goes in as the %s argument, so it is not read as a format. Bash reads no start-up files,
    // which could change the prompt or the title.
    const std::string shell = "cd " + shell_quoted(folder.path()) +
                              " && printf '\\033]2;%s\\007' " + shell_quoted(kUsersTitle) +
                              " && env PS1='" + kPrompt + " ' bash --norc --noprofile";
    if (!session.start(shell, 80, 50,
                       {"LANG=C.UTF-8", "TERM=" + term, "XDG_STATE_HOME=" + folder.file("state")}))
      return testing::AssertionFailure() << "tmux did not start";
    testing::AssertionResult prompt = session.wait_for(kPrompt);
    if (!prompt) return prompt;
    testing::AssertionResult own = title_becomes(kUsersTitle);
    if (!own) return own;
    session.send_keys("./quorvel " + arguments);
    session.send_key("Enter");
    return session.wait_for("Z - next page");
  }

  // The predicate ignores the screen it is handed and asks tmux for the title at each poll. The
  // last title read stays in seen, so a timeout reports both titles instead of a screen dump.
  testing::AssertionResult title_becomes(const std::string& title) {
    std::string seen;
    const testing::AssertionResult became = session.wait_for([&](const PaneText&) {
      seen = session.pane_title();
      return seen == title;
    });
    if (became) return became;
    return testing::AssertionFailure()
           << "the title is \"" << seen << "\", not \"" << title << "\"";
  }

  // Waits for the shell's prompt after the program has ended.
  testing::AssertionResult back_at_the_prompt() {
    return session.wait_for([](const PaneText& screen) {
      return !screen.empty() && !screen_contains(screen, "Z - next page") &&
             screen_contains(screen, kPrompt);
    });
  }

  ProgramFolder folder;
  // Declared after folder and so destroyed first: the tmux server is killed while the folder
  // object still exists.
  TmuxSession session;
};

struct Step {
  std::vector<std::string> keys;  // tmux key names or text, one send each
  std::string title;
};

TEST_F(TitleE2e, EachScreenSetsTheTitle) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(title_becomes(kFirstPage));
  // Each step starts on the screen that the one before left, so their order matters. Unit 17 is
  // opened from the second page, and q must come back to units 80–159, not to the page that holds
  // unit 17.
  const Step steps[] = {
      {{"z", "Enter"}, "panzequp.eqp: units 80\u2013159 of 420 - quorvel"},
      {{"17", "Enter"}, "panzequp.eqp: unit 17 of 420 - quorvel"},
      {{"h3", "Enter"}, "panzequp.eqp: help on Hard Attack - quorvel"},
      {{"Escape"}, "panzequp.eqp: unit 17 of 420 - quorvel"},
      {{"q", "Enter"}, "panzequp.eqp: units 80\u2013159 of 420 - quorvel"},
  };
  for (const Step& step : steps) {
    for (const std::string& key : step.keys) {
      // send_keys would type "Enter" as five letters, so key names have to go through send_key.
      if (key == "Enter" || key == "Escape")
        session.send_key(key);
      else
        session.send_keys(key);
    }
    EXPECT_TRUE(title_becomes(step.title));
  }
  session.send_keys("q");
  session.send_key("Enter");
  ASSERT_TRUE(back_at_the_prompt());
  EXPECT_TRUE(title_becomes(kUsersTitle));
}

TEST_F(TitleE2e, CtrlZGivesTheTitleBackAndFgSetsItAgain) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(title_becomes(kFirstPage));
  session.send_key("C-z");
  // Waits for the shell's own job message, so that "fg" is typed at the shell and not into the
  // program.
  ASSERT_TRUE(session.wait_for("Stopped"));
  EXPECT_TRUE(title_becomes(kUsersTitle));
  session.send_keys("fg");
  session.send_key("Enter");
  ASSERT_TRUE(session.wait_for("Z - next page"));
  EXPECT_TRUE(title_becomes(kFirstPage));
  session.send_keys("q");
  session.send_key("Enter");
  ASSERT_TRUE(back_at_the_prompt());
  EXPECT_TRUE(title_becomes(kUsersTitle));
}

class TitleSignalE2e : public TitleE2e, public testing::WithParamInterface<int> {};

TEST_P(TitleSignalE2e, ASignalThatEndsTheProgramGivesTheTitleBack) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(title_becomes(kFirstPage));
  // running_pid() follows the children down past the shells, so the signal goes to the program and
  // bash stays to show its prompt.
  ASSERT_EQ(kill(session.running_pid(), GetParam()), 0);
  ASSERT_TRUE(back_at_the_prompt());
  EXPECT_TRUE(title_becomes(kUsersTitle));
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, TitleSignalE2e,
                         testing::Values(SIGTERM, SIGHUP, SIGINT, SIGSEGV),
                         [](const testing::TestParamInfo<int>& info) {
                           // The SIGTERM case gets the name suffix TERM.
                           return std::string(sigabbrev_np(info.param));
                         });

TEST_F(TitleE2e, NoTitleLeavesTheTitleAlone) {
  ASSERT_TRUE(start("--no-title panzequp.eqp"));
  session.send_keys("17");
  session.send_key("Enter");
  ASSERT_TRUE(session.wait_for("Q - back to the unit list"));
  // An unchanged title gives nothing to wait for, so it is read once, after the unit screen has
  // been drawn.
  EXPECT_EQ(session.pane_title(), kUsersTitle);
}

TEST_F(TitleE2e, ATerminalThatTakesNoTitleGetsNone) {
  // tmux obeys the title sequence that start() prints even with TERM=vt100, so the user's title is
  // there to compare with.
  ASSERT_TRUE(start("panzequp.eqp", "vt100"));
  session.send_keys("17");
  session.send_key("Enter");
  ASSERT_TRUE(session.wait_for("Q - back to the unit list"));
  EXPECT_EQ(session.pane_title(), kUsersTitle);
}

}  // namespace
