#pragma once
// "u" in the screens: the session's changes taken back, newest first, only
// while the file still holds what they wrote; a beep when nothing can be.

#include <cstdint>

#include "screens/program_state.h"

// "u" at the unit screen: takes back the session's newest change to this
// unit's record (an item, the name, a paste). Beeps when it cannot.
void undo_unit_change(ProgramState& state, int16_t unit);
// "u" at the list: takes back the session's newest change. An item, name
// or paste opens that unit's screen and then shows its page; a change of
// the count shows the page of the first unit it adds or takes away.
void undo_list_change(ProgramState& state, int16_t& page);
