// With keys typed ahead, the console shows no frame before reading one of
// them, but still before a beep, before the line editor opens and before
// the clock.

#include <gtest/gtest.h>

#include "console/console.h"
#include "support/script_backend.h"

namespace {

// Scripted keys that count as already typed; each beep notes how many
// frames were shown before it.
class TypedAheadBackend : public ScriptBackend {
 public:
  using ScriptBackend::ScriptBackend;
  bool keys_waiting() override { return true; }
  void beep() override {
    frames_at_beep.push_back(frames().size());
    ScriptBackend::beep();
  }
  std::vector<size_t> frames_at_beep;
};

class TypedAhead : public ::testing::Test {
 protected:
  void start(const std::string& keys) {
    backend = std::make_unique<TypedAheadBackend>(keys_from_text(keys));
    console_use_backend(*backend);
    ASSERT_TRUE(console_set_mode(kTextMode80x50));
  }
  std::unique_ptr<TypedAheadBackend> backend;
};

TEST_F(TypedAhead, NoFrameBeforeAKeyAlreadyTyped) {
  start("word ");
  char word[8];
  read_word(word, sizeof word);
  EXPECT_STREQ(word, "word");
  EXPECT_EQ(backend->frames().size(), 0u);
}

TEST_F(TypedAhead, AFrameBeforeABeepWithTheScreenAsItStands) {
  start("");
  console_print("Not found");
  console_print("\a");
  ASSERT_EQ(backend->frames_at_beep.size(), 1u);
  EXPECT_EQ(backend->frames_at_beep[0], 1u);
  EXPECT_EQ(row_text(backend->last_frame(), 1, 1, 9), "Not found");
}

// A name typed ahead with its item number ("0 Tiger" Enter in one write):
// the prompt's frame would be drawn over at once.
TEST_F(TypedAhead, NoFrameWhenTheLineEditorOpensOnALineTypedAhead) {
  start("Tiger\r");
  console_print("NEW NAME: ");
  uint8_t line[22] = {20};
  console_read_line(line);
  EXPECT_EQ(backend->frames().size(), 0u);
  EXPECT_EQ(line[1], 5);
  EXPECT_STREQ(reinterpret_cast<const char*>(line + 2), "Tiger");
}

TEST(LineEditor, AFrameWhenItOpensWithNoKeyTypedYet) {
  ScriptBackend backend(keys_from_text("Tiger\r"));
  console_use_backend(backend);
  ASSERT_TRUE(console_set_mode(kTextMode80x50));
  console_print("NEW NAME: ");
  uint8_t line[22] = {20};
  console_read_line(line);
  ASSERT_GE(backend.frames().size(), 1u);
  EXPECT_EQ(row_text(backend.frames()[0], 1, 1, 10), "NEW NAME: ");
}

// A character that a name cannot hold (code page 437 has no €) beeps and
// is not stored; the characters after it are.
TEST(LineEditor, ACharacterWithoutAGlyphBeepsAndIsNotStored) {
  std::vector<int> keys = {kExtendedKey + kNoGlyphScan, '5', kExtendedKey + kNoGlyphScan, '\r'};
  ScriptBackend backend(keys);
  console_use_backend(backend);
  ASSERT_TRUE(console_set_mode(kTextMode80x50));
  uint8_t line[22] = {20};
  console_read_line(line);
  EXPECT_EQ(backend.beeps(), 2);
  EXPECT_EQ(line[1], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(line + 2), "5");
  EXPECT_EQ(row_text(backend.last_frame(), 1, 1, 2), "5 ");
}

TEST_F(TypedAhead, AFrameBeforeThePause) {
  start("");
  console_print("Pause");
  console_delay(3000);
  ASSERT_EQ(backend->frames().size(), 1u);
  EXPECT_EQ(row_text(backend->frames()[0], 1, 1, 5), "Pause");
}

}  // namespace
