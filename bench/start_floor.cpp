// The least a start-up like ours can cost: a program started with the same
// shared libraries as the editor (the C++ library with the streams that the
// command line's parser brings, curses and terminfo), which writes one byte
// and waits for a key. What it takes is paid before the editor's own first
// line runs.

#include <unistd.h>

#include <iostream>
#include <string>

int main() {
  const std::string byte = " ";
  if (write(STDOUT_FILENO, byte.data(), byte.size()) != 1) return 1;
  char key = 0;
  return read(STDIN_FILENO, &key, 1) == 1 ? 0 : 1;
}
