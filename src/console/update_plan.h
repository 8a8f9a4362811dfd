#pragma once
// How the terminal backend hands one frame to curses so that few bytes go
// out: which colour pair each cell takes, and whether the changed cells go
// out one colour at a time. Pure, so that tests can check it.

#include <array>
#include <cstddef>
#include <vector>

#include "console/screen.h"

constexpr size_t kScreenCells = kScreenWidth * kScreenHeight;
using CellPairs = std::array<short, kScreenCells>;

constexpr int kHomeAttribute = 0x1F;  // white on blue, the screens' text colour

// The colour pair of each DOS attribute (blink bit off), whether it is
// drawn without bold or reverse, and the twin of pair 0 (0: none). Pair 0
// is what curses returns to after every update.
struct PairTable {
  std::array<short, 128> pairs{};
  std::array<bool, 128> plain{};
  short home_twin = 0;
};

// Bytes of what curses sends: a colour change (both halves), a return to
// pair 0 with its colours, and a cursor move.
struct UpdateCosts {
  int colour = 10;
  int reset = 24;
  int move = 6;
};

struct UpdatePlan {
  CellPairs pairs{};  // each cell's pair in the frame
  // Cells to hand to curses ahead of the frame, one update a colour; the
  // frame then adds the rest. Empty when one update is cheaper.
  std::vector<std::vector<size_t>> layers;
};

// The plan for showing `after` where the terminal shows `before` with
// `before_pairs`; on a repaint the terminal starts blank in pair 0.
UpdatePlan plan_update(const ScreenBuffer& before, const CellPairs& before_pairs,
                       const ScreenBuffer& after, bool repaint, const PairTable& table,
                       const UpdateCosts& costs);

// A block of rows that moved up (shift 1: rows top..bottom-1 show what
// top+1..bottom showed) or down (shift -1) by one row between two frames,
// by enough cells to be worth a scroll; rows counted from 0.
struct RowShift {
  int top = 0, bottom = 0, shift = 0;
};
bool find_row_shift(const ScreenBuffer& before, const ScreenBuffer& after, RowShift& found);
// What the terminal shows after that scroll: the rows of screen and pairs
// moved, and the row that comes in taken from after, in pairs.
void apply_row_shift(const RowShift& shift, const ScreenBuffer& after, const PairTable& table,
                     ScreenBuffer& screen, CellPairs& pairs);

// Bytes of the cursor moves curses makes on the terminal: one row up, one
// column left, to the row's start, to a row (same column), to a column
// (same row), left or right by n, to a cell; 0 where the terminal cannot.
struct MoveCosts {
  int up = 0;
  int left = 0;
  int row_start = 0;
  std::array<int, kScreenHeight> to_row{};
  std::array<int, kScreenWidth> to_column{};
  std::array<int, kScreenWidth + 1> left_by{};
  std::array<int, kScreenWidth + 1> right_by{};
  std::array<std::array<int, kScreenWidth>, kScreenHeight> to_cell{};
};

// Runs of adjacent changed rows (from 0, top..bottom) that cost fewer cursor
// moves written from the bottom row up, a row an update: curses goes down a
// row by a row address, up a row by a shorter move. Only rows in pair 0 with
// no attributes, which cost no colour change in an update of their own, and
// none of the blank rows at the screen's end, which curses clears at once.
struct RowBlock {
  int top = 0, bottom = 0;
};
std::vector<RowBlock> upward_blocks(const ScreenBuffer& before, const ScreenBuffer& after,
                                    const CellPairs& pairs, const PairTable& table,
                                    const MoveCosts& moves);
