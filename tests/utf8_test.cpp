// UTF-8 as the terminal, file names and CSV files bring it: well-formed
// characters are read whole, anything else is no character; and written
// in the shortest form, as names, screens and CSV text go out.

#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, ReadsWholeCharactersAndRefusesMalformedBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    char32_t character;  // what the first read gives
    size_t after;        // where it leaves the position
  };
  const Case cases[] = {
      {"ASCII", "A", U'A', 1},
      {"two bytes", "\xC3\xA9", U'\u00E9', 2},
      {"three bytes", "\xE2\x82\xAC", U'\u20AC', 3},
      {"four bytes", "\xF0\x9D\x84\x9E", U'\U0001D11E', 4},
      {"a continuation byte alone", "\x80", kNotUtf8, 1},
      {"overlong slash", "\xC0\xAF", kNotUtf8, 1},
      {"overlong three-byte form", "\xE0\x80\xAF", kNotUtf8, 1},
      {"a surrogate", "\xED\xA0\x80", kNotUtf8, 1},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kNotUtf8, 1},
      {"cut short", "\xE2\x82", kNotUtf8, 1},
      {"a lead byte then ASCII",
       "\xC3"
       "A",
       kNotUtf8, 1},
      {"no lead byte at all", "\xFF", kNotUtf8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t at = 0;
    EXPECT_EQ(utf8_next(c.bytes, at), c.character);
    EXPECT_EQ(at, c.after);
  }
}

TEST(Utf8, WritesEachCharacterInItsShortestForm) {
  struct Case {
    const char* what;
    char32_t character;
    std::string bytes;
  };
  const Case cases[] = {
      {"U+0000", U'\0', std::string(1, '\0')},
      {"the last one-byte character", U'\x7F', "\x7F"},
      {"the first two-byte character", U'\u0080', "\xC2\x80"},
      {"e acute", U'\u00E9', "\xC3\xA9"},
      {"the last two-byte character", U'\u07FF', "\xDF\xBF"},
      {"the first three-byte character", U'\u0800', "\xE0\xA0\x80"},
      {"the euro sign", U'\u20AC', "\xE2\x82\xAC"},
      {"the last three-byte character", U'\uFFFF', "\xEF\xBF\xBF"},
      {"the first four-byte character", U'\U00010000', "\xF0\x90\x80\x80"},
      {"the G clef", U'\U0001D11E', "\xF0\x9D\x84\x9E"},
      {"the last character", U'\U0010FFFF', "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "<";
    append_utf8(text, c.character);
    EXPECT_EQ(text, "<" + c.bytes);
    // What is written reads back as the same character.
    size_t at = 1;
    EXPECT_EQ(utf8_next(text, at), c.character);
    EXPECT_EQ(at, text.size());
  }
}

}  // namespace
