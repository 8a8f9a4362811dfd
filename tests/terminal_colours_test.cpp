// How the terminal backend shows the 16 DOS colours: the VGA-like colours
// on a 256-colour terminal, the terminal's own elsewhere, and whether the
// pairs the screens use can be read.

#include <curses.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "console/console.h"
#include "console/terminal_codes.h"

namespace {

struct Colour {
  int dos;
  const char* name;
  int palette;   // in the 256-colour palette
  uint32_t rgb;  // of that palette entry
  int own;       // the terminal's own colour (16 colours; 8 with bold)
};

// VGA: black 000000, blue 0000AA, green 00AA00, cyan 00AAAA, red AA0000,
// magenta AA00AA, brown AA5500, light grey AAAAAA, and the bright ones with
// 55 and FF; the nearest palette entries, blue and brown one step darker.
const Colour kColours[] = {
    {0, "black", 16, 0x000000, COLOR_BLACK},
    {1, "blue", 18, 0x000087, COLOR_BLUE},
    {2, "green", 34, 0x00AF00, COLOR_GREEN},
    {3, "cyan", 37, 0x00AFAF, COLOR_CYAN},
    {4, "red", 124, 0xAF0000, COLOR_RED},
    {5, "magenta", 127, 0xAF00AF, COLOR_MAGENTA},
    {6, "brown", 94, 0x875F00, COLOR_YELLOW},
    {7, "light grey", 248, 0xA8A8A8, COLOR_WHITE},
    {8, "dark grey", 240, 0x585858, COLOR_BLACK + 8},
    {9, "light blue", 63, 0x5F5FFF, COLOR_BLUE + 8},
    {10, "light green", 83, 0x5FFF5F, COLOR_GREEN + 8},
    {11, "light cyan", 87, 0x5FFFFF, COLOR_CYAN + 8},
    {12, "light red", 203, 0xFF5F5F, COLOR_RED + 8},
    {13, "light magenta", 207, 0xFF5FFF, COLOR_MAGENTA + 8},
    {14, "yellow", 227, 0xFFFF5F, COLOR_YELLOW + 8},
    {15, "white", 231, 0xFFFFFF, COLOR_WHITE + 8},
};

const Colour& colour(int dos) { return kColours[dos]; }

// The xterm 256-colour palette above the first 16: a 6×6×6 cube with the
// levels 0, 95, 135, 175, 215, 255, then 24 greys from 8 in steps of 10.
uint32_t xterm_palette(int index) {
  if (index >= 232) {
    const uint32_t grey = static_cast<uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  const int cube = index - 16;
  const auto level = [](int step) { return static_cast<uint32_t>(step == 0 ? 0 : 55 + 40 * step); };
  return level(cube / 36) << 16 | level(cube / 6 % 6) << 8 | level(cube % 6);
}

uint32_t packed(Rgb rgb) {
  return static_cast<uint32_t>(rgb.red) << 16 | static_cast<uint32_t>(rgb.green) << 8 | rgb.blue;
}

TEST(VgaColours, ChosenWhereTheTerminalHas256ColoursUnlessTheTerminalsAreAskedFor) {
  struct Case {
    ColourChoice choice;
    int colours;
    bool vga;
  };
  const Case cases[] = {
      {ColourChoice::automatic, 256, true}, {ColourChoice::automatic, 16777216, true},
      {ColourChoice::automatic, 88, false}, {ColourChoice::automatic, 16, false},
      {ColourChoice::automatic, 8, false},  // TERM=linux, screen
      {ColourChoice::automatic, 0, false},  {ColourChoice::vga, 256, true},
      {ColourChoice::vga, 8, false},  // no richer entry in terminfo: the terminal's own
      {ColourChoice::terminal, 256, false}, {ColourChoice::terminal, 16777216, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vga_colours_wanted(c.choice, c.colours), c.vga)
        << static_cast<int>(c.choice) << " with " << c.colours << " colours";
}

TEST(VgaColours, EachDosColourOnEveryKindOfTerminal) {
  for (const Colour& c : kColours) {
    // 256 colours: the palette entry, and its colour is the one we mean.
    EXPECT_EQ(vga_palette_colour(c.dos), c.palette) << c.name;
    EXPECT_EQ(xterm_palette(c.palette), c.rgb) << c.name;
    EXPECT_EQ(packed(vga_rgb(c.dos)), c.rgb) << c.name;
    // Direct colour: the same RGB; black just above the numbers that name
    // the terminal's own colours there.
    EXPECT_EQ(static_cast<uint32_t>(vga_direct_colour(c.dos)), c.dos == 0 ? 8u : c.rgb) << c.name;
    // 8 or 16 colours, and --colours=terminal: the terminal's own, bright
    // ones from 8 (with bold on an 8-colour terminal).
    EXPECT_EQ(curses_colour(c.dos), c.own) << c.name;
  }
}

TEST(VgaColours, BrownIsBrown) {
  const uint32_t brown = colour(6).rgb;
  const int red = static_cast<int>(brown >> 16), green = static_cast<int>(brown >> 8 & 0xFF),
            blue = static_cast<int>(brown & 0xFF);
  EXPECT_GE(red - green, 32);
  EXPECT_GE(green - blue, 32);
}

// WCAG 2 relative luminance and contrast ratio.
double channel(uint32_t value) {
  const double c = static_cast<double>(value) / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(uint32_t rgb) {
  return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8 & 0xFF) +
         0.0722 * channel(rgb & 0xFF);
}

double contrast(uint32_t a, uint32_t b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(VgaColours, EveryPairTheScreensUseReads) {
  struct Pair {
    int fg, bg;
    double expected;  // to two places
  };
  const Pair pairs[] = {
      {14, 6, 5.38},   // help text on the help window
      {15, 1, 15.56},  // labels, values, menu texts, prompts
      {12, 1, 5.23},   // item and unit numbers, menu keys
      {14, 1, 14.61},  // highlighted names, special-rule notes
      {10, 1, 11.82},  // the display path
      {13, 1, 6.17},   // the banner line
  };
  for (const Pair& p : pairs) {
    const double ratio = contrast(colour(p.fg).rgb, colour(p.bg).rgb);
    EXPECT_GE(ratio, 4.5) << colour(p.fg).name << " on " << colour(p.bg).name;
    EXPECT_NEAR(ratio, p.expected, 0.005) << colour(p.fg).name << " on " << colour(p.bg).name;
  }
}

TEST(VgaColours, TheContrastFormulaOnKnownPairs) {
  EXPECT_NEAR(contrast(0xFFFFFF, 0x000000), 21.0, 1e-9);
  // xterm's default bright yellow on its yellow: what the help window was.
  EXPECT_NEAR(contrast(0xFFFF00, 0xCDCD00), 1.59, 0.005);
}

}  // namespace
