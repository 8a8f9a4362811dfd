// The help viewer on the scripted console: the frame, the lines as read
// from the file, scrolling, the way back, and which file a word opens.

#include "screens/help_viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "screens/program_state.h"
#include "support/fixtures.h"

namespace {

// Key codes as the script hands them to the program, one int for each key press, extended keys
// included.
constexpr int kUp = extended_key(kScanUp);
constexpr int kDown = extended_key(kScanDown);
constexpr int kEsc = kKeyEscape;

// Both corners belong to the frame, so it covers columns 11 to 70 and rows 6 to 40, counted from
// 1. That leaves 58 columns (12 to 69) and 33 rows (7 to 39) for text.
constexpr int kFrameLeft = 11, kFrameTop = 6, kFrameRight = 70, kFrameBottom = 40;
// Must stay equal to kFrameBottom - kFrameTop - 1, here 40 - 6 - 1 = 33; the scrolling tests work
// out their line ranges from it.
constexpr int kTextRows = 33;
// The high four bits are the background and the low four the text colour: 0x6E is 14 on 6, the
// pair that the text_at checks below pass.
constexpr uint8_t kHelpAttribute = 0x6E;    // yellow on brown
constexpr uint8_t kScreenAttribute = 0x1F;  // white on blue

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Numbering starts at 1 and the last line gets its line end too, so count is exactly the number of
// lines in the file.
std::string numbered_lines(int count, const std::string& end = "\n") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + end;
  return text;
}

// A row of the text window (1 to 33) as 58 codes.
std::string text_row(const ScreenBuffer& screen, int row) {
  // Row 1 is screen row 7, just under the top border; the columns run from 12 to 69, which leaves
  // out both side borders.
  return row_text(screen, kFrameTop + row, kFrameLeft + 1, kFrameRight - 1);
}

// The text may have at most 58 characters: the subtraction is unsigned, so a longer one would wrap
// round to a huge count of blanks. A full piece of 57 gets one blank.
std::string padded(const std::string& text) { return text + std::string(58 - text.size(), ' '); }

// Rows 1 to 33 of the text window should hold these lines, blanks below.
::testing::AssertionResult shows_lines(const ScreenBuffer& screen,
                                       const std::vector<std::string>& lines) {
  // All 33 rows are compared, also those past the end of lines, so text left over below the
  // expected lines is caught. Entries after the 33rd are not looked at.
  for (int row = 1; row <= kTextRows; ++row) {
    const size_t i = static_cast<size_t>(row - 1);
    const std::string expected = padded(i < lines.size() ? lines[i] : "");
    if (text_row(screen, row) != expected)
      return ::testing::AssertionFailure()
             << "text row " << row << " reads \"" << text_row(screen, row) << "\", expected \""
             << expected << "\"";
  }
  return ::testing::AssertionSuccess();
}

