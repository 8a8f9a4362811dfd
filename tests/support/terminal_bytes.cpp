#include "support/terminal_bytes.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/main.h"
#include "console/backend.h"
#include "console/console.h"
#include "console/monotonic_clock.h"
#include "console/terminal_backend.h"
#include "console/terminal_codes.h"
#include "data/file_io.h"
#include "text/cp437.h"

// ---- Costs -------------------------------------------------------------------

namespace {

size_t digits(int n) {
  size_t count = 1;
  while (n >= 10) {
    n /= 10;
    ++count;
  }
  return count;
}

size_t utf8_length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

size_t cell_bytes(Cell cell) { return utf8_length(cp437_to_unicode(cell.character)); }

// The backend ignores the blink bit, so colours that differ only there are one.
int colour_of(Cell cell) { return cell.attribute & 0x7F; }

// Characters of one half's SGR parameter: "9X", "3X" or "4Y" in the
// terminal's own colours, "38;5;N" or "48;5;N" in the VGA ones.
size_t parameter_bytes(int dos_colour, SgrColours colours) {
  if (colours == SgrColours::sixteen) return 2;
  return 5 + digits(vga_palette_colour(dos_colour));
}

// "\x1b[<fg>m" or "\x1b[<bg>m" for one half, "\x1b[<fg>;<bg>m" for both.
size_t sgr_bytes(int from, int to, SgrColours colours) {
  if (from == to) return 0;
  const bool foreground = from == kUnknownColour || (from & 0x0F) != (to & 0x0F);
  const bool background = from == kUnknownColour || (from & 0x70) != (to & 0x70);
  size_t bytes = 3;
  if (foreground) bytes += parameter_bytes(to & 0x0F, colours);
  if (background) bytes += parameter_bytes((to >> 4) & 0x07, colours);
  return foreground && background ? bytes + 1 : bytes;
}

// "\x1b[r;cH", "\x1b[rH" in column 1, "\x1b[H" at home.
size_t cup_bytes(int column, int row) {
  if (column == 1) return row == 1 ? 3 : 3 + digits(row);
  return 4 + digits(row) + digits(column);
}

// "\x1b[A" for one, "\x1b[nA" for more (likewise B, C, D).
size_t relative_bytes(int n) { return n == 1 ? 3 : 3 + digits(n); }

bool is_blank(Cell cell) { return cell.character == ' ' || cell.character == 0; }

struct Position {
  int column;
  int row;
};

// The terminal state while an update is costed.
struct Terminal {
  Position cursor;
  int colour;
};

// Moving along one row from `from` to `to`: relative, or overwriting the
// cells on the way with what they show when they all are in the colour in
// effect (they show `after` once the update is done, which is all we write).
size_t along_row(const ScreenBuffer& after, int row, int from, int to, int colour) {
  if (from == to) return 0;
  if (to < from) return std::min<size_t>(static_cast<size_t>(from - to), relative_bytes(from - to));
  size_t best = relative_bytes(to - from);
  size_t overwrite = 0;
  for (int column = from; column < to && overwrite < best; ++column) {
    const Cell cell = after.at(column, row);
    if (colour_of(cell) != colour) return best;
    overwrite += cell_bytes(cell);
  }
  return std::min(best, overwrite);
}

size_t vertical(int from, int to) {
  if (from == to) return 0;
  // Down by line feeds (the terminal keeps the column with ONLCR off).
  if (to > from) return std::min<size_t>(static_cast<size_t>(to - from), relative_bytes(to - from));
  return relative_bytes(from - to);
}

size_t move_bytes(const ScreenBuffer& after, const Terminal& terminal, Position to) {
  const Position from = terminal.cursor;
  if (from.column == to.column && from.row == to.row) return 0;
  size_t best = cup_bytes(to.column, to.row);
  best = std::min(best, vertical(from.row, to.row) +
                            along_row(after, to.row, from.column, to.column, terminal.colour));
  best = std::min(best, 1 + vertical(from.row, to.row) +
                            along_row(after, to.row, 1, to.column, terminal.colour));
  return best;
}

bool changed(const ScreenBuffer& before, const ScreenBuffer& after, int column, int row) {
  return !(before.at(column, row) == after.at(column, row));
}

// Whether the cells from column to the row's end are blanks of one colour.
bool blank_to_end(const ScreenBuffer& after, int row, int column, int& colour) {
  colour = colour_of(after.at(column, row));
  for (int c = column; c <= kScreenWidth; ++c) {
    const Cell cell = after.at(c, row);
    if (!is_blank(cell) || colour_of(cell) != colour) return false;
  }
  return true;
}

size_t update_bytes(const ScreenBuffer& before, const ScreenBuffer& after,
                    const std::vector<int>& rows, Terminal& terminal, SgrColours colours) {
  size_t total = 0;
  for (int row : rows) {
    int column = 1;
    while (column <= kScreenWidth) {
      if (!changed(before, after, column, row)) {
        ++column;
        continue;
      }
      int blank_colour = 0;
      if (blank_to_end(after, row, column, blank_colour)) {
        int changes = 0;
        for (int c = column; c <= kScreenWidth; ++c) changes += changed(before, after, c, row);
        // EL costs 3 bytes; each changed cell costs at least one.
        if (changes > 3) {
          total += move_bytes(after, terminal, {column, row}) +
                   sgr_bytes(terminal.colour, blank_colour, colours) + 3;
          terminal = {{column, row}, blank_colour};
          break;
        }
      }
      const Cell cell = after.at(column, row);
      int run = 1;
      while (column + run <= kScreenWidth && after.at(column + run, row) == cell) ++run;
      while (run > 1 && !changed(before, after, column + run - 1, row)) --run;
      total += move_bytes(after, terminal, {column, row}) +
               sgr_bytes(terminal.colour, colour_of(cell), colours);
      const size_t each = cell_bytes(cell);
      const size_t repeated = run > 1 ? each + 3 + digits(run - 1) : each;  // REP "\x1b[nb"
      total += std::min(each * static_cast<size_t>(run), repeated);
      column += run;
      // After the last column the cursor waits there to wrap.
      terminal = {{std::min(column, kScreenWidth), row}, colour_of(cell)};
    }
  }
  total += move_bytes(after, terminal, {after.cursor_column, after.cursor_row});
  return total;
}

// Orders in which to visit the rows: top down and bottom up, each also with
// the row of the final cursor last, which saves the move back to it.
std::vector<std::vector<int>> row_orders(const ScreenBuffer& after) {
  std::vector<int> down;
  for (int row = 1; row <= kScreenHeight; ++row) down.push_back(row);
  std::vector<int> up(down.rbegin(), down.rend());
  std::vector<std::vector<int>> orders = {down, up};
  for (const std::vector<int>& order : {down, up}) {
    std::vector<int> last = order;
    last.erase(std::find(last.begin(), last.end(), after.cursor_row));
    last.push_back(after.cursor_row);
    orders.push_back(last);
  }
  return orders;
}

// The cheapest of the row orders.
size_t best_update_bytes(const ScreenBuffer& before, const ScreenBuffer& after, Terminal& terminal,
                         SgrColours colours) {
  size_t best = SIZE_MAX;
  Terminal best_end = terminal;
  for (const std::vector<int>& rows : row_orders(after)) {
    Terminal end = terminal;
    const size_t bytes = update_bytes(before, after, rows, end, colours);
    if (bytes < best) {
      best = bytes;
      best_end = end;
    }
  }
  terminal = best_end;
  return best;
}

// The colour of most blanks, for a clear to start from.
int commonest_blank_colour(const ScreenBuffer& after) {
  std::array<int, 128> counts{};
  for (const Cell& cell : after.cells)
    if (is_blank(cell)) ++counts[static_cast<size_t>(colour_of(cell))];
  return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

int row_differences(const ScreenBuffer& before, int before_row, const ScreenBuffer& after,
                    int after_row) {
  int count = 0;
  for (int column = 1; column <= kScreenWidth; ++column)
    count += !(before.at(column, before_row) == after.at(column, after_row));
  return count;
}

// The rows worth scrolling by one line (shift 1: up, -1: down): the run of
// rows that most gain from showing their neighbour's line, or none.
bool scroll_region(const ScreenBuffer& before, const ScreenBuffer& after, int shift, int& top,
                   int& bottom) {
  int best = 0, sum = 0, start = 0;
  top = bottom = 0;
  // Rows that receive a neighbour's line: 1..49 going up, 2..50 going down.
  const int first = shift > 0 ? 1 : 2, last = shift > 0 ? kScreenHeight - 1 : kScreenHeight;
  for (int row = first; row <= last; ++row) {
    const int gain =
        row_differences(before, row, after, row) - row_differences(before, row + shift, after, row);
    if (sum <= 0) {
      sum = 0;
      start = row;
    }
    sum += gain;
    if (sum > best) {
      best = sum;
      top = start;
      bottom = row;
    }
  }
  if (best <= 0) return false;
  // The region takes in the row that the line leaves or enters.
  if (shift > 0)
    ++bottom;
  else
    --top;
  return true;
}

// What the terminal shows after scrolling rows top..bottom by one line; the
// line scrolled in is blank in the background in effect.
ScreenBuffer scrolled(const ScreenBuffer& before, int top, int bottom, int shift, int colour) {
  ScreenBuffer result = before;
  const Cell blank{' ', static_cast<uint8_t>(colour == kUnknownColour ? 0x07 : colour)};
  if (shift > 0) {
    for (int row = top; row < bottom; ++row)
      for (int column = 1; column <= kScreenWidth; ++column)
        result.at(column, row) = before.at(column, row + 1);
    for (int column = 1; column <= kScreenWidth; ++column) result.at(column, bottom) = blank;
  } else {
    for (int row = bottom; row > top; --row)
      for (int column = 1; column <= kScreenWidth; ++column)
        result.at(column, row) = before.at(column, row - 1);
    for (int column = 1; column <= kScreenWidth; ++column) result.at(column, top) = blank;
  }
  return result;
}

}  // namespace

size_t ideal_update_bytes(const ScreenBuffer& before, const ScreenBuffer& after, int& colour,
                          SgrColours colours, bool in_place) {
  const Position cursor{before.cursor_column, before.cursor_row};
  Terminal plain{cursor, colour};
  size_t best = best_update_bytes(before, after, plain, colours);
  int best_colour = plain.colour;
  // Or clear the screen first ("\x1b[2J" in the blank colour) and draw the rest.
  const int blank_colour = commonest_blank_colour(after);
  ScreenBuffer cleared = before;
  for (Cell& cell : cleared.cells) cell = Cell{' ', static_cast<uint8_t>(blank_colour)};
  Terminal clearing{cursor, blank_colour};
  const size_t clear_bytes = sgr_bytes(colour, blank_colour, colours) + 4 +
                             best_update_bytes(cleared, after, clearing, colours);
  if (clear_bytes < best) {
    best = clear_bytes;
    best_colour = clearing.colour;
  }
  // Or scroll a region of whole rows by a line: "\x1b[t;br", "\x1b[S" or
  // "\x1b[T", "\x1b[r", which leaves the cursor at home; then the rest.
  for (int shift : {1, -1}) {
    int top = 0, bottom = 0;
    if (in_place) break;
    if (!scroll_region(before, after, shift, top, bottom)) continue;
    Terminal scrolling{{1, 1}, colour};
    const size_t bytes =
        4 + digits(top) + digits(bottom) + 3 + 3 +
        best_update_bytes(scrolled(before, top, bottom, shift, colour), after, scrolling, colours);
    if (bytes < best) {
      best = bytes;
      best_colour = scrolling.colour;
    }
  }
  colour = best_colour;
  return best;
}

size_t ideal_update_bytes(const ScreenBuffer& before, const ScreenBuffer& after) {
  int colour = kUnknownColour;
  return ideal_update_bytes(before, after, colour, SgrColours::sixteen);
}

size_t full_repaint_bytes(const ScreenBuffer& after, SgrColours colours) {
  size_t total = 3;  // "\x1b[H"
  int colour = kUnknownColour;
  for (int row = 1; row <= kScreenHeight; ++row) {
    if (row > 1) total += 4 + digits(row) + 1;  // "\x1b[r;1H"
    for (int column = 1; column <= kScreenWidth; ++column) {
      const Cell cell = after.at(column, row);
      total += sgr_bytes(colour, colour_of(cell), colours) + cell_bytes(cell);
      colour = colour_of(cell);
    }
  }
  return total;
}

size_t changed_rows_bytes(const ScreenBuffer& before, const ScreenBuffer& after,
                          SgrColours colours) {
  size_t total = 0;
  int colour = kUnknownColour;
  for (int row = 1; row <= kScreenHeight; ++row) {
    int first = 0, last = 0;
    for (int column = 1; column <= kScreenWidth; ++column)
      if (changed(before, after, column, row)) {
        if (first == 0) first = column;
        last = column;
      }
    if (first == 0) continue;
    total += cup_bytes(first, row);
    for (int column = first; column <= last; ++column) {
      const Cell cell = after.at(column, row);
      total += sgr_bytes(colour, colour_of(cell), colours) + cell_bytes(cell);
      colour = colour_of(cell);
    }
  }
  return total;
}

// ---- The child's side --------------------------------------------------------

namespace {

// What the child sends through the side pipe at every key wait.
struct Mark {
  uint32_t number;
  int32_t cursor_column;
  int32_t cursor_row;
  double cpu;
  double present_cpu;  // of which in the terminal backend's present()
  std::array<Cell, kScreenWidth * kScreenHeight> cells;
};

std::string mark_text(unsigned number) {
  // An OSC that nothing else sends; it never reaches a real terminal.
  return "\x1b]9999;quorvel-wait-" + std::to_string(number) + "\x07";
}

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The terminal backend, with a mark before every key read.
class MarkingBackend : public Backend {
 public:
  explicit MarkingBackend(int side) : side_(side) {}
  bool start_full_screen(std::string& why) override { return inner_.start_full_screen(why); }
  void end_full_screen() override { inner_.end_full_screen(); }
  void present(const ScreenBuffer& screen) override {
    shown_ = screen;
    const double start = process_cpu_seconds();
    inner_.present(screen);
    present_cpu_ += process_cpu_seconds() - start;
  }
  int read_key() override {
    Mark mark{number_,      shown_.cursor_column, shown_.cursor_row, process_cpu_seconds(),
              present_cpu_, shown_.cells};
    const std::string text = mark_text(number_++);
    // present() has written and flushed its bytes; the mark follows them.
    write_all(STDOUT_FILENO, text.data(), text.size());
    write_all(side_, &mark, sizeof mark);
    return inner_.read_key();
  }
  bool keys_waiting() override { return inner_.keys_waiting(); }
  bool delay(int ms) override { return inner_.delay(ms); }
  void beep() override { inner_.beep(); }
  void choose_colours(ColourChoice choice) override { inner_.choose_colours(choice); }
  void set_title(const std::string& title) override { inner_.set_title(title); }
  void allow_title(bool allowed) override { inner_.allow_title(allowed); }

