/*
 * Plays output through libvterm to see how each frame replaces the last. A frame goes whole to one
 * terminal, which gives the rows before and after it, then byte by byte to a second, whose damage
 * callback marks the rows to compare with both. The result is the highest number of rows that
 * matched neither at one moment. Both terminals carry their state from frame to frame, and the
 * checks against a ScreenBuffer read the first.
 */
#include "support/frame_replay.h"

#include <vterm.h>

#include <array>
#include <string>
#include <vector>

#include "console/terminal_codes.h"
#include "text/cp437.h"

namespace {

// What one cell shows: its character, colours, bold and reverse.
struct Shown {
  uint32_t character = ' ';
  VTermColor fg{}, bg{};
  bool bold = false, reverse = false;
  // A blank shows no foreground.
  bool operator==(const Shown& other) const {
    // Testing one side is enough: character and reverse are compared too, so both sides are blank
    // or neither. In reverse the foreground fills the cell, so it counts there.
    const bool blank = character == U' ' && !reverse;
    return character == other.character && (blank || vterm_color_is_equal(&fg, &other.fg)) &&
           vterm_color_is_equal(&bg, &other.bg) && bold == other.bold && reverse == other.reverse;
  }
};

using Rows = std::vector<Shown>;  // kScreenWidth × kScreenHeight, row by row

Shown cell_at(VTermScreen* screen, int row, int column) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
  Shown shown;
  // libvterm holds 0 in an erased cell; read as a space, it equals a cell where a space was
  // written.
  shown.character = cell.chars[0] == 0 ? U' ' : cell.chars[0];
  shown.fg = cell.fg;
  shown.bg = cell.bg;
  shown.bold = cell.attrs.bold != 0;
  shown.reverse = cell.attrs.reverse != 0;
  return shown;
}

// Where a byte stands in what a terminal reads: text, or a code.
struct ByteReader {
  enum { text, escape, control_sequence } state = text;
  std::string parameters;  // of the control sequence so far
  int utf8_left = 0;       // continuation bytes still to come
  bool autowrap = true;

  // Whether byte ends a character that the terminal writes at its cursor.
  bool ends_character(unsigned char byte) {
    switch (state) {
      case escape:
        if (byte == '[') {
          state = control_sequence;
          parameters.clear();
        } else if (byte < 0x20 || byte > 0x2F) {
          state = text;  // a byte after an intermediate ends the code
        }
        return false;
      case control_sequence:
        // A final byte ends the sequence: in ESC [ ? 7 l, "?7" is gathered and the l turns
        // autowrap off.
        if (byte >= 0x40 && byte <= 0x7E) {
          state = text;
          if (parameters == "?7" && (byte == 'h' || byte == 'l')) autowrap = byte == 'h';
        } else {
          parameters += static_cast<char>(byte);
        }
        return false;
      case text:
        break;
    }
    if (byte == 0x1B) {
      state = escape;
      utf8_left = 0;
      return false;
    }
    if (byte >= 0xC0) {
      // The lead byte sets how many bytes follow, and the character counts at its last one: E2 96
      // 88 sets 2, then 1, then 0, which returns true.
      utf8_left = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
      return false;
    }
    if (byte >= 0x80) return utf8_left > 0 && --utf8_left == 0;
    utf8_left = 0;
    return byte >= 0x20 && byte != 0x7F;
  }
};

// One emulated terminal, with the rows touched since the last look.
struct Terminal {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  std::array<bool, kScreenHeight> touched{};
  VTermScreenCallbacks callbacks{};
  bool last_cell_scrolls = false;
  ByteReader reader;

  explicit Terminal(bool scrolls) : last_cell_scrolls(scrolls) {
    vt = vterm_new(kScreenHeight, kScreenWidth);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    callbacks.damage = [](VTermRect rect, void* user) {
      auto& self = *static_cast<Terminal*>(user);
      for (int row = rect.start_row; row < rect.end_row && row < kScreenHeight; ++row)
        if (row >= 0) self.touched[static_cast<size_t>(row)] = true;
      return 1;
    };
    // libvterm keeps both pointers, so callbacks is a member and copying is deleted: the struct
    // must stay at one address until vterm_free.
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_CELL);
    vterm_screen_reset(screen, 1);
  }
  ~Terminal() { vterm_free(vt); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void feed(const char* bytes, size_t length) {
    if (!last_cell_scrolls) {
      vterm_input_write(vt, bytes, length);
    } else {
      for (size_t at = 0; at < length; ++at) {
        VTermPos cursor{};
        // Asked before the byte goes in: as libvterm holds the wrap, the cursor stands at column
        // 79 both after a character in column 78 and after one in column 79, so a later look could
        // not tell them apart.
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
        vterm_input_write(vt, bytes + at, 1);
        // A character in the last column, and the wrap comes at once: in
        // the bottom-right cell, the screen scrolls.
        if (reader.ends_character(static_cast<unsigned char>(bytes[at])) && reader.autowrap &&
            cursor.col == kScreenWidth - 1)
          vterm_input_write(vt, "\r\n", 2);
      }
    }
    vterm_screen_flush_damage(screen);
  }
  bool row_is(int row, const Rows& rows) const {
    for (int column = 0; column < kScreenWidth; ++column)
      if (!(cell_at(screen, row, column) == rows[static_cast<size_t>(row * kScreenWidth + column)]))
        return false;
    return true;
  }
  // Row by row, the order row_is counts on: with 80 columns, row 2, column 5 is at 165.
  Rows rows() const {
    Rows all;
    for (int row = 0; row < kScreenHeight; ++row)
      for (int column = 0; column < kScreenWidth; ++column)
        all.push_back(cell_at(screen, row, column));
    return all;
  }
};

}  // namespace