// "line first" .. "line last", as the viewer shows them.
std::vector<std::string> line_range(int first, int last) {
  // Both ends are included, so a full window needs last = first + 32, as in 2 to 34.
  std::vector<std::string> lines;
  for (int i = first; i <= last; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

// The border cells count as inside, so the checks of what lies outside begin at column 10 or 71
// and at row 5 or 41.
bool inside_frame(int column, int row) {
  return column >= kFrameLeft && column <= kFrameRight && row >= kFrameTop && row <= kFrameBottom;
}

::testing::AssertionResult frame_is_drawn(const ScreenBuffer& screen) {
  // Border cells are checked for code and colour, the text cells between them for colour only;
  // shows_lines looks at their characters.
  for (int row = kFrameTop; row <= kFrameBottom; ++row)
    for (int column = kFrameLeft; column <= kFrameRight; ++column) {
      const bool top = row == kFrameTop, bottom = row == kFrameBottom;
      const bool left = column == kFrameLeft, right = column == kFrameRight;
      // -1 stands for a cell whose character may be anything.
      int expected = -1;
      // The codes are the double-line box characters of code page 437: 0xC9 and 0xBB are the top
      // corners, 0xC8 and 0xBC the bottom ones, 0xCD the horizontal and 0xBA the vertical line.
      if (top) expected = left ? 0xC9 : right ? 0xBB : 0xCD;
      if (bottom) expected = left ? 0xC8 : right ? 0xBC : 0xCD;
      // The top and bottom rows are left out here, or the vertical line would take the place of
      // the corner codes set above.
      if (!top && !bottom && (left || right)) expected = 0xBA;
      const Cell cell = screen.at(column, row);
      if (expected >= 0 && cell.character != expected)
        return ::testing::AssertionFailure() << "at (" << column << ", " << row << ") code "
                                             << int{cell.character} << ", expected " << expected;
      if (cell.attribute != kHelpAttribute)
        return ::testing::AssertionFailure()
               << "at (" << column << ", " << row << ") attribute " << int{cell.attribute};
    }
  return ::testing::AssertionSuccess();
}

// Every cell outside the frame (but on row except) is the same in both.
::testing::AssertionResult same_outside_frame(const ScreenBuffer& screen,
                                              const ScreenBuffer& expected, int except = 0) {
  // Rows count from 1, so the default of 0 for except matches no row and leaves none out.
  for (int row = 1; row <= kScreenHeight; ++row)
    for (int column = 1; column <= kScreenWidth; ++column)
      if (!inside_frame(column, row) && row != except &&
          !(screen.at(column, row) == expected.at(column, row)))
        return ::testing::AssertionFailure()
               << "cell (" << column << ", " << row << ") outside the frame differs";
  return ::testing::AssertionSuccess();
}

// A test calls show, or start and then show_help itself, and afterwards reads what the backend
// recorded. Each call of start begins a new recording, so one test can go through many files.
class HelpViewerTest : public ::testing::Test {
 protected:
  // The console as main leaves it, with a pattern of letters on the
  // screen, so that cells the viewer must not touch can be told apart.
  void start(const std::vector<int>& keys) {
    // The backend of the run before is destroyed here, and its frames with it. A test that
    // compares two runs has to copy the frames of the first before it starts the second.
    backend = std::make_unique<ScriptBackend>(keys);
    console_use_backend(*backend);
    ASSERT_TRUE(console_set_mode(kTextMode80x50));
    console_set_background(1);
    console_set_colour(15);
    console_clear();
    for (int row = 1; row <= kScreenHeight; ++row) {
      console_goto(1, row);
      // The last row stops at column 79: a character in the bottom right corner would push the
      // cursor past the end of the screen, where a text console scrolls.
      const int columns = row == kScreenHeight ? kScreenWidth - 1 : kScreenWidth;
      // Neighbours in a row differ by three letters and those in a column by one, so a screen
      // shifted by one cell doesn't match. Column 1 of row 1 gives 'a' + 4, an 'e', and column 2
      // an 'h'.
      for (int column = 1; column <= columns; ++column)
        console_print("%c", static_cast<char>('a' + (column * 3 + row) % 26));
    }
    console_goto(1, 1);
    console_info(state.screen_info);
    // Taken last, after the cursor has gone home, because tests compare the whole buffer with it
    // and not just the cells.
    before = console_screen();
  }

  // Shows a help file made of these bytes with these keys.
  void show(const Bytes& content, std::vector<int> keys) {
    // The file has to exist before show_help runs, and keys must end with one that leaves the
    // viewer, since show_help returns only then.
    write_bytes(temp.file("help.txt"), content);
    start(std::move(keys));
    show_help(state, temp.file("help.txt"));
  }
  void show(const std::string& content, std::vector<int> keys) {
    show(text_bytes(content), std::move(keys));
  }

  // The screen as shown before the n-th key read (0 for the first).
  const ScreenBuffer& frame(size_t n) const { return backend->frames().at(n); }

  ::testing::AssertionResult outside_untouched(const ScreenBuffer& screen) const {
    return same_outside_frame(screen, before);
  }

  TempDir temp;
  ProgramState state;
  // Made anew by start; the counts of frames and keys therefore belong to the latest run alone.
  std::unique_ptr<ScriptBackend> backend;
  ScreenBuffer before;
};

TEST_F(HelpViewerTest, TheFrameIsYellowOnBrownAndNothingOutsideItChanges) {
  show("one\ntwo\n", {kEsc});
  // A frame is recorded for each key read, so a single Esc means a single frame: the viewer as
  // first drawn.
  ASSERT_EQ(backend->frames().size(), 1u);
  EXPECT_TRUE(frame_is_drawn(frame(0)));
  EXPECT_TRUE(outside_untouched(frame(0))) << "row 41 below the frame keeps what was there";
  EXPECT_TRUE(shows_lines(frame(0), {"one", "two"}));
  // The first character stands right beside the border, at column 12 of row 7, in colour 14 on 6.
  EXPECT_TRUE(text_at(frame(0), 12, 7, "one", 14, 6));
}

TEST_F(HelpViewerTest, AnEmptyFileShowsTheEmptyFrameAndNoKeyButEscDoesAnything) {
  show("", {kUp, kDown, 'a', kKeyEnter, ' ', extended_key(kScanLeft), kEsc});
  const auto& frames = backend->frames();
  // Seven keys give seven frames, and frame n shows what the first n keys did. Six of them must
  // change nothing; the seventh, Esc, is checked on the live screen below.
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_TRUE(frame_is_drawn(frame(0)));
  EXPECT_TRUE(shows_lines(frame(0), {}));
  for (size_t n = 1; n < frames.size(); ++n) EXPECT_EQ(frames[n].cells, frame(0).cells) << n;
  EXPECT_EQ(console_screen().cells, frame(0).cells) << "leaving does not clear the screen";
}

TEST_F(HelpViewerTest, PiecesOfAtMost57CharactersFillTheRows) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> rows;
  };
  // A piece is at most 57 characters with the line feed counted. After 57 letters the line feed
  // becomes a piece of its own and shows as an empty row, while 56 letters and their line feed fit
  // in one.
  const std::string s57(57, 'x');
  const std::string s100 = std::string(57, 'a') + std::string(43, 'b');
  // In the 0x1A case the literal is split because a hex escape takes in all hex digits that
  // follow, and d, e and f are such digits.
  const Case cases[] = {
      {"57 characters, then an empty row", s57 + "\nnext\n", {s57, "", "next"}},
      {"56 characters and a line feed",
       std::string(56, 'y') + "\nz\n",
       {std::string(56, 'y'), "z"}},
      {"100 characters as 57 and 43", s100 + "\n", {std::string(57, 'a'), std::string(43, 'b')}},
      {"a last line without line feed", "one\nend", {"one", "end"}},
      {"empty lines", "\n\nthree\n", {"", "", "three"}},
      {"text after 0x1A is not shown",
       "abc\x1A"
       "def\nmore\n",
       {"abc"}},
      {"0x1A at a line's start", "one\n\x1Atwo\n", {"one"}},
      {"a percent sign unchanged", "100% %d %x %% done\n", {"100% %d %x %% done"}},
      {"a tab as code 9's glyph", "a\tb\n", {"a\tb"}},
      {"carriage returns dropped", "a\rb\r\n", {"ab"}},
  };
  for (const Case& c : cases) {
    show(c.content, {kEsc});
    EXPECT_TRUE(shows_lines(frame(0), c.rows)) << c.what;
    EXPECT_TRUE(frame_is_drawn(frame(0))) << c.what;
  }
}

