#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "text/cp437.h"
#include "text/utf8.h"

// The code that shows the character as a glyph through console_print, or
// -1: control characters have no glyph, and the codes that console_print
// takes as controls cannot show theirs.
static int glyph_code(char32_t c) {
  if (c < 0x20 || c == 0x7F || c == kNotUtf8) return -1;
  const int code = unicode_to_cp437(c);
  switch (code) {
    case 7:
    case 8:
    case 10:
    case 13:
      return -1;
    default:
      return code;
  }
}

std::string console_text_from_utf8(std::string_view utf8) {
  std::string text;
  for (size_t at = 0; at < utf8.size();) {
    const int code = glyph_code(utf8_next(utf8, at));
    text += code < 0 ? '?' : static_cast<char>(code);
  }
  return text;
}
