#pragma once
// A file written whole or not at all: the new bytes go to a temporary file
// in the same folder, flushed to disk, and renamed over the old file.

#include <cstddef>
#include <cstdint>
#include <string>

// Replaces (or creates) the file at path with bytes. The new file keeps the
// old one's permissions, or takes those of a file made the ordinary way.
// False, with why set, when the old file is left as it was.
bool replace_file(const std::string& path, const uint8_t* bytes, size_t size, std::string& why);
// The file that replacing path is meant for: path with its symbolic links
// resolved, so that a link stays one; path itself when it names no file.
std::string file_behind_links(const std::string& path);
