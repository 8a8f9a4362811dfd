#include "data/name_text.h"

#include <cstdio>

#include "data/cp437.h"

static void append_utf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Code page 437 reaches no further than the basic multilingual plane.
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string name_to_utf8(const uint8_t* name, size_t size) {
  std::string text;
  for (size_t i = 0; i < size && name[i] != 0; ++i) append_utf8(text, cp437_to_unicode(name[i]));
  return text;
}

// One UTF-8 character from text at position; -1 when the bytes there are
// no well-formed character (overlong forms and surrogates included).
static long next_character(std::string_view text, size_t& position) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(position);
  int length;
  char32_t c;
  char32_t least;
  if (lead < 0x80) {
    ++position;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  if (position + static_cast<size_t>(length) > text.size()) return -1;
  for (int i = 1; i < length; ++i) {
    const uint8_t follow = byte(position + static_cast<size_t>(i));
    if ((follow & 0xC0) != 0x80) return -1;
    c = (c << 6) | (follow & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  position += static_cast<size_t>(length);
  return static_cast<long>(c);
}

bool utf8_to_name(std::string_view text, std::string& bytes, std::string& why) {
  bytes.clear();
  size_t position = 0;
  while (position < text.size()) {
    const long c = next_character(text, position);
    if (c < 0) {
      why = "is not UTF-8 text";
      return false;
    }
    const int code = c == 0 ? -1 : unicode_to_cp437(static_cast<char32_t>(c));
    if (code < 0) {
      char shown[24];
      std::snprintf(shown, sizeof shown, "U+%04lX", static_cast<unsigned long>(c));
      why = std::string("holds ") + shown + ", which code page 437 has not";
      return false;
    }
    bytes += static_cast<char>(code);
  }
  return true;
}

bool is_utf8(std::string_view text) {
  size_t position = 0;
  while (position < text.size())
    if (next_character(text, position) < 0) return false;
  return true;
}
