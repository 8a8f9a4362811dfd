// Rules of the unit list that whole-program runs check: commands as whole
// words, numbers at the start of a word, the page after a unit screen, and
// the display path's length.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

class ListRulesTest : public ProgramTest {};

TEST_F(ListRulesTest, CommandLettersInLongerWordsDoNothing) {
  for (const std::string word : {"zz", "aa", "tt", "qq", "ii", "za", "q1", "t5"}) {
    // Page 1 is shown when the word is typed; "x" comes after it.
    const std::string keys = "z " + word + " x\r";
    const RunResult result = run_on(equipment_bytes(400), keys);
    EXPECT_EQ(result.backend->keys_read(), keys.size()) << word << ": the list goes on";
    EXPECT_TRUE(text_at(result.screen(), 1, 1, " 80) Unit 80 ")) << word << ": page 1 stays";
    EXPECT_TRUE(result.backend->delays().empty()) << word;
    for (const ScreenBuffer& frame : result.backend->frames())
      EXPECT_FALSE(text_at(frame, 1, 45, "FROM:")) << word;
    EXPECT_EQ(read_bytes(path), equipment_bytes(400)) << word;
  }
}

TEST_F(ListRulesTest, AWordThatBeginsWithANumberOpensThatUnit) {
  for (const std::string word : {"5x", "5", "+5", "5.9", "05q"}) {
    const RunResult result = run_on(equipment_bytes(20), word + "\r");
    EXPECT_TRUE(text_at(result.screen(), 1, 41, "Q - back to the unit list")) << word;
    EXPECT_TRUE(text_at(result.screen(), 1, 1, " 0) Unit Label.....Unit 5 ")) << word;
  }
}

TEST_F(ListRulesTest, ThePageIsClampedWhenTheUnitScreenDeletedItsLastUnit) {
  // Page 4 holds unit 320 alone; deleting it leaves pages 0 to 3.
  const RunResult result = run_on(equipment_bytes(321), "z z z z\r320\rd\r");
  EXPECT_EQ(count_in(read_bytes(path)), 320);
  EXPECT_TRUE(text_at(result.screen(), 1, 42, "Z - next page"));
  EXPECT_TRUE(text_at(result.screen(), 1, 1, "240) Unit 240 ")) << "page 3";
  EXPECT_TRUE(text_at(result.screen(), 40, 40, "319) Unit 319 "));
}

TEST_F(ListRulesTest, TheDisplayPathIsTheFullPathOfAtMost79Characters) {
  const std::string folder = fs::canonical(temp.path()).string();
  if (folder.size() > 60) GTEST_SKIP() << "the temporary folder's path is too long";
  fs::create_directories(folder + "/sub");
  // A name that makes the full path this long.
  const auto name_for = [&](size_t length) {
    return std::string(length - folder.size() - 1 - 4, 'p') + ".eqp";
  };
  struct Case {
    std::string argument;
    std::string shown;
  };
  const Case cases[] = {
      {folder + "/" + name_for(79), folder + "/" + name_for(79)},
      {folder + "/" + name_for(80), ""},
      {folder + "/sub/../" + name_for(79), folder + "/" + name_for(79)},
      {folder + "/./sub/../" + name_for(80), ""},
      {name_for(78), folder + "/" + name_for(78)},
  };
  options.working_dir = folder;
  for (const Case& c : cases) {
    const std::string file = c.argument[0] == '/' ? c.argument : folder + "/" + c.argument;
    write_bytes(file, equipment_bytes(3));
    const RunResult result = run({c.argument}, "");
    ASSERT_TRUE(text_at(result.screen(), 1, 1, "  0) Unit 0")) << c.argument;
    std::string row = c.shown;
    row.resize(80, ' ');
    EXPECT_EQ(row_text(result.screen(), 46), row) << c.argument;
    if (!c.shown.empty()) {
      EXPECT_TRUE(text_at(result.screen(), 1, 46, c.shown, 10, 1));
    }
  }
}

}  // namespace
