// The frame writer on an xterm-like terminal: the bytes for small known
// changes, rows whole and in order, colours by the half that changes.

#include "console/frame_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>

// Every allocation of the test program counted, so that a test can see
// that a frame makes none. The allocations come from malloc and go back to
// free, which GCC takes for a mismatch where it inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
static std::atomic<long> allocations{0};

void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

// xterm's codes, the DOS colours as the terminal's own 16.
FrameCodes xterm_codes() {
  FrameCodes c;
  static const int kCurses[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int attribute = 0; attribute < 128; ++attribute) {
    const int fg = attribute & 0x0F, bg = (attribute >> 4) & 7;
    c.pens[static_cast<size_t>(attribute)] = Pen{kCurses[fg & 7] + (fg & 8), kCurses[bg]};
  }
  const auto n = [](int v) { return std::to_string(v); };
  c.to_cell = [n](int row, int column) { return "\x1b[" + n(row + 1) + ";" + n(column + 1) + "H"; };
  c.to_row = [n](int row) { return "\x1b[" + n(row + 1) + "d"; };
  c.to_column = [n](int column) { return "\x1b[" + n(column + 1) + "G"; };
  c.right_by = [n](int k) { return k == 1 ? std::string("\x1b[C") : "\x1b[" + n(k) + "C"; };
  c.left_by = [n](int k) { return k == 1 ? std::string("\b") : "\x1b[" + n(k) + "D"; };
  c.up_by = [n](int k) { return "\x1b[" + n(k) + "A"; };
  c.down_by = [n](int k) { return "\x1b[" + n(k) + "B"; };
  c.row_start = "\r";
  c.up_one = "\x1b[A";
  c.down_one = "\n";
  c.erase_cells = [n](int k) { return "\x1b[" + n(k) + "X"; };
  c.foreground = [n](int colour) {
    return "\x1b[" + (colour < 8 ? "3" + n(colour) : "9" + n(colour - 8)) + "m";
  };
  c.background = [n](int colour) { return "\x1b[4" + n(colour) + "m"; };
  c.reset = "\x1b[m";
  c.bold = "\x1b[1m";
  c.reverse = "\x1b[7m";
  c.clear = "\x1b[H\x1b[2J";
  c.erase_line = "\x1b[K";
  return c;
}

ScreenBuffer blue_screen() {
  ScreenBuffer screen;
  for (Cell& cell : screen.cells) cell = Cell{' ', 0x1F};
  return screen;
}

void put(ScreenBuffer& screen, int column, int row, const std::string& text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i)
    screen.at(column + static_cast<int>(i), row) = Cell{static_cast<uint8_t>(text[i]), attribute};
}

struct Case {
  const char* what;
  void (*change)(ScreenBuffer& before, ScreenBuffer& after);
  int cursor_column, cursor_row;
  const char* expected;
};

// A case is shown by its name where a test fails.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

