#pragma once
// Replies to the colour question that come after its wait (a slow ssh
// link) reach the program among the keys: a device control string
// (ESC P ... ESC backslash) for each colour asked back, then the device
// attributes (ESC [ ? ... c). While they are owed they are taken out of
// the keys whole; the keys before, between and after them go on in order.

#include <string>
#include <vector>

// One key as curses gives it: a key code when function_key, else a character.
struct CursesKey {
  int code = 0;
  bool function_key = false;
  bool operator==(const CursesKey&) const = default;
};

struct LateReplies {
  bool owed = false;  // asked, and the device attributes have not come
  std::string held;   // what has come of a reply so far
};

// Takes the next key; gives the keys that are no part of a reply, in order.
std::vector<CursesKey> sift_key(LateReplies& late, CursesKey key);
// No key is waiting: an Esc held alone was the key itself, since curses
// has already waited for the rest of a sequence.
std::vector<CursesKey> sift_pause(LateReplies& late);
// The part of a reply that came before the wait ended, held as if read.
void hold_reply_begun(LateReplies& late, const std::string& begun);
