// The terminal's title on each screen, as the program asks the console for
// it: the file's name and where the user is, with control bytes escaped.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

// Runs the program on made-up equipment files with scripted keys and compares the titles its
// backend recorded with the expected ones. Titles are checked as a whole list in order, so a
// missing, repeated or extra title fails as surely as a wrong one. The other tests cover control
// bytes in the file name and the switch that turns titles off.
class WindowTitleTest : public ProgramTest {};

struct Case {
  const char* what;
  int16_t count;
  const char* keys;
  std::vector<std::string> titles;
};

TEST_F(WindowTitleTest, EachScreenSaysWhereTheUserIs) {
  // Pages hold 80 units, so 81 units leave unit 80 alone on the second page and its title takes
  // the one-unit form. Opening unit 7 of 3 grows the count to 8, which the list's title then
  // keeps.
  const Case cases[] = {
      {"the first page", 420, "q\r", {"panzequp.eqp: units 0\u201379 of 420 - quorvel"}},
      {"the next page",
       420,
       "z\rq\r",
       {"panzequp.eqp: units 0\u201379 of 420 - quorvel",
        "panzequp.eqp: units 80\u2013159 of 420 - quorvel"}},
      {"a unit and back",
       420,
       "5\rq\r",
       {"panzequp.eqp: units 0\u201379 of 420 - quorvel", "panzequp.eqp: unit 5 of 420 - quorvel",
        "panzequp.eqp: units 0\u201379 of 420 - quorvel"}},
      {"a page of one unit",
       81,
       "z\rq\r",
       {"panzequp.eqp: units 0\u201379 of 81 - quorvel", "panzequp.eqp: unit 80 of 81 - quorvel"}},
      {"an empty file", 0, "q\r", {"panzequp.eqp: no units - quorvel"}},
      {"a unit past the end",
       3,
       "7\rq\rq\r",
       {"panzequp.eqp: units 0\u20132 of 3 - quorvel", "panzequp.eqp: unit 7 of 8 - quorvel",
        "panzequp.eqp: units 0\u20137 of 8 - quorvel"}},
  };
  for (const Case& c : cases) {
    const RunResult result = run_on(equipment_bytes(c.count), c.keys);
    EXPECT_EQ(result.backend->titles(), c.titles) << c.what;
  }
}

TEST_F(WindowTitleTest, HelpNamesTheItemItShows) {
  std::filesystem::create_directories(options.data_dir);
  write_bytes(options.data_dir + "/quorvel.h3", {'x', '\n'});
  write_bytes(options.data_dir + "/quorvel.h0", {'x', '\n'});
  // Escape leaves each help screen, and the unit's title must then come back before the next one.
  const RunResult result = run_on(equipment_bytes(20), "17\rh3\r\x1bh0\r\x1bq\rq\r");
  const std::vector<std::string> expected = {
      "panzequp.eqp: units 0\u201319 of 20 - quorvel", "panzequp.eqp: unit 17 of 20 - quorvel",
      "panzequp.eqp: help on Hard Attack - quorvel",   "panzequp.eqp: unit 17 of 20 - quorvel",
      "panzequp.eqp: help on Unit Label - quorvel",    "panzequp.eqp: unit 17 of 20 - quorvel",
      "panzequp.eqp: units 0\u201319 of 20 - quorvel"};
  EXPECT_EQ(result.backend->titles(), expected);
}

TEST_F(WindowTitleTest, TheFileNameIsShownWithoutItsFoldersAndControlBytesEscaped) {
  // ESC ]2; up to BEL is itself a terminal's set-title sequence. C2 9B is a control character in
  // well-formed UTF-8, FF is malformed, and C3 A9 is a printable letter that must stay as it is.
  const std::string name = std::string("a\x1b]2;x\a\xc2\x9b\xff\xc3\xa9.eqp");
  const std::string file = temp.file(name);
  write_bytes(file, equipment_bytes(2));
  const RunResult result = run({file}, "q\r");
  // Stops the test here on a wrong count, since the next check reads element 0.
  ASSERT_EQ(result.backend->titles().size(), 1u);
  EXPECT_EQ(result.backend->titles()[0],
            "a\\x1B]2;x\\x07\\xC2\\x9B\\xFF\xc3\xa9.eqp: units 0\u20131 of 2 - quorvel");
}

TEST_F(WindowTitleTest, NoTitleTurnsTheTitleOff) {
  write_bytes(path, equipment_bytes(2));
  EXPECT_TRUE(run({path}, "q\r").backend->title_allowed());
  EXPECT_FALSE(run({"--no-title", path}, "q\r").backend->title_allowed());
}

}  // namespace