TEST_F(HelpViewerTest, HighCodesShowAsTheirGlyphs) {
  // Codes above 0x7F and the control code 0x01 must reach the screen cells as the same codes; the
  // line feed only ends the line.
  show(Bytes{0xB0, 0xDB, 0xFE, 0x01, '\n'}, {kEsc});
  EXPECT_TRUE(shows_lines(frame(0), {"\xB0\xDB\xFE\x01"}));
}

TEST_F(HelpViewerTest, CarriageReturnLineFeedShowsTheSameAsLineFeed) {
  // The lengths sit at the limit of a piece: 56 letters with carriage return and line feed would
  // be 58 characters and split in two if the carriage return were counted.
  const std::string lines[] = {std::string(57, 'q'), std::string(56, 'r'), std::string(120, 's'),
                               "short", ""};
  std::string with_lf, with_crlf;
  // One copy makes 2 + 1 + 3 + 1 + 1 = 8 pieces, so ten copies make 80, far more than the 33 rows,
  // and both Down keys really scroll.
  for (int copy = 0; copy < 10; ++copy)
    for (const std::string& line : lines) {
      with_lf += line + "\n";
      with_crlf += line + "\r\n";
    }
  show(with_lf, {kDown, kDown, kEsc});
  // A copy, not a reference, because the next show replaces the backend that owns these frames.
  const std::vector<ScreenBuffer> lf_frames = backend->frames();
  show(with_crlf, {kDown, kDown, kEsc});
  ASSERT_EQ(lf_frames.size(), 3u);
  ASSERT_EQ(backend->frames().size(), 3u);
  for (size_t n = 0; n < 3; ++n) EXPECT_EQ(backend->frames()[n].cells, lf_frames[n].cells) << n;
  // Two equal runs could both be wrong, for instance both blank, so one row is also held against
  // known text.
  EXPECT_EQ(text_row(frame(0), 1), padded(std::string(57, 'q')));
}

