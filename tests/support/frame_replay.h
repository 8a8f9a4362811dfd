#pragma once
// The program's output replayed through an independent terminal emulator
// (libvterm), frame by frame: after every byte, how many rows show
// neither what they showed before the frame nor what they show after it,
// and whether the screen at the end is the one the program meant.
// libvterm holds the wrap after the last column until the next character
// (as terminfo's xenl says); a replay of a terminal that wraps at once
// scrolls the screen when its bottom-right cell is written.

#include <memory>
#include <string>

#include "console/screen.h"
#include "support/terminal_bytes.h"

class FrameReplay {
 public:
  // An 80×50 terminal, blank; last_cell_scrolls for one with automatic
  // margins and no held wrap (am without xenl, as ansi).
  explicit FrameReplay(bool last_cell_scrolls = false);
  ~FrameReplay();
  FrameReplay(const FrameReplay&) = delete;
  FrameReplay& operator=(const FrameReplay&) = delete;

  // Feeds one frame's bytes; the most rows in between at any prefix of them.
  int frame(const std::string& bytes);
  // Whether the terminal now shows screen, text and colours, as the program
  // draws it in the colour mode named (the VGA colours from the 256, or
  // the terminal's own 16); why names the first cell that differs.
  bool shows(const ScreenBuffer& screen, SgrColours colours, std::string& why) const;
  // Whether the terminal shows the screen's characters, with the cursor
  // where the screen has it: for terminals of any colours or none.
  bool shows_text(const ScreenBuffer& screen, std::string& why) const;

 private:
  struct Terminals;
  std::unique_ptr<Terminals> terminals_;
};
