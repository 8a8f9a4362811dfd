/*
 * Decodes a path character by character and encodes it again, putting visible characters in place
 * of those a terminal could act on.
 */
#include "text/shown_text.h"

#include "text/cp437.h"
#include "text/utf8.h"

constexpr char32_t kReplacement = U'\uFFFD';

std::string shown_path(std::string_view path) {
  std::string shown;
  shown.reserve(path.size());
  // The loop ends because utf8_next moves at forward even on bad bytes.
  for (size_t at = 0; at < path.size();) {
    const char32_t c = utf8_next(path, at);
    if (c == kNotUtf8 || (c >= 0x80 && c < 0xA0))
      append_utf8(shown, kReplacement);
    else if (c < 0x20 || c == 0x7F)
      append_utf8(shown, cp437_to_unicode(static_cast<uint8_t>(c)));
    else
      append_utf8(shown, c);
  }
  return shown;
}
