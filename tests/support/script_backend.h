#pragma once
// A backend for tests: keys come from a list, every screen shown is kept,
// and the clock is only recorded. The end of the list ends the program the
// same way as a terminal that goes away.

#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"

class ScriptBackend : public Backend {
 public:
  explicit ScriptBackend(std::vector<int> keys, bool keep_frames = true);

  bool start_full_screen(std::string& why) override;
  void end_full_screen() override;
  void present(const ScreenBuffer& screen) override;
  int read_key() override;
  bool delay(int ms) override;
  void beep() override;
  void set_title(const std::string& title) override { titles_.push_back(title); }
  void allow_title(bool allowed) override { title_allowed_ = allowed; }

  // Makes start_full_screen fail with this reason.
  void refuse_full_screen(std::string why) { refusal_ = std::move(why); }

  // The screen as shown before each key read in full-screen mode, in order.
  const std::vector<ScreenBuffer>& frames() const { return frames_; }
  // The last screen shown, or a blank one when none was.
  const ScreenBuffer& last_frame() const;
  const std::vector<int>& delays() const { return delays_; }
  // Every mode change in order: 64 for full screen, 3 for the way back.
  const std::vector<int>& modes() const { return modes_; }
  size_t keys_read() const { return next_; }
  int beeps() const { return beeps_; }
  bool in_full_screen() const { return full_screen_; }
  // Every title the program asked for, in order, and whether it may set one.
  const std::vector<std::string>& titles() const { return titles_; }
  bool title_allowed() const { return title_allowed_; }

 private:
  std::vector<int> keys_;
  size_t next_ = 0;
  bool keep_frames_;
  bool full_screen_ = false;
  std::string refusal_;
  std::vector<ScreenBuffer> frames_;
  ScreenBuffer last_;
  std::vector<int> delays_;
  std::vector<int> modes_;
  int beeps_ = 0;
  std::vector<std::string> titles_;
  bool title_allowed_ = true;
};

// Keys for typed text, a byte a key; "\r" is Enter.
std::vector<int> keys_from_text(std::string_view text);
// One extended key (kExtendedKey + scan code).
constexpr int extended_key(int scan) { return kExtendedKey + scan; }
// The code page 437 codes of a row of the screen, columns from..to.
std::string row_text(const ScreenBuffer& screen, int row, int from = 1, int to = kScreenWidth);
