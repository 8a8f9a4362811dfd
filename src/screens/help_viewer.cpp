#include "screens/help_viewer.h"

void help_command(ProgramState&, const char*) {}

void show_help(ProgramState&, const std::string&) {}
