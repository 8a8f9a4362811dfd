#pragma once
// A file written whole or not at all: the new bytes go to a temporary file
// in the same folder, flushed to disk, and renamed into place; the folder
// is flushed after.

#include <cstddef>
#include <cstdint>
#include <string>

// Replaces (or creates) the file at path with bytes. The new file keeps the
// old one's permissions, or takes those of a file made the ordinary way.
// False, with why set, when the old file is left as it was, or when the new
// one is in place but its folder could not be flushed (it may not survive
// a crash).
bool replace_file(const std::string& path, const uint8_t* bytes, size_t size, std::string& why);
// As replace_file, but the new file is private to the user (mode 0600)
// whatever the old one's permissions: for the files kept beside backups.
bool replace_private_file(const std::string& path, const uint8_t* bytes, size_t size,
                          std::string& why);
// Makes a new file at path holding bytes, with the permissions of a file
// made the ordinary way. Refuses (EEXIST) when path names anything, even a
// file made meanwhile. False, with why set, when nothing was made.
bool create_file(const std::string& path, const uint8_t* bytes, size_t size, std::string& why);
// As create_file, but the bytes are written to a file of that folder that
// has no name until they are whole and flushed: a program stopped part-way,
// even by a kill, leaves no file at all, neither at path nor beside it.
// Where the file system cannot make a file without a name, as create_file.
bool create_whole_file(const std::string& path, const uint8_t* bytes, size_t size,
                       std::string& why);
