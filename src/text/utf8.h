#pragma once
// UTF-8 text one character at a time: read, and written.

#include <cstddef>
#include <string>
#include <string_view>

// What utf8_next gives for bytes that are no well-formed character.
constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

// The character that starts at text[at], with at moved past it; for bytes
// that start no well-formed character (overlong forms and surrogates
// included) kNotUtf8, with at moved past the first byte. at < text.size().
char32_t utf8_next(std::string_view text, size_t& at);
// The character c (at most U+10FFFF, no surrogate) added to text as UTF-8,
// in the shortest of the one- to four-byte forms.
void append_utf8(std::string& text, char32_t c);
