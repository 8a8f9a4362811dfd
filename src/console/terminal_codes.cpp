#include "console/terminal_codes.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include <algorithm>
#include <array>
#include <string>

#include "console/backend.h"
#include "console/console.h"
#include "text/cp437.h"
#include "text/utf8.h"

int curses_colour(int dos_colour) {
  // DOS counts blue, green, cyan, red; curses counts red, green, yellow, blue.
  static constexpr std::array<int, 8> kBase = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                               COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                               COLOR_YELLOW, COLOR_WHITE};
  return kBase[dos_colour & 7] + (dos_colour & 8);
}

// The nearest entries of the 256-colour palette to the VGA colours, but
// brown and blue one step darker, so that yellow on brown and light red on
// blue read at 4.5:1 or more.
struct VgaColour {
  int palette;
  Rgb rgb;
};
static constexpr std::array<VgaColour, 16> kVgaColours = {{
    {16, {0x00, 0x00, 0x00}},   // black
    {18, {0x00, 0x00, 0x87}},   // blue
    {34, {0x00, 0xAF, 0x00}},   // green
    {37, {0x00, 0xAF, 0xAF}},   // cyan
    {124, {0xAF, 0x00, 0x00}},  // red
    {127, {0xAF, 0x00, 0xAF}},  // magenta
    {94, {0x87, 0x5F, 0x00}},   // brown
    {248, {0xA8, 0xA8, 0xA8}},  // light grey
    {240, {0x58, 0x58, 0x58}},  // dark grey
    {63, {0x5F, 0x5F, 0xFF}},   // light blue
    {83, {0x5F, 0xFF, 0x5F}},   // light green
    {87, {0x5F, 0xFF, 0xFF}},   // light cyan
    {203, {0xFF, 0x5F, 0x5F}},  // light red
    {207, {0xFF, 0x5F, 0xFF}},  // light magenta
    {227, {0xFF, 0xFF, 0x5F}},  // yellow
    {231, {0xFF, 0xFF, 0xFF}},  // white
}};

bool vga_colours_wanted(ColourChoice choice, int terminal_colours) {
  // The Linux console and 8- or 16-colour terminals have the VGA colours, or
  // their user's choice, in their own 16 already; a terminal with more
  // colours than its TERM names is drawn with a richer entry beforehand.
  return choice != ColourChoice::terminal && terminal_colours >= 256;
}

int vga_palette_colour(int dos_colour) { return kVgaColours[dos_colour & 15].palette; }

Rgb vga_rgb(int dos_colour) { return kVgaColours[dos_colour & 15].rgb; }

int vga_direct_colour(int dos_colour) {
  const Rgb rgb = vga_rgb(dos_colour);
  const int direct = rgb.red << 16 | rgb.green << 8 | rgb.blue;
  return direct < 8 ? 8 : direct;
}

static int extended(int scan) { return kExtendedKey + scan; }

int decode_curses_key(bool function_key, int code) {
  if (function_key) {
    switch (code) {
      case KEY_ENTER:
        return kKeyEnter;
      case KEY_BACKSPACE:
        return kKeyBackspace;
      case KEY_HOME:
      case KEY_A1:
        return extended(kScanHome);
      case KEY_UP:
        return extended(kScanUp);
      case KEY_PPAGE:
      case KEY_A3:
        return extended(kScanPageUp);
      case KEY_LEFT:
        return extended(kScanLeft);
      case KEY_RIGHT:
        return extended(kScanRight);
      case KEY_END:
      case KEY_C1:
        return extended(kScanEnd);
      case KEY_DOWN:
        return extended(kScanDown);
      case KEY_NPAGE:
      case KEY_C3:
        return extended(kScanPageDown);
      case KEY_SUSPEND:  // Ctrl-Z, where terminfo names it (the Linux console)
        return kSuspendKey;
      case KEY_IC:
        return extended(kScanInsert);
      case KEY_DC:
        return extended(kScanDelete);
      default:
        if (code >= KEY_F(1) && code <= KEY_F(10)) return extended(scan_of_f(1 + code - KEY_F(1)));
        return kIgnoredKey;
    }
  }
  switch (code) {
    case 3:  // Ctrl-C, which raw mode delivers as a key
      return kNoMoreKeys;
    case 26:  // Ctrl-Z
      return kSuspendKey;
    case 28:  // Ctrl-\, the quit key of a cooked terminal: no character here
      return kIgnoredKey;
    case 10:
    case 13:
      return kKeyEnter;
    case 8:
    case 127:
      return kKeyBackspace;
    case 0:  // would read as the first half of an extended key
      return kIgnoredKey;
    default:
      break;
  }
  if (code < 0) return kIgnoredKey;
  if (code < 0x20) return code;  // the other Ctrl keys, as DOS gives them
  const int cp437 = unicode_to_cp437(static_cast<char32_t>(code));
  // The name editor beeps at a character that a name cannot hold.
  if (cp437 < 0) return kExtendedKey + kNoGlyphScan;
  // A glyph of a control code would read as Enter, Tab, Backspace or Esc.
  return cp437 < 0x20 ? kIgnoredKey : cp437;
}