 private:
  TerminalBackend inner_;
  int side_;
  unsigned number_ = 0;
  double present_cpu_ = 0;
  ScreenBuffer shown_;
};

[[noreturn]] void run_child(const PtyOptions& options, int side) {
  setenv("TERM", options.term.c_str(), 1);
  setenv("LANG", "C.UTF-8", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  for (const char* hint : {"COLORTERM", "XTERM_VERSION", "VTE_VERSION", "KONSOLE_VERSION"})
    unsetenv(hint);
  for (const std::string& setting : options.environment) {
    const size_t equals = setting.find('=');
    if (equals != std::string::npos)
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
  // Curses would take these over the window size.
  unsetenv("LINES");
  unsetenv("COLUMNS");
  unsetenv("ESCDELAY");
  unsetenv("QUORVEL_COLOURS");
  std::FILE* out = std::fopen("/dev/null", "w");
  int code = 125;
  {
    MarkingBackend backend(side);
    console_use_backend(backend);
    ProgramStart start;
    start.arguments = options.arguments;
    start.program_path = options.program_path;
    start.data_dir = options.data_dir;
    start.user_data_dir = options.user_data_dir;
    start.colours = options.colours;
    start.out = out != nullptr ? out : stderr;
    start.backups = false;  // no backups in the user's state folder from a measurement
    code = quorvel_main(start);
  }
  _exit(code);
}

}  // namespace

// ---- The parent's side -------------------------------------------------------

PtySession::PtySession(const PtyOptions& options)
    : timeout_ms_(options.timeout_ms), answer_(options.answer) {
  int side[2];
  if (pipe2(side, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  winsize size{};
  size.ws_row = kScreenHeight;
  size.ws_col = kScreenWidth;
  // The child would write out whatever our buffers still hold.
  std::fflush(nullptr);
  child_ = forkpty(&master_, nullptr, nullptr, &size);
  if (child_ == 0) {
    close(side[0]);
    run_child(options, side[1]);
  }
  close(side[1]);
  side_ = side[0];
  if (child_ < 0) {
    error_ = std::string("forkpty: ") + std::strerror(errno);
    return;
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(side_, F_SETFL, fcntl(side_, F_GETFL) | O_NONBLOCK);
  if (wait_phase(first_)) screen_ = first_.screen;
}

PtySession::~PtySession() {
  if (child_ > 0) {
    // Ctrl-C ends the program the clean way; its last bytes are read so
    // that it never blocks on a full terminal.
    if (master_ >= 0) write_all(master_, "\x03", 1);
    const long long deadline = now_ms() + timeout_ms_;
    int status = 0;
    pid_t done = 0;
    char buffer[4096];
    while ((done = waitpid(child_, &status, WNOHANG)) == 0 && now_ms() < deadline) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {side_, POLLIN, 0}};
      poll(fds, 2, 50);
      if (master_ >= 0 && read(master_, buffer, sizeof buffer) < 0 && errno == EIO) {
        close(master_);
        master_ = -1;
      }
      if (side_ >= 0 && read(side_, buffer, sizeof buffer) == 0) {
        close(side_);
        side_ = -1;
      }
    }
    if (done == 0) {
      kill(child_, SIGKILL);
      waitpid(child_, &status, 0);
    }
  }
  if (master_ >= 0) close(master_);
  if (side_ >= 0) close(side_);
}

bool PtySession::wait_phase(Phase& phase) {
  const std::string text = mark_text(next_mark_);
  const long long deadline = now_ms() + timeout_ms_;
  bool master_open = true, side_open = true;
  for (;;) {
    const size_t at = pending_.find(text);
    if (at != std::string::npos && side_pending_.size() >= sizeof(Mark)) {
      Mark mark;
      std::memcpy(&mark, side_pending_.data(), sizeof mark);
      side_pending_.erase(0, sizeof mark);
      if (mark.number != next_mark_) {
        error_ = "key waits out of step: mark " + std::to_string(mark.number) + " for " +
                 std::to_string(next_mark_);
        return false;
      }
      phase.output = pending_.substr(0, at);
      phase.frames = phase.output.empty() ? 0 : 1;
      pending_.erase(0, at + text.size());
      phase.screen = ScreenBuffer{};
      phase.screen.cells = mark.cells;
      phase.screen.cursor_column = mark.cursor_column;
      phase.screen.cursor_row = mark.cursor_row;
      phase.child_cpu = mark.cpu - last_cpu_;
      phase.present_cpu = mark.present_cpu - last_present_cpu_;
      last_cpu_ = mark.cpu;
      last_present_cpu_ = mark.present_cpu;
      ++next_mark_;
      return true;
    }
    if (!master_open && !side_open) {
      error_ = "the program ended before key wait " + std::to_string(next_mark_);
      return false;
    }
    const long long remaining = deadline - now_ms();
    if (remaining <= 0) {
      error_ = "timed out waiting for key wait " + std::to_string(next_mark_);
      return false;
    }
    pollfd fds[2] = {{master_open ? master_ : -1, POLLIN, 0}, {side_open ? side_ : -1, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(remaining)) < 0 && errno != EINTR) {
      error_ = std::string("poll: ") + std::strerror(errno);
      return false;
    }
    char buffer[16384];
    if (master_open) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got > 0) pending_.append(buffer, static_cast<size_t>(got));
      // The terminal's replies, once the program has asked its last question.
      if (!answer_.empty() && pending_.find("\x1b[c") != std::string::npos) {
        write_all(master_, answer_.data(), answer_.size());
        answer_.clear();
      }
      // EIO: every slave descriptor is closed, so the program is gone.
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) master_open = false;
    }
    if (side_open) {
      const ssize_t got = read(side_, buffer, sizeof buffer);
      if (got > 0) side_pending_.append(buffer, static_cast<size_t>(got));
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) side_open = false;
    }
  }
}

