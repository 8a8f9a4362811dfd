/*
 * Keeps the text screen in one shared state and works all output on it in memory: printing,
 * clearing, scrolling and block moves change cells, and the terminal sees them when
 * console_present hands the buffer to the backend, as a beep or a delay also does. A backend must
 * be installed before a mode is set or a delay asked for. Callers give cursor positions relative
 * to the window, while the buffer holds absolute ones.
 */
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "console/console.h"
#include "console/console_state.h"

ConsoleState& console_state() {
  static ConsoleState state;
  return state;
}

void console_present() {
  ConsoleState& state = console_state();
  if (state.mode == kTextMode80x50) state.backend->present(state.screen);
}

static ScreenBuffer& screen() { return console_state().screen; }

static uint8_t current_attribute() {
  const ScreenBuffer& s = screen();
  // Yellow (14) on blue (1) gives 0x1E.
  return static_cast<uint8_t>((s.foreground & 0x0F) | ((s.background & 0x07) << 4));
}

void console_use_backend(Backend& backend) {
  ConsoleState& state = console_state();
  // The reset overwrites the backend pointer too, so it comes before the new one is stored.
  state = ConsoleState{};
  state.backend = &backend;
}

const ScreenBuffer& console_screen() { return screen(); }

void console_choose_colours(ColourChoice choice) {
  console_state().backend->choose_colours(choice);
}

int console_get_mode() { return console_state().mode; }

bool console_set_mode(int mode) {
  ConsoleState& state = console_state();
  // The backend is called only on entering or leaving 80x50. A failed start returns with the old
  // mode and screen kept, and the reason left for console_error.
  if (mode == kTextMode80x50 && state.mode != kTextMode80x50) {
    state.error.clear();
    if (!state.backend->start_full_screen(state.error)) return false;
  } else if (mode != kTextMode80x50 && state.mode == kTextMode80x50) {
    state.backend->end_full_screen();
  }
  state.mode = mode;
  // Setting the same mode again also comes here: cells, window, cursor and colours all go back to
  // their defaults.
  screen() = ScreenBuffer{};
  return true;
}

const char* console_error() { return console_state().error.c_str(); }

void console_info(ScreenInfo& info) {
  const ScreenBuffer& s = screen();
  info.window_left = static_cast<uint8_t>(s.window_left);
  info.window_top = static_cast<uint8_t>(s.window_top);
  info.window_right = static_cast<uint8_t>(s.window_right);
  info.window_bottom = static_cast<uint8_t>(s.window_bottom);
  info.attribute = current_attribute();
  info.normal_attribute = 0x07;
  info.mode = static_cast<uint8_t>(console_state().mode);
  info.screen_height = kScreenHeight;
  info.screen_width = kScreenWidth;
  // Relative to the window again: absolute column 12 in a window from column 10 is reported as 3.
  info.cursor_column = static_cast<uint8_t>(s.cursor_column - s.window_left + 1);
  info.cursor_row = static_cast<uint8_t>(s.cursor_row - s.window_top + 1);
}

void console_window(int left, int top, int right, int bottom) {
  // A window that does not fit is ignored whole; the old one and its cursor stay.
  if (left < 1 || left > right || right > kScreenWidth) return;
  if (top < 1 || top > bottom || bottom > kScreenHeight) return;
  ScreenBuffer& s = screen();
  s.window_left = left;
  s.window_top = top;
  s.window_right = right;
  s.window_bottom = bottom;
  s.cursor_column = left;
  s.cursor_row = top;
}

void console_goto(int column, int row) {
  ScreenBuffer& s = screen();
  if (column < 1 || column > s.window_right - s.window_left + 1) return;
  if (row < 1 || row > s.window_bottom - s.window_top + 1) return;
  s.cursor_column = s.window_left + column - 1;
  s.cursor_row = s.window_top + row - 1;
}

void console_set_colour(int colour) { screen().foreground = colour & 0x0F; }

void console_set_background(int colour) { screen().background = colour & 0x07; }

static void fill_rows(int top, int bottom) {
  ScreenBuffer& s = screen();
  // Blanks take the current colours, so clearing or scrolling paints the current background.
  const Cell blank{' ', current_attribute()};
  for (int row = top; row <= bottom; ++row)
    for (int column = s.window_left; column <= s.window_right; ++column) s.at(column, row) = blank;
}

void console_clear() {
  ScreenBuffer& s = screen();
  fill_rows(s.window_top, s.window_bottom);
  s.cursor_column = s.window_left;
  s.cursor_row = s.window_top;
}

static void scroll_window_up() {
  ScreenBuffer& s = screen();
  // From the top down, so that each row is read before it is overwritten. A window one row high
  // skips the loop and is just blanked.
  for (int row = s.window_top; row < s.window_bottom; ++row)
    for (int column = s.window_left; column <= s.window_right; ++column)
      s.at(column, row) = s.at(column, row + 1);
  fill_rows(s.window_bottom, s.window_bottom);
}

static void line_feed() {
  ScreenBuffer& s = screen();
  if (s.cursor_row < s.window_bottom)
    ++s.cursor_row;
  else
    scroll_window_up();
}

static void put_code(uint8_t code) {
  ScreenBuffer& s = screen();
  switch (code) {
    case 13:
      s.cursor_column = s.window_left;
      return;
    case 10:
      line_feed();
      return;
    case 8:
      if (s.cursor_column > s.window_left) --s.cursor_column;
      return;
    case 7:
      // The beep goes with the screen that it is about.
      console_present();
      console_state().backend->beep();
      return;
    default:
      s.at(s.cursor_column, s.cursor_row) = Cell{code, current_attribute()};
      // The wrap comes at once, not with the next character: one printed in the window's bottom
      // right cell scrolls it straight away.
      if (++s.cursor_column > s.window_right) {
        s.cursor_column = s.window_left;
        line_feed();
      }
  }
}

void console_print(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  const char* text = small;
  std::vector<char> large;
  // The length leaves out the final null: 255 characters still fit, 256 need the larger buffer.
  if (static_cast<size_t>(length) >= sizeof small) {
    large.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    text = large.data();
  }
  va_end(again);
  for (int i = 0; i < length; ++i) put_code(static_cast<uint8_t>(text[i]));
}

static bool on_screen(int left, int top, int right, int bottom) {
  return left >= 1 && left <= right && right <= kScreenWidth && top >= 1 && top <= bottom &&
         bottom <= kScreenHeight;
}

void console_move_text(int left, int top, int right, int bottom, int dest_left, int dest_top) {
  // Both corners are inclusive: columns 1 to 10 moved to 5 end at 14.
  const int dest_right = dest_left + (right - left);
  const int dest_bottom = dest_top + (bottom - top);
  if (!on_screen(left, top, right, bottom) ||
      !on_screen(dest_left, dest_top, dest_right, dest_bottom))
    return;
  ScreenBuffer& s = screen();
  // Copied first, so that overlapping areas read the old cells, not ones just written.
  const ScreenBuffer source = s;
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column)
      s.at(dest_left + column - left, dest_top + row - top) = source.at(column, row);
}

void console_delay(int ms) {
  console_present();
  if (!console_state().backend->delay(ms)) throw ConsoleClosed{};
}
