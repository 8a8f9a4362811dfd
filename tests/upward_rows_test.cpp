// Which runs of changed rows the terminal backend sends from the bottom row
// up: on an xterm, up a row is "\e[A" (3 bytes) where curses goes down by a
// row address ("\e[12d", 4 or 5 bytes).

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "console/update_plan.h"

namespace {

int digits(int n) { return static_cast<int>(std::to_string(n).size()); }

// xterm's moves: "\e[A", "\b", "\r", "\e[%dd", "\e[%dG", "\e[%dD", "\e[%dC",
// "\e[%d;%dH", with rows and columns counted from 1.
MoveCosts xterm_moves() {
  MoveCosts moves;
  moves.up = 3;
  moves.left = 1;
  moves.row_start = 1;
  for (int row = 0; row < kScreenHeight; ++row) {
    moves.to_row[static_cast<size_t>(row)] = 3 + digits(row + 1);
    for (int column = 0; column < kScreenWidth; ++column)
      moves.to_cell[static_cast<size_t>(row)][static_cast<size_t>(column)] =
          4 + digits(row + 1) + digits(column + 1);
  }
  for (int column = 0; column < kScreenWidth; ++column)
    moves.to_column[static_cast<size_t>(column)] = 3 + digits(column + 1);
  for (int n = 1; n <= kScreenWidth; ++n) {
    moves.left_by[static_cast<size_t>(n)] = 3 + digits(n);
    moves.right_by[static_cast<size_t>(n)] = 3 + digits(n);
  }
  return moves;
}

// The same columns changed on rows top..bottom (from 0).
struct Change {
  int top, bottom, first, last;
  char character;
};

struct Case {
  const char* what;
  std::vector<Change> changes;
  std::vector<int> coloured_rows;  // rows whose changes take another pair
  bool can_move_up;
  std::vector<RowBlock> expected;
};

const Case kCases[] = {
    {"a column of values on adjacent rows", {{1, 28, 27, 28, '7'}}, {}, true, {{1, 28}}},
    {"one changed row", {{3, 3, 27, 28, '7'}}, {}, true, {}},
    {"rows two apart", {{3, 3, 27, 28, '7'}, {5, 5, 27, 28, '7'}}, {}, true, {}},
    {"a value in another pair splits the run",
     {{1, 28, 27, 28, '7'}},
     {10},
     true,
     {{1, 9}, {11, 28}}},
    {"the blank rows at the screen's end", {{45, 46, 0, 79, ' '}}, {}, true, {}},
    {"a terminal that cannot move up", {{1, 28, 27, 28, '7'}}, {}, false, {}},
    {"whole rows: \\r\\e[A beats \\r\\e[3d", {{1, 28, 0, 79, '7'}}, {}, true, {{1, 28}}},
    {"from a row's end to the next one's start, cheaper going down",
     {{1, 1, 70, 79, '7'}, {2, 2, 0, 9, '7'}},
     {},
     true,
     {}},
};

class UpwardRows : public testing::TestWithParam<Case> {};

TEST_P(UpwardRows, RunsGoUpWhereCheaper) {
  const Case& c = GetParam();
  ScreenBuffer before;
  for (Cell& cell : before.cells) cell = Cell{' ', kHomeAttribute};
  // Text on rows 1-28 and 45-46: rows 47 on are the blank end, and 45-46
  // join it when blanked.
  for (int row = 0; row < kScreenHeight; ++row) {
    if (!(row >= 1 && row <= 28) && !(row >= 45 && row <= 46)) continue;
    for (int column = 0; column < kScreenWidth; ++column)
      before.cells[static_cast<size_t>(row * kScreenWidth + column)].character = 'x';
  }
  ScreenBuffer after = before;
  CellPairs pairs{};
  for (const Change& change : c.changes) {
    for (int row = change.top; row <= change.bottom; ++row)
      for (int column = change.first; column <= change.last; ++column)
        after.cells[static_cast<size_t>(row * kScreenWidth + column)].character =
            static_cast<uint8_t>(change.character);
  }
  for (int row : c.coloured_rows)
    for (int column = 0; column < kScreenWidth; ++column)
      pairs[static_cast<size_t>(row * kScreenWidth + column)] = 5;
  PairTable table;
  table.plain.fill(true);
  MoveCosts moves = xterm_moves();
  if (!c.can_move_up) moves.up = 0;
  const std::vector<RowBlock> blocks = upward_blocks(before, after, pairs, table, moves);
  ASSERT_EQ(blocks.size(), c.expected.size());
  for (size_t k = 0; k < blocks.size(); ++k) {
    EXPECT_EQ(blocks[k].top, c.expected[k].top) << k;
    EXPECT_EQ(blocks[k].bottom, c.expected[k].bottom) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UpwardRows, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p != '\0'; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
