#pragma once
// For tests of what is shown in local time.

#include <stdlib.h>
#include <time.h>

#include <string>

// A time zone five hours behind UTC for one scope, so that the local time
// shown differs from the UTC time of backups' names and journal entries.
class EasternTime {
 public:
  EasternTime() {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", "EST5", 1);
    tzset();
  }
  ~EasternTime() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  EasternTime(const EasternTime&) = delete;
  EasternTime& operator=(const EasternTime&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};
