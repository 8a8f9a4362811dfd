#pragma once
// Files the program only reads (help files, the clipboard file), opened
// only when they are regular files.

#include <string>

#include "data/file_io.h"

// A descriptor open for reading on path, or none unless path names a
// regular file. A folder, a device or a named pipe is not opened at all,
// and the open does not wait: a pipe put in the file's place would hold it
// until written to.
UniqueFd open_regular_file(const std::string& path);