const Case kCases[] = {
    {"nothing changed", [](ScreenBuffer&, ScreenBuffer&) {}, 1, 1, ""},
    {"one cell, white on blue",
     [](ScreenBuffer&, ScreenBuffer& after) { put(after, 10, 5, "A", 0x1F); }, 11, 5,
     "\x1b[5;10H\x1b[97mA"},
    {"only the foreground changes between colours",
     [](ScreenBuffer&, ScreenBuffer& after) {
       put(after, 1, 1, "12", 0x1C);
       put(after, 3, 1, ") Tank", 0x1F);
     },
     9, 1, "\x1b[91m12\x1b[97m) Tank"},
    {"a blank keeps whatever foreground is in effect",
     [](ScreenBuffer& before, ScreenBuffer& after) {
       put(before, 1, 1, "x x", 0x1C);
       put(after, 1, 1, "y", 0x1C);
       after.at(2, 1) = Cell{' ', 0x1F};
       put(after, 3, 1, "y", 0x1C);
     },
     4, 1, "\x1b[91my y"},
    {"numbers first, then the names: fewer colour changes, the row still whole",
     [](ScreenBuffer&, ScreenBuffer& after) {
       put(after, 1, 1, "12", 0x1C);
       put(after, 3, 1, ") Tank", 0x1F);
       put(after, 41, 1, "52", 0x1C);
       put(after, 43, 1, ") Gun", 0x1F);
     },
     48, 1, "\x1b[91m12\x1b[41G52\x1b[3G\x1b[97m) Tank\x1b[43G) Gun"},
    {"the next row starts in the colour the row before ended in",
     [](ScreenBuffer&, ScreenBuffer& after) {
       for (int row = 1; row <= 2; ++row) {
         put(after, 1, row, "12", 0x1C);
         put(after, 3, row, ") Tank", 0x1F);
         put(after, 41, row, "52", 0x1C);
         put(after, 43, row, ") Gun", 0x1F);
       }
     },
     48, 2,
     "\x1b[91m12\x1b[41G52\x1b[3G\x1b[97m) Tank\x1b[43G) Gun\n\x1b[3G) Tank\x1b[43G) "
     "Gun\r\x1b[91m12\x1b[41G52\x1b[5C"},
    {"a short gap is written over, a long one moved past",
     [](ScreenBuffer&, ScreenBuffer& after) {
       put(after, 1, 1, "a", 0x1F);
       put(after, 3, 1, "b", 0x1F);
       put(after, 20, 1, "c", 0x1F);
     },
     21, 1, "\x1b[97ma b\x1b[20Gc"},
    {"rows in order, top to bottom",
     [](ScreenBuffer&, ScreenBuffer& after) {
       put(after, 5, 3, "lower", 0x1E);
       put(after, 5, 2, "upper", 0x1F);
     },
     10, 3, "\n\x1b[5G\x1b[97mupper\n\x1b[5G\x1b[93mlower"},
    {"blanks to the row's end as one erase",
     [](ScreenBuffer& before, ScreenBuffer&) { put(before, 1, 4, "Hello world", 0x1F); }, 1, 4,
     "\x1b[4d\x1b[K"},
    {"a cell in the last column leaves the cursor unknown",
     [](ScreenBuffer&, ScreenBuffer& after) {
       put(after, 80, 1, "a", 0x1F);
       put(after, 1, 2, "b", 0x1F);
     },
     2, 2, "\x1b[80G\x1b[97ma\x1b[2;1Hb"},
};

class FrameWriter : public testing::TestWithParam<Case> {};

