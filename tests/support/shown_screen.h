#pragma once
// What a terminal shows from the program's bytes, fed as they come: an
// emulated terminal (libvterm) of the program's size, read a row at a time.

#include <memory>
#include <string>
#include <string_view>

class ShownScreen {
 public:
  ShownScreen();
  ~ShownScreen();
  ShownScreen(const ShownScreen&) = delete;
  ShownScreen& operator=(const ShownScreen&) = delete;

  void feed(std::string_view bytes);
  // Row 1 at the top, as the screens count; what is not ASCII as '?'.
  std::string row(int row) const;

 private:
  struct Terminal;
  std::unique_ptr<Terminal> terminal_;
};
