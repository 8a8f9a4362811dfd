#pragma once
// The help viewer: an item help file in a framed window, scrolled by line.

#include <string>

#include "screens/program_state.h"

// The "h" command: shows the help file named by the characters after "h".
void help_command(ProgramState& state, const char* word);
// Reads a help file and shows it until Esc; nothing when it cannot be opened.
void show_help(ProgramState& state, const std::string& path);
