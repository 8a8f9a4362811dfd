#pragma once
// A moment as the history and backup lists show it to the user.

#include <cstdint>
#include <string>

// Milliseconds since 1970 (UTC) as local time to the second:
// "2026-12-24 19:29:12".
std::string local_time_text(int64_t time_ms);
