#pragma once
// Letting a removed file go without waiting for it. The last close of a
// removed file frees its blocks and its cached pages, which for a journal
// file of megabytes takes milliseconds; made on a thread of its own, it
// costs the edit that turned the journal over nothing.

#include "data/file_io.h"

// Closes file on a thread of its own, or here when no thread can be had.
void close_in_background(UniqueFd file);

// The call close_in_background makes: the system's unless a test has put
// its own in place to see what is handed over.
using BackgroundCloseCall = void (*)(UniqueFd file);
BackgroundCloseCall& background_close_call();