TEST_F(HelpViewerTest, AFileOf34LinesScrollsDownOnceAndNoFurtherThenUp) {
  // 34 lines in 33 rows leave room for one step, so the second Down and the second Up meet the
  // ends.
  show(numbered_lines(34), {kDown, kDown, kUp, kUp, kEsc});
  struct Step {
    const char* after;
    int first, last;
  };
  // Entry n belongs to frame n, the screen after n keys; the Esc at the end adds no entry because
  // its frame is the one after "Up again".
  const Step steps[] = {
      {"start", 1, 33}, {"Down", 2, 34}, {"Down again", 2, 34}, {"Up", 1, 33}, {"Up again", 1, 33}};
  ASSERT_EQ(backend->frames().size(), std::size(steps));
  for (size_t n = 0; n < std::size(steps); ++n) {
    EXPECT_TRUE(shows_lines(frame(n), line_range(steps[n].first, steps[n].last))) << steps[n].after;
    EXPECT_TRUE(frame_is_drawn(frame(n))) << steps[n].after;
    EXPECT_TRUE(outside_untouched(frame(n))) << steps[n].after;
  }
}

TEST_F(HelpViewerTest, PercentSignsShowUnchangedInLinesScrolledIn) {
  // The file has 34 lines, so Down brings in the last one at row 33 and Up brings back the first
  // at row 1. Both are then drawn by a scroll and not by the first filling of the window.
  show("%% top %d\n" + numbered_lines(32) + "%% bottom %x\n", {kDown, kUp, kEsc});
  EXPECT_EQ(text_row(frame(1), kTextRows), padded("%% bottom %x"));
  EXPECT_EQ(text_row(frame(2), 1), padded("%% top %d"));
}

TEST_F(HelpViewerTest, Only500LinesAreReadAndDownStopsAtTheLast) {
  constexpr int kToTheEnd = 500 - kTextRows;
  // Three more Down keys than needed, to press against the end.
  std::vector<int> keys(kToTheEnd + 3, kDown);
  keys.push_back(kUp);
  keys.push_back(kEsc);
  show(numbered_lines(600), keys);
  ASSERT_EQ(backend->frames().size(), keys.size());
  EXPECT_TRUE(shows_lines(frame(0), line_range(1, 33)));
  EXPECT_TRUE(shows_lines(frame(1), line_range(2, 34)));
  EXPECT_TRUE(shows_lines(frame(kToTheEnd), line_range(468, 500)));
  EXPECT_TRUE(text_at(frame(kToTheEnd), 12, 39, "line 500 ", 14, 6)) << "row 39 shows slot 499";
  for (size_t n = kToTheEnd + 1; n <= kToTheEnd + 3; ++n)
    EXPECT_EQ(frame(n).cells, frame(kToTheEnd).cells) << "Down past the last line, key " << n;
  EXPECT_TRUE(shows_lines(frame(kToTheEnd + 4), line_range(467, 499)));
  EXPECT_TRUE(frame_is_drawn(frame(kToTheEnd + 4)));
  EXPECT_TRUE(outside_untouched(frame(kToTheEnd + 4)));
}

