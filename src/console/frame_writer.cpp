#include "console/frame_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <string_view>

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

constexpr size_t kCells = static_cast<size_t>(kScreenWidth * kScreenHeight);

// The codes the tables have asked for, each kept where it is as others are
// added, so that the views handed out stay good.
using CodeStore = std::deque<std::string>;

// A code for each value of its parameters, asked of the terminal the first
// time a frame needs it: most are never needed, and asking takes time.
// Each is a view of the code in the store, none (a null view) until asked.
template <size_t N>
class CodeTable {
 public:
  template <class Make>
  std::string_view get(CodeStore& store, size_t n, const Make& make) const {
    std::string_view& view = views_[n];
    if (view.data() == nullptr) {
      store.push_back(make());
      view = store.back();
    }
    return view;
  }

 private:
  mutable std::array<std::string_view, N> views_{};
};

// The same for the cell addresses, of which a frame asks few out of
// thousands: a slot holds the code's place in the store, counted from 1,
// so that setting the table up touches little memory.
template <size_t N>
class SparseCodeTable {
 public:
  template <class Make>
  std::string_view get(CodeStore& store, size_t n, const Make& make) const {
    uint16_t& slot = slots_[n];
    if (slot == 0) {
      store.push_back(make());
      slot = static_cast<uint16_t>(store.size());
    }
    return store[slot - 1];
  }

 private:
  mutable std::array<uint16_t, N> slots_{};
};

// The bytes that show one code page 437 code, in UTF-8.
struct Glyph {
  std::array<char, 4> bytes{};
  uint8_t size = 0;
  std::string_view view() const { return {bytes.data(), size}; }
};

}  // namespace

// The terminal's codes for every position, count and pen a frame can ask
// for, and the buffers that frames are written in, kept from frame to frame.
struct FrameWriter::Tables {
  explicit Tables(const FrameCodes& frame_codes);

  std::string_view to_cell(int row, int column) const;
  std::string_view to_row(int row) const { return one(rows_, codes.to_row, row); }
  std::string_view to_column(int column) const { return one(columns_, codes.to_column, column); }
  std::string_view right_by(int n) const { return one(right_, codes.right_by, n); }
  std::string_view left_by(int n) const { return one(left_, codes.left_by, n); }
  std::string_view up_by(int n) const { return one(up_, codes.up_by, n); }
  std::string_view down_by(int n) const { return one(down_, codes.down_by, n); }
  std::string_view erase_cells(int n) const { return one(erase_, codes.erase_cells, n); }

  FrameCodes codes;
  // The colour codes of each DOS attribute's pen (blink bit off).
  std::array<std::string_view, 128> foreground, background;
  // The bytes that show each code page 437 code; a blank shows as a space.
  std::array<Glyph, 256> glyph;
  std::array<bool, 256> ascii{};
  // A frame under way, the cheapest order so far, the frame sent; a row
  // from the left and a row split by its colours.
  std::string order, best, out, row_plain, row_split;

 private:
  template <size_t N>
  std::string_view one(const CodeTable<N>& table, const std::function<std::string(int)>& make,
                       int n) const {
    return table.get(store_, static_cast<size_t>(n),
                     [&] { return make ? make(n) : std::string(); });
  }

  // Every code the store can hold fits the slots' counting.
  static_assert(kCells + 6 * (kScreenWidth + 1) + 256 * 2 < 0xFFFF);
  mutable CodeStore store_;
  SparseCodeTable<kCells> cells_;
  CodeTable<kScreenHeight> rows_;
  CodeTable<kScreenWidth> columns_;
  // Indexed by the count, 0 to the screen's width or height.
  CodeTable<kScreenWidth + 1> right_, left_, erase_;
  CodeTable<kScreenHeight + 1> up_, down_;
};

std::string_view FrameWriter::Tables::to_cell(int row, int column) const {
  return cells_.get(store_, static_cast<size_t>(row * kScreenWidth + column),
                    [&] { return code(codes.to_cell, row, column); });
}

