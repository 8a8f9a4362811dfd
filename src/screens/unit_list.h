#pragma once
// The unit list screen: 80 unit names a page, the menu and the prompt.

#include <cstdint>

#include "screens/program_state.h"

// Clears the screen and draws one page; leaves the cursor after "INPUT: ".
void show_unit_list_page(ProgramState& state, int16_t page);
// Reads the list's word into the input buffer. Page Down and Page Up,
// before anything is typed, are the words "z" and "a".
void read_list_word(ProgramState& state);
// The truncate command: reads the first unit to remove after "FROM: ".
// False when refused, with nothing changed: a number that only wraps into
// the count (a minus sign, or past 32767) is refused too.
bool truncate_command(ProgramState& state);
// The page kept within the pages that exist: 0 to (count - 1) / 80.
int16_t clamp_page(const ProgramState& state, int16_t page);
// The page that shows the unit.
int16_t page_of(int16_t unit);
// Whether a number typed at the list may open a unit screen.
bool unit_may_be_opened(const ProgramState& state, long unit);
