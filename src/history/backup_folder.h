#pragma once
// The folder that holds one file's backups. Its name is the file's real
// path with every "/" as "%"; as two paths can give one name ("%" is kept
// as it is), each folder records the real path it belongs to, and a path
// whose name is taken by another gets the name plus "%" and a hash.

#include <string>

// The backup folder of the file at path, under $XDG_STATE_HOME/quorvel/
// backups (by default ~/.local/state/quorvel/backups); it need not exist
// yet. Empty, with why set, when there is none.
std::string backup_folder_of(const std::string& path, std::string& why);
// As backup_folder_of, but the folder is made when missing and its record
// written when it has none.
std::string claim_backup_folder(const std::string& path, std::string& why);
