#include "console/update_plan.h"

#include <algorithm>

namespace {

bool is_blank(Cell cell) { return cell.character == ' ' || cell.character == 0; }

size_t attribute_of(Cell cell) { return cell.attribute & 0x7F; }

// Curses writes over a short run of unchanged cells between changed ones
// rather than move the cursor past it.
constexpr size_t kShortGap = 6;

struct Changes {
  std::array<bool, kScreenCells> changed{};  // what differs from the terminal
  std::array<bool, kScreenCells> written{};  // what curses will write
};

Changes find_changes(const ScreenBuffer& before, const ScreenBuffer& after, bool repaint,
                     const PairTable& table) {
  Changes result;
  for (size_t i = 0; i < kScreenCells; ++i) {
    const Cell cell = after.cells[i];
    const size_t attribute = attribute_of(cell);
    result.changed[i] =
        repaint ? !(is_blank(cell) && table.pairs[attribute] == 0 && table.plain[attribute])
                : !(cell == before.cells[i]);
  }
  result.written = result.changed;
  for (size_t row = 0; row < kScreenHeight; ++row) {
    const size_t first = row * kScreenWidth, end = first + kScreenWidth;
    size_t previous = kScreenCells;  // the last changed cell on the row so far
    for (size_t i = first; i < end; ++i) {
      if (!result.changed[i]) continue;
      if (previous != kScreenCells && i - previous - 1 <= kShortGap)
        std::fill(&result.written[previous + 1], &result.written[i], true);
      previous = i;
    }
    // Blanks to the row's end go out as one erase when they share a pair,
    // so a row's blank end is written whole once any of it changes.
    size_t tail = end;
    while (tail > first && is_blank(after.cells[tail - 1]) &&
           attribute_of(after.cells[tail - 1]) == kHomeAttribute)
      --tail;
    if (std::find(&result.written[tail], &result.written[end], true) != &result.written[end])
      std::fill(&result.written[tail], &result.written[end], true);
  }
  return result;
}

// One update in row order. White on blue has two pairs: pair 0, free where
// curses starts an update, and its twin, which after another colour costs
// one colour change instead of curses' reset to pair 0.
CellPairs single_update_pairs(const ScreenBuffer& after, const CellPairs& before_pairs,
                              bool repaint, const Changes& changes, const PairTable& table) {
  size_t last_other = kScreenCells;
  for (size_t i = 0; i < kScreenCells; ++i)
    if (changes.changed[i] && attribute_of(after.cells[i]) != kHomeAttribute) last_other = i;
  CellPairs pairs{};
  enum class Pen { zero, twin, other } pen = Pen::zero;
  for (size_t i = 0; i < kScreenCells; ++i) {
    const size_t attribute = attribute_of(after.cells[i]);
    if (!changes.written[i]) {
      pairs[i] = repaint ? table.pairs[attribute] : before_pairs[i];
    } else if (attribute != kHomeAttribute || table.home_twin == 0) {
      pairs[i] = table.pairs[attribute];
      pen = Pen::other;
    } else if (pen == Pen::zero ||
               (pen == Pen::other && !(last_other != kScreenCells && i < last_other))) {
      // Pair 0 at once rather than the twin and curses' reset at the end.
      pairs[i] = 0;
      pen = Pen::zero;
    } else {
      pairs[i] = table.home_twin;
      pen = Pen::twin;
    }
  }
  return pairs;
}

// What one update in row order costs: a colour change or a reset where the
// pair changes, a move where a run of written cells starts.
long single_update_cost(const CellPairs& pairs, const Changes& changes, const UpdateCosts& costs) {
  long cost = 0;
  short pen = 0;
  bool in_run = false;
  for (size_t i = 0; i < kScreenCells; ++i) {
    if (i % kScreenWidth == 0) in_run = false;
    if (!changes.written[i]) {
      in_run = false;
      continue;
    }
    if (!in_run) cost += costs.move;
    in_run = true;
    if (pairs[i] != pen) cost += pairs[i] == 0 ? costs.reset : costs.colour;
    pen = pairs[i];
  }
  return cost + (pen != 0 ? costs.reset : 0);
}

// The changed cells of each colour but white on blue, in order of first
// appearance; white on blue goes out last, with the frame.
std::vector<std::vector<size_t>> colour_layers(const ScreenBuffer& after, const Changes& changes,
                                               const PairTable& table) {
  std::vector<std::vector<size_t>> layers;
  std::vector<size_t> keys;  // the attribute of each layer
  for (size_t i = 0; i < kScreenCells; ++i) {
    const size_t attribute = attribute_of(after.cells[i]);
    if (!changes.changed[i] || attribute == kHomeAttribute) continue;
    // Attributes that share a pair and look alike go together.
    size_t key = attribute;
    for (size_t k = 0; k < keys.size(); ++k)
      if (table.pairs[keys[k]] == table.pairs[attribute] &&
          table.plain[keys[k]] == table.plain[attribute])
        key = keys[k];
    const auto found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end()) {
      keys.push_back(key);
      layers.push_back({i});
    } else {
      layers[static_cast<size_t>(found - keys.begin())].push_back(i);
    }
  }
  return layers;
}

