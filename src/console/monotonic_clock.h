#pragma once
// The clock by which the terminal backend times its waits.

#include <time.h>

// The monotonic clock in milliseconds.
long long now_ms();
// A span of milliseconds as a timespec.
timespec span(long long ms);
