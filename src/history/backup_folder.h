#pragma once
// The folder that holds one file's backups, under the user's own state
// folder. It is named by the file's base name and a hash of its real path
// ("panzequp.eqp-0123456789abcdef"), and records the real path it belongs
// to, so that two paths never share one. Folders named as earlier versions
// named them (the real path with every "/" as "%") are still used. Every
// folder from quorvel/ down is a real folder, the user's, mode 0700.

#include <string>

// The backup folder of the file at path, under $XDG_STATE_HOME/quorvel/
// backups (by default ~/.local/state/quorvel/backups); it need not exist
// yet. Empty, with why set, when there is none.
std::string backup_folder_of(const std::string& path, std::string& why);
// As backup_folder_of, but the folder is made when missing and its record
// written when it has none.
std::string claim_backup_folder(const std::string& path, std::string& why);
// Why a file in a backup folder (a backup, its record, the journal) is not
// to be trusted: another user's, or one that others may write to. Empty
// when it is the user's own and private, or is not there; one of the
// user's own with one link, in their own private folder, is made private
// (mode 0600) first.
std::string not_private_because(const std::string& path);
// The real path of the file at path, or where it would be when it does
// not exist (its links followed as far as they go); empty, with why set,
// when its folder cannot be found either.
std::string real_path_of_file(const std::string& path, std::string& why);
