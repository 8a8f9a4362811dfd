#pragma once
// What a console backend gives the console services: a place to show the
// cell buffer, a source of keys, and a clock.

#include <string>

#include "console/screen.h"

enum class ColourChoice;

// Codes that read_key returns besides the plain key codes 0 to 255.
constexpr int kExtendedKey = 256;  // kExtendedKey + scan code: an extended key
constexpr int kNoMoreKeys = -1;    // input ended, or the program was told to end
// A typed character that code page 437 has no glyph for: an extended key
// with a scan code that no key has, so that word reads pass it over.
constexpr int kNoGlyphScan = 0xFF;

class Backend {
 public:
  virtual ~Backend() = default;
  // Enters the 80×50 full-screen mode; false, with the reason, when it cannot
  // (words that follow the program's name: "needs a terminal ...").
  virtual bool start_full_screen(std::string& why) = 0;
  // Gives the terminal back exactly as it was before start_full_screen.
  virtual void end_full_screen() = 0;
  // Shows the cell buffer; called before every wait for a key not yet come,
  // for the clock, and before a beep and the line editor.
  virtual void present(const ScreenBuffer& screen) = 0;
  // Waits for one key: a code page 437 code, kExtendedKey + scan code, or
  // kNoMoreKeys. Works before full-screen mode too (one key, no echo).
  virtual int read_key() = 0;
  // Whether a key has come that read_key has not yet given: the frame for
  // it would be drawn over at once, so it need not be shown.
  virtual bool keys_waiting() { return false; }
  // Waits ms milliseconds; false when the program must end instead.
  virtual bool delay(int ms) = 0;
  virtual void beep() = 0;
  // How to show the DOS colours from the next start_full_screen on.
  virtual void choose_colours(ColourChoice) {}
  // What the terminal's title is to say in full-screen mode (UTF-8, control
  // bytes escaped); the user's own title comes back when it ends.
  virtual void set_title(const std::string&) {}
  // Whether the title is set at all, from the next start_full_screen on.
  virtual void allow_title(bool) {}
};
