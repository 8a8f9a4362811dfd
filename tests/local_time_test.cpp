// The moments that --history and --backups list, in the user's time zone.

#include "history/local_time.h"

#include <gtest/gtest.h>

#include "support/eastern_time.h"

namespace {

// Checks that local_time_text turns milliseconds since 1970 UTC into date and time in a zone five
// hours behind UTC, cutting off any part of a second.
TEST(LocalTime, IsShownInTheUsersTimeZoneToTheSecond) {
  const EasternTime eastern;
  struct Case {
    const char* what;
    int64_t time_ms;
    const char* shown;
  };
  // The last case is 04:30 UTC on 25 December, still the 24th in local time.
  const Case cases[] = {
      {"the start of 1970 UTC", 0, "1969-12-31 19:00:00"},
      {"five hours back", 1798194600000, "2026-12-25 05:30:00"},
      {"milliseconds are dropped, not rounded", 1798194600999, "2026-12-25 05:30:00"},
      {"across midnight", 1798173000000, "2026-12-24 23:30:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(local_time_text(c.time_ms), c.shown);
  }
}

}  // namespace
