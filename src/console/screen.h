#pragma once
// The program's own 80×50 text screen: cells of a code page 437 code and a
// colour attribute, with the output window, cursor and colours.

#include <array>
#include <cstdint>

constexpr int kScreenWidth = 80;
constexpr int kScreenHeight = 50;

// One character cell: a code page 437 code and a DOS attribute
// (foreground in the low four bits, background in the next three).
struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

constexpr int cell_foreground(Cell cell) { return cell.attribute & 0x0F; }
constexpr int cell_background(Cell cell) { return (cell.attribute >> 4) & 0x07; }

// The whole screen and the state that output works on. Positions are
// absolute, 1-based (column, row).
struct ScreenBuffer {
  std::array<Cell, kScreenWidth * kScreenHeight> cells{};
  int window_left = 1, window_top = 1;
  int window_right = kScreenWidth, window_bottom = kScreenHeight;
  int cursor_column = 1, cursor_row = 1;
  int foreground = 7, background = 0;

  Cell& at(int column, int row) { return cells[(row - 1) * kScreenWidth + (column - 1)]; }
  const Cell& at(int column, int row) const {
    return cells[(row - 1) * kScreenWidth + (column - 1)];
  }
  bool operator==(const ScreenBuffer&) const = default;
};
