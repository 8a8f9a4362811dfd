#pragma once
// What the terminal's title says on each screen: the file's name and where
// the user is in it, never in a cell of the screens themselves.

#include <cstdint>
#include <string>

#include "screens/program_state.h"

// "panzequp.eqp: units 80–159 of 420 - quorvel"
void title_unit_list(const ProgramState& state, int16_t page);
// "panzequp.eqp: unit 17 of 420 - quorvel"
void title_unit_screen(const ProgramState& state, int16_t unit);
// "panzequp.eqp: help on Hard Attack - quorvel", for the help word typed.
void title_help(const ProgramState& state, const char* word);
