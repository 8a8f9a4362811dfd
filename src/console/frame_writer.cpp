#include "console/frame_writer.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text/cp437.h"
#include "text/utf8.h"

namespace {

// A code with parameters; "" where the terminal has none.
template <class... Parameters>
std::string code(const std::function<std::string(Parameters...)>& make, Parameters... parameters) {
  return make ? make(parameters...) : "";
}

bool is_blank(Cell cell) { return cell.character == ' ' || cell.character == 0; }

const Pen& pen_of(const FrameCodes& codes, Cell cell) { return codes.pens[cell.attribute & 0x7F]; }

// A blank shows its background alone: any foreground draws it.
bool draws(const Pen& pen, const Pen& wanted, bool blank) {
  if (blank && !wanted.reverse && !pen.reverse) return pen.background == wanted.background;
  return pen == wanted;
}

bool looks_alike(const FrameCodes& codes, Cell a, Cell b) {
  if (a == b) return true;
  if (is_blank(a) != is_blank(b)) return false;
  if (!is_blank(a) && a.character != b.character) return false;
  return draws(pen_of(codes, a), pen_of(codes, b), is_blank(a)) &&
         draws(pen_of(codes, b), pen_of(codes, a), is_blank(a));
}

class Writer {
 public:
  Writer(const FrameCodes& codes, TerminalPen& terminal) : codes_(codes), terminal_(terminal) {}

  std::string out;
  TerminalPen& state() { return terminal_; }

  // The shortest of the terminal's ways to get there: a cell address, or
  // a row move and a column move, from where the cursor is or from the
  // row's start.
  std::string move_bytes(int row, int column) const {
    std::string best = codes_.to_cell(row, column);
    if (terminal_.row < 0 || terminal_.column < 0) return best;
    const auto consider = [&](const std::string& move) {
      if (!move.empty() && move.size() < best.size()) best = move;
    };
    std::vector<std::string> verticals;
    const int down = row - terminal_.row;
    if (down == 0) verticals.push_back("");
    if (down != 0) verticals.push_back(code(codes_.to_row, row));
    if (down == 1) verticals.push_back(codes_.down_one);
    if (down == -1) verticals.push_back(codes_.up_one);
    if (down > 1) verticals.push_back(code(codes_.down_by, down));
    if (down < -1) verticals.push_back(code(codes_.up_by, -down));
    for (const std::string& vertical : verticals) {
      if (down != 0 && vertical.empty()) continue;
      for (const std::string& horizontal : horizontal_moves(terminal_.column, column))
        consider(vertical + horizontal);
      if (!codes_.row_start.empty())
        for (const std::string& horizontal : horizontal_moves(0, column))
          consider(vertical + codes_.row_start + horizontal);
    }
    return best;
  }

  // Moves along a row from one column to another; "" for none needed.
  std::vector<std::string> horizontal_moves(int from, int to) const {
    if (from == to) return {""};
    std::vector<std::string> moves;
    const auto add = [&](const std::string& move) {
      if (!move.empty()) moves.push_back(move);
    };
    add(code(codes_.to_column, to));
    add(to > from ? code(codes_.right_by, to - from) : code(codes_.left_by, from - to));
    return moves;
  }

  void move(int row, int column) {
    if (terminal_.row == row && terminal_.column == column) return;
    out += move_bytes(row, column);
    terminal_.row = row;
    terminal_.column = column;
  }

  void use_pen(const Pen& wanted, bool blank) {
    Pen& pen = terminal_.pen;
    if (terminal_.pen_known && draws(pen, wanted, blank)) return;
    if (!terminal_.pen_known || (pen.bold && !wanted.bold) || (pen.reverse && !wanted.reverse)) {
      out += codes_.reset;
      pen = Pen{};
      terminal_.pen_known = true;
    }
    if (wanted.bold && !pen.bold) out += codes_.bold;
    if (wanted.reverse && !pen.reverse) out += codes_.reverse;
    if (wanted.foreground != pen.foreground && wanted.foreground >= 0 &&
        !(blank && !wanted.reverse))
      out += codes_.foreground(wanted.foreground);
    if (wanted.background != pen.background && wanted.background >= 0)
      out += codes_.background(wanted.background);
    const int kept_foreground = blank && !wanted.reverse ? pen.foreground : wanted.foreground;
    pen = wanted;
    pen.foreground = kept_foreground;
  }