bool PtySession::key(std::string_view bytes, Phase& phase) {
  if (!ok()) return false;
  if (!write_all(master_, bytes.data(), bytes.size())) {
    error_ = "the program no longer reads its terminal";
    return false;
  }
  if (!wait_phase(phase)) return false;
  screen_ = phase.screen;
  return true;
}

bool PtySession::keys(const std::vector<std::string>& keys, Phase& total) {
  total = Phase{};
  total.screen = screen_;
  for (const std::string& bytes : keys) {
    Phase phase;
    if (!key(bytes, phase)) return false;
    total.output += phase.output;
    total.frames += phase.output.empty() ? 0 : 1;
    total.screen = phase.screen;
    total.child_cpu += phase.child_cpu;
    total.present_cpu += phase.present_cpu;
  }
  return true;
}

bool PtySession::typed_ahead(std::string_view bytes, int key_count, Phase& total) {
  total = Phase{};
  total.screen = screen_;
  if (!ok()) return false;
  if (!write_all(master_, bytes.data(), bytes.size())) {
    error_ = "the program no longer reads its terminal";
    return false;
  }
  for (int key = 0; key < key_count; ++key) {
    Phase phase;
    if (!wait_phase(phase)) return false;
    total.output += phase.output;
    total.frames += phase.output.empty() ? 0 : 1;
    total.screen = phase.screen;
    total.child_cpu += phase.child_cpu;
    total.present_cpu += phase.present_cpu;
  }
  screen_ = total.screen;
  return true;
}

