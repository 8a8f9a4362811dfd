#pragma once
// What the program asks of a path itself: the folder it lies in, its
// name, where it really leads, and whether two paths name one file.

#include <string>

// The folder part of a path: "." when it has none, "/" for a file in /.
std::string folder_part(const std::string& path);
// The name part of a path (its base name): what follows the last slash,
// the whole path when it has none, "" when it ends in a slash.
std::string name_part(const std::string& path);
// The absolute path with every link, "." and ".." resolved; "", with errno
// set, when the path does not lead to an existing file.
std::string real_path(const std::string& path);
// Whether both paths name an existing file and it is the same one (the
// same device and inode, whatever links lead there).
bool same_file(const std::string& a, const std::string& b);
