#include "console/late_replies.h"

#include <string_view>

// Longer than any reply to the question.
constexpr size_t kLongestReply = 80;

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What a reported colour or colour count is written with.
static bool in_report(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == ';' || c == ':' ||
         c == '=' || c == 'm';
}

enum class Fit { no, begun, whole };

// Whether text[at] fits a device control string's reply: its first bytes
// name it ("1$r", "0+r"), since Alt-P also sends ESC P.
static bool fits_control_string(std::string_view text, size_t at) {
  const char c = text[at];
  if (at == 2) return c == '0' || c == '1';
  if (at == 3) return c == '$' || c == '+';
  if (at == 4) return c == 'r';
  if (text[at - 1] == '\x1b') return c == '\\';
  return in_report(c) || c == '\x1b';
}

// Whether text can begin a reply, or is one.
static Fit reply_fit(std::string_view text) {
  if (text.size() > kLongestReply || text.empty() || text[0] != '\x1b') return Fit::no;
  if (text.size() == 1) return Fit::begun;
  if (text[1] == 'P') {
    for (size_t at = 2; at < text.size(); ++at) {
      if (!fits_control_string(text, at)) return Fit::no;
      if (text[at] == '\\') return at + 1 == text.size() ? Fit::whole : Fit::no;
    }
    return Fit::begun;
  }
  if (text[1] == '[') {
    for (size_t at = 2; at < text.size(); ++at) {
      const char c = text[at];
      if (at == 2 ? c != '?' : !is_digit(c) && c != ';' && c != 'c') return Fit::no;
      if (c == 'c') {
        if (at + 1 != text.size()) return Fit::no;
        return Fit::whole;
      }
    }
    return Fit::begun;
  }
  return Fit::no;
}

static void give_back_held(LateReplies& late, std::vector<CursesKey>& keys) {
  for (const char c : late.held) keys.push_back({static_cast<unsigned char>(c), false});
  late.held.clear();
}

std::vector<CursesKey> sift_key(LateReplies& late, CursesKey key) {
  std::vector<CursesKey> keys;
  if (!late.owed) {
    keys.push_back(key);
    return keys;
  }
  if (!key.function_key && key.code > 0 && key.code < 0x80) {
    const std::string text = late.held + static_cast<char>(key.code);
    const Fit fit = reply_fit(text);
    if (fit == Fit::begun) {
      late.held = text;
      return keys;
    }
    if (fit == Fit::whole) {
      // The device attributes are answered last: nothing more is owed.
      if (text[1] == '[') late.owed = false;
      late.held.clear();
      return keys;
    }
  }
  // Not a reply after all: what was held was typed, and this key may
  // begin a reply of its own.
  if (late.held.empty()) {
    keys.push_back(key);
    return keys;
  }
  give_back_held(late, keys);
  for (const CursesKey& next : sift_key(late, key)) keys.push_back(next);
  return keys;
}

std::vector<CursesKey> sift_pause(LateReplies& late) {
  std::vector<CursesKey> keys;
  if (late.held == "\x1b") give_back_held(late, keys);
  return keys;
}

void hold_reply_begun(LateReplies& late, const std::string& begun) {
  if (late.owed && reply_fit(begun) == Fit::begun) late.held = begun;
}
