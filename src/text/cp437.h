#pragma once
// Code page 437, the character set of unit names and of the screen, and
// Unicode, that of the terminal and of text files.

#include <cstdint>

// The Unicode character that shows a code page 437 code; 0 shows as a blank.
char32_t cp437_to_unicode(uint8_t code);
// The code page 437 code of a Unicode character, or -1 when it has none;
// control codes below 0x20 stay themselves, so that keys like Tab stay codes.
int unicode_to_cp437(char32_t c);
