#pragma once
// A program run in a tmux pane of its own private tmux server, for tests
// that type keys at it and look at its screen as the user sees it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// One character cell as tmux shows it. Colours are -1 for the terminal's
// default, else a palette number 0 to 255 (8 to 15 are the bright ones),
// or for a direct colour kDirectColour + 0xRRGGBB.
constexpr int kDirectColour = 0x1000000;
struct PaneCell {
  std::string text = " ";  // the character in UTF-8
  int foreground = -1;
  int background = -1;
  bool bold = false;
  // The foreground as a 16-colour terminal shows it: bold makes colours
  // 0 to 7 bright.
  int shown_foreground() const {
    return bold && foreground >= 0 && foreground < 8 ? foreground + 8 : foreground;
  }
};

// The screen as rows of text, one string per row.
using PaneText = std::vector<std::string>;

// How long a wait goes on before it gives up: many times the longest that
// a wait of a passing test takes (under 0.3 s, sanitized, the suite at
// -j6), with room for a small CI machine under load, yet short enough that
// a program that draws nothing fails the suite in minutes, and well within
// each test's own time limit, so that the test ends itself and takes its
// tmux server with it.
constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(10);

class TmuxSession {
 public:
  TmuxSession();
  // Kills this session's own tmux server.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Runs command (a shell command line) in a width × height pane, with the
  // NAME=VALUE settings of environment added; false when tmux would not.
  bool start(const std::string& command, int width = 80, int height = 50,
             const std::vector<std::string>& environment = {});
  // Types text as it stands.
  void send_keys(const std::string& text);
  // Presses one key by its tmux name: "Enter", "Escape", "Up", "C-c", "F1".
  void send_key(const std::string& name);
  // Makes the pane width × height.
  void resize(int width, int height);

  // The screen's rows as text.
  PaneText capture();
  // The same with each line that the terminal wrapped joined again.
  PaneText capture_joined();
  // The screen once the program has finished drawing it: the program in
  // the pane waits for a key, has written nothing since the last look, and
  // two captures agree (a frame may reach the terminal in several writes).
  PaneText settled_capture(std::chrono::milliseconds timeout = kPatience);
  // The screen's cells with their colours, row by row.
  std::vector<std::vector<PaneCell>> capture_cells();
  // Waits until some row contains text; on timeout fails with the screen.
  testing::AssertionResult wait_for(const std::string& text,
                                    std::chrono::milliseconds timeout = kPatience);
  // Waits until ready(screen) holds; on timeout fails with the screen.
  testing::AssertionResult wait_for(const std::function<bool(const PaneText&)>& ready,
                                    std::chrono::milliseconds timeout = kPatience);
  // Waits until the program in the pane has ended.
  testing::AssertionResult wait_for_exit(std::chrono::milliseconds timeout = kPatience);

  // Whether the program in the pane has ended.
  bool pane_dead();
  // The ended program's exit status (128 + the signal that ended it); -1
  // while it runs.
  int exit_status();
  // The process id of the shell that runs the command in the pane.
  int pane_pid();
  // The process the pane runs now: the newest child of the newest child,
  // and so on, of that shell.
  int running_pid();
  // The pane's terminal device, to look at its settings.
  std::string pane_tty();
  // The pane's title, as the program in it set it (OSC 0 or 2) or tmux's own.
  std::string pane_title();

 private:
  std::string tmux(const std::vector<std::string>& arguments, int* status = nullptr);

  std::string socket_;
  std::string socket_path_;  // removed at the end: tmux leaves it behind
  std::string status_file_;
  bool started_ = false;
};

// What a process's kernel wait channel is, or "" when it cannot be told.
std::string wait_channel(int pid);
// How many writes a process has made, or "" when it cannot be told.
std::string writes_made(int pid);

// Whether some row of screen contains text.
bool screen_contains(const PaneText& screen, const std::string& text);
// The screen as one printable block, for failure messages.
std::string screen_dump(const PaneText& screen);
