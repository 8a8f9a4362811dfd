/*
 * Breaks a timestamp into local calendar fields, then formats them.
 */
#include "history/local_time.h"

#include <ctime>

std::string local_time_text(int64_t time_ms) {
  // Truncates toward zero: 1999 gives 1.
  const auto seconds = static_cast<time_t>(time_ms / 1000);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}