  void put(int row, int column, Cell cell) {
    move(row, column);
    use_pen(pen_of(codes_, cell), is_blank(cell));
    append_utf8(out, is_blank(cell) ? U' ' : cp437_to_unicode(cell.character));
    // After a row's last cell the terminal waits to wrap: where the cursor
    // then stands differs from terminal to terminal.
    terminal_.column = column + 1 < kScreenWidth ? column + 1 : -1;
    if (terminal_.column < 0) terminal_.row = -1;
  }

  // The bottom-right cell where writing it would scroll the screen: with
  // the wrap off meanwhile, or written a cell to its left and pushed into
  // place by an inserted blank, the cell before it then written again;
  // else left as it is.
  void put_last_cell(const ScreenBuffer& after) {
    const int row = kScreenHeight - 1, column = kScreenWidth - 1;
    const Cell last = after.at(column + 1, row + 1);
    if (!codes_.autowrap_off.empty() && !codes_.autowrap_on.empty()) {
      move(row, column);
      use_pen(pen_of(codes_, last), is_blank(last));
      out += codes_.autowrap_off;
      append_utf8(out, is_blank(last) ? U' ' : cp437_to_unicode(last.character));
      out += codes_.autowrap_on;
    } else if (!codes_.insert_cell.empty()) {
      put(row, column - 1, last);
      move(row, column - 1);
      out += codes_.insert_cell;
      put(row, column - 1, after.at(column, row + 1));
    } else {
      return;
    }
    terminal_.row = terminal_.column = -1;
  }

  void erase_cells(int row, int column, int n, Cell blank) {
    move(row, column);
    use_pen(pen_of(codes_, blank), true);
    out += code(codes_.erase_cells, n);
  }

  void erase_to_end(int row, int column, Cell blank) {
    move(row, column);
    use_pen(pen_of(codes_, blank), true);
    out += codes_.erase_line;
  }

  // Whether the cells from `from` to `to` (not included) can be written
  // over as they stand for fewer bytes than a move past them.
  bool cheaper_to_write(const ScreenBuffer& after, int row, int from, int to) const {
    if (terminal_.row != row || terminal_.column != from) return false;
    size_t bytes = 0;
    for (int column = from; column < to; ++column) {
      const Cell cell = after.at(column + 1, row + 1);
      if (!draws(terminal_.pen, pen_of(codes_, cell), is_blank(cell))) return false;
      if (!is_blank(cell) && cp437_to_unicode(cell.character) >= 0x80) return false;
      ++bytes;
    }
    return bytes <= move_bytes(row, to).size();
  }

