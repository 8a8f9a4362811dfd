#pragma once
// Finding a unit by name from the list: a word that begins with "/".

#include <cstdint>

#include "screens/program_state.h"

// The input buffer holds a word that begins with "/". Opens, on the unit
// screen, the next unit whose name holds the rest of the word, case aside,
// and then turns the list to the page that holds that unit. "/" alone
// repeats the last search. When no name holds the word, or "/" comes before
// any search, the bell rings and nothing else changes.
void search_command(ProgramState& state, int16_t& page);
