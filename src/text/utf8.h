#pragma once
// Reading UTF-8 text one character at a time.

#include <cstddef>
#include <string_view>

// What utf8_next gives for bytes that are no well-formed character.
constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

// The character that starts at text[at], with at moved past it; for bytes
// that start no well-formed character (overlong forms and surrogates
// included) kNotUtf8, with at moved past the first byte. at < text.size().
char32_t utf8_next(std::string_view text, size_t& at);
