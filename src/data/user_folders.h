#pragma once
// The user's own folders, as the XDG base directory rules name them.

#include <string>

// $variable, or ~/under_home when it is unset or holds no absolute path (a
// relative one would name a folder under wherever the program was started);
// ~ is $HOME, or the account's home when that is no absolute path either.
// Without trailing slashes; empty when no folder can be named.
std::string xdg_folder(const char* variable, const char* under_home);
// As xdg_folder, but only a folder the effective user may make or use as
// their own: when the first folder on its path that exists belongs to
// another user (a HOME that is another's, as under sudo), the one under
// the effective user's home from the user database instead. Empty, with
// why set, when that is not the user's either.
std::string own_xdg_folder(const char* variable, const char* under_home, std::string& why);
