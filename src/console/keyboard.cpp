#include <cctype>

#include "console/console.h"
#include "console/console_state.h"

static bool is_blank(int key) { return key == ' ' || (key >= 9 && key <= 13); }
static bool is_extended(int key) { return key >= kExtendedKey; }
static bool is_digit(int key) { return key >= '0' && key <= '9'; }

// Whether the key that next_key gave last came from the keyboard just now;
// a held-back key was echoed when it was typed and is not echoed again.
static bool key_is_fresh = false;

// The next key as the backend codes it, the held-back key first.
static int next_key() {
  ConsoleState& state = console_state();
  key_is_fresh = false;
  if (state.pending_scan != kNoKey) {
    const int scan = state.pending_scan;
    state.pending_scan = kNoKey;
    return scan;
  }
  if (state.held_key != kNoKey) {
    const int key = state.held_key;
    state.held_key = kNoKey;
    return key;
  }
  console_present();
  const int key = state.backend->read_key();
  if (key == kNoMoreKeys) throw ConsoleClosed{};
  key_is_fresh = true;
  return key;
}

static void hold_back(int key) { console_state().held_key = key; }

// Echo stops at the window's last column, so that pasted text cannot
// scroll the screen away. Blanks and extended keys are not echoed.
static void show_key(int key) {
  const ScreenBuffer& s = console_screen();
  if (s.cursor_column < s.window_right) console_print("%c", static_cast<char>(key));
}

static void echo(int key) {
  if (key_is_fresh && !is_blank(key) && !is_extended(key)) show_key(key);
}

int console_get_key() {
  const int key = next_key();
  if (!is_extended(key)) return key;
  console_state().pending_scan = key - kExtendedKey;
  return 0;
}

void console_read_line(uint8_t* buffer) {
  const int capacity = buffer[0];
  int length = 0;
  for (;;) {
    int key = console_get_key();
    if (key == kKeyEnter) break;
    if (key == 0) key = kExtendedKey + console_get_key();
    if (key == kKeyBackspace || key == kExtendedKey + kScanLeft) {
      if (length > 0) {
        --length;
        console_print("\b \b");
      }
      continue;
    }
    if (is_extended(key)) continue;
    if (length + 1 < capacity) {
      buffer[2 + length++] = static_cast<uint8_t>(key);
      show_key(key);
    }
  }
  buffer[1] = static_cast<uint8_t>(length);
  buffer[2 + length] = 0;
}

void read_word(char* destination, size_t capacity) {
  int key = next_key();
  while (is_blank(key) || is_extended(key)) key = next_key();
  size_t length = 0;
  for (; !is_blank(key); key = next_key()) {
    if (is_extended(key) || length + 1 >= capacity) continue;
    destination[length++] = static_cast<char>(key);
    echo(key);
  }
  if (capacity > 0) destination[length] = '\0';
  hold_back(key);
}

bool read_value(uint16_t& destination) {
  int key = next_key();
  while (is_blank(key)) key = next_key();
  const bool negative = key == '-';
  if (key == '-' || key == '+') {
    echo(key);
    key = next_key();
  }
  if (!is_digit(key)) {
    echo(key);
    hold_back(key);
    return false;
  }
  unsigned value = 0;
  for (; is_digit(key); key = next_key()) {
    value = (value * 10 + static_cast<unsigned>(key - '0')) & 0xFFFF;
    echo(key);
  }
  echo(key);
  hold_back(key);
  destination = static_cast<uint16_t>(negative ? 0x10000 - value : value);
  return true;
}
