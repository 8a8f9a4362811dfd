#pragma once
// The bytes that turn what the terminal shows into the next frame: the
// rows in one sweep, top down or bottom up (perhaps with the cursor's row
// last), whichever takes fewer bytes, each written whole in all its colours
// before the next, only the cells that look different, the shortest
// cursor moves, and of a colour only the half that changes. Nothing is
// scrolled: a scroll moves whole rows, past what lies beside a window.
// Pure, so that tests can check it; the terminal's codes come in.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "console/screen.h"

// How a cell is drawn: colour numbers (-1: the terminal's default), bold
// and reverse.
struct Pen {
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool reverse = false;
  bool operator==(const Pen&) const = default;
};

// The terminal's codes, as its terminfo entry gives them; a function that
// gives "" means the terminal cannot. Rows and columns count from 0.
struct FrameCodes {
  std::array<Pen, 128> pens;  // for each DOS attribute (blink bit off)
  std::function<std::string(int row, int column)> to_cell;
  std::function<std::string(int row)> to_row;        // same column
  std::function<std::string(int column)> to_column;  // same row
  std::function<std::string(int n)> right_by, left_by, up_by, down_by;
  std::string row_start;         // to column 0 of the same row
  std::string up_one, down_one;  // one row, same column
  std::function<std::string(int colour)> foreground, background;
  std::string reset;  // every attribute and colour back to the default
  std::string bold, reverse;
  std::string clear;       // the whole screen blank in the default colours, cursor home
  std::string erase_line;  // blanks to the row's end in the pen's background; "" if none
  // n blanks in the pen's background, the cursor kept; none where empty
  std::function<std::string(int n)> erase_cells;
  bool last_cell_scrolls = false;  // writing the bottom-right cell scrolls the screen
  // Where it does: the wrap turned off and on again ("" if not), and one
  // blank inserted at the cursor ("" if not), ways to write it all the same.
  std::string autowrap_off, autowrap_on, insert_cell;
};

// What the terminal shows besides the cells: the cursor (-1: not known,
// as after writing a row's last cell) and the pen in effect.
struct TerminalPen {
  int row = -1, column = -1;
  Pen pen;
  bool pen_known = false;
};

// The writer of a terminal's frames: its codes worked out once for every
// cell, count and pen, and its buffers kept, so that a frame allocates
// nothing once the first has been written.
class FrameWriter {
 public:
  explicit FrameWriter(const FrameCodes& codes);
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;
  // The bytes from before to after (with repaint: from an unknown screen,
  // cleared first), the cursor then where after has it; valid until the
  // next frame.
  const std::string& frame(const ScreenBuffer& before, const ScreenBuffer& after, bool repaint,
                           TerminalPen& terminal);

  struct Tables;

 private:
  std::unique_ptr<Tables> tables_;
};

// The same for one frame alone.
std::string frame_bytes(const ScreenBuffer& before, const ScreenBuffer& after, bool repaint,
                        const FrameCodes& codes, TerminalPen& terminal);
