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

TEST_F(TypedAhead, AFrameWhenTheLineEditorOpens) {
  start("Tiger\r");
  console_print("NEW NAME: ");
  uint8_t line[22] = {20};
  console_read_line(line);
  ASSERT_EQ(backend->frames().size(), 1u);
  EXPECT_EQ(row_text(backend->frames()[0], 1, 1, 10), "NEW NAME: ");
}

TEST_F(TypedAhead, AFrameBeforeThePause) {
  start("");
  console_print("Pause");
  console_delay(3000);
  ASSERT_EQ(backend->frames().size(), 1u);
  EXPECT_EQ(row_text(backend->frames()[0], 1, 1, 5), "Pause");
}

}  // namespace