TEST_F(HelpViewerTest, ScrollingLongLinesKeepsTheFrame) {
  std::string content;
  // Lines as long as a piece can be are the ones most likely to damage the border when they
  // scroll; they fill the row up to its last column but one.
  for (int i = 0; i < 40; ++i) content += std::string(57, static_cast<char>('A' + i % 26)) + "\n";
  show(content, {kDown, kDown, kDown, kUp, kEsc});
  // Each line is a piece of 57 letters and a piece of the line feed alone.
  std::vector<std::string> pieces;
  for (int i = 0; i < 40; ++i) {
    pieces.push_back(std::string(57, static_cast<char>('A' + i % 26)));
    pieces.push_back("");
  }
  // The index of the piece in the top row after 0 to 4 keys: three Downs lead to 3 and the Up back
  // to 2. The 80 pieces leave plenty beyond the 33 that are compared.
  const int first_shown[] = {0, 1, 2, 3, 2};
  for (size_t n = 0; n < std::size(first_shown); ++n) {
    const auto from = pieces.begin() + first_shown[n];
    EXPECT_TRUE(shows_lines(frame(n), std::vector<std::string>(from, from + kTextRows))) << n;
    EXPECT_TRUE(frame_is_drawn(frame(n))) << n;
    EXPECT_TRUE(outside_untouched(frame(n))) << n;
  }
}

TEST_F(HelpViewerTest, EscLeavesAloneOrAsAnExtendedKeysSecondCode) {
  struct Case {
    const char* what;
    std::vector<int> keys;
  };
  // An extended key is a single entry in the script though the program sees two codes, so both
  // cases expect a keys_read of 1.
  const Case cases[] = {{"Esc", {kEsc}}, {"0 then 27", {extended_key(kKeyEscape)}}};
  for (const Case& c : cases) {
    // If the viewer stayed open it would ask for a key that the script doesn't have; no exception
    // and an exact key count show that it left.
    EXPECT_NO_THROW(show("text\n", c.keys)) << c.what;
    EXPECT_EQ(backend->keys_read(), c.keys.size()) << c.what;
  }
}

TEST_F(HelpViewerTest, AfterEscTheWholeScreenIsTheWindowInWhiteOnBlue) {
  show(numbered_lines(5), {kEsc});
  ScreenInfo info{};
  console_info(info);
  EXPECT_EQ(info.window_left, 1);
  EXPECT_EQ(info.window_top, 1);
  EXPECT_EQ(info.window_right, 80);
  EXPECT_EQ(info.window_bottom, 50);
  EXPECT_EQ(info.attribute, kScreenAttribute);
  EXPECT_EQ(console_screen().cells, frame(0).cells) << "the screen is not cleared";
  // Printing a character is the check of the cursor: it lands at column 1 of row 1 only if the
  // cursor is home in a window that covers the whole screen.
  console_print("X");
  EXPECT_TRUE(text_at(console_screen(), 1, 1, "X", 15, 1));
}

TEST_F(HelpViewerTest, AFileThatCannotBeOpenedDrawsNothing) {
  start({kEsc});
  // Window and colours differ here from those that start set and stored in state.screen_info, so a
  // viewer that restored them without having opened a file would be noticed.
  console_window(3, 4, 20, 10);
  console_set_colour(12);
  console_set_background(2);
  ScreenInfo was{};
  console_info(was);
  const ScreenBuffer screen_was = console_screen();
  show_help(state, temp.file("no such file"));
  ScreenInfo now{};
  console_info(now);
  EXPECT_EQ(console_screen(), screen_was) << "cells, window, cursor and colours";
  EXPECT_EQ(now.attribute, was.attribute);
  // The Esc is still unread, so the viewer didn't wait for a key either.
  EXPECT_EQ(backend->keys_read(), 0u);
}

// Which file a word opens.

