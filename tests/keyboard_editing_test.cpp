// Editing what is typed at INPUT:, FROM: and NEW VALUE:, and the extended
// keys there, as whole-program runs on the scripted console: what the
// prompt shows and what the file then holds agree.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/fixtures.h"

namespace {

// Feeds scripted key presses to the whole program or straight to the console, and checks the
// screen, the file and the values read. Keys travel as one list of ints, built by keys_of or
// keys_from_text. For program runs, run_keys writes a fresh file and plays the keys on it, and
// check_edit then compares one captured frame and the file's whole content. KeyboardTest leaves
// the program out: start must come first to install a scripted backend, after which the test calls
// the console's reading functions itself.
const int kBackspace = kKeyBackspace;
const int kLeft = extended_key(kScanLeft);
const int kUp = extended_key(kScanUp);
const int kDown = extended_key(kScanDown);
const int kPageUp = extended_key(kScanPageUp);
const int kPageDown = extended_key(kScanPageDown);
const int kF1 = extended_key(kScanF1);

// Typed text or one key, so that a case reads as the keys are pressed.
struct Typed {
  // The constructors are implicit so that a braced list can mix literals, built strings and key
  // codes. A literal needs its own one: going through std::string would take two user-defined
  // conversions, which the language does not chain.
  Typed(const char* text) : keys(keys_from_text(text)) {}
  Typed(const std::string& text) : keys(keys_from_text(text)) {}
  Typed(int key) : keys{key} {}
  std::vector<int> keys;
};

std::vector<int> keys_of(std::initializer_list<Typed> typed) {
  std::vector<int> keys;
  for (const Typed& t : typed) keys.insert(keys.end(), t.keys.begin(), t.keys.end());
  return keys;
}

// Bytes written from an item's position on.
struct Change {
  // position_of turns unit and item into the offset where the bytes are laid over the sample file.
  int unit;
  int item;
  Bytes bytes;
};

// before_key counts the case's keys from 0. In 1, 2, Backspace, 3, Enter, key 4 is the Enter, so
// frame 4 shows the prompt with the 3 typed and the word not yet ended.
struct EditCase {
  const char* name;
  std::vector<int> keys;
  size_t before_key;  // the screen just before this key is read...
  int row;            // ...shows this row (0: not looked at)
  std::string shown;  // starting with this, then blanks
  std::vector<Change> changes;
};

class KeyboardEditingTest : public ProgramTest {
 protected:
  // Rewrites the file before the run, so that no case sees what an earlier one stored.
  RunResult run_keys(const Bytes& file, const std::vector<int>& keys) {
    write_bytes(path, file);
    return run_program({path}, keys, options);
  }

