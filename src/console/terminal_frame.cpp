// How a frame goes to the terminal: the bytes from the frame writer, made
// of the terminal's own codes, in one write; and the notice for a terminal
// that is too small, which curses draws.

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/terminal_parameters.h"
#include "console/terminal_state.h"
#include "data/file_io.h"

// After curses, whose names its terminfo macros would shadow.
#include <term.h>

bool is_capability(const char* value) {
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

// Where tputs puts what it makes of a code.
static std::string* padded = nullptr;

static int add_to_padded(int byte) {
  padded->push_back(static_cast<char>(byte));
  return byte;
}

// A code as the terminal is to get it: its delays, such as vt100's
// "$<5>", made into the pad bytes they need or none, never sent as text.
static std::string with_padding(const char* text) {
  // Most codes have no delay, and tputs would hand them on as they are.
  if (std::strstr(text, "$<") == nullptr) return text;
  std::string out;
  padded = &out;
  tputs(text, 1, add_to_padded);
  padded = nullptr;
  return out;
}

// A capability's string with its parameters, none, one or two.
static std::string filled(const char* value, int first, int second) {
  if (!is_capability(value)) return "";
  const char* text = first < 0    ? value
                     : second < 0 ? tiparm(value, first)
                                  : tiparm(value, first, second);
  return text == nullptr ? "" : with_padding(text);
}

std::string capability(const char* name, int first, int second) {
  return filled(tigetstr(name), first, second);
}

// A capability with parameters, read once and filled in each time the
// frame writer first needs it with given values: it keeps what it gets.
static std::shared_ptr<ParameterCode> parameter_code(const char* name, int parameters) {
  const char* value = tigetstr(name);
  return std::make_shared<ParameterCode>(is_capability(value) ? value : nullptr, parameters);
}

static std::string filled(ParameterCode& code, int first, int second = 0) {
  const char* text = code.fill(first, second);
  return text == nullptr ? "" : with_padding(text);
}

static std::function<std::string(int)> one_parameter(const char* name) {
  return [code = parameter_code(name, 1)](int n) { return filled(*code, n); };
}

void TerminalBackend::State::choose_codes() {
  FrameCodes& c = codes;
  c.to_cell = [code = parameter_code("cup", 2)](int row, int column) {
    return filled(*code, row, column);
  };
  c.to_row = one_parameter("vpa");
  c.to_column = one_parameter("hpa");
  c.right_by = one_parameter("cuf");
  c.left_by = one_parameter("cub");
  c.up_by = one_parameter("cuu");
  c.down_by = one_parameter("cud");
  c.row_start = capability("cr");
  c.up_one = capability("cuu1");
  // The terminal's line feed moves down in the same column: curses turned
  // off its translation to a carriage return and line feed.
  c.down_one = capability("cud1");
  // The colours of the pens, each worked out once.
  auto foregrounds = std::make_shared<std::map<int, std::string>>();
  auto backgrounds = std::make_shared<std::map<int, std::string>>();
  for (const Pen& pen : c.pens) {
    if (pen.foreground >= 0 && foregrounds->count(pen.foreground) == 0)
      (*foregrounds)[pen.foreground] = capability("setaf", pen.foreground);
    if (pen.background >= 0 && backgrounds->count(pen.background) == 0)
      (*backgrounds)[pen.background] = capability("setab", pen.background);
  }
  c.foreground = [foregrounds](int colour) {
    const auto found = foregrounds->find(colour);
    return found != foregrounds->end() ? found->second : capability("setaf", colour);
  };
  c.background = [backgrounds](int colour) {
    const auto found = backgrounds->find(colour);
    return found != backgrounds->end() ? found->second : capability("setab", colour);
  };
  c.reset = capability("sgr0");
  c.bold = capability("bold");
  c.reverse = capability("rev");
  c.clear = capability("clear");
  // Without bce the terminal erases in its default colours.
  const bool coloured = c.pens[0x1F].background >= 0;  // white on blue, the screens' text
  const bool erases_in_colour = !coloured || tigetflag("bce") > 0;
  c.erase_line = erases_in_colour ? capability("el") : "";
  if (erases_in_colour && is_capability(tigetstr("ech"))) c.erase_cells = one_parameter("ech");
  c.last_cell_scrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  c.autowrap_off = capability("rmam");
  c.autowrap_on = capability("smam");
  c.insert_cell = capability("ich1");
  if (c.insert_cell.empty()) c.insert_cell = capability("ich", 1);
  frame_writer = std::make_unique<FrameWriter>(c);
}

// Words of text in lines of at most width characters.
static std::vector<std::string> wrap(const std::string& text, int width) {
  std::vector<std::string> wrapped;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      wrapped.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) wrapped.push_back(line);
  return wrapped;
}

void TerminalBackend::State::show_notice() {
  char text[200];
  std::snprintf(text, sizeof text,
                "quorvel needs a terminal of at least %d x %d; this one is %d x %d. Please "
                "enlarge it, or press Ctrl-C to quit.",
                kScreenWidth, kScreenHeight, COLS, LINES);
  // Curses believes the terminal in its default colours: so it is, before
  // curses draws.
  write_all(STDOUT_FILENO, codes.reset.data(), codes.reset.size());
  werase(stdscr);
  const std::vector<std::string> wrapped = wrap(text, COLS);
  for (int row = 0; row < LINES && row < static_cast<int>(wrapped.size()); ++row)
    mvwaddnstr(stdscr, row, 0, wrapped[static_cast<size_t>(row)].c_str(), COLS);
  wnoutrefresh(stdscr);
  // Curses does not know what the frames left on the terminal.
  clearok(curscr, TRUE);
  doupdate();
  terminal = TerminalPen{};
}

void TerminalBackend::State::draw() {
  too_small = LINES < kScreenHeight || COLS < kScreenWidth;
  if (too_small) {
    send_pending();
    show_notice();
    clear_first = true;
    return;
  }
  const std::string& bytes = frame_writer->frame(drawn, shown, clear_first, terminal);
  clear_first = false;
  drawn = shown;
  if (pending.empty()) {
    write_all(STDOUT_FILENO, bytes.data(), bytes.size());
    return;
  }
  pending += bytes;
  send_pending();
}

void TerminalBackend::State::send_pending() {
  if (pending.empty()) return;
  write_all(STDOUT_FILENO, pending.data(), pending.size());
  // Cleared, its room kept for the next frame.
  pending.clear();
}

void TerminalBackend::State::resize() {
  resize_signal = 0;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
  clear_first = true;
  draw();
}

void TerminalBackend::State::hand_back_to_curses() {
  // The default colours, and the cursor where curses can find it, so that
  // curses leaves the terminal as the user had it.
  write_all(STDOUT_FILENO, codes.reset.data(), codes.reset.size());
  mvcur(-1, -1, LINES - 1, 0);
  // mvcur may leave its bytes in stdout's buffer, which would otherwise go
  // out after the screen is given back, moving the shell's cursor.
  std::fflush(stdout);
}
