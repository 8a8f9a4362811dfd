#include "screens/clipboard.h"

void show_clipboard_items(ProgramState&) {}

bool clipboard_file_present(const ProgramState&) { return false; }

bool clipboard_command(ProgramState&, const char*, int16_t, bool) { return false; }
