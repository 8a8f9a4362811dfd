#pragma once
// State shared by the console's own files: the backend, the cell buffer,
// the mode and the keyboard's held-back key. Nothing outside src/console/
// includes this.

#include <string>

#include "console/backend.h"
#include "console/console.h"
#include "console/screen.h"

constexpr int kNoKey = -2;

struct ConsoleState {
  Backend* backend = nullptr;
  ScreenBuffer screen;
  int mode = kNormalMode;
  std::string error;
  int held_key = kNoKey;      // the key that ended the last word or number
  int pending_scan = kNoKey;  // second code of an extended key
};

ConsoleState& console_state();
// Shows the buffer when in full-screen mode; called before every wait.
void console_present();
