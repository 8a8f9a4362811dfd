// The colours of full-screen mode: which colours the terminal's colour
// numbers stand for, a colour pair for every DOS attribute, and what a
// colour change costs.

#include "console/terminal_codes.h"
#include "console/terminal_state.h"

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