bool other_program_first_frame(const std::vector<std::string>& argv, size_t& bytes,
                               std::string& why) {
  // Quiet this long after output began counts as the end of the first
  // frame: the program then waits for a key and sends no marks of ours.
  constexpr int kQuietMs = 500;
  constexpr long long kLongestMs = 10000;
  winsize size{};
  size.ws_row = kScreenHeight;
  size.ws_col = kScreenWidth;
  std::fflush(nullptr);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    why = std::string("forkpty: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    std::vector<char*> pointers;
    for (const std::string& word : argv) pointers.push_back(const_cast<char*>(word.c_str()));
    pointers.push_back(nullptr);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  std::string output;
  const long long deadline = now_ms() + kLongestMs;
  for (;;) {
    const long long remaining = deadline - now_ms();
    if (remaining <= 0) break;
    pollfd input{master, POLLIN, 0};
    const int ready = poll(&input, 1, static_cast<int>(std::min<long long>(remaining, kQuietMs)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (!output.empty()) break;
      continue;
    }
    char buffer[16384];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  if (output.empty() || (WIFEXITED(status) && WEXITSTATUS(status) == 127)) {
    why = argv[0] + " sent nothing; is it installed?";
    return false;
  }
  bytes = output.size();
  return true;
}

std::vector<std::string> text_keys(std::string_view text) {
  std::vector<std::string> keys;
  for (char c : text) keys.emplace_back(1, c);
  return keys;
}

// ---- A program as a user runs it ---------------------------------------------

namespace {

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The state letter of /proc/PID/stat: 'S' while the program sleeps in a wait.
char process_state(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return '?';
  char text[512];
  const size_t got = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[got] = '\0';
  const char* name_end = std::strrchr(text, ')');
  return name_end != nullptr && name_end[1] == ' ' ? name_end[2] : '?';
}

// Whether the program sleeps in a poll, where it waits for keys: asleep in
// a write of a frame to a full terminal it is not done.
bool waiting_in_poll(pid_t pid) {
  if (process_state(pid) != 'S') return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/syscall", static_cast<int>(pid));
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  long call = -1;
  const bool read = std::fscanf(file, "%ld", &call) == 1;
  std::fclose(file);
#ifdef SYS_poll
  if (read && call == SYS_poll) return true;
#endif
  return read && call == SYS_ppoll;
}

}  // namespace

ProgramInTerminal::ProgramInTerminal(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& environment) {
  winsize size{};
  size.ws_row = kScreenHeight;
  size.ws_col = kScreenWidth;
  std::fflush(nullptr);
  const double start = seconds_now();
  child_ = forkpty(&master_, nullptr, nullptr, &size);
  if (child_ < 0) {
    error_ = std::string("forkpty: ") + std::strerror(errno);
    return;
  }
  if (child_ == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    for (const char* name : {"LINES", "COLUMNS", "ESCDELAY", "QUORVEL_COLOURS", "COLORTERM",
                             "XTERM_VERSION", "VTE_VERSION", "KONSOLE_VERSION"})
      unsetenv(name);
    for (const std::string& setting : environment) {
      const size_t equals = setting.find('=');
      if (equals != std::string::npos)
        setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    std::vector<char*> pointers;
    for (const std::string& word : argv) pointers.push_back(const_cast<char*>(word.c_str()));
    pointers.push_back(nullptr);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  if (clock_getcpuclockid(child_, &cpu_clock_) != 0) {
    error_ = "the program's CPU clock cannot be read";
    return;
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  double last_byte = start;
  if (!wait_frame(first_frame_, last_byte)) return;
  start_seconds_ = last_byte - start;
  start_cpu_ = cpu_seconds();
}

ProgramInTerminal::~ProgramInTerminal() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    int status = 0;
    waitpid(child_, &status, 0);
  }
  if (master_ >= 0) close(master_);
}

double ProgramInTerminal::cpu_seconds() const {
  timespec now{};
  if (clock_gettime(cpu_clock_, &now) != 0) return 0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool ProgramInTerminal::wait_frame(std::string& output, double& last_byte_seconds) {
  constexpr double kLongest = 10;
  const double deadline = seconds_now() + kLongest;
  bool written = false;
  for (;;) {
    if (seconds_now() > deadline) {
      error_ = "timed out waiting for a frame";
      return false;
    }
    pollfd input{master_, POLLIN, 0};
    const int ready = poll(&input, 1, 1);
    if (ready < 0 && errno != EINTR) {
      error_ = std::string("poll: ") + std::strerror(errno);
      return false;
    }
    // Quiet for a moment: done once the program sleeps and sent nothing more.
    const bool check_done = ready == 0 && written && process_state(child_) == 'S';
    char buffer[16384];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<size_t>(got));
      last_byte_seconds = seconds_now();
      written = true;
      continue;
    }
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      error_ = "the program ended";
      return false;
    }
    if (check_done) return true;
  }
}

bool ProgramInTerminal::key(std::string_view bytes, std::string* output) {
  if (!ok()) return false;
  if (!write_all(master_, bytes.data(), bytes.size())) {
    error_ = "the program no longer reads its terminal";
    return false;
  }
  std::string frame;
  double last_byte = 0;
  if (!wait_frame(frame, last_byte)) return false;
  if (output != nullptr) *output += frame;
  return true;
}

// Whether keys sent to the terminal wait in its input queue, unread.
bool ProgramInTerminal::keys_unread() const {
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) return false;
  const UniqueFd terminal(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  int waiting = 0;
  return terminal.valid() && ioctl(terminal.get(), FIONREAD, &waiting) == 0 && waiting > 0;
}

bool ProgramInTerminal::type_ahead(std::string_view bytes,
                                   const std::function<bool(std::string_view)>& shown) {
  if (!ok()) return false;
  constexpr double kLongest = 20;
  // A short poll, so that the end is seen soon after the program's last
  // byte: its wait is part of every figure taken from here.
  const timespec moment{0, 50000};
  const double deadline = seconds_now() + kLongest;
  size_t sent = 0;
  // The screen may show what is awaited before the keys: then only their
  // work is waited for.
  bool awaited = shown({});
  for (;;) {
    if (seconds_now() > deadline) {
      error_ = "timed out waiting for the keys typed ahead to be done";
      return false;
    }
    if (sent < bytes.size()) {
      const ssize_t put = write(master_, bytes.data() + sent, bytes.size() - sent);
      if (put > 0) sent += static_cast<size_t>(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR) {
        error_ = "the program no longer reads its terminal";
        return false;
      }
    }
    pollfd input{master_, static_cast<short>(POLLIN | (sent < bytes.size() ? POLLOUT : 0)), 0};
    if (ppoll(&input, 1, &moment, nullptr) < 0 && errno != EINTR) {
      error_ = std::string("poll: ") + std::strerror(errno);
      return false;
    }
    char buffer[16384];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      awaited = shown(std::string_view(buffer, static_cast<size_t>(got)));
      continue;
    }
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      error_ = "the program ended";
      return false;
    }
    if (sent == bytes.size() && awaited && !keys_unread() && waiting_in_poll(child_))
      return true;
  }
}
