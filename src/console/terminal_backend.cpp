#include "console/terminal_backend.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <vector>

#include "console/console.h"
#include "console/terminal_codes.h"
#include "console/terminal_signals.h"
#include "console/update_plan.h"
#include "text/cp437.h"

// Ctrl-Z: the whole job stops, as when the terminal itself sends SIGTSTP;
// nothing happens where job control is off (the signal is ignored). The
// screen is given back first, not in curses' own handler: the shell says
// "Stopped" as soon as any process of the job has stopped, and on the
// program's screen that line would be lost.
static void suspend_program(bool full_screen) {
  struct sigaction own {};
  if (sigaction(SIGTSTP, nullptr, &own) != 0 || own.sa_handler == SIG_IGN) return;
  if (full_screen) endwin();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  kill(0, SIGTSTP);
  sigaction(SIGTSTP, &own, nullptr);
}

// ---- Keys before full-screen mode ------------------------------------------

constexpr int kInputEnded = -1;
constexpr int kSignalled = -2;

// One byte from stdin within timeout_ms (negative: no limit); kInputEnded on
// end of input or timeout, kSignalled when told to end.
static int read_byte(const HoldSignals& hold, long long timeout_ms) {
  const long long deadline = now_ms() + timeout_ms;
  for (;;) {
    if (quit_signal) return kSignalled;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    timespec left{};
    if (timeout_ms >= 0) {
      const long long remaining = deadline - now_ms();
      if (remaining <= 0) return kInputEnded;
      left = span(remaining);
    }
    const int ready = ppoll(&input, 1, timeout_ms >= 0 ? &left : nullptr, hold.waiting());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return kInputEnded;
    unsigned char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return kInputEnded;
  }
}

// How long the rest of an escape sequence or a character may take to come.
constexpr long long kEscapeDelayMs = 25;
constexpr long long kCharacterDelayMs = 100;

// One key from stdin, the bytes decoded as a terminal sends them.
static int read_terminal_key(long long first_timeout_ms) {
  HoldSignals hold;
  for (;;) {
    int byte = read_byte(hold, first_timeout_ms);
    if (byte < 0) return byte;
    std::string bytes(1, static_cast<char>(byte));
    if (byte == kKeyEscape) {
      byte = read_byte(hold, kEscapeDelayMs);
      if (byte == '[' || byte == 'O') {
        bytes += static_cast<char>(byte);
        const bool long_form = byte == '[';
        while (bytes.size() < 8) {
          byte = read_byte(hold, kEscapeDelayMs);
          if (byte < 0) break;
          bytes += static_cast<char>(byte);
          // A sequence ends with a byte from '@' to '~' (the Linux console's
          // "[[" for F1 to F5 included).
          if (!long_form || (byte >= '@' && byte <= '~' && bytes != "\x1b[[")) break;
        }
      } else if (byte >= 0) {
        bytes += static_cast<char>(byte);
      }
    } else if (byte >= 0xC0) {
      const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      while (bytes.size() < length) {
        byte = read_byte(hold, kCharacterDelayMs);
        if (byte < 0) break;
        bytes += static_cast<char>(byte);
      }
    }
    if (quit_signal) return kSignalled;
    const int key = decode_terminal_bytes(bytes);
    if (key != kIgnoredKey) return key;
  }
}

// ---- The locale --------------------------------------------------------------

static bool utf8_codeset() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The user's locale for everything but numbers, which the program prints
// the same everywhere; characters in UTF-8, which the screen needs.
static bool choose_locale() {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  if (utf8_codeset()) return true;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
    if (std::setlocale(LC_CTYPE, name) != nullptr && utf8_codeset()) return true;
  return false;
}

// ---- The backend -------------------------------------------------------------