FrameWriter::Tables::Tables(const FrameCodes& frame_codes) : codes(frame_codes) {
  // Each pen's colours from the few codes that the pens share.
  std::array<std::string_view, 256> foregrounds, backgrounds;
  std::array<bool, 256> have_foreground{}, have_background{};
  const auto colour = [this](std::array<std::string_view, 256>& known, std::array<bool, 256>& have,
                             const std::function<std::string(int)>& make, int number) {
    const bool small = number >= 0 && number < 256;
    if (small && have[static_cast<size_t>(number)]) return known[static_cast<size_t>(number)];
    store_.push_back(code(make, number));
    if (small) {
      have[static_cast<size_t>(number)] = true;
      known[static_cast<size_t>(number)] = store_.back();
    }
    return std::string_view(store_.back());
  };
  for (size_t attribute = 0; attribute < codes.pens.size(); ++attribute) {
    const Pen& pen = codes.pens[attribute];
    if (pen.foreground >= 0)
      foreground[attribute] =
          colour(foregrounds, have_foreground, codes.foreground, pen.foreground);
    if (pen.background >= 0)
      background[attribute] =
          colour(backgrounds, have_background, codes.background, pen.background);
  }
  std::string bytes;
  for (size_t character = 0; character < glyph.size(); ++character) {
    const Cell cell{static_cast<uint8_t>(character), 0};
    bytes.clear();
    append_utf8(bytes, is_blank(cell) ? U' ' : cp437_to_unicode(cell.character));
    Glyph& shown = glyph[character];
    shown.size = static_cast<uint8_t>(std::min(bytes.size(), shown.bytes.size()));
    std::copy_n(bytes.begin(), shown.size, shown.bytes.begin());
    ascii[character] = shown.size == 1;
  }
  // Room for the largest frames, so that even the first sends grow nothing.
  for (std::string* buffer : {&order, &best, &out, &row_plain, &row_split})
    buffer->reserve(4 * kCells);
}

namespace {

using Tables = FrameWriter::Tables;

int attribute_of(Cell cell) { return cell.attribute & 0x7F; }

// The codes that turn the terminal's pen into the pen of an attribute (for
// a blank, its background alone), each handed to add.
template <class Add>
void pen_codes(const Tables& t, TerminalPen& terminal, int attribute, bool blank, Add add) {
  const Pen& wanted = t.codes.pens[static_cast<size_t>(attribute)];
  Pen& pen = terminal.pen;
  if (terminal.pen_known && draws(pen, wanted, blank)) return;
  if (!terminal.pen_known || (pen.bold && !wanted.bold) || (pen.reverse && !wanted.reverse)) {
    add(t.codes.reset);
    pen = Pen{};
    terminal.pen_known = true;
  }
  if (wanted.bold && !pen.bold) add(t.codes.bold);
  if (wanted.reverse && !pen.reverse) add(t.codes.reverse);
  if (wanted.foreground != pen.foreground && wanted.foreground >= 0 && !(blank && !wanted.reverse))
    add(t.foreground[static_cast<size_t>(attribute)]);
  if (wanted.background != pen.background && wanted.background >= 0)
    add(t.background[static_cast<size_t>(attribute)]);
  const int kept_foreground = blank && !wanted.reverse ? pen.foreground : wanted.foreground;
  pen = wanted;
  pen.foreground = kept_foreground;
}

// A cursor move of up to three codes in turn.
struct Move {
  std::string_view first, second, third;
  size_t size() const { return first.size() + second.size() + third.size(); }
};

class Writer {
 public:
  Writer(const Tables& tables, TerminalPen& terminal, std::string& out)
      : t_(tables), terminal_(terminal), out_(out) {}

  std::string& out() { return out_; }
  TerminalPen& state() { return terminal_; }

