#pragma once
// Names of the files that live beside the program: the clipboard file and
// the item help files.

#include <string>

// The program's path with its three-character extension replaced by
// suffix, or with "." and suffix appended when it has none.
std::string sibling_file_name(const std::string& program_path, const std::string& suffix);
// The clipboard file: beside the program when its folder can be written,
// else in the user's data folder under the same name.
std::string clipboard_file_name(const std::string& program_path, const std::string& user_data_dir);
// The user's data folder for quorvel: $XDG_DATA_HOME/quorvel, or
// ~/.local/share/quorvel; empty when neither can be known. Variables that
// hold no absolute path are ignored, and so is a folder in a home that is
// another user's: then the effective user's own home is used, or none.
std::string user_data_folder();
// The real path of a file (symbolic links resolved) in the screen's
// characters, or empty when longer than 79 characters or not to be had.
std::string display_path_of(const std::string& path);
