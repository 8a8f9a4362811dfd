/*
 * Draws the unit list and handles what is typed under it. A page is a run of 80 consecutive units,
 * so drawing, clamping and page_of all rest on the same multiplication or division by
 * kUnitsPerPage. Drawing takes the count from the program state and the names from the file each
 * time, while truncation hands its write to change_file.
 */
#include "screens/unit_list.h"

#include <algorithm>
#include <array>
#include <span>

#include "console/console.h"
#include "data/unit_rules.h"
#include "screens/file_change.h"
#include "screens/palette.h"
#include "screens/window_title.h"

constexpr int kUnitsPerPage = 80;
constexpr int kRowsPerColumn = 40;

// Here k is the place on the page: 0 to 39 go down the left column, 40 to 79 down the right, so
// place 45 lands at column 40, row 6.
static void show_entry(ProgramState& state, int unit, int k, const UnitRecord& record) {
  if (k < kRowsPerColumn)
    console_goto(1, k + 1);
  else
    console_goto(40, k - kRowsPerColumn + 1);
  item_copy(record, 0, state.value_buffer);
  console_set_colour(kNumberColour);
  console_print("%3d", unit);
  const bool highlighted = list_contains(HighlightList, static_cast<int16_t>(unit));
  console_set_colour(highlighted ? kHighlightColour : kTextColour);
  console_print(") %s", reinterpret_cast<const char*>(state.value_buffer.data()));
}

void show_unit_list_page(ProgramState& state, int16_t page) {
  title_unit_list(state, page);
  console_clear();
  console_set_colour(kPathColour);
  console_goto(1, 46);
  console_print("%s", state.display_path.c_str());
  console_goto(1, 48);
  console_set_colour(kBannerColour);
  console_print("           %s", kBannerLine);
  console_set_colour(kTextColour);
  const int first = kUnitsPerPage * page;
  // With 100 units, page 1 shows 20; a page past the end gives 0 rather than a negative size for
  // the span below.
  const int shown = std::clamp(state.unit_count - first, 0, kUnitsPerPage);
  // The page's names in one read of the file rather than one a unit.
  std::array<UnitRecord, kUnitsPerPage> records;
  records_read_from(state.file, first, std::span(records).first(static_cast<size_t>(shown)));
  for (int k = 0; k < shown; ++k) show_entry(state, first + k, k, records[static_cast<size_t>(k)]);
  console_goto(1, 42);
  print_menu_entry("Z", " - next page   ");
  print_menu_entry("A", " - previous page   ");
  print_menu_entry("Q", " - quit   ");
  print_menu_entry("Number", " - edit this unit");
  console_goto(1, 43);
  print_menu_entry("T", " - truncate file");
  console_goto(1, 44);
  console_print("INPUT: ");
}

static const KeyWord ListKeyWords[] = {{kScanPageDown, "z"}, {kScanPageUp, "a"}};

void read_list_word(ProgramState& state) {
  read_word(state.input_buffer.data(), state.input_buffer.size(), ListKeyWords);
}

bool truncate_command(ProgramState& state) {
  console_goto(1, 45);
  console_print("FROM: ");
  uint16_t typed = 0;
  bool fits = false;
  if (!read_value(typed, fits) || !fits) return false;
  // Numbers from 32768 to 65535 turn negative here, 65535 into -1, and the next check refuses
  // them.
  const auto first_removed = static_cast<int16_t>(typed);
  // The first unit removed becomes the new count: 4 keeps units 0 to 3, and 0 keeps none.
  if (first_removed < 0 || first_removed >= state.unit_count) return false;
  change_file(state, {ChangeKind::truncate, -1, -1, first_removed},
              [&] { return count_write(state.file, state.unit_count, first_removed); });
  return true;
}

// A unit past the end may pass too, because edit_unit appends the missing units before it draws.
bool unit_may_be_opened(const ProgramState& state, long unit) {
  return unit >= 0 && (unit < state.unit_count || unit <= kLastAppendableUnit);
}

int16_t clamp_page(const ProgramState& state, int16_t page) {
  // Taking 1 off first keeps 160 units at last page 1, not an empty page 2; with no units, -1 / 80
  // gives 0.
  const auto last_page = static_cast<int16_t>((state.unit_count - 1) / kUnitsPerPage);
  if (page > last_page) page = last_page;
  return page < 0 ? int16_t{0} : page;
}

int16_t page_of(int16_t unit) { return static_cast<int16_t>(unit / kUnitsPerPage); }
