#pragma once
// Where the program keeps a file's backups, worked out here from the rule:
// a folder named by the file's base name (its first 64 bytes) and the
// FNV-1a 64 hash of its real path, in 16 hex digits.

#include <string>

// FNV-1a, 64 bits, in 16 hex digits.
std::string fnv1a_hex(const std::string& text);
// "panzequp.eqp-0123456789abcdef" for the real path /x/panzequp.eqp.
std::string backup_folder_name(const std::string& real);