TEST_P(FrameWriter, BytesForAChange) {
  const Case& c = GetParam();
  ScreenBuffer before = blue_screen(), after = blue_screen();
  c.change(before, after);
  after.cursor_column = c.cursor_column;
  after.cursor_row = c.cursor_row;
  // The cursor at the top-left corner, the background blue, the foreground
  // the terminal's default.
  TerminalPen terminal;
  terminal.row = 0;
  terminal.column = 0;
  terminal.pen = Pen{-1, 4};
  terminal.pen_known = true;
  const std::string bytes = frame_bytes(before, after, false, xterm_codes(), terminal);
  EXPECT_EQ(testing::PrintToString(bytes), testing::PrintToString(std::string(c.expected)));
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameWriter, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p != '\0'; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// A terminal that scrolls once its bottom-right cell is written (autowrap
// without the wait before the wrap): that cell comes by another way, and
// the rows stay where they are.
TEST(FrameWriterLastCell, WrittenWithoutScrollingTheScreen) {
  struct LastCellCase {
    const char* what;
    const char* autowrap_off;
    const char* autowrap_on;
    const char* insert_cell;
    const char* expected;
  };
  const LastCellCase cases[] = {
      {"the wrap turned off for it", "\x1b[?7l", "\x1b[?7h", "",
       "\x1b[50;80H\x1b[97m\x1b[?7lX\x1b[?7h\x1b[1;1H"},
      // Written a cell to the left, pushed right by an inserted blank, the
      // cell before it written again.
      {"pushed into place", "", "", "\x1b[@", "\x1b[50;79H\x1b[97mX\b\x1b[@ \x1b[1;1H"},
      // Neither: the cell is left as it is, rather than scroll the screen.
      {"no way", "", "", "", ""},
  };
  for (const LastCellCase& c : cases) {
    ScreenBuffer before = blue_screen(), after = blue_screen();
    put(after, 80, 50, "X", 0x1F);
    after.cursor_column = after.cursor_row = 1;
    FrameCodes codes = xterm_codes();
    codes.last_cell_scrolls = true;
    codes.autowrap_off = c.autowrap_off;
    codes.autowrap_on = c.autowrap_on;
    codes.insert_cell = c.insert_cell;
    TerminalPen terminal;
    terminal.row = terminal.column = 0;
    terminal.pen = Pen{-1, 4};
    terminal.pen_known = true;
    EXPECT_EQ(testing::PrintToString(frame_bytes(before, after, false, codes, terminal)),
              testing::PrintToString(std::string(c.expected)))
        << c.what;
  }
}

TEST(FrameWriterRepaint, ClearsInTheDefaultColoursAndWritesEveryRow) {
  ScreenBuffer after = blue_screen();
  put(after, 1, 1, "Top", 0x1F);
  TerminalPen terminal;  // nothing known
  const std::string bytes = frame_bytes(ScreenBuffer{}, after, true, xterm_codes(), terminal);
  // Reset, clear, the first row's text and its blank end, then each further
  // row blank in blue by a line feed (which keeps the column) and an erase,
  // and the cursor home.
  std::string expected = "\x1b[m\x1b[H\x1b[2J\x1b[97m\x1b[44mTop\x1b[K\n\r\x1b[K";
  for (int row = 3; row <= kScreenHeight; ++row) expected += "\n\x1b[K";
  expected += "\x1b[1d";
  EXPECT_EQ(testing::PrintToString(bytes), testing::PrintToString(expected));
}

// A list page as the screens draw it: numbers in light red, names in
// white, on blue; another page has other names.
ScreenBuffer list_page(int first_unit) {
  ScreenBuffer screen = blue_screen();
  for (int k = 0; k < 80; ++k) {
    const int unit = first_unit + k;
    const int column = k < 40 ? 1 : 40, row = k % 40 + 1;
    put(screen, column, row, std::to_string(unit), 0x1C);
    put(screen, column + 3, row, ") Unit " + std::string(static_cast<size_t>(unit % 13), 'x'),
        0x1F);
  }
  put(screen, 1, 44, "INPUT: ", 0x1F);
  screen.cursor_column = 8;
  screen.cursor_row = 44;
  return screen;
}

TEST(FrameWriterBuffers, AFrameAllocatesNothingOnceTheFirstIsWritten) {
  ::FrameWriter writer(xterm_codes());
  const ScreenBuffer pages[2] = {list_page(0), list_page(80)};
  TerminalPen terminal;
  writer.frame(ScreenBuffer{}, pages[0], true, terminal);
  // The codes these frames need are asked for once, on the first turns.
  writer.frame(pages[0], pages[1], false, terminal);
  writer.frame(pages[1], pages[0], false, terminal);
  const long before = allocations;
  for (int turn = 0; turn < 10; ++turn)
    writer.frame(pages[turn % 2], pages[(turn + 1) % 2], false, terminal);
  EXPECT_EQ(allocations - before, 0) << "allocations in 10 page turns";
}

// The writer kept from frame to frame sends what a writer made for each
// frame alone sends: nothing of one frame is left in the next.
TEST(FrameWriterBuffers, AKeptWriterSendsWhatAFreshOneSends) {
  const FrameCodes codes = xterm_codes();
  ::FrameWriter writer(codes);
  ScreenBuffer screens[4] = {list_page(0), list_page(80), blue_screen(), list_page(160)};
  put(screens[2], 30, 20, "Tiger", 0x1E);
  screens[2].cursor_column = screens[2].cursor_row = 1;
  TerminalPen kept, fresh;
  ScreenBuffer before;
  for (int step = 0; step < 8; ++step) {
    const ScreenBuffer& after = screens[step % 4];
    const bool repaint = step == 0 || step == 5;
    const std::string expected = frame_bytes(before, after, repaint, codes, fresh);
    EXPECT_EQ(testing::PrintToString(writer.frame(before, after, repaint, kept)),
              testing::PrintToString(expected))
        << "step " << step;
    before = after;
  }
}

}  // namespace
