// The colour question over a slow link: keys typed while it waits reach
// the program, and replies that come after its wait are taken out of the
// keys whole, the keys around them kept in order.

#include "console/late_replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/byte_cases.h"
#include "support/script_backend.h"
#include "support/terminal_bytes.h"

namespace {

// In the cases below '|' is a moment with no key waiting and '#' the Up
// key as curses gives it (KEY_UP); every other byte is a character. The
// keys given back show each moment as '|' where it came.
constexpr int kCursesUp = 0403;

std::string sifted(LateReplies& late, std::string_view steps) {
  std::string out;
  const auto add = [&out](const std::vector<CursesKey>& keys) {
    for (const CursesKey& key : keys)
      out += key.function_key ? (key.code == kCursesUp ? '#' : '?') : static_cast<char>(key.code);
  };
  for (const char step : steps) {
    if (step == '|') {
      add(sift_pause(late));
      out += '|';
    } else if (step == '#') {
      add(sift_key(late, {kCursesUp, true}));
    } else {
      add(sift_key(late, {static_cast<unsigned char>(step), false}));
    }
  }
  add(sift_pause(late));
  return out;
}

const std::string kDa1 = "\x1b[?64;1;2;6;9;15;18;21;22c";
const std::string kPalette = "\x1bP1$r0;38;5;123m\x1b\\";
const std::string kDirect = "\x1bP1$r0;38:2::1:2:3m\x1b\\";
const std::string kCount = "\x1bP1+r636F6C6F7273=323536\x1b\\";

TEST(LateReplies, TakenOutOfTheKeysWhole) {
  struct Case {
    const char* what;
    bool owed;
    std::string begun;  // held from before full screen
    std::string steps;
    std::string keys;
  };
  const std::string long_string = "\x1bP1$r" + std::string(90, '1');
  const Case cases[] = {
      {"every reply, keys between", true, "", "1" + kPalette + "7" + kDirect + kCount + kDa1 + "\r",
       "17\r"},
      {"refusals", true, "", "\x1bP0$r\x1b\\\x1bP0+r636F6C6F7273\x1b\\x", "x"},
      {"the device attributes alone", true, "", "a" + kDa1 + "b", "ab"},
      {"cut by moments with no key", true, "", "\x1bP1$r0;38|;5;123m\x1b|\\x|" + kDa1, "||x|"},
      {"Esc alone is a key", true, "", "\x1b|x", "\x1b|x"},
      {"Esc, then a reply", true, "", "\x1b" + kPalette + "x", "\x1bx"},
      {"Alt-P and keys", true, "", "\x1bP5\r", "\x1bP5\r"},
      {"Alt-P, then a reply", true, "", "\x1bP" + kPalette, "\x1bP"},
      {"Alt-P, then Up", true, "", "\x1bP#", "\x1bP#"},
      {"Esc inside a string ends it", true, "",
       "\x1bP1$r0\x1b"
       "5",
       "\x1bP1$r0\x1b"
       "5"},
      {"too long for a reply", true, "", long_string, long_string},
      {"a key sequence of CSI", true, "", "\x1b[1;5A", "\x1b[1;5A"},
      {"nothing owed after the attributes", true, "", kDa1 + kPalette, kPalette},
      {"nothing owed", false, "", kPalette + kDa1, kPalette + kDa1},
      {"begun before full screen", true, "\x1bP1$r0;3", "8;5;123m\x1b\\a" + kDa1, "a"},
      {"the attributes begun", true, "\x1b[?64;", "1;2cx" + kPalette, "x" + kPalette},
      {"begun, yet no reply", true, "\x1bPz", "a", "a"},
  };
  for (const Case& c : cases) {
    LateReplies late;
    late.owed = c.owed;
    hold_reply_begun(late, c.begun);
    EXPECT_EQ(sifted(late, c.steps), c.keys) << c.what;
  }
}

bool unit_open(const ScreenBuffer& screen, int unit) {
  const std::string title = "Unit " + std::to_string(unit) + " ";
  for (int row = 1; row <= kScreenHeight; ++row)
    if (row_text(screen, row).find(title) != std::string::npos) return true;
  return false;
}

// An xterm whose replies come late, or with keys typed meanwhile.
struct SlowTerminal {
  const char* what;
  std::string answer;  // sent once asked, before full screen
  // Sent after the first frame, each piece once the keys before it were
  // read: the late replies and the keys typed among them.
  std::vector<std::string> pieces;
  std::vector<int> key_counts;  // keys in each piece
  int unit;                     // the unit the keys open
};

class SlowLink : public testing::TestWithParam<SlowTerminal> {};

TEST_P(SlowLink, TypedKeysCountAndLateRepliesDoNot) {
  const SlowTerminal& terminal = GetParam();
  BenchFolder folder;
  PtyOptions options = folder.pty_options();
  options.term = "xterm";
  options.answer = terminal.answer;
  options.timeout_ms = 5000;  // a key lost fails the case, not the run
  PtySession session(options);
  ASSERT_TRUE(session.ok()) << session.error();
  Phase phase;
  for (size_t piece = 0; piece < terminal.pieces.size(); ++piece)
    ASSERT_TRUE(session.typed_ahead(terminal.pieces[piece], terminal.key_counts[piece], phase))
        << session.error();
  // The keys did their work, and nothing of a reply stands at the prompt.
  EXPECT_TRUE(unit_open(session.screen(), terminal.unit)) << row_text(session.screen(), 1);
  EXPECT_EQ(row_text(session.screen(), 41, 1, 25), "Q - back to the unit list");
  EXPECT_EQ(row_text(session.screen(), 44), "INPUT:" + std::string(74, ' '));
}

const std::string kXtermReplies =
    kPalette + "\x1bP1$r0;38;5;16m\x1b\\" + "\x1bP0+r636F6C6F7273\x1b\\" + kDa1;

const SlowTerminal kSlowTerminals[] = {
    {"typed before the answer", "5\r" + kXtermReplies, {""}, {2}, 5},
    {"typed between the replies", kPalette + "5" + kCount + "\r" + kDa1, {""}, {2}, 5},
    {"typed and no answer", "5\r", {""}, {2}, 5},
    {"the replies after the wait", "", {kXtermReplies + "17\r"}, {3}, 17},
    {"typed among late replies", "", {"1" + kPalette + "7" + kCount + kDa1 + "\r"}, {3}, 17},
    {"late replies cut in two",
     "",
     {"1\x1bP1$r0;38;5;1", "23m\x1b\\7" + kDa1, "\r"},
     {1, 1, 1},
     17},
    {"typed before, the replies late", "1", {kXtermReplies + "7\r"}, {3}, 17},
};

INSTANTIATE_TEST_SUITE_P(Terminals, SlowLink, testing::ValuesIn(kSlowTerminals),
                         [](const testing::TestParamInfo<SlowTerminal>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p != '\0'; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
