#pragma once
// The one-record clipboard: its column on the unit screen and the commands
// c, p, f, w and r.

#include <cstdint>
#include <cstdio>

#include "screens/program_state.h"

// Draws the clipboard's items at column 41 while it holds a record.
void show_clipboard_items(ProgramState& state);
// Whether the clipboard file can be opened for reading now.
bool clipboard_file_present(const ProgramState& state);
// Carries out a clipboard command word on the open unit when its condition
// holds; false when the word is no clipboard command or is not accepted.
bool clipboard_command(ProgramState& state, const char* word, int16_t unit,
                       bool clipboard_file_found);
// After the screen is given back: why the last w could not write the
// clipboard file, when it could not.
void report_clipboard_write(const ProgramState& state, std::FILE* out);
