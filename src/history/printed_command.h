#pragma once
// How the commands printed for the user to paste name this program and
// the files: so that each runs as pasted, from any folder.

#include <string>

// Chosen once at start-up from the word the program was started by (its
// argv[0]) and its path.
void choose_program_word(const std::string& started_as, const std::string& program_path);
// The program as the first word of a printed command: the word it was
// started by when that finds this very program through PATH, else its
// real path; quoted for the shell.
std::string program_word();
// A path as one word that a shell reads back as it is: quoted when needed,
// and as $'...' with octal escapes when it holds a byte that could drive
// the terminal it is printed on (see shown_path).
std::string shell_word(const std::string& path);
// A file as a word of a printed command: its real path (that of its folder
// when it does not exist), quoted for the shell.
std::string file_word(const std::string& path);
