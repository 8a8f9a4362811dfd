// The terminal's title: the screens say what it should read, the backend
// decides whether and how the terminal is told.

#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/console_state.h"
#include "text/utf8.h"

// Control characters would end the title's sequence or act on the
// terminal; C1 ones too, which a UTF-8 terminal reads as controls.
static bool is_control(char32_t c) {
  return c == kNotUtf8 || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

static std::string escaped_title(std::string_view utf8) {
  std::string title;
  for (size_t at = 0; at < utf8.size();) {
    const size_t start = at;
    const char32_t c = utf8_next(utf8, at);
    if (!is_control(c)) {
      title.append(utf8.substr(start, at - start));
      continue;
    }
    for (size_t byte = start; byte < at; ++byte) {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(utf8[byte]));
      title += code;
    }
  }
  return title;
}

void console_set_title(std::string_view utf8) {
  console_state().backend->set_title(escaped_title(utf8));
}

void console_allow_title(bool allowed) { console_state().backend->allow_title(allowed); }
