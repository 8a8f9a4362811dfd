#pragma once
// A path or file name as the program's messages show it on the terminal.

#include <string>
#include <string_view>

// The path with every control character (U+0001 to U+001F, U+007F) as the
// glyph that a unit name shows for that byte (ESC as U+2190), every C1
// control (U+0080 to U+009F) and every byte that is no UTF-8 as U+FFFD:
// so that no name can drive the terminal that a message goes to.
std::string shown_path(std::string_view path);
