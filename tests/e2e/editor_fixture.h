#pragma once
// The editor at work on a real terminal: the copied program run in a tmux
// pane at 80×50 on a fresh demo file, at its unit list once set up.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/program_folder.h"
#include "e2e/tmux_session.h"

// Text that only the unit list and only the unit screen show.
constexpr const char* kUnitList = "Z - next page";
constexpr const char* kUnitScreen = "Q - back to the unit list";

// Columns from..to (1-based) of a row, blanks where the row is shorter.
std::string columns(const PaneText& screen, int row, int from, int to);
// A row's first 40 columns, where the unit screen shows the first items.
std::string left_half(const PaneText& screen, int row);

class EditorE2e : public testing::Test {
 protected:
  // Starts the program (its exit status kept) and waits for the list.
  void SetUp() override;
  // Types a word and Enter.
  void type(const std::string& word);
  // The demo file's bytes as they are now.
  std::vector<uint8_t> file() const { return folder.equipment(); }

  ProgramFolder folder;
  TmuxSession session;
};