 private:
  const FrameCodes& codes_;
  TerminalPen& terminal_;
};

// The first column of the row's blank end in one look, or kScreenWidth.
int blank_end(const FrameCodes& codes, const ScreenBuffer& after, int row) {
  int column = kScreenWidth;
  const Cell last = after.at(kScreenWidth, row + 1);
  if (!is_blank(last) || pen_of(codes, last).reverse) return column;
  while (column > 0 && looks_alike(codes, after.at(column, row + 1), last)) --column;
  return column;
}

// The cells that must be written, row by row.
using Changes = std::array<std::array<bool, kScreenWidth>, kScreenHeight>;

Changes find_changes(const ScreenBuffer& before, const ScreenBuffer& after, bool repaint,
                     const FrameCodes& codes) {
  Changes changes{};
  for (int row = 0; row < kScreenHeight; ++row)
    for (int column = 0; column < kScreenWidth; ++column) {
      const Cell cell = after.at(column + 1, row + 1);
      changes[static_cast<size_t>(row)][static_cast<size_t>(column)] =
          repaint ? !(is_blank(cell) && pen_of(codes, cell) == Pen{})
                  : !looks_alike(codes, before.at(column + 1, row + 1), cell);
    }
  return changes;
}

using RowChanges = std::array<bool, kScreenWidth>;

// Writes the cells of a row that row_changes marks, from the left; blanks
// to the row's end as one erase where erase_end.
void write_cells(Writer& writer, const ScreenBuffer& after, const RowChanges& row_changes,
                 const FrameCodes& codes, int row, bool erase_end) {
  const auto changed = [&](int column) { return row_changes[static_cast<size_t>(column)]; };
  // Blanks to the row's end go as one erase when more than a few change.
  int end = kScreenWidth;
  if (erase_end && !codes.erase_line.empty()) {
    const int blanks = blank_end(codes, after, row);
    int changes = 0;
    for (int column = blanks; column < kScreenWidth; ++column) changes += changed(column);
    if (changes > static_cast<int>(codes.erase_line.size())) end = blanks;
  }
  int column = 0;
  while (column < end) {
    if (!changed(column)) {
      ++column;
      continue;
    }
    if (row == kScreenHeight - 1 && column == kScreenWidth - 1 && codes.last_cell_scrolls) {
      writer.put_last_cell(after);
      break;
    }
    // A run of like blanks as one erase, then a move past it, where cheaper.
    const Cell cell = after.at(column + 1, row + 1);
    int run = 1;
    while (is_blank(cell) && column + run < end &&
           looks_alike(codes, after.at(column + run + 1, row + 1), cell))
      ++run;
    while (run > 1 && !changed(column + run - 1)) --run;
    const std::string erase = run > 1 ? code(codes.erase_cells, run) : "";
    if (!erase.empty() && static_cast<int>(erase.size()) + 6 < run &&
        !pen_of(codes, cell).reverse) {
      writer.erase_cells(row, column, run, cell);
      column += run;
      continue;
    }
    writer.put(row, column, cell);
    ++column;
    // Unchanged cells up to the next change: written over when cheaper.
    int next = column;
    while (next < end && !changed(next)) ++next;
    if (next < end && next > column && writer.cheaper_to_write(after, row, column, next))
      for (; column < next; ++column) writer.put(row, column, after.at(column + 1, row + 1));
    column = next;
  }
  if (end < kScreenWidth) writer.erase_to_end(row, end, after.at(end + 1, row + 1));
}

// Writes one row's changes, whole, in all its colours before the next row:
// from the left, or the cells of other colours than the row's commonest
// apart from the rest, before or after them, which saves colour changes
// where numbers and names take turns; whichever is shortest.
// Bytes of a change from the pen the terminal is left in to the pen that
// the next text takes (what the user types next is drawn in it).
size_t pen_change_bytes(const FrameCodes& codes, const TerminalPen& terminal, const Pen& next) {
  TerminalPen copy = terminal;
  Writer writer(codes, copy);
  writer.use_pen(next, false);
  return writer.out.size();
}

void write_row(Writer& writer, const ScreenBuffer& after, const Changes& changes,
               const FrameCodes& codes, int row, const Pen* last_pen) {
  const RowChanges& all = changes[static_cast<size_t>(row)];
  std::vector<std::pair<Pen, int>> counts;
  for (int column = 0; column < kScreenWidth; ++column) {
    const Cell cell = after.at(column + 1, row + 1);
    if (!all[static_cast<size_t>(column)] || is_blank(cell)) continue;
    const Pen& pen = pen_of(codes, cell);
    auto found =
        std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == pen; });
    if (found == counts.end())
      counts.push_back({pen, 1});
    else
      ++found->second;
  }
  TerminalPen plain_end = writer.state();
  Writer plain(codes, plain_end);
  write_cells(plain, after, all, codes, row, true);
  if (counts.size() >= 2) {
    const Pen commonest =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
          return a.second < b.second;
        })->first;
    RowChanges others{}, rest = all;
    for (int column = 0; column < kScreenWidth; ++column) {
      const size_t c = static_cast<size_t>(column);
      const Cell cell = after.at(column + 1, row + 1);
      if (all[c] && !is_blank(cell) && !(pen_of(codes, cell) == commonest)) {
        others[c] = true;
        rest[c] = false;
      }
    }
    // Either colour first: the one in effect from the row before then
    // costs no change.
    for (bool others_first : {true, false}) {
      TerminalPen split_end = writer.state();
      Writer split(codes, split_end);
      if (others_first) write_cells(split, after, others, codes, row, false);
      write_cells(split, after, rest, codes, row, true);
      if (!others_first) write_cells(split, after, others, codes, row, false);
      // On the frame's last row, the pen left for the next text counts too.
      const auto cost = [&](const std::string& out, const TerminalPen& end) {
        return out.size() + (last_pen != nullptr ? pen_change_bytes(codes, end, *last_pen) : 0);
      };
      if (cost(split.out, split_end) < cost(plain.out, plain_end)) {
        plain.out = split.out;
        plain_end = split_end;
      }
    }
  }
  writer.out += plain.out;
  writer.state() = plain_end;
}

