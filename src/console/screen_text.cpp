#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/cp437.h"

constexpr char32_t kNoCharacter = 0xFFFD;

// The code point that starts at text[at], at moved past it; a byte that
// starts no whole UTF-8 character is one kNoCharacter.
static char32_t next_character(std::string_view text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    least = 0x10000;
  }
  if (length == 0 || at + length - 1 > text.size()) return kNoCharacter;
  for (size_t i = 0; i + 1 < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return kNoCharacter;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return kNoCharacter;
  at += length - 1;
  return value;
}

// The code that shows the character as a glyph through console_print, or
// -1: control characters have no glyph, and the codes that console_print
// takes as controls cannot show theirs.
static int glyph_code(char32_t c) {
  if (c < 0x20 || c == 0x7F) return -1;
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
    const int code = glyph_code(next_character(utf8, at));
    text += code < 0 ? '?' : static_cast<char>(code);
  }
  return text;
}