  // The shortest of the terminal's ways to get there: a cell address, or
  // a row move and a column move, from where the cursor is or from the
  // row's start.
  Move move_bytes(int row, int column) const {
    Move best{t_.to_cell(row, column), {}, {}};
    if (terminal_.row < 0 || terminal_.column < 0) return best;
    const auto consider = [&](const Move& move) {
      const size_t size = move.size();
      if (size != 0 && size < best.size()) best = move;
    };
    std::array<std::string_view, 2> verticals;
    size_t count = 0;
    const int down = row - terminal_.row;
    if (down == 0) verticals[count++] = "";
    if (down != 0) verticals[count++] = t_.to_row(row);
    if (down == 1) verticals[count++] = t_.codes.down_one;
    if (down == -1) verticals[count++] = t_.codes.up_one;
    if (down > 1) verticals[count++] = t_.down_by(down);
    if (down < -1) verticals[count++] = t_.up_by(-down);
    const std::string_view row_start = t_.codes.row_start;
    for (size_t v = 0; v < count; ++v) {
      const std::string_view vertical = verticals[v];
      if (down != 0 && vertical.empty()) continue;
      std::array<std::string_view, 2> horizontals;
      const size_t across = horizontal_moves(terminal_.column, column, horizontals);
      for (size_t h = 0; h < across; ++h) consider({vertical, horizontals[h], {}});
      if (!row_start.empty()) {
        const size_t from_start = horizontal_moves(0, column, horizontals);
        for (size_t h = 0; h < from_start; ++h) consider({vertical, row_start, horizontals[h]});
      }
    }
    return best;
  }

  // Moves along a row from one column to another ("" for none needed),
  // put in moves; how many.
  size_t horizontal_moves(int from, int to, std::array<std::string_view, 2>& moves) const {
    if (from == to) {
      moves[0] = "";
      return 1;
    }
    size_t count = 0;
    const auto add = [&](std::string_view move) {
      if (!move.empty()) moves[count++] = move;
    };
    add(t_.to_column(to));
    add(to > from ? t_.right_by(to - from) : t_.left_by(from - to));
    return count;
  }

  void move(int row, int column) {
    if (terminal_.row == row && terminal_.column == column) return;
    const Move best = move_bytes(row, column);
    out_ += best.first;
    out_ += best.second;
    out_ += best.third;
    terminal_.row = row;
    terminal_.column = column;
  }

  void use_pen(int attribute, bool blank) {
    // Most cells come in the pen already in effect.
    if (terminal_.pen_known &&
        draws(terminal_.pen, t_.codes.pens[static_cast<size_t>(attribute)], blank))
      return;
    pen_codes(t_, terminal_, attribute, blank, [this](std::string_view add) { out_ += add; });
  }

  void put(int row, int column, Cell cell) {
    move(row, column);
    use_pen(attribute_of(cell), is_blank(cell));
    const Glyph& glyph = t_.glyph[cell.character];
    if (t_.ascii[cell.character])
      out_ += glyph.bytes[0];
    else
      out_ += glyph.view();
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
    const FrameCodes& codes = t_.codes;
    const int row = kScreenHeight - 1, column = kScreenWidth - 1;
    const Cell last = after.at(column + 1, row + 1);
    if (!codes.autowrap_off.empty() && !codes.autowrap_on.empty()) {
      move(row, column);
      use_pen(attribute_of(last), is_blank(last));
      out_ += codes.autowrap_off;
      out_ += t_.glyph[last.character].view();
      out_ += codes.autowrap_on;
    } else if (!codes.insert_cell.empty()) {
      put(row, column - 1, last);
      move(row, column - 1);
      out_ += codes.insert_cell;
      put(row, column - 1, after.at(column, row + 1));
    } else {
      return;
    }
    terminal_.row = terminal_.column = -1;
  }

  void erase_cells(int row, int column, int n, Cell blank) {
    move(row, column);
    use_pen(attribute_of(blank), true);
    out_ += t_.erase_cells(n);
  }

  void erase_to_end(int row, int column, Cell blank) {
    move(row, column);
    use_pen(attribute_of(blank), true);
    out_ += t_.codes.erase_line;
  }

