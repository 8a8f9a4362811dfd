/*
 * Keeps one libvterm terminal that takes bytes in pieces of any size, as its parser holds its
 * state between feeds, and reads its cells back as plain text.
 */
#include "support/shown_screen.h"

#include <vterm.h>

#include <cstdint>

#include "console/screen.h"

struct ShownScreen::Terminal {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
};

ShownScreen::ShownScreen() : terminal_(std::make_unique<Terminal>()) {
  terminal_->vt = vterm_new(kScreenHeight, kScreenWidth);
  vterm_set_utf8(terminal_->vt, 1);
  terminal_->screen = vterm_obtain_screen(terminal_->vt);
  vterm_screen_reset(terminal_->screen, 1);
}

ShownScreen::~ShownScreen() { vterm_free(terminal_->vt); }

void ShownScreen::feed(std::string_view bytes) {
  vterm_input_write(terminal_->vt, bytes.data(), bytes.size());
}

std::string ShownScreen::row(int row) const {
  std::string text;
  for (int column = 0; column < kScreenWidth; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(terminal_->screen, VTermPos{row - 1, column}, &cell);
    const uint32_t c = cell.chars[0];
    // One char for each cell, so column n is text[n - 1]; an erased cell holds 0 and reads as a
    // space.
    text += c == 0 ? ' ' : c < 0x80 ? static_cast<char>(c) : '?';
  }
  return text;
}
