/*
 * Plays a fixed list of keys to the program and records what it shows and asks for, with no
 * terminal and no real waiting.
 */
#include "support/script_backend.h"

ScriptBackend::ScriptBackend(std::vector<int> keys, bool keep_frames)
    : keys_(std::move(keys)), keep_frames_(keep_frames) {}

bool ScriptBackend::start_full_screen(std::string& why) {
  // A refusal leaves the mode list and the full-screen flag as they were.
  if (!refusal_.empty()) {
    why = refusal_;
    return false;
  }
  full_screen_ = true;
  modes_.push_back(64);
  return true;
}

void ScriptBackend::end_full_screen() {
  full_screen_ = false;
  modes_.push_back(3);
}

void ScriptBackend::present(const ScreenBuffer& screen) {
  last_ = screen;
  if (keep_frames_) frames_.push_back(screen);
}

int ScriptBackend::read_key() {
  // Past the end next_ stays put, so keys_read never exceeds the list.
  if (next_ >= keys_.size()) return kNoMoreKeys;
  return keys_[next_++];
}

bool ScriptBackend::delay(int ms) {
  delays_.push_back(ms);
  return true;
}

void ScriptBackend::beep() { ++beeps_; }

const ScreenBuffer& ScriptBackend::last_frame() const { return last_; }

std::vector<int> keys_from_text(std::string_view text) {
  std::vector<int> keys;
  // Through unsigned char, a byte from 0x80 up stays positive: 0xE4 gives 228.
  for (const char c : text) keys.push_back(static_cast<unsigned char>(c));
  return keys;
}

std::string row_text(const ScreenBuffer& screen, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column)
    text += static_cast<char>(screen.at(column, row).character);
  return text;
}