// Two terminals fed the same bytes: the first takes each frame whole, so
// that the screen after it is known while the second takes it byte by byte.
struct FrameReplay::Terminals {
  explicit Terminals(bool last_cell_scrolls)
      : ahead(last_cell_scrolls), behind(last_cell_scrolls) {}
  Terminal ahead, behind;
};

FrameReplay::FrameReplay(bool last_cell_scrolls)
    : terminals_(std::make_unique<Terminals>(last_cell_scrolls)) {}

FrameReplay::~FrameReplay() = default;

int FrameReplay::frame(const std::string& bytes) {
  Terminal& ahead = terminals_->ahead;
  Terminal& behind = terminals_->behind;
  const Rows before = ahead.rows();
  ahead.feed(bytes.data(), bytes.size());
  const Rows after = ahead.rows();
  std::array<bool, kScreenHeight> between{};
  int count = 0, most = 0;
  // Marks left from before the frame, such as those of the reset in the constructor, say nothing
  // of its bytes.
  behind.touched.fill(false);
  for (char byte : bytes) {
    behind.feed(&byte, 1);
    for (int row = 0; row < kScreenHeight; ++row) {
      const size_t r = static_cast<size_t>(row);
      // An untouched row still shows what it did, so its entry in between holds and the row need
      // not be read again.
      if (!behind.touched[r]) continue;
      behind.touched[r] = false;
      const bool now = !behind.row_is(row, before) && !behind.row_is(row, after);
      // count moves only when a row changes sides: +1 as it leaves both versions, -1 as it reaches
      // one, 0 otherwise. Two rows redrawn together may take it through 0, 1, 2, 1, 0, and the
      // frame gives 2.
      count += static_cast<int>(now) - static_cast<int>(between[r]);
      between[r] = now;
    }
    if (count > most) most = count;
  }
  return most;
}

namespace {

bool is_indexed(const VTermColor& colour, int index) {
  // A default colour carries a flag beside its indexed or RGB type, so the flags are tested as
  // well: a default never passes for a colour the program set, even with the same index.
  return VTERM_COLOR_IS_INDEXED(&colour) && !VTERM_COLOR_IS_DEFAULT_FG(&colour) &&
         !VTERM_COLOR_IS_DEFAULT_BG(&colour) && colour.indexed.idx == index;
}

std::string describe(const VTermColor& colour) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return "default";
  if (VTERM_COLOR_IS_INDEXED(&colour)) return "colour " + std::to_string(colour.indexed.idx);
  return "rgb " + std::to_string(colour.rgb.red) + "," + std::to_string(colour.rgb.green) + "," +
         std::to_string(colour.rgb.blue);
}

}  // namespace

bool FrameReplay::shows(const ScreenBuffer& screen, SgrColours colours, std::string& why) const {
  VTermScreen* shown = terminals_->ahead.screen;
  for (int row = 1; row <= kScreenHeight; ++row)
    for (int column = 1; column <= kScreenWidth; ++column) {
      const Cell cell = screen.at(column, row);
      const Shown got = cell_at(shown, row - 1, column - 1);
      // The low four bits are the foreground, the next three the background; the top bit is left
      // out. 0x9F gives 15 on 1, as 0x1F does.
      const int fg = cell.attribute & 0x0F, bg = (cell.attribute >> 4) & 0x07;
      const int want_fg = colours == SgrColours::vga ? vga_palette_colour(fg) : curses_colour(fg);
      const int want_bg = colours == SgrColours::vga ? vga_palette_colour(bg) : curses_colour(bg);
      const uint32_t character = cell.character == 0 ? U' ' : cp437_to_unicode(cell.character);
      // The first difference in this order is the one reported. A space shows no foreground, so
      // none is asked of it; brightness must come from the colour's index, so bold fails even with
      // the right colours.
      std::string wrong;
      if (got.character != character)
        wrong = "character U+" + std::to_string(got.character);
      else if (character != U' ' && !is_indexed(got.fg, want_fg))
        wrong = "foreground " + describe(got.fg);
      else if (!is_indexed(got.bg, want_bg))
        wrong = "background " + describe(got.bg);
      else if (got.bold || got.reverse)
        wrong = "bold or reverse";
      if (wrong.empty()) continue;
      why = "column " + std::to_string(column) + ", row " + std::to_string(row) + ": " + wrong +
            " where the screen has U+" + std::to_string(character) + " in " +
            std::to_string(want_fg) + " on " + std::to_string(want_bg);
      return false;
    }
  return true;
}

bool FrameReplay::shows_text(const ScreenBuffer& screen, std::string& why) const {
  VTermScreen* shown = terminals_->ahead.screen;
  for (int row = 1; row <= kScreenHeight; ++row)
    for (int column = 1; column <= kScreenWidth; ++column) {
      const Cell cell = screen.at(column, row);
      const uint32_t character = cell.character == 0 ? U' ' : cp437_to_unicode(cell.character);
      const uint32_t got = cell_at(shown, row - 1, column - 1).character;
      if (got == character) continue;
      why = "column " + std::to_string(column) + ", row " + std::to_string(row) + ": U+" +
            std::to_string(got) + " where the screen has U+" + std::to_string(character);
      return false;
    }
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(terminals_->ahead.vt), &cursor);
  // libvterm counts from 0 and ScreenBuffer from 1: column 79 here is cursor_column 80, also while
  // a wrap is held.
  if (cursor.row == screen.cursor_row - 1 && cursor.col == screen.cursor_column - 1) return true;
  why = "the cursor at column " + std::to_string(cursor.col + 1) + ", row " +
        std::to_string(cursor.row + 1) + " where the screen has it at column " +
        std::to_string(screen.cursor_column) + ", row " + std::to_string(screen.cursor_row);
  return false;
}
