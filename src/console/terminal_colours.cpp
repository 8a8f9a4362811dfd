// The colours of full-screen mode: which colours the terminal's colour
// numbers stand for, and the pen of every DOS attribute.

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

// The VGA colours where the terminal has 256 or more and they are wanted;
// else the terminal's own 16 where it has them; else its 8 with bold for
// the bright ones; else bold and reverse alone.
void TerminalBackend::State::choose_colours() {
  const bool can_colour =
      has_colors() && is_capability(tigetstr("setaf")) && is_capability(tigetstr("setab"));
  const int colours = can_colour ? tigetnum("colors") : 0;
  const bool vga = vga_colours_wanted(colour_choice, colours);
  const Palette palette = !vga                                    ? Palette::own
                          : tigetflag("RGB") > 0 && colours > 256 ? Palette::direct
                                                                  : Palette::vga;
  const int foregrounds = vga || colours >= 16 ? 16 : colours >= 8 ? 8 : 0;
  for (int attribute = 0; attribute < 128; ++attribute) {
    const int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
    Pen& pen = codes.pens[static_cast<size_t>(attribute)];
    pen = Pen{};
    if (foregrounds == 16) {
      pen.foreground = colour_number(palette, fg);
      pen.background = colour_number(palette, bg);
    } else if (foregrounds == 8) {
      pen.foreground = colour_number(palette, fg & 7);
      pen.background = colour_number(palette, bg);
      pen.bold = fg >= 8;
    } else {
      pen.bold = fg >= 8;
      pen.reverse = bg != 0;
    }
  }
}
