#pragma once
// A change that a stopped program left part-way (its rollback record still
// in the file's backup folder, and no live writer holding the file), taken
// back before anything reads the file: the file is made again as it was
// before the change, the journal entry the change may have appended is
// cut off again, and a mark says what was taken back.

#include <string>

struct InterruptedOutcome {
  // The file is left part-way and cannot be put back: it must not be read
  // as if it were whole.
  bool refused = false;
  // What to tell the user ("An import of FILE from units.csv, interrupted
  // at 12:03, was taken back."), or why it was refused; empty when there
  // was nothing to do.
  std::string line;
};

// Looks for an interrupted change to the file at path and takes it back.
// A change that another quorvel is still making is left alone.
InterruptedOutcome take_back_interrupted(const std::string& path);
