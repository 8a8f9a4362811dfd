#include "data/name_text.h"

#include <cstdio>

#include "text/cp437.h"
#include "text/utf8.h"

static std::string code_point(char32_t c) {
  char shown[24];
  std::snprintf(shown, sizeof shown, "U+%04lX", static_cast<unsigned long>(c));
  return shown;
}

std::string name_to_utf8(const uint8_t* name, size_t size) {
  std::string text;
  append_name_utf8(text, name, size);
  return text;
}

void append_name_utf8(std::string& text, const uint8_t* name, size_t size) {
  for (size_t i = 0; i < size && name[i] != 0; ++i) {
    // Printable ASCII is itself in code page 437; the history and an
    // import show a name on every line.
    if (name[i] >= 0x20 && name[i] < 0x7F)
      text += static_cast<char>(name[i]);
    else
      append_utf8(text, cp437_to_unicode(name[i]));
  }
}

bool utf8_to_name(std::string_view text, std::string& bytes, std::string& why) {
  bytes.clear();
  size_t position = 0;
  while (position < text.size()) {
    const char32_t c = utf8_next(text, position);
    if (c == kNotUtf8) {
      why = "is not UTF-8 text";
      return false;
    }
    // Names show bytes 1 to 31 and 127 as glyphs (U+266A for 13, ...), so a
    // control character here is a line break or tab that the screens cannot show.
    if (c < 0x20 || c == 0x7F) {
      why = "holds the control character " + code_point(c);
      return false;
    }
    const int code = unicode_to_cp437(c);
    if (code < 0) {
      why = "holds " + code_point(c) + ", which code page 437 has not";
      return false;
    }
    bytes += static_cast<char>(code);
  }
  return true;
}

bool is_utf8(std::string_view text) {
  // Most cells are ASCII: those bytes need no decoding.
  size_t position = 0;
  while (position < text.size() && static_cast<unsigned char>(text[position]) < 0x80) ++position;
  while (position < text.size())
    if (utf8_next(text, position) == kNotUtf8) return false;
  return true;
}
