#pragma once
// The backend for a real terminal: the 80×50 screen drawn in the
// terminal's top-left corner in the codes of its terminfo entry (curses
// draws only the notice that the terminal is too small); keys decoded to
// DOS codes.

#include <memory>
#include <string>

#include "console/backend.h"

class TerminalBackend : public Backend {
 public:
  TerminalBackend();
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  bool start_full_screen(std::string& why) override;
  void end_full_screen() override;
  void present(const ScreenBuffer& screen) override;
  int read_key() override;
  bool keys_waiting() override;
  bool delay(int ms) override;
  void beep() override;
  void choose_colours(ColourChoice choice) override;
  void set_title(const std::string& title) override;
  void allow_title(bool allowed) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