// The rows down to the last one that holds another colour than white on
// blue.
std::array<bool, kScreenHeight> mixed_rows(const ScreenBuffer& after) {
  std::array<bool, kScreenHeight> mixed{};
  size_t last = 0;
  for (size_t i = 0; i < kScreenCells; ++i)
    if (attribute_of(after.cells[i]) != kHomeAttribute) last = i / kScreenWidth + 1;
  for (size_t row = 0; row < last; ++row) mixed[row] = true;
  return mixed;
}

// What one update a colour costs: per layer a colour change, curses'
// reset at its end and a move per run; then the white on blue, with the
// changes between its two pairs.
long layered_cost(const std::vector<std::vector<size_t>>& layers, const CellPairs& pairs,
                  const ScreenBuffer& after, const Changes& changes, const UpdateCosts& costs) {
  long cost = 0;
  for (const std::vector<size_t>& layer : layers) {
    cost += costs.colour + costs.reset;
    for (size_t k = 0; k < layer.size(); ++k)
      if (k == 0 || layer[k] / kScreenWidth != layer[k - 1] / kScreenWidth ||
          layer[k] - layer[k - 1] - 1 > kShortGap)
        cost += costs.move;
  }
  bool in_run = false;
  short pen = 0;
  for (size_t i = 0; i < kScreenCells; ++i) {
    if (i % kScreenWidth == 0) in_run = false;
    const bool home = changes.written[i] && attribute_of(after.cells[i]) == kHomeAttribute;
    if (home && !in_run) cost += costs.move;
    in_run = home;
    if (home && pairs[i] != pen) {
      cost += pairs[i] == 0 ? costs.reset : costs.colour;
      pen = pairs[i];
    }
  }
  return cost + (pen != 0 ? costs.reset : 0);
}

}  // namespace

UpdatePlan plan_update(const ScreenBuffer& before, const CellPairs& before_pairs,
                       const ScreenBuffer& after, bool repaint, const PairTable& table,
                       const UpdateCosts& costs) {
  const Changes changes = find_changes(before, after, repaint, table);
  UpdatePlan plan;
  plan.pairs = single_update_pairs(after, before_pairs, repaint, changes, table);
  if (table.home_twin == 0) return plan;
  std::vector<std::vector<size_t>> layers = colour_layers(after, changes, table);
  if (layers.empty()) return plan;
  // One colour at a time, white on blue last: in its twin down to the last
  // row with other colours, so that curses writing such a row again whole
  // (after a scroll, say) needs no reset after each number; in pair 0
  // below, so that the prompt's echo stays free and the rows under it stay
  // one clear.
  const std::array<bool, kScreenHeight> mixed = mixed_rows(after);
  CellPairs layered_pairs = plan.pairs;
  for (size_t i = 0; i < kScreenCells; ++i) {
    const size_t attribute = attribute_of(after.cells[i]);
    if (!changes.written[i]) continue;
    layered_pairs[i] = attribute != kHomeAttribute ? table.pairs[attribute]
                       : mixed[i / kScreenWidth]   ? table.home_twin
                                                   : short{0};
  }
  if (layered_cost(layers, layered_pairs, after, changes, costs) >=
      single_update_cost(plan.pairs, changes, costs))
    return plan;
  plan.pairs = layered_pairs;
  plan.layers = std::move(layers);
  return plan;
}

static int row_matches(const ScreenBuffer& a, int a_row, const ScreenBuffer& b, int b_row) {
  int count = 0;
  for (size_t column = 0; column < kScreenWidth; ++column)
    count += a.cells[static_cast<size_t>(a_row) * kScreenWidth + column] ==
             b.cells[static_cast<size_t>(b_row) * kScreenWidth + column];
  return count;
}

bool find_row_shift(const ScreenBuffer& before, const ScreenBuffer& after, RowShift& found) {
  // A scroll pays when it saves more cells than a row holds.
  constexpr int kWorthwhile = kScreenWidth;
  int best = 0;
  for (int shift : {1, -1}) {
    // The run of rows that most gain from showing their neighbour's line.
    int sum = 0, start = 0;
    const int first = shift > 0 ? 0 : 1, last = shift > 0 ? kScreenHeight - 2 : kScreenHeight - 1;
    for (int row = first; row <= last; ++row) {
      const int gain =
          row_matches(after, row, before, row + shift) - row_matches(after, row, before, row);
      if (sum <= 0) {
        sum = 0;
        start = row;
      }
      sum += gain;
      if (sum > best && sum >= kWorthwhile) {
        best = sum;
        // The region takes in the row that the line leaves or enters.
        found = shift > 0 ? RowShift{start, row + 1, 1} : RowShift{start - 1, row, -1};
      }
    }
  }
  return best > 0;
}

