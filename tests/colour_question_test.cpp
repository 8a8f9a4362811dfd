// An xterm reached over ssh says TERM=xterm and nothing more: the program
// asks the terminal itself for its colours before full screen. Through a
// pseudo-terminal that answers as xterm does, as an 8-colour terminal
// does, or never: the colours of the first frame, no reply on the screen
// or in the keys, and the program going on when no answer comes.

// GCC 12 takes the cases' strings for uninitialised at -O2 in a Release build;
// GCC 13 no longer does.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "console/colour_question.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "console/colour_terminal.h"
#include "support/byte_cases.h"
#include "support/script_backend.h"
#include "support/terminal_bytes.h"

namespace {

// Follows the colour question from its parts to the whole program. Reply strings go straight into
// read_colour_answer, then colour_question_wanted is asked when the question is worth sending.
// Last, each row of kTerminals starts the program in a pseudo-terminal that gives that row's
// answer, and the bytes and screen of the first frame are searched for the colours chosen. The
// same session then takes keys, which shows that the replies did not end up in the input.
TEST(ColourAnswer, TheRepliesReadAsTheTerminalSendsThem) {
  struct Case {
    const char* what;
    std::string replies;
    // The braces fill complete, palette, direct and unfinished, in that order.
    ColourAnswer expected;
    std::string typed;
  };
  // The device attributes reply is what makes an answer complete: with it alone complete is true,
  // and without it complete stays false even when a colour reply has been read.
  const std::string da1 = "\x1b[?64;1;2;6;22c";
  // A colour counts only in a reply that begins with ESC P 1; the same text after ESC P 0 is a
  // refusal and sets nothing. Semicolons and colons are both accepted between the numbers.
  // Capability values travel as hex digits, so the "colors 256" row carries 323536, the characters
  // 2, 5 and 6. A count of 16777216 sets both palette and direct, while a direct colour reply
  // alone leaves palette false.
  const Case cases[] = {
      {"nothing yet", "", {false, false, false, ""}, ""},
      {"xterm, palette kept",
       "\x1bP1$r0;38;5;123m\x1b\\\x1bP1$r0;38;5;16m\x1b\\" + da1,
       {true, true, false, ""},
       ""},
      {"colons",
       "\x1bP1$r0;38:5:123m\x1b\\\x1bP1$r0;38:2::1:2:3m\x1b\\" + da1,
       {true, true, true, ""},
       ""},
      {"direct with semicolons", "\x1bP1$r0;38;2;1;2;3m\x1b\\" + da1, {true, false, true, ""}, ""},
      {"an 8-colour terminal",
       "\x1bP1$r0m\x1b\\\x1bP1$r0m\x1b\\\x1b[?1;2c",
       {true, false, false, ""},
       ""},
      {"the request refused", "\x1bP0$r\x1b\\\x1bP0$r\x1b\\" + da1, {true, false, false, ""}, ""},
      {"a refusal does not count", "\x1bP0$r0;38;5;123m\x1b\\" + da1, {true, false, false, ""}, ""},
      {"colors 256", "\x1bP1+r636F6C6F7273=323536\x1b\\" + da1, {true, true, false, ""}, ""},
      {"colors 8", "\x1bP1+r636f6c6f7273=38\x1b\\" + da1, {true, false, false, ""}, ""},
      {"colors 16777216",
       "\x1bP1+r636F6C6F7273=3136373737323136\x1b\\" + da1,
       {true, true, true, ""},
       ""},
      {"another capability", "\x1bP1+r524742=383A383A38\x1b\\" + da1, {true, false, false, ""}, ""},
      {"device attributes alone", da1, {true, false, false, ""}, ""},
      {"keys typed in between",
       "a\x1bP1$r0;38;5;123m\x1b\\b\x1b[A" + da1 + "c",
       {true, true, false, ""},
       "ab\x1b[Ac"},
      {"a reply cut short", "\x1bP1$r0;38;5;12", {false, false, false, "\x1bP1$r0;38;5;12"}, ""},
      {"the attributes cut short",
       "\x1bP1$r0;38;5;123m\x1b\\\x1b[?64;1",
       {false, true, false, "\x1b[?64;1"},
       ""},
      {"cut after its first byte", "a\x1b", {false, false, false, "\x1b"}, "a"},
      {"cut after ESC P", "a\x1bP", {false, false, false, "\x1bP"}, "a"},
      {"cut after ESC [", "\x1b[", {false, false, false, "\x1b["}, ""},
  };
  for (const Case& c : cases) {
    std::string typed;
    const ColourAnswer answer = read_colour_answer(c.replies, &typed);
    EXPECT_EQ(answer.complete, c.expected.complete) << c.what;
    EXPECT_EQ(answer.palette, c.expected.palette) << c.what;
    EXPECT_EQ(answer.direct, c.expected.direct) << c.what;
    // Whatever is not a reply must come through in its order. In "keys typed in between" the a,
    // the b, the arrow key ESC [ A and the c after the last reply give "ab", ESC [ A, "c",
    // although the arrow key starts with the same two bytes as the attributes.
    EXPECT_EQ(typed, c.typed) << c.what;
    // A tail that may still grow into a reply is held here and not handed over as typed: "a"
    // followed by a lone ESC gives typed "a" and unfinished ESC.
    EXPECT_EQ(answer.unfinished, c.expected.unfinished) << c.what;
  }
}

TEST(ColourQuestion, AskedOnlyWhereNothingElseTells) {
  struct Case {
    const char* term;
    int colours;
    ColourChoice choice;
    ColourHints hints;
    bool asked;
  };
  // The first flag is direct and the second is more; swapping them would still compile.
  const ColourHints none{}, direct{true, false}, more{false, true};
  // Only the first two rows ask. The others are settled by a hint, by an explicit choice, by an
  // entry that already has 256 colours, or by a terminal name for which the question is not sent,
  // whatever its colour count.
  const Case cases[] = {
      {"xterm", 8, ColourChoice::automatic, none, true},
      {"xterm-16color", 16, ColourChoice::automatic, none, true},
      {"xterm", 8, ColourChoice::automatic, more, false},
      {"xterm", 8, ColourChoice::automatic, direct, false},
      {"xterm", 8, ColourChoice::terminal, none, false},
      {"xterm", 8, ColourChoice::vga, none, false},
      {"xterm-256color", 256, ColourChoice::automatic, none, false},
      {"linux", 8, ColourChoice::automatic, none, false},
      {"vt100", -1, ColourChoice::automatic, none, false},
      {"screen", 8, ColourChoice::automatic, none, false},
      {"tmux", 8, ColourChoice::automatic, none, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(colour_question_wanted(c.term, c.colours, c.choice, c.hints), c.asked)
        << c.term << " " << static_cast<int>(c.choice);
}

// One simulated terminal and what the first frame must show for it: light_red has to occur in the
// output, and none of the sequences in absent may.
struct Terminal {
  const char* what;
  std::string answer;  // "" never answers
  const char* light_red;
  std::vector<const char*> absent;
};

// The same light red in three forms: entry 203 of the 256 colours, the direct colour 255, 95, 95,
// and the terminal's own red. Finding one of them tells which set of colours the program took.
const char* const kVga = "\x1b[38;5;203m";
const char* const kDirect = "\x1b[38:2::255:95:95m";
const char* const kOwnRed = "\x1b[31m";

class ColourQuestion : public testing::TestWithParam<Terminal> {};

TEST_P(ColourQuestion, TheAnswerChoosesTheColoursAndLeavesNoTrace) {
  const Terminal& terminal = GetParam();
  BenchFolder folder;
  PtyOptions options = folder.pty_options();
  // This name with its 8 colours, and no hint, is the case in which the question is sent.
  options.term = "xterm";
  options.answer = terminal.answer;
  // Read before the session is built, so the time covers starting the program as well as the wait
  // for an answer that may not come.
  const auto started = std::chrono::steady_clock::now();
  PtySession session(options);
  ASSERT_TRUE(session.ok()) << session.error();
  // The question waits a second at most.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  std::string bytes = session.first().output;
  const size_t asked = bytes.find(kColourQuestion);
  // This has to stop the test, since erasing at npos would throw std::out_of_range.
  ASSERT_NE(asked, std::string::npos) << "the terminal was asked";
  // What the question sets is no colour of the screens.
  bytes.erase(asked, kColourQuestion.size());
  EXPECT_NE(bytes.find(terminal.light_red), std::string::npos)
      << testing::PrintToString(bytes.substr(0, 400));
  for (const char* absent : terminal.absent)
    EXPECT_EQ(bytes.find(absent), std::string::npos) << absent;
  // No reply echoed: the terminal would show it.
  for (const char* echo : {"$r", "+r", "?64;", "?1;2c", "^["})
    EXPECT_EQ(bytes.find(echo), std::string::npos) << echo;
  // No reply taken for keys: the prompt stands alone, and the keys typed
  // next open the unit they name.
  EXPECT_EQ(row_text(session.first().screen, 44), "INPUT:" + std::string(74, ' '));
  Phase phase;
  // Reply bytes left in the input would come before the 17 and spoil the number.
  ASSERT_TRUE(session.keys(text_keys("17\r"), phase)) << session.error();
  bool unit_17 = false;
  // The space after 17 in the text searched for keeps a longer number such as 170 from matching.
  for (int row = 1; row <= kScreenHeight; ++row)
    unit_17 = unit_17 || row_text(session.screen(), row).find("Unit 17 ") != std::string::npos;
  EXPECT_TRUE(unit_17) << "unit 17 is open";
  // A list row can hold a unit's name too, so this line of 25 characters confirms that the unit's
  // own screen is showing.
  EXPECT_EQ(row_text(session.screen(), 41, 1, 25), "Q - back to the unit list");
}

// Must stay above kTerminals, whose strings are built from it: objects in one source file are
// initialised in the order of their definitions.
const std::string kDa1 = "\x1b[?64;1;2;6;9;15;18;21;22c";

// The last three rows expect the same fallback to the terminal's own red, whether the replies show
// no extra colours, only the attributes come, or nothing comes at all.
const Terminal kTerminals[] = {
    {"xterm",
     "\x1bP1$r0;38;5;123m\x1b\\\x1bP1$r0;38;5;16m\x1b\\\x1bP0+r636F6C6F7273\x1b\\" + kDa1,
     kVga,
     {"38:2:", "\x1b[31m"}},
    {"xterm with direct colour",
     "\x1bP1$r0;38:5:123m\x1b\\\x1bP1$r0;38:2::1:2:3m\x1b\\"
     "\x1bP1+r636F6C6F7273=3136373737323136\x1b\\" +
         kDa1,
     kDirect,
     {"38;5;"}},
    {"a colour count alone", "\x1bP1+r636F6C6F7273=323536\x1b\\" + kDa1, kVga, {"38:2:"}},
    {"an 8-colour terminal",
     "\x1bP1$r0m\x1b\\\x1bP1$r0m\x1b\\\x1bP0+r636F6C6F7273\x1b\\\x1b[?1;2c",
     kOwnRed,
     {"38;5;203", "38:2::"}},
    {"device attributes alone", "\x1b[?1;2c", kOwnRed, {"38;5;203", "38:2::"}},
    {"never answers", "", kOwnRed, {"38;5;203", "38:2::"}},
};

INSTANTIATE_TEST_SUITE_P(Terminals, ColourQuestion, testing::ValuesIn(kTerminals),
                         [](const testing::TestParamInfo<Terminal>& info) {
                           // GoogleTest wants unique names without spaces or punctuation, so "an
                           // 8-colour terminal" becomes "an8colourterminal". Two descriptions that
                           // differ only in punctuation would clash.
                           std::string name;
                           for (const char* p = info.param.what; *p != '\0'; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
