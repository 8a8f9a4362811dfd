// A small program for the end-to-end tests of the console on a real
// terminal: a box, the 16 colours, and every key it reads shown as codes.

#include <cstdio>
#include <string_view>

#include "console/console.h"
#include "console/terminal_backend.h"

static void draw() {
  console_set_background(6);
  console_set_colour(14);
  console_goto(10, 3);
  console_print("\xC9");
  for (int i = 0; i < 30; ++i) console_print("\xCD");
  console_print("\xBB");
  for (int row = 4; row <= 6; ++row) {
    console_goto(10, row);
    console_print("\xBA%-30s\xBA", row == 5 ? "  quorvel console probe" : "");
  }
  console_goto(10, 7);
  console_print("\xC8");
  for (int i = 0; i < 30; ++i) console_print("\xCD");
  console_print("\xBC");

  console_set_background(0);
  console_goto(1, 12);
  for (int colour = 0; colour < 16; ++colour) {
    console_set_colour(colour);
    console_print("C%02d ", colour);
  }
  console_set_colour(7);
  console_goto(1, 20);
  console_print("KEY");
}

// The last key on row 20, and on row 21 how many keys came, so that a test
// can tell that a key was ignored.
static void show_key(int key, int scan) {
  static int keys = 0;
  console_set_colour(7);
  console_set_background(0);
  console_goto(1, 20);
  if (scan < 0)
    console_print("KEY %-12d", key);
  else
    console_print("KEY %d %-10d", key, scan);
  console_goto(1, 21);
  console_print("KEYS READ %d", ++keys);
}

// With "before": one key read in the normal mode, shown as a line of text.
static int read_key_before_full_screen() {
  try {
    const int key = console_get_key();
    if (key == 0)
      std::printf("BEFORE KEY 0 %d\n", console_get_key());
    else
      std::printf("BEFORE KEY %d\n", key);
  } catch (const ConsoleClosed&) {
    std::printf("BEFORE CLOSED\n");
  }
  return 0;
}

int main(int argc, char** argv) {
  TerminalBackend backend;
  console_use_backend(backend);
  if (argc > 1 && std::string_view(argv[1]) == "before") return read_key_before_full_screen();
  if (!console_set_mode(kTextMode80x50)) {
    std::fprintf(stderr, "%s\n", console_error());
    return 3;
  }
  try {
    draw();
    for (;;) {
      const int key = console_get_key();
      if (key == kKeyEscape) break;
      show_key(key, key == 0 ? console_get_key() : -1);
    }
  } catch (const ConsoleClosed&) {
  }
  console_set_mode(kNormalMode);
  return 0;
}