// The code point of one whole UTF-8 character, or -1.
static int decode_utf8(std::string_view bytes) {
  size_t at = 0;
  const char32_t c = utf8_next(bytes, at);
  return c == kNotUtf8 || at != bytes.size() ? -1 : static_cast<int>(c);
}

int decode_terminal_bytes(std::string_view bytes) {
  if (bytes.empty()) return kIgnoredKey;
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return first < 0x80 ? decode_curses_key(false, first) : kIgnoredKey;
  if (first != kKeyEscape) {
    const int code_point = decode_utf8(bytes);
    return code_point < 0 ? kIgnoredKey : decode_curses_key(false, code_point);
  }
  // What xterm, the Linux console and their kin send for the keys we use.
  struct Sequence {
    std::string_view text;
    int scan;
  };
  static constexpr Sequence kSequences[] = {
      {"[A", kScanUp},         {"OA", kScanUp},        {"[B", kScanDown},
      {"OB", kScanDown},       {"[C", kScanRight},     {"OC", kScanRight},
      {"[D", kScanLeft},       {"OD", kScanLeft},      {"[H", kScanHome},
      {"OH", kScanHome},       {"[1~", kScanHome},     {"[7~", kScanHome},
      {"[F", kScanEnd},        {"OF", kScanEnd},       {"[4~", kScanEnd},
      {"[8~", kScanEnd},       {"[5~", kScanPageUp},   {"[6~", kScanPageDown},
      {"[2~", kScanInsert},    {"[3~", kScanDelete},   {"OP", scan_of_f(1)},
      {"OQ", scan_of_f(2)},    {"OR", scan_of_f(3)},   {"OS", scan_of_f(4)},
      {"[11~", scan_of_f(1)},  {"[12~", scan_of_f(2)}, {"[13~", scan_of_f(3)},
      {"[14~", scan_of_f(4)},  {"[15~", scan_of_f(5)}, {"[17~", scan_of_f(6)},
      {"[18~", scan_of_f(7)},  {"[19~", scan_of_f(8)}, {"[20~", scan_of_f(9)},
      {"[21~", scan_of_f(10)}, {"[[A", scan_of_f(1)},  {"[[B", scan_of_f(2)},
      {"[[C", scan_of_f(3)},   {"[[D", scan_of_f(4)},  {"[[E", scan_of_f(5)},
  };
  const std::string_view rest = bytes.substr(1);
  for (const Sequence& sequence : kSequences)
    if (sequence.text == rest) return extended(sequence.scan);
  return kIgnoredKey;
}

// How many bytes the key that starts at bytes[0] takes.
static size_t key_length(std::string_view bytes) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  size_t length = 1;
  if (first == kKeyEscape && bytes.size() > 1 && bytes[1] == 'O') {
    length = 3;
  } else if (first == kKeyEscape && bytes.size() > 1 && bytes[1] == '[') {
    // To the final byte, the Linux console's "[[" for F1 to F5 included.
    length = 2;
    while (length < bytes.size()) {
      const char c = bytes[length++];
      if (c >= '@' && c <= '~' && !(length == 3 && c == '[')) break;
    }
  } else if (first >= 0xC0) {
    length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
  }
  return std::min(length, bytes.size());
}

std::vector<int> decode_typed_bytes(std::string_view bytes) {
  std::vector<int> keys;
  while (!bytes.empty()) {
    const size_t length = key_length(bytes);
    const int key = decode_terminal_bytes(bytes.substr(0, length));
    if (key != kIgnoredKey && key != kSuspendKey) keys.push_back(key);
    bytes.remove_prefix(length);
  }
  return keys;
}
