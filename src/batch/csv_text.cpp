/*
 * Picks the encoding from the leading byte-order mark alone, so UTF-16 without one is taken as
 * UTF-8. Marked UTF-16 is decoded into the caller's string and text views that; otherwise text
 * views the input bytes. Whichever buffer it views must outlive it unchanged.
 */
#include "batch/csv_text.h"

#include "text/utf8.h"

namespace {

bool from_utf16(std::string_view bytes, bool little_endian, std::string& text, CsvError& error) {
  const auto unit_at = [&](size_t at) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char32_t>(little_endian ? first | (second << 8) : (first << 8) | second);
  };
  int line = 1;
  text.clear();
  text.reserve(bytes.size() / 2);
  for (size_t at = 0; at < bytes.size(); at += 2) {
    if (at + 1 == bytes.size()) {
      error = {line, 1,
               "the UTF-16 text ends in the middle of a character; " + std::string(kSaveAsUtf8)};
      return false;
    }
    char32_t c = unit_at(at);
    // The bound asks for a whole second unit; a high surrogate without one stays unpaired and is
    // refused below.
    if (c >= 0xD800 && c <= 0xDBFF && at + 3 < bytes.size()) {
      const char32_t low = unit_at(at + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half gives ten bits: D83D DE00 is 0x10000 + 0xF400 + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        at += 2;
      }
    }
    // A joined pair is 0x10000 or more, so only an unpaired half is caught.
    if (c >= 0xD800 && c <= 0xDFFF) {
      error = {line, 1,
               "the UTF-16 text holds half of a character pair; " + std::string(kSaveAsUtf8)};
      return false;
    }
    // CRLF counts once, by its LF.
    if (c == '\n') ++line;
    append_utf8(text, c);
  }
  return true;
}

}  // namespace

// UTF-8 is not copied: a large table's text is held once.
bool csv_text(std::string_view bytes, std::string& converted, std::string_view& text,
              CsvEncoding& encoding, CsvError& error) {
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    const bool little_endian = bytes[0] == '\xFF';
    encoding = little_endian ? CsvEncoding::utf16_le : CsvEncoding::utf16_be;
    const bool read = from_utf16(bytes.substr(2), little_endian, converted, error);
    // Set on failure too, when it holds what was decoded before the error.
    text = converted;
    return read;
  }
  const bool marked = bytes.substr(0, 3) == "\xEF\xBB\xBF";
  encoding = marked ? CsvEncoding::utf8_with_mark : CsvEncoding::utf8;
  text = bytes.substr(marked ? 3 : 0);
  return true;
}

const char* encoding_name(CsvEncoding encoding) {
  switch (encoding) {
    case CsvEncoding::utf8:
      return "UTF-8";
    case CsvEncoding::utf8_with_mark:
      return "UTF-8 with a byte-order mark";
    case CsvEncoding::utf16_le:
      return "UTF-16 LE";
    case CsvEncoding::utf16_be:
      return "UTF-16 BE";
  }
  return "";
}
