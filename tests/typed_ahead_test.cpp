// Keys typed ahead on the real terminal backend in a pseudo-terminal: no
// frame goes out for a key that the next pass draws over, yet every key
// does its work.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "support/byte_cases.h"
#include "support/shown_screen.h"
#include "support/terminal_bytes.h"

namespace {

constexpr const char* kPageDownKey = "\x1b[6~";
constexpr int kUnits = 1310;  // 17 pages of 80

std::string row_text(const ScreenBuffer& screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenWidth; ++column)
    text += static_cast<char>(screen.at(column, row).character);
  return text;
}

TEST(TypedAhead, FiftyPageDownsAtOnceSendAboutOnePage) {
  BenchFolder folder(UnitNames::demo, kUnits);
  PtySession session(folder.pty_options());
  ASSERT_TRUE(session.ok()) << session.error();
  // One page turn alone, from the first page to the second.
  Phase one;
  ASSERT_TRUE(session.key(kPageDownKey, one)) << session.error();
  ASSERT_NE(row_text(one.screen, 1).find(" 80) "), std::string::npos) << row_text(one.screen, 1);
  // Fifty more in one write: the list stops at the last page, units 1280
  // to 1309.
  std::string fifty;
  for (int key = 0; key < 50; ++key) fifty += kPageDownKey;
  Phase many;
  ASSERT_TRUE(session.typed_ahead(fifty, 50, many)) << session.error();
  EXPECT_NE(row_text(many.screen, 1).find("1280) "), std::string::npos) << row_text(many.screen, 1);
  EXPECT_EQ(many.frames, 1) << "one frame, after the last key";
  EXPECT_LE(many.output.size(), 2 * one.output.size())
      << "fifty page turns sent " << many.output.size() << " bytes; one sends "
      << one.output.size();
}

TEST(TypedAhead, FiftyItemEditsAtOnceAllReachTheFile) {
  BenchFolder folder(UnitNames::demo, 200);
  PtySession session(folder.pty_options());
  ASSERT_TRUE(session.ok()) << session.error();
  // Unit u's item 3 (one byte at 22 in its record) becomes 100 + u.
  const std::string keys = fifty_item_edits();
  Phase all;
  ASSERT_TRUE(session.typed_ahead(keys, static_cast<int>(keys.size()), all)) << session.error();
  EXPECT_EQ(all.frames, 1) << "one frame, after the last key";
  std::ifstream in(folder.equipment_path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (int unit = 1; unit <= 50; ++unit) {
    const size_t at = 2 + 50 * static_cast<size_t>(unit) + 22;
    ASSERT_LT(at, bytes.size());
    EXPECT_EQ(static_cast<unsigned char>(bytes[at]), 100 + unit) << "unit " << unit;
  }
  // The last unit's screen, drawn at the end: item 3 on row 4 reads 150.
  EXPECT_NE(row_text(all.screen, 4).find(" 3) "), std::string::npos) << row_text(all.screen, 4);
  EXPECT_NE(row_text(all.screen, 4).find("150"), std::string::npos) << row_text(all.screen, 4);
}

// The program's own binary, as a user runs it: the wait for keys typed
// ahead ends only once the screen shows their end and every key has done
// its work. From outside, a program asleep with every key read may still
// hold keys of its own to work through, so the screen is waited for too.
TEST(TypedAhead, TheWaitForKeysTypedAheadEndsWhenTheirWorkIsDone) {
  BenchFolder folder(UnitNames::demo, 200);
  ProgramInTerminal program({QUORVEL_BINARY, folder.equipment_path},
                            {"HOME=" + folder.root, "XDG_STATE_HOME=" + folder.root + "/state",
                             "XDG_CONFIG_HOME=" + folder.root + "/config"});
  ASSERT_TRUE(program.ok()) << program.error();
  std::string keys = "7\r";
  for (int edit = 1; edit <= 201; ++edit) keys += "3 " + std::to_string(edit) + "\r";
  ShownScreen screen;
  screen.feed(program.first_frame());
  // Item 3 on the unit screen's fourth row, at its last value.
  const auto shown = [&](std::string_view bytes) {
    screen.feed(bytes);
    const std::string row = screen.row(4);
    const size_t value = row.find_first_of("0123456789", 4);
    return row.rfind(" 3) ", 0) == 0 && value != std::string::npos &&
           row.compare(value, 4, "201 ") == 0;
  };
  ASSERT_TRUE(program.type_ahead(keys, shown)) << program.error() << "\n" << screen.row(4);
  std::ifstream in(folder.equipment_path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = 2 + 50 * 7 + 22;
  ASSERT_LT(at, bytes.size());
  EXPECT_EQ(static_cast<unsigned char>(bytes[at]), 201) << "the last edit is in the file";
}

// The name of a unit, as the file holds it.
std::string name_in_file(const std::string& path, int unit) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = 2 + 50 * static_cast<size_t>(unit);
  if (bytes.size() < at + 20) return "";
  return std::string(bytes.c_str() + at);
}

TEST(TypedAhead, ANameEditTypedAheadSendsNoFrameForItsPrompt) {
  BenchFolder folder(UnitNames::demo, 200);
  PtySession session(folder.pty_options());
  ASSERT_TRUE(session.ok()) << session.error();
  Phase open;
  ASSERT_TRUE(session.keys(text_keys("7\r"), open)) << session.error();
  const std::string edit = "0 Tiger\r";
  Phase all;
  ASSERT_TRUE(session.typed_ahead(edit, static_cast<int>(edit.size()), all)) << session.error();
  EXPECT_EQ(all.output.find("NEW VALUE"), std::string::npos)
      << testing::PrintToString(all.output.substr(0, 300));
  EXPECT_EQ(name_in_file(folder.equipment_path, 7), "Tiger");
  EXPECT_NE(row_text(all.screen, 1).find("Tiger"), std::string::npos) << row_text(all.screen, 1);
}

// The name editor beeps at a character that code page 437 lacks (the euro
// sign) and stores nothing for it.
TEST(NameEditor, ACharacterWithoutAGlyphBeepsAndIsNotStored) {
  BenchFolder folder(UnitNames::demo, 200);
  PtySession session(folder.pty_options());
  ASSERT_TRUE(session.ok()) << session.error();
  Phase typed;
  ASSERT_TRUE(session.keys({"7", "\r", "0", " "}, typed)) << session.error();
  Phase euro;
  ASSERT_TRUE(session.key("\xe2\x82\xac", euro)) << session.error();
  EXPECT_NE(euro.output.find('\a'), std::string::npos) << testing::PrintToString(euro.output);
  Phase rest;
  ASSERT_TRUE(session.keys({"5", "\r"}, rest)) << session.error();
  EXPECT_EQ(name_in_file(folder.equipment_path, 7), "5");
}

}  // namespace
