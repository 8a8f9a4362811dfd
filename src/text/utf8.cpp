/*
 * Converts between UTF-8 bytes and character values, six bits to each byte after the first. The
 * reader moves past those later bytes only when every check has passed, so after a bad sequence
 * reading resumes at the byte behind its lead.
 */
#include "text/utf8.h"

char32_t utf8_next(std::string_view text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return kNotUtf8;
  }
  // The lead is already behind at, so length - 1 bytes must remain, or the loop would read past
  // the end.
  if (at + length - 1 > text.size()) return kNotUtf8;
  for (size_t i = 0; i + 1 < length; ++i) {
    const auto follow = static_cast<unsigned char>(text[at + i]);
    if ((follow & 0xC0) != 0x80) return kNotUtf8;
    value = (value << 6) | (follow & 0x3F);
  }
  // The bytes C0 80 decode to 0, below the least of 0x80 for two bytes, and are refused.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kNotUtf8;
  at += length - 1;
  return value;
}

void append_utf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: its top bits give 3, its low six 0x29.
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}