void apply_row_shift(const RowShift& shift, const ScreenBuffer& after, const PairTable& table,
                     ScreenBuffer& screen, CellPairs& pairs) {
  const auto row_at = [](int row) { return static_cast<size_t>(row) * kScreenWidth; };
  const int incoming = shift.shift > 0 ? shift.bottom : shift.top;
  if (shift.shift > 0) {
    for (int row = shift.top; row < shift.bottom; ++row) {
      std::copy_n(&screen.cells[row_at(row + 1)], kScreenWidth, &screen.cells[row_at(row)]);
      std::copy_n(&pairs[row_at(row + 1)], kScreenWidth, &pairs[row_at(row)]);
    }
  } else {
    for (int row = shift.bottom; row > shift.top; --row) {
      std::copy_n(&screen.cells[row_at(row - 1)], kScreenWidth, &screen.cells[row_at(row)]);
      std::copy_n(&pairs[row_at(row - 1)], kScreenWidth, &pairs[row_at(row)]);
    }
  }
  for (size_t i = row_at(incoming); i < row_at(incoming) + kScreenWidth; ++i) {
    screen.cells[i] = after.cells[i];
    pairs[i] = table.pairs[attribute_of(after.cells[i])];
  }
}

namespace {

constexpr int kNoMove = 1 << 20;

int or_none(int cost) { return cost > 0 ? cost : kNoMove; }

// The columns of a row's first and last change, or false when none.
bool changed_span(const ScreenBuffer& before, const ScreenBuffer& after, int row, int& first,
                  int& last) {
  first = -1;
  for (int column = 0; column < kScreenWidth; ++column) {
    const size_t i = static_cast<size_t>(row * kScreenWidth + column);
    if (before.cells[i] == after.cells[i]) continue;
    if (first < 0) first = column;
    last = column;
  }
  return first >= 0;
}

// A move along a row from column `from` to `to`: the cheapest column move
// (moving right may write the cells over).
int column_move_cost(int from, int to, const MoveCosts& moves) {
  int horizontal = 0;
  if (to < from) {
    const int n = from - to;
    horizontal = std::min({moves.left > 0 ? n * moves.left : kNoMove,
                           or_none(moves.left_by[static_cast<size_t>(n)]),
                           or_none(moves.to_column[static_cast<size_t>(to)])});
  } else if (to > from) {
    const int n = to - from;
    horizontal = std::min({n, or_none(moves.right_by[static_cast<size_t>(n)]),
                           or_none(moves.to_column[static_cast<size_t>(to)])});
  }
  return horizontal;
}

// A move by one row (vertical bytes given) from column `from` to `to`, as
// curses makes it: a cell address, or the row move and a column move, from
// where the cursor is or from the row's start.
int row_step_cost(int vertical, int row, int from, int to, const MoveCosts& moves) {
  const int from_start =
      moves.row_start > 0 ? moves.row_start + column_move_cost(0, to, moves) : kNoMove;
  return std::min({or_none(moves.to_cell[static_cast<size_t>(row)][static_cast<size_t>(to)]),
                   vertical + column_move_cost(from, to, moves), vertical + from_start});
}

}  // namespace

std::vector<RowBlock> upward_blocks(const ScreenBuffer& before, const ScreenBuffer& after,
                                    const CellPairs& pairs, const PairTable& table,
                                    const MoveCosts& moves) {
  std::vector<RowBlock> blocks;
  if (moves.up <= 0) return blocks;
  int blank_end = kScreenHeight;  // the first of the blank rows at the end
  while (blank_end > 0 &&
         std::all_of(&after.cells[static_cast<size_t>(blank_end - 1) * kScreenWidth],
                     &after.cells[static_cast<size_t>(blank_end) * kScreenWidth], [](Cell cell) {
                       return is_blank(cell) && attribute_of(cell) == kHomeAttribute;
                     }))
    --blank_end;
  // Whether a row's changes can go in an update alone, and their span.
  std::array<bool, kScreenHeight> alone{};
  std::array<int, kScreenHeight> first{}, last{};
  for (int row = 0; row < blank_end; ++row) {
    if (!changed_span(before, after, row, first[static_cast<size_t>(row)],
                      last[static_cast<size_t>(row)]))
      continue;
    bool plain = true;
    for (int column = first[static_cast<size_t>(row)]; column <= last[static_cast<size_t>(row)];
         ++column) {
      const size_t i = static_cast<size_t>(row * kScreenWidth + column);
      plain = plain && pairs[i] == 0 && table.plain[attribute_of(after.cells[i])];
    }
    alone[static_cast<size_t>(row)] = plain;
  }
  for (int top = 0; top < blank_end;) {
    if (!alone[static_cast<size_t>(top)]) {
      ++top;
      continue;
    }
    int bottom = top;
    while (bottom + 1 < blank_end && alone[static_cast<size_t>(bottom + 1)]) ++bottom;
    long down = 0, up = 0;
    for (int row = top; row < bottom; ++row) {
      const size_t r = static_cast<size_t>(row), below = r + 1;
      down +=
          row_step_cost(or_none(moves.to_row[below]), row + 1, last[r] + 1, first[below], moves);
      up += row_step_cost(moves.up, row, last[below] + 1, first[r], moves);
    }
    if (up < down) blocks.push_back({top, bottom});
    top = bottom + 1;
  }
  return blocks;
}
