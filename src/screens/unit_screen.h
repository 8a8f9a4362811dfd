#pragma once
// The unit screen: one unit's items, the clipboard column, the menu and
// the command loop.

#include <cstdint>

#include "screens/program_state.h"

// Runs the unit screen for one unit until "q" or "d"; returns with the
// input buffer holding the empty word.
void edit_unit(ProgramState& state, int16_t unit);
// Draws the unit's 29 items from the file at the given column, then its notes.
void show_unit_items(ProgramState& state, int16_t unit, int column);
