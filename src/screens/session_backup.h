#pragma once
// The session backup: the equipment file as the session opened it, copied
// aside before the session's first change, and the line that says where.

#include <cstdio>

#include "screens/program_state.h"

// Called before every change to the file; backs it up before the first.
void before_first_change(ProgramState& state);
// After the screen is given back: where the backup is and how to use it,
// or why there is none. Nothing when the session changed nothing.
void report_session_backup(const ProgramState& state, std::FILE* out);
