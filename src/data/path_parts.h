#pragma once
// What the program asks of a path itself: the folder it lies in, and
// whether two paths name one file.

#include <string>

// The folder part of a path: "." when it has none, "/" for a file in /.
std::string folder_part(const std::string& path);
// Whether both paths name an existing file and it is the same one (the
// same device and inode, whatever links lead there).
bool same_file(const std::string& a, const std::string& b);