  // Whether the cells from `from` to `to` (not included) can be written
  // over as they stand for fewer bytes than a move past them.
  bool cheaper_to_write(const ScreenBuffer& after, int row, int from, int to) const {
    if (terminal_.row != row || terminal_.column != from) return false;
    size_t bytes = 0;
    for (int column = from; column < to; ++column) {
      const Cell cell = after.at(column + 1, row + 1);
      if (!draws(terminal_.pen, pen_of(t_.codes, cell), is_blank(cell))) return false;
      if (!is_blank(cell) && !t_.ascii[cell.character]) return false;
      ++bytes;
    }
    return bytes <= move_bytes(row, to).size();
  }

 private:
  const Tables& t_;
  TerminalPen& terminal_;
  std::string& out_;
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

void find_changes(const ScreenBuffer& before, const ScreenBuffer& after, bool repaint,
                  const FrameCodes& codes, Changes& changes) {
  for (int row = 0; row < kScreenHeight; ++row)
    for (int column = 0; column < kScreenWidth; ++column) {
      const Cell cell = after.at(column + 1, row + 1);
      changes[static_cast<size_t>(row)][static_cast<size_t>(column)] =
          repaint ? !(is_blank(cell) && pen_of(codes, cell) == Pen{})
                  : !looks_alike(codes, before.at(column + 1, row + 1), cell);
    }
}

using RowChanges = std::array<bool, kScreenWidth>;

// Writes the cells of a row that row_changes marks, from the left; blanks
// to the row's end as one erase where erase_end.
void write_cells(Writer& writer, const ScreenBuffer& after, const RowChanges& row_changes,
                 const Tables& t, int row, bool erase_end) {
  const FrameCodes& codes = t.codes;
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
    const size_t erase = run > 1 ? t.erase_cells(run).size() : 0;
    if (erase != 0 && static_cast<int>(erase) + 6 < run && !pen_of(codes, cell).reverse) {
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

// Bytes of a change from the pen the terminal is left in to the pen that
// the next text takes (what the user types next is drawn in it).
size_t pen_change_bytes(const Tables& t, const TerminalPen& terminal, int attribute) {
  TerminalPen copy = terminal;
  size_t bytes = 0;
  pen_codes(t, copy, attribute, false, [&](std::string_view add) { bytes += add.size(); });
  return bytes;
}

// Writes one row's changes, whole, in all its colours before the next row:
// from the left, or the cells of other colours than the row's commonest
// apart from the rest, before or after them, which saves colour changes
// where numbers and names take turns; whichever is shortest.
void write_row(Writer& writer, const ScreenBuffer& after, const Changes& changes, Tables& t,
               int row, const int* last_attribute) {
  const FrameCodes& codes = t.codes;
  const RowChanges& all = changes[static_cast<size_t>(row)];
  // The pens of the changed characters, in the order they first come.
  std::array<std::pair<Pen, int>, kScreenWidth> counts;
  size_t pens = 0;
  for (int column = 0; column < kScreenWidth; ++column) {
    const Cell cell = after.at(column + 1, row + 1);
    if (!all[static_cast<size_t>(column)] || is_blank(cell)) continue;
    const Pen& pen = pen_of(codes, cell);
    auto found = std::find_if(counts.begin(), counts.begin() + static_cast<ptrdiff_t>(pens),
                              [&](const auto& c) { return c.first == pen; });
    if (found == counts.begin() + static_cast<ptrdiff_t>(pens))
      counts[pens++] = {pen, 1};
    else
      ++found->second;
  }
  TerminalPen plain_end = writer.state();
  t.row_plain.clear();
  Writer plain(t, plain_end, t.row_plain);
  write_cells(plain, after, all, t, row, true);
  if (pens >= 2) {
    const Pen commonest =
        std::max_element(counts.begin(), counts.begin() + static_cast<ptrdiff_t>(pens),
                         [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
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
      t.row_split.clear();
      Writer split(t, split_end, t.row_split);
      if (others_first) write_cells(split, after, others, t, row, false);
      write_cells(split, after, rest, t, row, true);
      if (!others_first) write_cells(split, after, others, t, row, false);
      // On the frame's last row, the pen left for the next text counts too.
      const auto cost = [&](const std::string& out, const TerminalPen& end) {
        return out.size() +
               (last_attribute != nullptr ? pen_change_bytes(t, end, *last_attribute) : 0);
      };
      if (cost(t.row_split, split_end) < cost(t.row_plain, plain_end)) {
        std::swap(t.row_plain, t.row_split);
        plain_end = split_end;
      }
    }
  }
  writer.out() += t.row_plain;
  writer.state() = plain_end;
}

// Orders in which to write the rows: top down, or bottom up; each also with
// the row that the cursor ends on last, which saves the move back to it.
using RowOrder = std::array<int, kScreenHeight>;

std::array<RowOrder, 4> row_orders(const ScreenBuffer& after) {
  std::array<RowOrder, 4> orders{};
  const int cursor_row = after.cursor_row - 1;
  for (int row = 0; row < kScreenHeight; ++row) {
    orders[0][static_cast<size_t>(row)] = row;
    orders[1][static_cast<size_t>(row)] = kScreenHeight - 1 - row;
  }
  for (size_t order = 0; order < 2; ++order) {
    size_t at = 0;
    for (int row : orders[order])
      if (row != cursor_row) orders[order + 2][at++] = row;
    orders[order + 2][at] = cursor_row;
  }
  return orders;
}

}  // namespace

FrameWriter::FrameWriter(const FrameCodes& codes) : tables_(std::make_unique<Tables>(codes)) {}

FrameWriter::~FrameWriter() = default;

const std::string& FrameWriter::frame(const ScreenBuffer& before, const ScreenBuffer& after,
                                      bool repaint, TerminalPen& terminal) {
  Tables& t = *tables_;
  const FrameCodes& codes = t.codes;
  t.out.clear();
  if (repaint) {
    t.out += codes.reset;
    t.out += codes.clear;
    terminal.pen = Pen{};
    terminal.pen_known = true;
    terminal.row = terminal.column = 0;
  }
  Changes changes;
  find_changes(before, after, repaint, codes, changes);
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
  const int text_attribute = (after.foreground & 0x0F) | ((after.background & 0x07) << 4);
  // The cheapest of the orders; a repaint goes top down. An order with the
  // cursor's row last is the plain one again where that row is unchanged
  // or last already, and is not tried twice.
  const int cursor_row = after.cursor_row - 1;
  const bool cursor_row_changed =
      cursor_row >= 0 && cursor_row < kScreenHeight && changed_row[static_cast<size_t>(cursor_row)];
  TerminalPen best_end;
  size_t best_score = 0;
  bool found = false;
  const std::array<RowOrder, 4> orders = row_orders(after);
  for (size_t o = 0; o < orders.size(); ++o) {
    const RowOrder& order = orders[o];
    if (o >= 2 && (!cursor_row_changed || orders[o - 2].back() == cursor_row)) continue;
    TerminalPen end = terminal;
    t.order.clear();
    Writer writer(t, end, t.order);
    // The pen left for the next text counts on the last row that can
    // choose its colours' order.
    int last = -1;
    for (int row : order)
      if (changed_row[static_cast<size_t>(row)] && mixed_row[static_cast<size_t>(row)]) last = row;
    // An order that has sent as much as the best so far cannot win.
    bool beaten = false;
    for (int row : order) {
      if (!changed_row[static_cast<size_t>(row)]) continue;
      write_row(writer, after, changes, t, row, row == last ? &text_attribute : nullptr);
      beaten = found && t.order.size() >= best_score;
      if (beaten) break;
    }
    if (beaten) continue;
    writer.move(after.cursor_row - 1, after.cursor_column - 1);
    const size_t score = t.order.size() + pen_change_bytes(t, end, text_attribute);
    if (!found || score < best_score) {
      best_score = score;
      std::swap(t.best, t.order);
      best_end = end;
      found = true;
    }
    if (repaint) break;
  }
  terminal = best_end;
  t.out += t.best;
  return t.out;
}

std::string frame_bytes(const ScreenBuffer& before, const ScreenBuffer& after, bool repaint,
                        const FrameCodes& codes, TerminalPen& terminal) {
  FrameWriter writer(codes);
  return writer.frame(before, after, repaint, terminal);
}
