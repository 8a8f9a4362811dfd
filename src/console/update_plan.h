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
