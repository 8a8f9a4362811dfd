// The locale of full-screen mode.

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "console/terminal_state.h"

static bool utf8_codeset() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The user's locale where the program's text depends on it: characters,
// in UTF-8, which the screen needs, and the system's messages. Numbers print
// the same everywhere and dates are all digits; the other categories are
// never used, and each would be one more file to load before the first frame.
bool choose_locale() {
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  if (utf8_codeset()) return true;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
    if (std::setlocale(LC_CTYPE, name) != nullptr && utf8_codeset()) return true;
  return false;
}
