#pragma once
// A journal test's start: ten units in the equipment file, and the state
// folder of the test's own set for the code that the test calls itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "history/journal_entry.h"
#include "support/fixtures.h"

class JournalFixture : public ProgramTest {
 protected:
  void SetUp() override {
    write_bytes(path, equipment_bytes(10));
    state_.emplace(options.state_home);
  }
  void TearDown() override { state_.reset(); }

  // Item 3 of unit set from before to after, as the journal holds an edit.
  static JournalEntry item_change(int unit, uint8_t before, uint8_t after) {
    JournalEntry entry;
    entry.kind = ChangeKind::item;
    entry.unit = static_cast<int16_t>(unit);
    entry.item = 3;
    entry.count_before = entry.count_after = 10;
    entry.length_before = entry.length_after = 502;
    entry.ranges = {{static_cast<uint32_t>(position_of(unit, 3)), {before}, {after}}};
    return entry;
  }

 private:
  std::optional<StateHomeSet> state_;
};
