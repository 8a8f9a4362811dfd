#include "screens/unit_screen.h"

// Stand-in until the unit screen is built.
void edit_unit(ProgramState& state, int16_t) { state.input_buffer[0] = '\0'; }

void show_unit_items(ProgramState&, int16_t, int) {}
