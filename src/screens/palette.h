#pragma once
// Colours by role, as every screen uses them.

constexpr int kNumberColour = 12;     // item and unit numbers, menu keys
constexpr int kTextColour = 15;       // labels, values, menu texts, prompts
constexpr int kHighlightColour = 14;  // highlighted names, special-rule notes
constexpr int kPathColour = 10;       // the display path
constexpr int kBannerColour = 13;     // the banner line
constexpr int kScreenBackground = 1;  // blue, everywhere but the help window
constexpr int kHelpBackground = 6;    // brown

// A menu entry: its key in the number colour, its text in white.
void print_menu_entry(const char* key, const char* text);
