/*
 * Reads numbers and letters of command words by plain ASCII comparison, and times the pause.
 */
#include "screens/command_word.h"

#include <climits>

#include "console/console.h"

bool word_number(const char* word, long& number) {
  const char* c = word;
  const bool negative = *c == '-';
  if (*c == '-' || *c == '+') ++c;
  if (*c < '0' || *c > '9') return false;
  long value = 0;
  for (; *c >= '0' && *c <= '9'; ++c) {
    const int digit = *c - '0';
    // Tested before multiplying, since signed overflow is undefined. Once at LONG_MAX the value
    // stays there, so a negative number stops at -LONG_MAX.
    value = value > (LONG_MAX - digit) / 10 ? LONG_MAX : value * 10 + digit;
  }
  number = negative ? -value : value;
  return true;
}

void lower_case(char* word) {
  for (char* c = word; *c != '\0'; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
}

void pause_command() {
  for (int tick = 0; tick <= 300; ++tick) console_delay(10);
}