static bool is_capability(const char* value) {
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// What gives the terminal back after a crash: attributes, cursor, keypad
// and the normal screen.
static std::string crash_restore_string() {
  std::string restore;
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    const char* value = tigetstr(name);
    if (is_capability(value)) restore += value;
  }
  return restore;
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

// What the terminal shows, cell by cell and pair by pair, while a frame
// goes out in steps.
struct Stage {
  ScreenBuffer cells;
  CellPairs pairs;
};

struct TerminalBackend::State {
  bool full_screen = false;
  SCREEN* screen = nullptr;
  WINDOW* pad = nullptr;
  ScreenBuffer shown;  // what was presented last, for drawing again
  ScreenBuffer drawn;  // what the pad holds, so that unchanged rows are skipped
  bool pad_drawn = false;
  bool too_small = false;
  bool clear_first = false;
  ColourChoice colour_choice = ColourChoice::automatic;
  std::array<attr_t, 128> attributes{};
  PairTable table;         // the pair of each DOS attribute
  UpdateCosts costs;       // what curses sends for a colour change, a reset, a move
  MoveCosts moves;         // and for each cursor move
  CellPairs cell_pairs{};  // as the pad holds them
  struct termios saved_termios {};
  Handlers quit_handlers;
  Handlers crash_handlers;
  // Keys typed while the program waits on the clock, read early so that
  // Ctrl-C can end a pause; read_key gives them first.
  std::deque<int> typed_ahead;
  int empty_reads = 0;  // reads that found nothing although poll saw input

  void choose_colours();
  void measure_moves();
  void put_rows(const ScreenBuffer& cells, const CellPairs& cell_pairs_of, bool all_rows,
                const ScreenBuffer& pad_cells, const CellPairs& pad_pairs);
  void update(bool cursor);
  template <class Change>
  void send_step(Stage& stage, bool all_rows, Change change);
  bool take_typed_keys();
  void draw();
  void show_notice();
  void resize();
};

// Which colours the terminal's colour numbers stand for.
enum class Palette { own, vga, direct };

static int colour_number(Palette palette, int dos_colour) {
  switch (palette) {
    case Palette::vga:
      return vga_palette_colour(dos_colour);
    case Palette::direct:
      return vga_direct_colour(dos_colour);
    case Palette::own:
      break;
  }
  return curses_colour(dos_colour);
}

// The colour pair for fg on bg, when wanted foregrounds are in use; with
// just foregrounds × 8 pairs, pair 0 (made light grey on black) serves too.
static short pair_number(int fg, int bg, int wanted) {
  if (COLOR_PAIRS > wanted * 8) return static_cast<short>(1 + fg * 8 + bg);
  if (fg == 7 && bg == 0) return 0;
  return static_cast<short>(fg == 0 && bg == 0 ? 7 * 8 : fg * 8 + bg);
}

// Pairs for every foreground on every background; false when curses refuses.
static bool make_pairs(int wanted, Palette palette) {
  if (COLORS < wanted || COLOR_PAIRS < wanted * 8) return false;
  if (COLOR_PAIRS == wanted * 8 && assume_default_colors(COLOR_WHITE, COLOR_BLACK) != OK)
    return false;
  // Pair 0, which curses returns to after every update, is the screens'
  // text colour where pairs suffice: text typed at a prompt then costs no
  // colour change.
  if (COLOR_PAIRS > wanted * 8 && wanted == 16 &&
      assume_default_colors(colour_number(palette, 15), colour_number(palette, 1)) != OK)
    return false;
  for (int fg = 0; fg < wanted; ++fg)
    for (int bg = 0; bg < 8; ++bg) {
      const short pair = pair_number(fg, bg, wanted);
      if (pair != 0 &&
          init_extended_pair(pair, colour_number(palette, fg), colour_number(palette, bg)) != OK)
        return false;
    }
  return true;
}

// Bytes of a capability with its parameters, none, one or two (a
// parameter below 0 is none); 0 where the terminal has no such capability.
static int capability_length(const char* name, int first = -1, int second = -1) {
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

// The VGA colours where the terminal has 256 or more and they are wanted;
// else one pair per foreground and background where the terminal has 16
// colours and pairs enough; else 8 colours with bold for the bright ones;
// else none.
void TerminalBackend::State::choose_colours() {
  int foregrounds = 0;
  Palette palette = Palette::own;
  table = PairTable{};
  if (has_colors() && start_color() == OK) {
    const Palette vga = tigetflag("RGB") > 0 && COLORS > 256 ? Palette::direct : Palette::vga;
    if (vga_colours_wanted(colour_choice, COLORS) && make_pairs(16, vga)) {
      foregrounds = 16;
      palette = vga;
    } else if (make_pairs(16, Palette::own))
      foregrounds = 16;
    else if (make_pairs(8, Palette::own))
      foregrounds = 8;
  }
  for (int attribute = 0; attribute < 128; ++attribute) {
    const int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
    const bool bright = fg >= 8;
    const size_t a = static_cast<size_t>(attribute);
    if (foregrounds == 16) {
      table.pairs[a] = pair_number(fg, bg, 16);
      attributes[a] = A_NORMAL;
    } else if (foregrounds == 8) {
      table.pairs[a] = pair_number(fg & 7, bg, 8);
      attributes[a] = bright ? A_BOLD : A_NORMAL;
    } else {
      table.pairs[a] = 0;
      attributes[a] = (bright ? A_BOLD : A_NORMAL) | (bg != 0 ? A_REVERSE : A_NORMAL);
    }
    table.plain[a] = attributes[a] == A_NORMAL;
  }
  if (foregrounds == 16 && COLOR_PAIRS > 16 * 8) {
    table.home_twin = table.pairs[kHomeAttribute];
    table.pairs[kHomeAttribute] = 0;
    costs.colour = capability_length("setaf", colour_number(palette, 15)) +
                   capability_length("setab", colour_number(palette, 1));
    costs.reset = capability_length("sgr0") + capability_length("op") + costs.colour;
  }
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

TerminalBackend::TerminalBackend() : state_(std::make_unique<State>()) {}

TerminalBackend::~TerminalBackend() { end_full_screen(); }

bool TerminalBackend::start_full_screen(std::string& why) {
  State& s = *state_;
  if (s.full_screen) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    why = "the screen needs a terminal: its input and output must not be redirected.";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    why = "the screen needs to know the terminal, and TERM is not set.";
    return false;
  }
  if (!choose_locale()) {
    why = "the screen needs a UTF-8 locale; please set LANG=C.UTF-8.";
    return false;
  }
  if (tcgetattr(STDIN_FILENO, &s.saved_termios) != 0) {
    why = "the terminal's settings cannot be read.";
    return false;
  }
  std::fflush(stdout);
  // Ours before curses starts, so that curses keeps its own out of the way.
  quit_signal = 0;
  resize_signal = 0;
  catch_quit_signals(s.quit_handlers);
  catch_resize_signal(s.quit_handlers);
  s.screen = newterm(term, stdout, stdin);
  if (s.screen == nullptr) {
    s.quit_handlers.restore();
    why = std::string("the terminal type TERM=") + term + " is not known here.";
    return false;
  }
  if (!is_capability(tigetstr("cup"))) {
    endwin();
    delscreen(s.screen);
    s.screen = nullptr;
    tcsetattr(STDIN_FILENO, TCSANOW, &s.saved_termios);
    s.quit_handlers.restore();
    why = std::string("the screen needs a terminal that can place the cursor, and TERM=") + term +
          " cannot.";
    return false;
  }
  arm_crash_restore(s.crash_handlers, crash_restore_string(), s.saved_termios);

  raw();
  noecho();
  nonl();
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(static_cast<int>(kEscapeDelayMs));
  s.pad = newpad(kScreenHeight, kScreenWidth);
  s.pad_drawn = false;
  keypad(s.pad, TRUE);
  nodelay(s.pad, TRUE);
  s.choose_colours();
  s.measure_moves();
  s.shown = ScreenBuffer{};
  s.clear_first = true;
  s.full_screen = true;
  return true;
}

void TerminalBackend::end_full_screen() {
  State& s = *state_;
  if (!s.full_screen) return;
  s.full_screen = false;
  delwin(s.pad);
  s.pad = nullptr;
  endwin();
  delscreen(s.screen);
  s.screen = nullptr;
  tcsetattr(STDIN_FILENO, TCSANOW, &s.saved_termios);
  disarm_crash_restore(s.crash_handlers);
  s.quit_handlers.restore();
  resize_signal = 0;
}

void TerminalBackend::present(const ScreenBuffer& screen) {
  State& s = *state_;
  if (!s.full_screen) return;
  s.shown = screen;
  if (resize_signal)
    s.resize();
  else
    s.draw();
}

int TerminalBackend::read_key() {
  State& s = *state_;
  if (!s.full_screen) {
    // One key with neither echo nor signals from the keyboard, then the
    // terminal as it was.
    const bool terminal = isatty(STDIN_FILENO);
    struct termios before {};
    const bool have_settings = terminal && tcgetattr(STDIN_FILENO, &before) == 0;
    struct termios raw_settings = before;
    if (have_settings) {
      raw_settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
      raw_settings.c_cc[VMIN] = 1;
      raw_settings.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
    }
    Handlers handlers;
    catch_quit_signals(handlers);
    // A pipe that stops sending must not hold the program for ever.
    constexpr long long kPipeTimeoutMs = 30000;
    const long long timeout_ms = terminal ? -1 : kPipeTimeoutMs;
    int key = read_terminal_key(timeout_ms);
    while (key == kSuspendKey) {
      // Stopped with the terminal as the user had it; from a pipe, Ctrl-Z
      // is no key press and is dropped.
      if (have_settings) {
        tcsetattr(STDIN_FILENO, TCSANOW, &before);
        suspend_program(false);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
      }
      key = read_terminal_key(timeout_ms);
    }
    handlers.restore();
    if (have_settings) tcsetattr(STDIN_FILENO, TCSANOW, &before);
    if (key == kInputEnded) key = terminal ? kNoMoreKeys : kKeyEscape;
    if (key == kSignalled) key = kNoMoreKeys;
    return key;
  }

  HoldSignals hold;
  for (;;) {
    if (quit_signal) return kNoMoreKeys;
    if (resize_signal) s.resize();
    if (!s.take_typed_keys()) return kNoMoreKeys;
    if (!s.typed_ahead.empty()) {
      const int key = s.typed_ahead.front();
      s.typed_ahead.pop_front();
      return key;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ppoll(&input, 1, nullptr, hold.waiting());
    if (ready < 0) {
      if (errno == EINTR) continue;
      return kNoMoreKeys;
    }
    if (input.revents & (POLLERR | POLLNVAL)) return kNoMoreKeys;
    ++s.empty_reads;
  }
}

// Reads every key that is waiting; false when the program must end: Ctrl-C
// came, or input was readable yet gave nothing twice over (it has ended).
bool TerminalBackend::State::take_typed_keys() {
  for (;;) {
    wint_t character = 0;
    const int got = wget_wch(pad, &character);
    if (got == ERR) return empty_reads < 2;
    empty_reads = 0;
    const int key = decode_curses_key(got == KEY_CODE_YES, static_cast<int>(character));
    if (key == kNoMoreKeys) return false;
    if (key == kSuspendKey) {
      // Back from the stop, or not stopped at all: the screen again.
      suspend_program(true);
      resize();
      continue;
    }
    if (key != kIgnoredKey && !too_small) typed_ahead.push_back(key);
  }
}

bool TerminalBackend::delay(int ms) {
  State& s = *state_;
  HoldSignals hold;
  const long long deadline = now_ms() + ms;
  for (;;) {
    if (quit_signal) return false;
    if (resize_signal && s.full_screen) s.resize();
    const long long remaining = deadline - now_ms();
    if (remaining <= 0) return true;
    const timespec left = span(remaining);
    if (!s.full_screen) {
      ppoll(nullptr, 0, &left, hold.waiting());
      continue;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ppoll(&input, 1, &left, hold.waiting());
    if (ready > 0) {
      if (input.revents & (POLLERR | POLLNVAL)) return false;
      ++s.empty_reads;
      if (!s.take_typed_keys()) return false;
    }
  }
}

void TerminalBackend::choose_colours(ColourChoice choice) { state_->colour_choice = choice; }

void TerminalBackend::beep() {
  if (state_->full_screen)
    ::beep();
  else if (isatty(STDOUT_FILENO))
    write_all(STDOUT_FILENO, "\a", 1);
}
