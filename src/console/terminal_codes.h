#pragma once
// How DOS colours and keys map onto the terminal's: pure functions, so that
// tests can check every entry.

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/console.h"

// What the key decoders give for a key the program does not use.
constexpr int kIgnoredKey = -2;
// What they give for Ctrl-Z, which suspends the program.
constexpr int kSuspendKey = -3;

// The curses colour number (0 to 15, bright ones 8 up) for a DOS colour 0 to 15.
int curses_colour(int dos_colour);

// Whether the DOS colours are drawn in fixed VGA-like colours rather than
// the terminal's own 16, given how many colours its terminfo entry has.
bool vga_colours_wanted(ColourChoice choice, int terminal_colours);
// The VGA-like colour for a DOS colour 0 to 15: its number in the
// 256-colour palette, and the red, green and blue of that palette entry.
struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};
int vga_palette_colour(int dos_colour);
Rgb vga_rgb(int dos_colour);
// The same colour as a direct-colour number (red << 16 | green << 8 | blue)
// for a terminal that takes RGB; the numbers below 8 name the terminal's own
// colours there, so black is the nearest number above them.
int vga_direct_colour(int dos_colour);
// The DOS key for what wget_wch gave: a key code when function_key (it
// returned KEY_CODE_YES), else a character; kNoMoreKeys for Ctrl-C. A
// typed character that code page 437 draws at a control code (♪ at 13) is
// ignored: control codes come only from the keys themselves. One that code
// page 437 lacks gives kExtendedKey + kNoGlyphScan.
int decode_curses_key(bool function_key, int code);
// The DOS key for the bytes of one key as a terminal sends them: one byte,
// an escape sequence or a UTF-8 character; kNoMoreKeys for Ctrl-C.
int decode_terminal_bytes(std::string_view bytes);
// The DOS keys for bytes of several keys as a terminal sends them, those
// that the program does not use left out.
std::vector<int> decode_typed_bytes(std::string_view bytes);