class HelpCommandTest : public HelpViewerTest {
 protected:
  // The search for a help file needs just these two paths: the program's own, for the folder and
  // the base name, and the data folder.
  void SetUp() override {
    const RunOptions options = program_in(temp);
    state.program_path = options.program_path;
    state.data_dir = options.data_dir;
    std::filesystem::create_directories(state.data_dir);
  }
  // A help file whose first line is its own name.
  void make(const std::string& folder, const std::string& name) {
    // The text tells both which name was opened and from which folder. It has to fit in one piece
    // of 57 characters to be found whole in the first row, which limits how long the folder's path
    // may be.
    write_bytes(folder + "/" + name, text_bytes(name + " in " + folder + "\n"));
  }
  std::string bin() const { return temp.file("bin"); }
  // Starts the console afresh, so before and the counts belong to this word. Where no file is
  // found the Esc stays unread.
  void run_word(const char* word) {
    start({kEsc});
    help_command(state, word);
  }
};

// The characters after h name the extension that takes the place of the
// program's own; a file beside the program comes before one in the data
// folder; where neither is, nothing is drawn.
TEST_F(HelpCommandTest, TheCharactersAfterHAndTheTwoFoldersChooseTheFile) {
  struct Case {
    const char* what;
    const char* program;          // its name in bin
    std::string beside, in_data;  // the help files there, a blank between
    const char* word;
    const char* opened;  // nullptr: nothing is drawn
    bool from_data;
  };
  // With all these files side by side, a word cut at the wrong place opens a neighbour and shows
  // its name: h123 must give quorvel.h12 although quorvel.h123 is there.
  const std::string extensions =
      "quorvel.h5 quorvel.h5x quorvel.h12 quorvel.h123 quorvel.h1 quorvel.hel quorvel.help "
      "quorvel.h0";
  const Case cases[] = {
      {"a digit", "quorvel", extensions, "", "h5", "quorvel.h5", false},
      {"a digit and a letter", "quorvel", extensions, "", "h5x", "quorvel.h5x", false},
      {"three digits, cut to two", "quorvel", extensions, "", "h123", "quorvel.h12", false},
      {"two digits", "quorvel", extensions, "", "h12", "quorvel.h12", false},
      {"a word, cut to three letters", "quorvel", extensions, "", "help", "quorvel.hel", false},
      {"zero", "quorvel", extensions, "", "h0", "quorvel.h0", false},
      {"the program's extension replaced", "quorvel.exe", "quorvel.h7 quorvel.exe.h7", "", "h7",
       "quorvel.h7", false},
      {"h alone names no file", "quorvel", "quorvel.h quorvel.", "", "h", nullptr, false},
      {"beside the program first", "quorvel", "quorvel.h5", "quorvel.h5", "h5", "quorvel.h5",
       false},
      {"the data folder when none beside", "quorvel", "quorvel.h6", "quorvel.h5", "h5",
       "quorvel.h5", true},
      {"a missing file", "quorvel", "quorvel.h6", "quorvel.h7", "h5", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders are emptied first, or files of an earlier case could answer for this one.
    for (const std::string& folder : {bin(), state.data_dir}) {
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
    }
    state.program_path = bin() + "/" + c.program;
    for (const auto& [names, folder] : {std::pair{c.beside, bin()}, {c.in_data, state.data_dir}}) {
      // The names are split at blanks; an empty list makes no file.
      std::istringstream words(names);
      for (std::string name; words >> name;) make(folder, name);
    }
    run_word(c.word);
    if (c.opened == nullptr) {
      EXPECT_EQ(backend->keys_read(), 0u);
      EXPECT_EQ(console_screen(), before);
      continue;
    }
    EXPECT_EQ(backend->frames().size(), 1u);
    // Goes on to the next case, since asking for frame 0 of an empty recording would throw and end
    // the test.
    if (backend->frames().empty()) continue;
    const std::string folder = c.from_data ? state.data_dir : bin();
    EXPECT_TRUE(shows_lines(frame(0), {std::string(c.opened) + " in " + folder}));
  }
}

TEST_F(HelpCommandTest, AFolderOfTheFilesNameIsNoFile) {
  // The folder beside the program must be passed over and the search go on to the data folder, not
  // stop at the first name that exists.
  std::filesystem::create_directories(bin() + "/quorvel.h5");
  make(state.data_dir, "quorvel.h5");
  run_word("h5");
  ASSERT_EQ(backend->frames().size(), 1u);
  EXPECT_TRUE(shows_lines(frame(0), {"quorvel.h5 in " + state.data_dir}));

  // Now both places hold a folder of that name, so nothing is left to open.
  std::filesystem::remove(state.data_dir + "/quorvel.h5");
  std::filesystem::create_directories(state.data_dir + "/quorvel.h5");
  run_word("h5");
  EXPECT_EQ(backend->keys_read(), 0u);
  EXPECT_EQ(console_screen(), before);
}

}  // namespace

