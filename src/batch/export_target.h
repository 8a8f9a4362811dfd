#pragma once
// The file that --export -o writes: found through symbolic links as the
// system would, but never through a link that another user planted in a
// folder that everyone may write to.

#include <string>

// Follows path's links to the file they name. False, with why set, when a
// link may not be followed (or the links go round); target may be a file
// that does not exist yet.
bool export_target(const std::string& path, std::string& target, std::string& why);
