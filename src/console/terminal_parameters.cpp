/*
 * Splits a terminfo string once into text and parameter pieces that fill joins with decimal
 * numbers; at any other code plain_ stays false, and fill passes the kept pointer, which must
 * still be valid, to tiparm.
 */
#include "console/terminal_parameters.h"

#include <term.h>

#include <charconv>
#include <cstring>

ParameterCode::ParameterCode(const char* value, int parameters)
    : value_(value), parameters_(parameters) {
  if (value == nullptr) return;
  int raised = 0;
  for (const char* at = value; *at != '\0';) {
    if (*at != '%') {
      if (pieces_.empty() || pieces_.back().parameter != 0) pieces_.emplace_back();
      pieces_.back().text += *at++;
      continue;
    }
    if (at[1] == '%') {
      if (pieces_.empty() || pieces_.back().parameter != 0) pieces_.emplace_back();
      pieces_.back().text += '%';
      at += 2;
    } else if (at[1] == 'i') {
      // Once, however often it comes: tiparm raises the first two once.
      raised = 1;
      at += 2;
    } else if (at[1] == 'p' && (at[2] == '1' || (at[2] == '2' && parameters >= 2)) &&
               std::strncmp(at + 3, "%d", 2) == 0) {
      // With "\E[%i%p1%d;%p2%dH" both pieces copy raised as 1, so fill(4, 9) gives "\E[5;10H".
      pieces_.push_back({"", at[2] - '0', raised});
      at += 5;
    } else {
      pieces_.clear();
      return;
    }
  }
  plain_ = true;
}

const char* ParameterCode::fill(int first, int second) {
  if (value_ == nullptr) return nullptr;
  if (!plain_) return parameters_ >= 2 ? tiparm(value_, first, second) : tiparm(value_, first);
  filled_.clear();
  for (const Piece& piece : pieces_) {
    if (piece.parameter == 0) {
      filled_ += piece.text;
      continue;
    }
    const int n = (piece.parameter == 1 ? first : second) + piece.raised;
    // A 32-bit int takes at most 11 characters, sign included, so to_chars cannot run out of room.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    filled_.append(digits, end);
  }
  // Points into filled_, so the next fill overwrites the text.
  return filled_.c_str();
}
