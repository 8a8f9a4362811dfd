// Nothing is kept from the file between drawings: what another program
// writes while a screen is shown appears at the next drawing.

#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.h"

namespace {

class NoCacheTest : public ProgramTest {
 protected:
  static void set_name(Bytes& file, int unit, const std::string& name) {
    const auto at = file.begin() + static_cast<long>(position_of(unit, 0));
    std::fill(at, at + 20, 0);
    std::copy(name.begin(), name.end(), at);
  }
};

TEST_F(NoCacheTest, TheListShowsNamesChangedWhileItWasShown) {
  Bytes changed = equipment_bytes(100);
  set_name(changed, 3, "Renamed Outside");
  set_name(changed, 45, "Cut");
  set_name(changed, 0, "Highlighted Still");
  write_bytes(path, equipment_bytes(100));
  // The first page is shown before key 0; the word "x" redraws it.
  HookBackend backend(keys_from_text("x\r"), {{0, [&] { write_bytes(path, changed); }}});
  run_on_backend(backend, {path}, options);
  ASSERT_FALSE(backend.frames().empty());
  EXPECT_TRUE(text_at(backend.frames()[0], 1, 4, "  3) Unit 3 ")) << "the first drawing";
  const ScreenBuffer& after = backend.last_frame();
  EXPECT_TRUE(text_at(after, 1, 4, "  3) Renamed Outside "));
  EXPECT_TRUE(text_at(after, 40, 6, " 45) Cut        "));
  EXPECT_TRUE(text_at(after, 4, 1, ") Highlighted Still", 14, 1));
  EXPECT_TRUE(text_at(after, 1, 5, "  4) Unit 4 ")) << "the others as before";
  EXPECT_EQ(read_bytes(path), changed) << "the program wrote nothing";
}

TEST_F(NoCacheTest, TheClipboardColumnKeepsTheCopyNotTheFile) {
  // The clipboard is a copy: a change to the unit after "c" shows on the
  // left, and the column still shows what was copied.
  Bytes changed = equipment_bytes(20);
  changed[position_of(5, 1)] = 7;
  write_bytes(path, equipment_bytes(20));
  // Keys 0 to 1 open unit 5, keys 2 to 3 copy it; the change comes before key 4.
  HookBackend backend(keys_from_text("5\rc\rx\r"), {{4, [&] { write_bytes(path, changed); }}});
  run_on_backend(backend, {path}, options);
  const ScreenBuffer& after = backend.last_frame();
  EXPECT_TRUE(text_at(after, 27, 2, "7 ", 15, 1));
  EXPECT_TRUE(text_at(after, 67, 2, std::to_string((5 * 7 + 20) & 0xFF) + " ", 15, 1));
}

}  // namespace
