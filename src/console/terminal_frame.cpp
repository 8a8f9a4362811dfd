// How a frame goes to the terminal: the cell buffer put into curses' pad
// row by row and sent in one update or in steps, and the notice for a
// terminal that is too small.

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/terminal_state.h"
#include "text/cp437.h"

bool is_capability(const char* value) {
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

int capability_length(const char* name, int first, int second) {
  const char* value = tigetstr(name);
  if (!is_capability(value)) return 0;
  const char* text = first < 0    ? value
                     : second < 0 ? tiparm(value, first)
                                  : tiparm(value, first, second);
  return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

void TerminalBackend::State::measure_moves() {
  moves.up = capability_length("cuu1");
  moves.left = capability_length("cub1");
  moves.row_start = capability_length("cr");
  for (int row = 0; row < kScreenHeight; ++row) {
    moves.to_row[static_cast<size_t>(row)] = capability_length("vpa", row);
    for (int column = 0; column < kScreenWidth; ++column)
      moves.to_cell[static_cast<size_t>(row)][static_cast<size_t>(column)] =
          capability_length("cup", row, column);
  }
  for (int column = 0; column < kScreenWidth; ++column)
    moves.to_column[static_cast<size_t>(column)] = capability_length("hpa", column);
  for (int n = 1; n <= kScreenWidth; ++n) {
    moves.left_by[static_cast<size_t>(n)] = capability_length("cub", n);
    moves.right_by[static_cast<size_t>(n)] = capability_length("cuf", n);
  }
}

// Words of text in lines of at most width characters.
static std::vector<std::string> wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void TerminalBackend::State::show_notice() {
  char text[200];
  std::snprintf(text, sizeof text,
                "quorvel needs a terminal of at least %d x %d; this one is %d x %d. Please "
                "enlarge it, or press Ctrl-C to quit.",
                kScreenWidth, kScreenHeight, COLS, LINES);
  werase(stdscr);
  const std::vector<std::string> lines = wrap(text, COLS);
  for (int row = 0; row < LINES && row < static_cast<int>(lines.size()); ++row)
    mvwaddnstr(stdscr, row, 0, lines[static_cast<size_t>(row)].c_str(), COLS);
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalBackend::State::draw() {
  too_small = LINES < kScreenHeight || COLS < kScreenWidth;
  if (too_small) {
    show_notice();
    clear_first = true;
    return;
  }
  const bool repaint = clear_first || !pad_drawn;
  if (clear_first) {
    werase(stdscr);
    wnoutrefresh(stdscr);
    clearok(curscr, TRUE);
    clear_first = false;
  }
  // Lines that moved by a row: first the scroll alone, which curses sends
  // as one, then the rest, the cells that did not move among them, one
  // colour at a time if that is cheaper.
  if (RowShift shift; !repaint && table.home_twin != 0 && find_row_shift(drawn, shown, shift)) {
    Stage stage{drawn, cell_pairs};
    send_step(stage, false,
              [&](Stage& s) { apply_row_shift(shift, shown, table, s.cells, s.pairs); });
    drawn = stage.cells;
    cell_pairs = stage.pairs;
  }
  const UpdatePlan plan = plan_update(drawn, cell_pairs, shown, repaint, table, costs);
  const std::vector<RowBlock> blocks = repaint || !plan.layers.empty()
                                           ? std::vector<RowBlock>{}
                                           : upward_blocks(drawn, shown, plan.pairs, table, moves);
  if (!plan.layers.empty() || !blocks.empty()) {
    // The frame in steps, each adding its cells to what the terminal shows
    // (blank after a clear), then the rest in one update.
    Stage stage{drawn, cell_pairs};
    if (repaint) {
      for (Cell& cell : stage.cells.cells) cell = Cell{' ', kHomeAttribute};
      stage.pairs.fill(0);
    }
    const auto take = [&](Stage& s, size_t i) {
      s.cells.cells[i] = shown.cells[i];
      s.pairs[i] = plan.pairs[i];
    };
    // One update a colour.
    bool all_rows = repaint;
    for (const std::vector<size_t>& layer : plan.layers) {
      send_step(stage, all_rows, [&](Stage& s) {
        for (size_t i : layer) take(s, i);
      });
      all_rows = false;
    }
    // Runs of rows from the bottom row up, a row an update; the rows
    // between them as usual.
    const auto send_rows = [&](int top, int end) {
      send_step(stage, false, [&](Stage& s) {
        for (size_t i = static_cast<size_t>(top) * kScreenWidth;
             i < static_cast<size_t>(end) * kScreenWidth; ++i)
          take(s, i);
      });
    };
    int next = 0;
    for (const RowBlock& block : blocks) {
      if (block.top > next) send_rows(next, block.top);
      for (int row = block.bottom; row >= block.top; --row) send_rows(row, row + 1);
      next = block.bottom + 1;
    }
    put_rows(shown, plan.pairs, false, stage.cells, stage.pairs);
  } else {
    put_rows(shown, plan.pairs, repaint, drawn, cell_pairs);
  }
  cell_pairs = plan.pairs;
  drawn = shown;
  pad_drawn = true;
  update(true);
}

// One step of a frame: the cells that change makes in stage go to the
// terminal alone (all rows of stage when all_rows).
template <class Change>
void TerminalBackend::State::send_step(Stage& stage, bool all_rows, Change change) {
  const Stage before = stage;
  change(stage);
  put_rows(stage.cells, stage.pairs, all_rows, before.cells, before.pairs);
  update(false);
}

// Puts into the pad the rows of cells that differ from what it holds (all
// rows when all_rows).
void TerminalBackend::State::put_rows(const ScreenBuffer& cells, const CellPairs& cell_pairs_of,
                                      bool all_rows, const ScreenBuffer& pad_cells,
                                      const CellPairs& pad_pairs) {
  std::array<cchar_t, kScreenWidth> row_cells{};
  for (int row = 1; row <= kScreenHeight; ++row) {
    const size_t first = static_cast<size_t>(row - 1) * kScreenWidth;
    if (!all_rows &&
        std::equal(&cells.cells[first], &cells.cells[first] + kScreenWidth,
                   &pad_cells.cells[first]) &&
        std::equal(&cell_pairs_of[first], &cell_pairs_of[first] + kScreenWidth, &pad_pairs[first]))
      continue;
    for (size_t column = 0; column < kScreenWidth; ++column) {
      const Cell cell = cells.cells[first + column];
      const wchar_t character[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.character)), 0};
      setcchar(&row_cells[column], character, attributes[cell.attribute & 0x7F],
               cell_pairs_of[first + column], nullptr);
    }
    mvwadd_wchnstr(pad, row - 1, 0, row_cells.data(), kScreenWidth);
  }
}

// Sends the pad to the terminal; with the cursor where the screen has it,
// else wherever curses stopped.
void TerminalBackend::State::update(bool cursor) {
  leaveok(pad, cursor ? FALSE : TRUE);
  if (cursor) wmove(pad, shown.cursor_row - 1, shown.cursor_column - 1);
  pnoutrefresh(pad, 0, 0, 0, 0, kScreenHeight - 1, kScreenWidth - 1);
  doupdate();
}

void TerminalBackend::State::resize() {
  resize_signal = 0;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
  clear_first = true;
  draw();
}