// The whole program: the viewer over the unit screen.

namespace {

class HelpInProgramTest : public ProgramTest {
 protected:
  RunResult run(const std::string& keys) {
    write_bytes(path, equipment_bytes(3));
    std::vector<int> all = keys_from_text(keys);
    // The Esc that closes the viewer is added here, so the key texts of the tests end with the
    // word that opens it.
    all.push_back(kEsc);
    return run_program({path}, all, options);
  }
  void make(const std::string& name) {
    write_bytes(temp.file("bin/" + name), text_bytes("help from " + name + "\n"));
  }
};

TEST_F(HelpInProgramTest, TheViewerOpensOverTheUnitScreenWhichIsRedrawnAfterEsc) {
  make("quorvel.h5");
  const RunResult result = run("0\rh5\r");
  const auto& frames = result.backend->frames();
  // Keys read from the keyboard: 0, Enter, h, 5, Enter, Esc; then the
  // unit screen waits again.
  ASSERT_EQ(frames.size(), 7u);
  // Frame 2 is the screen after 0 and Enter, before the word is typed; frame 5 is the one before
  // Esc, with the viewer open.
  const ScreenBuffer& unit_screen = frames[2];
  const ScreenBuffer& viewer = frames[5];
  EXPECT_TRUE(frame_is_drawn(viewer));
  EXPECT_TRUE(shows_lines(viewer, {"help from quorvel.h5"}));
  // Row 44 is left out because the input line stands there, and it now holds the typed h5.
  EXPECT_TRUE(same_outside_frame(viewer, unit_screen, 44)) << "the unit screen around it";
  EXPECT_TRUE(text_at(viewer, 1, 44, "INPUT: h5", 15, 1));
  EXPECT_EQ(result.screen().cells, unit_screen.cells) << "the unit screen is drawn afresh";
}

TEST_F(HelpInProgramTest, TheWordIsLowerCasedAndCutToTwoCharactersAfterH) {
  struct Case {
    const char* keys;
    const char* opened;
  };
  const Case cases[] = {
      {"0\rh5\r", "quorvel.h5"},   {"0\rH5\r", "quorvel.h5"},   {"0\rh5x\r", "quorvel.h5x"},
      {"0\rh123 ", "quorvel.h12"}, {"1\rHEL\r", "quorvel.hel"},
  };
  // No quorvel.h123 is made, so the three digits can show a file only if they are cut to 12.
  for (const char* name : {"quorvel.h5", "quorvel.h5x", "quorvel.h12", "quorvel.hel"}) make(name);
  for (const Case& c : cases) {
    const RunResult result = run(c.keys);
    const auto& frames = result.backend->frames();
    // Keeps the subtraction below from wrapping round on a short recording.
    ASSERT_GE(frames.size(), 2u) << c.keys;
    // The words differ in length, so the viewer is found from the end: the last frame is the unit
    // screen waiting again, and the one before it was taken as Esc was read.
    const ScreenBuffer& viewer = frames[frames.size() - 2];
    EXPECT_TRUE(frame_is_drawn(viewer)) << c.keys;
    EXPECT_TRUE(shows_lines(viewer, {std::string("help from ") + c.opened})) << c.keys;
  }
}

TEST_F(HelpInProgramTest, TheInstalledFileServesWhenNoneIsBesideTheProgram) {
  std::filesystem::create_directories(options.data_dir);
  // The text differs from what make writes, which shows that the file came from the data folder.
  write_bytes(options.data_dir + "/quorvel.h5", text_bytes("installed\n"));
  const RunResult result = run("0\rh5\r");
  const auto& frames = result.backend->frames();
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_TRUE(shows_lines(frames[5], {"installed"}));
}

}  // namespace
