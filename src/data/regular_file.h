#pragma once
// Files the program only reads (help files, the clipboard file), opened
// only when they are regular files.

#include <string>

// A descriptor open for reading on path, or -1 unless path names a regular
// file. A folder, a device or a named pipe is not opened at all, and the
// open does not wait: a pipe put in the file's place would hold it until
// written to.
int open_regular_file(const std::string& path);