  // Runs the case on a file of count sample units: the file then holds
  // exactly the case's changes, and its row shows what it names.
  void check_edit(const EditCase& c, int16_t count) {
    SCOPED_TRACE(c.name);
    const RunResult result = run_keys(equipment_bytes(count), c.keys);
    Bytes expected = equipment_bytes(count);
    // Only the named bytes are laid over the untouched sample, so comparing whole files also
    // catches a stray write elsewhere or a changed length.
    for (const Change& change : c.changes)
      for (size_t i = 0; i < change.bytes.size(); ++i)
        expected[position_of(change.unit, change.item) + i] = change.bytes[i];
    EXPECT_EQ(read_bytes(path), expected);
    // Guards the index below. A failed assert returns from check_edit alone, so the caller's loop
    // still runs its remaining cases.
    ASSERT_GT(result.backend->frames().size(), c.before_key);
    const ScreenBuffer& screen = result.backend->frames()[c.before_key];
    // Padding to 80 columns makes an erased character that is still on the screen fail the case.
    // The subtraction is unsigned, so shown must not be longer than 80 characters.
    EXPECT_TRUE(text_at(screen, 1, c.row, c.shown + std::string(80 - c.shown.size(), ' ')));
  }
};

TEST_F(KeyboardEditingTest, BackspaceAndLeftEraseOnTheScreenAndInTheWordAlike) {
  // In the first case the list opens unit 13, where "3 99" sets item 3 to 99. An edit that reached
  // only the screen would open another unit; one that reached only the word would fail the row
  // check. Item 24 takes two bytes, low byte first: 40000 without its last digit is 4000, or
  // 0x0FA0, stored as A0 0F.
  const EditCase cases[] = {
      {"list: Backspace",
       keys_of({"12", kBackspace, "3\r", "3 99\r"}),
       4,
       44,
       "INPUT: 13",
       {{13, 3, {99}}}},
      {"list: Left", keys_of({"12", kLeft, "3\r", "3 99\r"}), 4, 44, "INPUT: 13", {{13, 3, {99}}}},
      {"list: two Backspaces",
       keys_of({"123", kBackspace, kBackspace, "4\r", "3 99\r"}),
       6,
       44,
       "INPUT: 14",
       {{14, 3, {99}}}},
      {"list: Backspace at the empty word does nothing",
       keys_of({kBackspace, kBackspace,
                "5\r"
                "3 99\r"}),
       3,
       44,
       "INPUT: 5",
       {{5, 3, {99}}}},
      {"list: a word erased whole is as nothing typed",
       keys_of({"7", kBackspace, "\r5\r3 99\r"}),
       4,
       44,
       "INPUT: 5",
       {{5, 3, {99}}}},
      {"unit screen: Backspace",
       keys_of({"17\r3", kBackspace, "4 99\r"}),
       6,
       44,
       "INPUT: 4",
       {{17, 4, {99}}}},
      {"NEW VALUE: Backspace",
       keys_of({"17\r3 12", kBackspace, "5\r"}),
       9,
       45,
       "NEW VALUE: 15",
       {{17, 3, {15}}}},
      {"NEW VALUE: Left",
       keys_of({"17\r24 40000", kLeft, "\r"}),
       12,
       45,
       "NEW VALUE: 4000",
       {{17, 24, {0xA0, 0x0F}}}},
      {"NEW VALUE: the sign taken back",
       keys_of({"17\r3 -", kBackspace, "7\r"}),
       8,
       45,
       "NEW VALUE: 7",
       {{17, 3, {7}}}},
      {"NEW VALUE: Backspace before any digit",
       keys_of({"17\r3 ", kBackspace, "8\r"}),
       7,
       45,
       "NEW VALUE: 8",
       {{17, 3, {8}}}},
  };
  for (const EditCase& c : cases) check_edit(c, 20);
}

TEST_F(KeyboardEditingTest, ExtendedKeysAreIgnoredWhereNoWordStandsForThem) {
  // Inside a word or number an extended key neither ends it nor adds to it: 2, Page Down, 5 opens
  // unit 25.
  const EditCase cases[] = {
      {"NEW VALUE: an arrow before the number",
       keys_of({"17\r3 ", kUp, "12\r"}),
       8,
       45,
       "NEW VALUE: 12",
       {{17, 3, {12}}}},
      {"NEW VALUE: keys within the number",
       keys_of({"17\r3 1", kDown, kPageDown, kF1, "2\r"}),
       10,
       45,
       "NEW VALUE: 12",
       {{17, 3, {12}}}},
      {"NEW VALUE: a Page key before the number",
       keys_of({"17\r3 ", kPageUp, "9\r"}),
       7,
       45,
       "NEW VALUE: 9",
       {{17, 3, {9}}}},
      {"unit screen: Page Down before the word",
       keys_of({"17\r", kPageDown, "3 99\r"}),
       5,
       44,
       "INPUT: 3",
       {{17, 3, {99}}}},
      {"list: Page Down within a word",
       keys_of({"2", kPageDown, "5\r3 99\r"}),
       3,
       44,
       "INPUT: 25",
       {{25, 3, {99}}}},
  };
  // The last case opens unit 25, so this file needs more than the 20 units used above.
  for (const EditCase& c : cases) check_edit(c, 30);
}

// The numbers at NEW VALUE: keep their low byte, modulo 65536.
TEST_F(KeyboardEditingTest, NewValueStillKeepsNumbersModulo65536) {
  struct Case {
    const char* keys;
    int item;
    Bytes stored;
  };
  // 65955 less 65536 is 419, or 0x01A3, stored as A3 01; -65535 wraps to 1 and -1 to 0xFFFF. 99999
  // wraps to 34463, or 0x869F, of which item 3 keeps the single byte 9F.
  const Case cases[] = {
      {"17\r24 65955\r", 24, {0xA3, 0x01}},
      {"17\r24 -65535\r", 24, {0x01, 0x00}},
      {"17\r24 -1\r", 24, {0xFF, 0xFF}},
      {"17\r3 99999\r", 3, {0x9F}},
  };
  for (const Case& c : cases) {
    run_keys(equipment_bytes(20), keys_from_text(c.keys));
    Bytes expected = equipment_bytes(20);
    for (size_t i = 0; i < c.stored.size(); ++i)
      expected[position_of(17, c.item) + i] = c.stored[i];
    EXPECT_EQ(read_bytes(path), expected) << c.keys;
  }
}

// A sign counts only before the digits; one after them ends the number and
// begins the next word, which is no command.
TEST_F(KeyboardEditingTest, ASignCountsOnlyBeforeTheDigits) {
  struct Case {
    const char* keys;
    Bytes after;
  };
  const auto with_item3 = [](uint8_t value) {
    return with_byte(equipment_bytes(20), position_of(17, 3), value);
  };
  // In "1-2" the number ends at the minus, so item 3 becomes 1, and the rest is read as a word
  // that changes nothing.
  const Case cases[] = {
      {"t 3-\r", equipment_bytes(3)},
      {"t 3+\r", equipment_bytes(3)},
      {"17\r3 12-\r", with_item3(12)},
      {"17\r3 12+\r", with_item3(12)},
      {"17\r3 1-2\r", with_item3(1)},
      // Before the digits the sign counts: -12 is 65524, whose low byte is 244.
      {"17\r3 -12\r", with_item3(244)},
  };
  for (const Case& c : cases) {
    const RunResult result = run_keys(equipment_bytes(20), keys_from_text(c.keys));
    EXPECT_EQ(read_bytes(path), c.after) << c.keys;
    EXPECT_EQ(result.exit_code, 0);
  }
}

// The number must be judged as typed, not by its 16-bit remainder: 65955 leaves 419, which is
// below the count of 500 and would cut the file to 419 units. A 1 with 20 zeros exceeds even 64
// bits, so collecting the digits in a wider integer is not enough either.
TEST_F(KeyboardEditingTest, FromRefusesNumbersThatOnlyWrapIntoTheCount) {
  struct Case {
    std::vector<int> keys;
    // The count expected afterwards, where 500 stands for a refused number.
    int16_t count;
  };
  const Case cases[] = {
      // Each of these would wrap, or is negative: the file stays whole.
      {keys_of({"t 65536\r"}), 500},
      {keys_of({"t -1\r"}), 500},
      {keys_of({"t 99999\r"}), 500},
      {keys_of({"t 32768\r"}), 500},
      {keys_of({"t -65535\r"}), 500},
      {keys_of({"t 65955\r"}), 500},
      {keys_of({"t -0\r"}), 500},
      {keys_of({"t 1" + std::string(20, '0') + "\r"}), 500},
      // Numbers within 0 to 32767, but not below the count (500: refused).
      {keys_of({"t 500\r"}), 500},
      {keys_of({"t 32767\r"}), 500},
      // Accepted.
      {keys_of({"t 3\r"}), 3},
      {keys_of({"t +3\r"}), 3},
      {keys_of({"t 0003\r"}), 3},
      {keys_of({"t 499\r"}), 499},
      {keys_of({"t 4", kBackspace, "3\r"}), 3},
      {keys_of({"t ", kPageDown, "5\r"}), 5},
  };
  // Bytes past the count, which any count write would cut off.
  Bytes before = equipment_bytes(500);
  before.insert(before.end(), {0xEE, 0xEE, 0xEE});
  for (const Case& c : cases) {
    const RunResult result = run_keys(before, c.keys);
    // A refusal must keep the three extra bytes too, while an accepted count leaves exactly that
    // many units and no tail.
    EXPECT_EQ(read_bytes(path), c.count == 500 ? before : equipment_bytes(c.count)) << c.count;
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST_F(KeyboardEditingTest, PageKeysTurnTheListsPageAtOnceBeforeAnythingIsTyped) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    const char* row1;
  };
  // A page holds 80 units, so 300 units fill pages 0 to 3 and further Page Downs stop at unit 240.
  // In "after z and a blank", z turns to page 1 and Page Down to page 2, which starts at unit 160.
  const Case cases[] = {
      {"Page Down", {kPageDown}, " 80) Unit 80"},
      {"Page Down twice, Page Up", {kPageDown, kPageDown, kPageUp}, " 80) Unit 80"},
      {"Page Up on the first page", {kPageUp}, "  0) Unit 0"},
      {"Page Down past the last page", keys_of({kPageDown, kPageDown, kPageDown, kPageDown}),
       "240) Unit 240"},
      {"after blanks", keys_of({" \r\t", kPageDown}), " 80) Unit 80"},
      {"after a word erased", keys_of({"7", kBackspace, kPageDown}), " 80) Unit 80"},
      {"after z and a blank", keys_of({"z ", kPageDown}), "160) Unit 160"},
      {"other extended keys", keys_of({kUp, kDown, kLeft, kF1, kPageDown}), " 80) Unit 80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last key is a page key: the page shown after it was drawn
    // before any further key was read.
    const RunResult result = run_keys(equipment_bytes(300), c.keys);
    EXPECT_TRUE(text_at(result.screen(), 1, 1, c.row1)) << row_text(result.screen(), 1);
    EXPECT_TRUE(text_at(result.screen(), 1, 44, "INPUT: " + std::string(73, ' ')));
    // None of these scripts quits; running out of keys must still end the program with exit code
    // 0.
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read_bytes(path), equipment_bytes(300));
  }
}

TEST_F(KeyboardEditingTest, APageKeyLeavesNothingForTheNextWord) {
  const RunResult result = run_keys(equipment_bytes(300), keys_of({kPageDown, "q\r"}));
  EXPECT_EQ(result.exit_code, 0);
  // Page Down counts as one key. A remnant of it would join the q into a longer word, which the
  // list does not take as the command.
  EXPECT_EQ(result.backend->keys_read(), 3u) << "q and Enter quit at once";
  EXPECT_EQ(result.backend->modes(), (std::vector<int>{64, 3}));
}

TEST_F(KeyboardEditingTest, TheHelpTextNamesThePageKeysOfTheList) {
  const RunResult result = run({"--help"}, "");
  EXPECT_EQ(result.exit_code, 0);
  // The text searched for includes the line break, so the sentence must also end its line.
  EXPECT_NE(result.out.find("Page Down and Page Up, before anything is typed, turn the page.\n"),
            std::string::npos)
      << result.out;
}

// The key that answers the extension warning is one whole key: nothing of
// an extended key is left to be read at the list.
TEST_F(KeyboardEditingTest, AnExtendedKeyAtTheExtensionWarningIsReadWhole) {
  // The .dat extension brings up the warning, which takes the first key before the list reads any.
  const std::string other = temp.file("units.dat");
  struct Case {
    const char* name;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"Page Down, then Enter", keys_of({kPageDown, "\r", "z\r"})},
      {"Page Down", keys_of({kPageDown, "z\r"})},
      {"Page Up", keys_of({kPageUp, "z\r"})},
      {"Up", keys_of({kUp, "z\r"})},
      {"F1", keys_of({kF1, "z\r"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(other, equipment_bytes(300));
    const RunResult result = run_program({other}, c.keys, options);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.backend->keys_read(), c.keys.size()) << "every key was read";
    // Had Page Down acted on the list as well, z would have led on to unit 160; had a remnant
    // joined the z, the page would not have turned.
    EXPECT_TRUE(text_at(result.screen(), 1, 1, " 80) Unit 80")) << "z turned one page";
    EXPECT_EQ(read_bytes(other), equipment_bytes(300));
  }
}

// The console itself: the word's capacity and the echo's last column.

class KeyboardTest : public ::testing::Test {
 protected:
  // The backend is installed before the mode is set, so that the mode change goes to the script.
  // Calling this again within a test replaces the backend together with its unread keys.
  void start(const std::vector<int>& keys) {
    backend = std::make_unique<ScriptBackend>(keys);
    console_use_backend(*backend);
    ASSERT_TRUE(console_set_mode(kTextMode80x50));
  }
  // Kept in the fixture because the console goes on using the backend after start has returned.
  std::unique_ptr<ScriptBackend> backend;
};

TEST_F(KeyboardTest, BackspaceTakesBackTheLastCharacterKeptInAFullWord) {
  start(keys_of({"abcdefg", kBackspace, "z "}));
  // Room for four characters and the terminator: "abcd" is kept and e, f and g are dropped.
  // Backspace therefore removes the d, not the g, and z takes its place.
  char word[5];
  read_word(word, sizeof word);
  EXPECT_STREQ(word, "abcz");
  EXPECT_TRUE(text_at(console_screen(), 1, 1, "abcz    "));
  // The blank that ended the word is left for the next read.
  EXPECT_EQ(console_get_key(), ' ');
}

TEST_F(KeyboardTest, BackspaceTakesBackDigitsPastTheLastColumnUnseen) {
  // From column 78 the row has space for three characters, fewer than the five digits typed. Four
  // Backspaces must still count the unseen digits, leaving 1, and the 6 then makes 16.
  start(keys_of({"12345", kBackspace, kBackspace, kBackspace, kBackspace, "6\r"}));
  console_goto(78, 1);
  uint16_t value = 0;
  ASSERT_TRUE(read_value(value));
  EXPECT_EQ(value, 16);
  EXPECT_TRUE(text_at(console_screen(), 78, 1, "16 "));
  EXPECT_TRUE(text_at(console_screen(), 1, 2, " ")) << "nothing wrapped";
}

TEST_F(KeyboardTest, ANumberTellsWhetherItFitsAsTyped) {
  struct Case {
    const char* typed;
    uint16_t value;
    bool fits;
  };
  // fits holds only for 0 to 32767 typed without a minus, so "-0" gives 0 and yet does not fit.
  // The value itself still wraps, as 65955 does to 419. Leading zeros do not count against a
  // number, however many there are.
  const Case cases[] = {
      {"0\r", 0, true},       {"32767\r", 32767, true},
      {"+12\r", 12, true},    {"32768\r", 32768, false},
      {"65536\r", 0, false},  {"65955\r", 419, false},
      {"-0\r", 0, false},     {"-1\r", 65535, false},
      {"-65535\r", 1, false}, {"000000000000000000007\r", 7, true},
  };
  for (const Case& c : cases) {
    start(keys_from_text(c.typed));
    uint16_t value = 1234;
    // Starting from the opposite answer makes the case fail if read_value leaves fits unset.
    bool fits = !c.fits;
    ASSERT_TRUE(read_value(value, fits)) << c.typed;
    EXPECT_EQ(value, c.value) << c.typed;
    EXPECT_EQ(fits, c.fits) << c.typed;
  }
}

TEST_F(KeyboardTest, AScanCodeLeftUnreadIsNeverACharacterOfAWord) {
  start(keys_of({kPageDown, "x "}));
  // The first read of an extended key gives 0 and leaves its scan code pending; read_word must
  // drop that code rather than begin the word with it.
  EXPECT_EQ(console_get_key(), 0);
  char word[42];
  read_word(word, sizeof word);
  EXPECT_STREQ(word, "x");
}

}  // namespace