// Orders in which to write the rows: top down, or bottom up; each also with
// the row that the cursor ends on last, which saves the move back to it.
std::vector<std::vector<int>> row_orders(const ScreenBuffer& after) {
  std::vector<int> down;
  for (int row = 0; row < kScreenHeight; ++row) down.push_back(row);
  const std::vector<int> up(down.rbegin(), down.rend());
  std::vector<std::vector<int>> orders = {down, up};
  for (const std::vector<int>& order : {down, up}) {
    std::vector<int> last;
    for (int row : order)
      if (row != after.cursor_row - 1) last.push_back(row);
    last.push_back(after.cursor_row - 1);
    orders.push_back(last);
  }
  return orders;
}

}  // namespace

std::string frame_bytes(const ScreenBuffer& before, const ScreenBuffer& after, bool repaint,
                        const FrameCodes& codes, TerminalPen& terminal) {
  std::string start;
  if (repaint) {
    start = codes.reset + codes.clear;
    terminal.pen = Pen{};
    terminal.pen_known = true;
    terminal.row = terminal.column = 0;
  }
  const Changes changes = find_changes(before, after, repaint, codes);
  std::array<bool, kScreenHeight> changed_row{};
  for (int row = 0; row < kScreenHeight; ++row)
    for (bool cell : changes[static_cast<size_t>(row)])
      changed_row[static_cast<size_t>(row)] |= cell;
  // Rows whose changed characters come in more than one pen.
  std::array<bool, kScreenHeight> mixed_row{};
  for (int row = 0; row < kScreenHeight; ++row) {
    const Pen* first = nullptr;
    for (int column = 0; column < kScreenWidth; ++column) {
      const Cell cell = after.at(column + 1, row + 1);
      if (!changes[static_cast<size_t>(row)][static_cast<size_t>(column)] || is_blank(cell))
        continue;
      const Pen& pen = pen_of(codes, cell);
      if (first == nullptr)
        first = &pen;
      else if (!(*first == pen))
        mixed_row[static_cast<size_t>(row)] = true;
    }
  }
  const Pen& text_pen =
      codes.pens[static_cast<size_t>((after.foreground & 0x0F) | ((after.background & 0x07) << 4))];
  // The cheapest of the orders; a repaint goes top down.
  std::string best;
  TerminalPen best_end;
  size_t best_score = 0;
  bool found = false;
  for (const std::vector<int>& order : row_orders(after)) {
    TerminalPen end = terminal;
    Writer writer(codes, end);
    // The pen left for the next text counts on the last row that can
    // choose its colours' order.
    int last = -1;
    for (int row : order)
      if (changed_row[static_cast<size_t>(row)] && mixed_row[static_cast<size_t>(row)]) last = row;
    for (int row : order)
      if (changed_row[static_cast<size_t>(row)])
        write_row(writer, after, changes, codes, row, row == last ? &text_pen : nullptr);
    writer.move(after.cursor_row - 1, after.cursor_column - 1);
    const size_t score = writer.out.size() + pen_change_bytes(codes, end, text_pen);
    if (!found || score < best_score) {
      best_score = score;
      best = writer.out;
      best_end = end;
      found = true;
    }
    if (repaint) break;
  }
  terminal = best_end;
  return start + best;
}
