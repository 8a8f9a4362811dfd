#pragma once
// A unit name as text: code page 437 bytes shown as UTF-8, and back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The name's bytes up to the first zero (or all size of them) as UTF-8.
std::string name_to_utf8(const uint8_t* name, size_t size);
// The same, put at the end of text.
void append_name_utf8(std::string& text, const uint8_t* name, size_t size);
// UTF-8 text as code page 437 bytes; false, with why set, when the text is
// not UTF-8, holds a control character (U+0000 to U+001F, U+007F) or a
// character that code page 437 lacks.
bool utf8_to_name(std::string_view text, std::string& bytes, std::string& why);
// Whether the text is well-formed UTF-8.
bool is_utf8(std::string_view text);
