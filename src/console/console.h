#pragma once
// The console services that the screens call: an 80×50 colour text screen
// and the keyboard, in the manner of a DOS text console.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/screen.h"

class Backend;

// The video modes that console_set_mode knows.
constexpr int kNormalMode = 3;      // the terminal as the user had it
constexpr int kTextMode80x50 = 64;  // 80 columns, 50 rows, 16 colours

// Key codes as console_get_key gives them; extended keys come as 0 and
// then one of the scan codes.
constexpr int kKeyBackspace = 8;
constexpr int kKeyTab = 9;
constexpr int kKeyEnter = 13;
constexpr int kKeyEscape = 27;
constexpr int kScanF1 = 59;  // F2 to F10 follow, 60 to 68
constexpr int kScanHome = 71;
constexpr int kScanUp = 72;
constexpr int kScanPageUp = 73;
constexpr int kScanLeft = 75;
constexpr int kScanRight = 77;
constexpr int kScanEnd = 79;
constexpr int kScanDown = 80;
constexpr int kScanPageDown = 81;
constexpr int kScanInsert = 82;
constexpr int kScanDelete = 83;
// The scan code of function key F1 to F10.
constexpr int scan_of_f(int n) { return kScanF1 + n - 1; }

// Thrown by every key read and delay when input has ended or the program
// was told to end (Ctrl-C, a signal): the program then ends the clean way.
struct ConsoleClosed {};

// The screen information that console_info fills, a byte per field.
struct ScreenInfo {
  uint8_t window_left, window_top, window_right, window_bottom;
  uint8_t attribute, normal_attribute;
  uint8_t mode;
  uint8_t screen_height, screen_width;
  uint8_t cursor_column, cursor_row;
};

// Chooses the backend that serves every service from now on, and resets
// the screen, the keyboard and the mode.
void console_use_backend(Backend& backend);

// How the 16 DOS colours are shown: automatic takes the VGA colours on a
// terminal of 256 colours or more and the terminal's own colours elsewhere.
enum class ColourChoice { automatic, vga, terminal };
// Takes effect at the next console_set_mode(64).
void console_choose_colours(ColourChoice choice);
// What the terminal's title says in 80×50 mode: the program's words in
// UTF-8. Control bytes and bytes that start no character are shown
// escaped (\x1B), never sent. The user's own title comes back when the
// mode ends, at Ctrl-Z and at every signal that ends the program.
void console_set_title(std::string_view utf8);
// Whether the title is set at all (--no-title turns it off); takes effect
// at the next console_set_mode(64).
void console_allow_title(bool allowed);
// The cell buffer as it stands (tests and backends read it).
const ScreenBuffer& console_screen();

// Number of the video mode in effect.
int console_get_mode();
// 64 enters the 80×50 mode, any other mode gives the terminal back; the
// window becomes the whole screen. False when the mode cannot be had, and
// console_error() says why.
bool console_set_mode(int mode);
const char* console_error();
void console_info(ScreenInfo& info);

// Output window in absolute positions; ignored when out of range.
void console_window(int left, int top, int right, int bottom);
// Cursor relative to the window; ignored outside it.
void console_goto(int column, int row);
void console_set_colour(int colour);      // foreground 0 to 15
void console_set_background(int colour);  // background 0 to 7
// Fills the window with blanks in the current colours; cursor to (1, 1).
void console_clear();
// Formatted output at the cursor, with the control codes 13, 10, 8 and 7,
// wrap after the window's last column and scroll past its bottom row.
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Copies a rectangle of cells (absolute positions); overlap-safe; nothing
// unless both rectangles lie on the screen.
void console_move_text(int left, int top, int right, int bottom, int dest_left, int dest_top);
void console_delay(int ms);
// Text from the system (a file's path) as the screen shows it: each UTF-8
// character as its code page 437 code, "?" where the screen has no glyph
// for it or a byte starts no character.
std::string console_text_from_utf8(std::string_view utf8);

// One key without echo: its code, or 0 and then the scan code for an
// extended key. A held-back key comes first; a typed character that code
// page 437 lacks is passed over.
int console_get_key();
// The small line editor. buffer[0] is the capacity (set by the caller),
// buffer[1] the length typed (set on return), the text and a zero byte
// from buffer[2]: capacity + 2 bytes in all. A character that code page
// 437 lacks beeps and is not stored.
void console_read_line(uint8_t* buffer);
// An extended key that stands for a word when nothing is typed yet.
struct KeyWord {
  int scan;
  const char* word;
};
// One word with echo, blanks before it skipped, into destination (at most
// capacity - 1 characters kept, the rest read and dropped). The blank that
// ends it is held back for the next read. Backspace and Left take back the
// last character kept, on the screen too; at an empty word they do nothing.
// An extended key of key_words, before anything is typed, gives its word at
// once with nothing held back; other extended keys are ignored.
void read_word(char* destination, size_t capacity, std::span<const KeyWord> key_words = {});
// One number with echo: optional sign and digits, kept modulo 65536; the
// first key that is not part of it is held back. False when no digit came.
// Backspace and Left edit as in read_word; extended keys are ignored.
bool read_value(uint16_t& destination);
// The same; fits tells whether the number as typed lies within 0 to 32767
// (no minus sign, and no wrap), so that it is kept unchanged as a 16-bit
// signed value.
bool read_value(uint16_t& destination, bool& fits);
