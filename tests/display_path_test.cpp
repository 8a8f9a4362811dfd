// The display path on row 46 of the list, as whole-program runs on the
// scripted console: the real path of the file that is open, in the
// screen's characters, at most 79 of them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/fixtures.h"

namespace {

constexpr int kPathColour = 10;  // light green
constexpr int kBlue = 1;

class DisplayPathTest : public ProgramTest {
 protected:
  // The folder's own path, no link in it, as the system resolves it.
  std::string real_temp() const { return std::filesystem::canonical(temp.path()).string(); }
  std::string shown_path(const RunResult& result) const { return row_text(result.screen(), 46); }
  static std::string padded(const std::string& text) {
    return text + std::string(80 - text.size(), ' ');
  }
};

TEST_F(DisplayPathTest, TheRowNamesTheFileThatIsOpenWhateverLinksThePathTakes) {
  std::filesystem::create_directories(temp.file("real/dir"));
  std::filesystem::create_directory_symlink("real/dir", temp.file("link"));
  std::filesystem::create_symlink("real/x.eqp", temp.file("game.eqp"));
  write_bytes(temp.file("real/x.eqp"), equipment_bytes(10));
  write_bytes(temp.file("x.eqp"), equipment_bytes(10));  // the file the text alone names
  struct Case {
    const char* name;
    std::string argument;
    std::string working_dir;
  };
  const Case cases[] = {
      {"a linked folder, then ..", temp.file("link/../x.eqp"), ""},
      {"the same, relative", "link/../x.eqp", temp.path()},
      {"a linked file", temp.file("game.eqp"), ""},
      {"a plain path", temp.file("real/./dir/../x.eqp"), ""},
  };
  const std::string expected = real_temp() + "/real/x.eqp";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(temp.file("real/x.eqp"), equipment_bytes(10));
    options.working_dir = c.working_dir;
    const RunResult result = run({c.argument}, "t 4\r");
    EXPECT_TRUE(text_at(result.screen(), 1, 46, padded(expected)));
    EXPECT_TRUE(text_at(result.screen(), 1, 46, expected, kPathColour, kBlue));
    EXPECT_EQ(read_bytes(temp.file("real/x.eqp")), equipment_bytes(4)) << "the file shown is cut";
    EXPECT_EQ(read_bytes(temp.file("x.eqp")), equipment_bytes(10));
  }
}

TEST_F(DisplayPathTest, EachCharacterShowsAsItsCodePage437GlyphOrAsAQuestionMark) {
  struct Case {
    std::string name;   // in UTF-8, as the file system holds it
    std::string shown;  // code page 437 codes
  };
  const Case cases[] = {
      {"Über-ßé.eqp",
       "\x9A"
       "ber-\xE1\x82.eqp"},
      {"\xE2\x94\x80\xE2\x95\x90\xE2\x96\x91.eqp", "\xC4\xCD\xB0.eqp"},  // ─═░
      {"\xE2\x98\xBA\xC2\xB1.eqp", "\x01\xF1.eqp"},                      // ☺±
      {"日本.eqp", "??.eqp"},
      {"bad\xFF\xC3.eqp", "bad??.eqp"},
      // Control characters, and glyphs that the screen would take as one.
      {"a\nb\tc\x7F.eqp", "a?b?c?.eqp"},
      {"\xE2\x99\xAA\xE2\x97\x98\xE2\x97\x99\xE2\x80\xA2.eqp", "????.eqp"},  // ♪◘◙•
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string file = temp.file(c.name);
    write_bytes(file, equipment_bytes(3));
    const RunResult result = run({file}, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(shown_path(result), padded(real_temp() + "/" + c.shown));
  }
}

TEST_F(DisplayPathTest, SeventyNineCharactersAreShownAndEightyAreNot) {
  const std::string folder = real_temp() + "/";
  ASSERT_LT(folder.size(), 60u);
  // Names of é (two bytes each) and ".eqp", the whole path this long.
  const auto path_of_length = [&](size_t characters) {
    std::string name;
    for (size_t i = folder.size() + 4; i < characters; ++i) name += "\xC3\xA9";
    return name + ".eqp";
  };
  struct Case {
    size_t characters;
    bool shown;
  };
  for (const Case c : {Case{79, true}, Case{80, false}, Case{78, true}}) {
    SCOPED_TRACE(c.characters);
    const std::string name = path_of_length(c.characters);
    write_bytes(folder + name, equipment_bytes(3));
    const RunResult result = run({folder + name}, "");
    std::string shown = folder;
    for (size_t i = folder.size() + 4; i < c.characters; ++i) shown += '\x82';
    shown += ".eqp";
    ASSERT_EQ(shown.size(), c.characters);
    EXPECT_EQ(shown_path(result), c.shown ? padded(shown) : padded(""));
  }
}

}  // namespace
