#include "screens/help_viewer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "console/console.h"
#include "data/path_parts.h"
#include "data/regular_file.h"
#include "screens/palette.h"
#include "screens/program_files.h"
#include "screens/window_title.h"

constexpr int kHelpSlots = 500;
constexpr int kSlotSize = 58;  // 57 characters and the zero byte
constexpr int kPieceLength = kSlotSize - 1;
constexpr int kShownLines = 33;  // text rows inside the frame
constexpr int kTextWidth = 58;
constexpr int kFrameWidth = 60;
constexpr int kFrameHeight = 35;
constexpr int kEndOfText = 0x1A;

// The lines of the help file last shown; kept between calls.
static char help_lines[kHelpSlots][kSlotSize];
static int16_t help_line_count = 0;

// The next byte as a DOS text-mode read gives it: carriage returns
// dropped, and 0x1A ends the text.
static int next_text_byte(std::FILE* file) {
  for (;;) {
    const int c = std::fgetc(file);
    if (c == '\r') continue;
    if (c == kEndOfText) return EOF;
    return c;
  }
}

// Up to and including the next line feed, but no more than 57 characters;
// false when nothing was left.
static bool read_piece(std::FILE* file, char* slot, bool& ended) {
  int length = 0;
  while (length < kPieceLength && !ended) {
    const int c = next_text_byte(file);
    if (c == EOF) {
      ended = true;
      break;
    }
    slot[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  slot[length] = '\0';
  return length > 0;
}

using HelpFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A help file open for reading; none unless it is a regular file, so that
// a folder, a device or a named pipe of that name counts as no file.
static HelpFile open_help_file(const std::string& path) {
  UniqueFd opened = open_regular_file(path);
  HelpFile file(opened.valid() ? fdopen(opened.get(), "rb") : nullptr, &std::fclose);
  // The stream owns the descriptor from here on.
  if (file) opened.release();
  return file;
}

static bool read_help_file(const std::string& path) {
  help_line_count = 0;
  const HelpFile file = open_help_file(path);
  if (!file) return false;
  bool ended = false;
  while (help_line_count < kHelpSlots && read_piece(file.get(), help_lines[help_line_count], ended))
    ++help_line_count;
  return true;
}

static void print_code(int code) { console_print("%c", static_cast<char>(code)); }

static void print_edge(int left, int right) {
  print_code(left);
  for (int i = 0; i < kFrameWidth - 2; ++i) print_code(0xCD);
  print_code(right);
}

// The window is one row taller than the frame, so that the cursor can wrap
// past the bottom edge without scrolling it away.
static void draw_frame() {
  console_window(11, 6, 70, 40);
  console_set_background(kHelpBackground);
  console_set_colour(kHighlightColour);
  console_clear();
  console_window(11, 6, 70, 41);
  print_edge(0xC9, 0xBB);
  for (int row = 2; row < kFrameHeight; ++row) {
    console_goto(1, row);
    print_code(0xBA);
  }
  console_goto(1, kFrameHeight);
  print_edge(0xC8, 0xBC);
  for (int row = 2; row < kFrameHeight; ++row) {
    console_goto(kFrameWidth, row);
    print_code(0xBA);
  }
}

static void show_first_lines() {
  console_window(12, 7, 69, 40);
  for (int i = 0; i < help_line_count && i < kShownLines; ++i) {
    console_goto(1, i + 1);
    console_print("%s", help_lines[i]);
  }
}

static void print_blank_row() {
  for (int i = 0; i < kTextWidth; ++i) console_print(" ");
}

static void show_line_at(int row, int line) {
  console_goto(1, row);
  print_blank_row();
  console_goto(1, row);
  console_print("%s", help_lines[line]);
}

static void scroll_up(int& first) {
  if (first <= 0) return;
  console_move_text(12, 7, 69, 38, 12, 8);
  --first;
  show_line_at(1, first);
}

static void scroll_down(int& first) {
  if (first + kShownLines >= help_line_count) return;
  console_move_text(12, 8, 69, 39, 12, 7);
  ++first;
  show_line_at(kShownLines, first + kShownLines - 1);
}

// Keys until Esc, alone or as an extended key's second code.
static void browse() {
  int first = 0;
  for (;;) {
    int key = console_get_key();
    if (key == 0) {
      key = console_get_key();
      if (key == kScanUp) scroll_up(first);
      if (key == kScanDown) scroll_down(first);
    }
    if (key == kKeyEscape) return;
  }
}

void show_help(ProgramState& state, const std::string& path) {
  if (!read_help_file(path)) return;
  draw_frame();
  show_first_lines();
  browse();
  console_window(1, 1, state.screen_info.screen_width, state.screen_info.screen_height);
  console_set_background(kScreenBackground);
  console_set_colour(kTextColour);
}

static bool can_open(const std::string& path) { return open_regular_file(path).valid(); }

// A user's own file beside the program comes before the installed one.
static std::string help_file_path(const ProgramState& state, const std::string& suffix) {
  const std::string beside = sibling_file_name(state.program_path, suffix);
  if (can_open(beside) || state.data_dir.empty()) return beside;
  return state.data_dir + "/" + name_part(beside);
}

void help_command(ProgramState& state, const char* word) {
  const size_t length = std::strlen(word);
  if (length < 2) return;
  std::string suffix = "h";
  suffix += word[1];
  if (length > 2) suffix += word[2];
  // Where no help shows, the unit screen drawn next sets its own title.
  title_help(state, word);
  show_help(state, help_file_path(state, suffix));
}
