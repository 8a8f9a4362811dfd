#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/console_state.h"

static bool is_blank(int key) { return key == ' ' || (key >= 9 && key <= 13); }
static bool is_extended(int key) { return key >= kExtendedKey; }
static bool is_digit(int key) { return key >= '0' && key <= '9'; }

// Whether the key that next_key gave last came from the keyboard just now;
// a held-back key was echoed when it was typed and is not echoed again.
static bool key_is_fresh = false;

static int take_pending_scan() {
  ConsoleState& state = console_state();
  const int scan = state.pending_scan;
  state.pending_scan = kNoKey;
  return scan;
}

// The next key as the backend codes it, the held-back key first. The scan
// code of an extended key whose 0 alone was read still makes the whole
// extended key, never a character.
static int next_key() {
  ConsoleState& state = console_state();
  key_is_fresh = false;
  if (state.pending_scan != kNoKey) return kExtendedKey + take_pending_scan();
  if (state.held_key != kNoKey) {
    const int key = state.held_key;
    state.held_key = kNoKey;
    return key;
  }
  // The screen is seen before every wait for a key that has not yet come;
  // for a key already typed the next pass draws over it at once.
  if (!state.backend->keys_waiting()) console_present();
  const int key = state.backend->read_key();
  if (key == kNoMoreKeys) throw ConsoleClosed{};
  key_is_fresh = true;
  return key;
}

static void hold_back(int key) { console_state().held_key = key; }

// Echo stops at the window's last column, so that pasted text cannot
// scroll the screen away. True when the key now stands on the screen.
static bool show_key(int key) {
  const ScreenBuffer& s = console_screen();
  if (s.cursor_column >= s.window_right) return false;
  console_print("%c", static_cast<char>(key));
  return true;
}

// A held-back key, a blank or an extended key is not echoed.
static bool echo(int key) {
  return key_is_fresh && !is_blank(key) && !is_extended(key) && show_key(key);
}

static bool is_erase(int key) { return key == kKeyBackspace || key == kExtendedKey + kScanLeft; }

// The keys of a word or a number as typed so far, each with whether its
// echo stands on the screen, so that Backspace takes back both.
struct Typed {
  std::string keys;
  std::vector<bool> shown;
};

static void type_key(Typed& typed, int key) {
  typed.keys += static_cast<char>(key);
  typed.shown.push_back(echo(key));
}

static void erase_key(Typed& typed) {
  if (typed.keys.empty()) return;
  if (typed.shown.back()) console_print("\b \b");
  typed.keys.pop_back();
  typed.shown.pop_back();
}

// A character that code page 437 lacks: only the line editor sees it.
static bool has_no_glyph(int key) { return key == kExtendedKey + kNoGlyphScan; }

int console_get_key() {
  if (console_state().pending_scan != kNoKey) return take_pending_scan();
  int key = next_key();
  while (has_no_glyph(key)) key = next_key();
  if (!is_extended(key)) return key;
  console_state().pending_scan = key - kExtendedKey;
  return 0;
}

void console_read_line(uint8_t* buffer) {
  // The line editor opens on the screen as it stands; for a line typed
  // ahead the next pass draws over it at once.
  if (!console_state().backend->keys_waiting()) console_present();
  const int capacity = buffer[0];
  int length = 0;
  for (;;) {
    const int key = next_key();
    if (key == kKeyEnter) break;
    if (is_erase(key)) {
      if (length > 0) {
        --length;
        console_print("\b \b");
      }
      continue;
    }
    // A character that a name cannot hold: a beep, and nothing stored.
    if (has_no_glyph(key)) console_print("\a");
    if (is_extended(key)) continue;
    if (length + 1 < capacity) {
      buffer[2 + length++] = static_cast<uint8_t>(key);
      show_key(key);
    }
  }
  buffer[1] = static_cast<uint8_t>(length);
  buffer[2 + length] = 0;
}

static const char* word_of_key(int key, std::span<const KeyWord> key_words) {
  for (const KeyWord& key_word : key_words)
    if (key == kExtendedKey + key_word.scan) return key_word.word;
  return nullptr;
}

static void store_word(char* destination, size_t capacity, std::string_view word) {
  if (capacity == 0) return;
  const size_t length = std::min(word.size(), capacity - 1);
  word.copy(destination, length);
  destination[length] = '\0';
}

void read_word(char* destination, size_t capacity, std::span<const KeyWord> key_words) {
  Typed typed;
  int key = next_key();
  for (;; key = next_key()) {
    if (is_erase(key)) {
      erase_key(typed);
    } else if (is_extended(key)) {
      const char* word = typed.keys.empty() ? word_of_key(key, key_words) : nullptr;
      if (word == nullptr) continue;
      store_word(destination, capacity, word);
      return;
    } else if (is_blank(key)) {
      if (!typed.keys.empty()) break;
    } else if (typed.keys.size() + 1 < capacity) {
      type_key(typed, key);
    }
  }
  store_word(destination, capacity, typed.keys);
  hold_back(key);
}

static bool is_sign(int key) { return key == '-' || key == '+'; }

// Whether the key goes on with the number typed so far.
static bool continues_number(const Typed& typed, int key) {
  return is_digit(key) || (typed.keys.empty() && is_sign(key));
}

bool read_value(uint16_t& destination, bool& fits) {
  Typed typed;
  int key = next_key();
  for (;; key = next_key()) {
    if (is_erase(key))
      erase_key(typed);
    else if (is_extended(key) || (typed.keys.empty() && is_blank(key)))
      continue;
    else if (continues_number(typed, key))
      type_key(typed, key);
    else
      break;
  }
  echo(key);
  hold_back(key);
  const std::string_view digits =
      std::string_view(typed.keys).substr(!typed.keys.empty() && is_sign(typed.keys[0]) ? 1 : 0);
  if (digits.empty()) return false;
  const bool negative = typed.keys[0] == '-';
  unsigned value = 0;
  bool small = true;
  for (const char digit : digits) {
    value = value * 10 + static_cast<unsigned>(digit - '0');
    if (value > INT16_MAX) small = false;
    value &= 0xFFFF;
  }
  fits = small && !negative;
  destination = static_cast<uint16_t>(negative ? 0x10000 - value : value);
  return true;
}

bool read_value(uint16_t& destination) {
  bool fits = false;
  return read_value(destination, fits);
}
