/*
 * Turns the monotonic clock's reading into whole milliseconds, and milliseconds into a timespec:
 * 1500 gives 1 s and 500000000 ns.
 */
#include "console/monotonic_clock.h"

long long now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

timespec span(long long ms) {
  return timespec{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
}
