#include "screens/unit_screen.h"

#include <cstring>

#include "console/console.h"
#include "data/unit_rules.h"
#include "screens/clipboard.h"
#include "screens/command_word.h"
#include "screens/file_change.h"
#include "screens/help_viewer.h"
#include "screens/item_row.h"
#include "screens/palette.h"
#include "screens/undo_command.h"
#include "screens/window_title.h"

// The longest name the line editor takes: 39 characters and the zero byte.
constexpr int kNameCapacity = 40;

// A note on a special rule of the game, shown for the units of one list.
struct ListNote {
  const int16_t* list;
  int column;
  int row;
  const char* text;
};

static const ListNote ListNotes[] = {
    {OrganicTransportProhibitionList, 3, 35, "Organic transport prohibition"},
    {RiverBridgingList, 4, 35, "River bridging capability"},
    {AvoidsRuggedDefenseList, 5, 37, "Avoids rugged defense"},
};

// What decides whether a menu entry is offered at this drawing.
enum class Offered { always, clipboard_holds, clipboard_file, last_unit };

struct MenuConditions {
  bool clipboard_holds;
  bool clipboard_file;
  bool last_unit;
};

// Entries with a column start a group at that position; the others follow
// at the cursor.
struct MenuEntry {
  int column;
  int row;
  Offered offered;
  const char* key;
  const char* text;
};

static const MenuEntry MenuEntries[] = {
    {1, 41, Offered::always, "Q", " - back to the unit list   "},
    {0, 0, Offered::always, "C", " - copy   "},
    {0, 0, Offered::always, "P", " - paste   "},
    {0, 0, Offered::always, "Number", " - edit this item"},
    {1, 42, Offered::clipboard_holds, "F", " - flush clipboard   "},
    {0, 0, Offered::clipboard_holds, "W", " - write clipboard to disk   "},
    {0, 0, Offered::clipboard_file, "R", " - read clipboard from disk"},
    {1, 43, Offered::last_unit, "D", " - delete unit   "},
    {52, 43, Offered::always, "Hxx", " - help on item number xx"},
};

static void show_transport_note(int16_t unit) {
  for (const TransportUnit& transport : TransportUnits) {
    if (transport.unit != unit) continue;
    console_goto(5, 35);
    console_print("%s", transport.note);
  }
}

static void show_notes(int16_t unit) {
  console_set_colour(kHighlightColour);
  show_transport_note(unit);
  for (const ListNote& note : ListNotes) {
    if (!list_contains(note.list, unit)) continue;
    console_goto(note.column, note.row);
    console_print("%s", note.text);
  }
  console_set_colour(kTextColour);
}

void show_unit_items(ProgramState& state, int16_t unit, int column) {
  for (int item = 0; item < item_count(); ++item) {
    item_read(state.file, unit, item, state.value_buffer);
    show_item_row(state.value_buffer, item, column);
  }
  show_notes(unit);
}

static bool is_offered(Offered offered, const MenuConditions& conditions) {
  switch (offered) {
    case Offered::always:
      return true;
    case Offered::clipboard_holds:
      return conditions.clipboard_holds;
    case Offered::clipboard_file:
      return conditions.clipboard_file;
    case Offered::last_unit:
      return conditions.last_unit;
  }
  return false;
}

static void show_menu(const MenuConditions& conditions) {
  for (const MenuEntry& entry : MenuEntries) {
    if (entry.column != 0) console_goto(entry.column, entry.row);
    if (is_offered(entry.offered, conditions)) print_menu_entry(entry.key, entry.text);
  }
}

static bool is_last_unit(const ProgramState& state, int16_t unit) {
  return unit + 1 == state.unit_count;
}

// The whole screen in the screen's colours, whatever a help window left.
static void clear_screen() {
  console_window(1, 1, kScreenWidth, kScreenHeight);
  console_set_colour(kTextColour);
  console_set_background(kScreenBackground);
  console_clear();
}

// The clipboard file is looked for at every drawing; once seen, "r" stays
// accepted for the rest of the visit.
static void draw_unit_screen(ProgramState& state, int16_t unit, bool& clipboard_file_found) {
  title_unit_screen(state, unit);
  clear_screen();
  show_unit_items(state, unit, 1);
  show_clipboard_items(state);
  const bool file_present = clipboard_file_present(state);
  if (file_present) clipboard_file_found = true;
  show_menu({state.clipboard.holds_record != 0, file_present, is_last_unit(state, unit)});
  console_goto(1, 44);
  console_set_colour(kTextColour);
  console_print("INPUT: ");
}

// The key that ended the item number is still held back: it is dropped so
// that the name starts with the next key.
static bool enter_name(ProgramState& state) {
  console_get_key();
  auto* line = reinterpret_cast<uint8_t*>(state.input_buffer.data());
  line[0] = kNameCapacity;
  console_read_line(line);
  const char* text = state.input_buffer.data() + 2;
  const size_t length = strnlen(text, state.input_buffer.size() - 3);
  value_buffer_clear(state.value_buffer);
  std::memcpy(state.value_buffer.data(), text, length);
  state.value_buffer[length] = 0;
  return true;
}

static bool enter_number(ProgramState& state) {
  uint16_t number = 0;
  if (!read_value(number)) return false;
  value_buffer_set_number(state.value_buffer, number);
  return true;
}

// False when no value was entered: nothing is written, and the key that
// ended the entry starts the next command word.
static bool edit_item(ProgramState& state, int16_t unit, int item) {
  console_goto(1, 45);
  console_set_colour(kTextColour);
  console_print("NEW VALUE: ");
  const bool entered = item_is_text(ItemTable[item]) ? enter_name(state) : enter_number(state);
  if (!entered) return false;
  const FileChange change{item == 0 ? ChangeKind::name : ChangeKind::item, unit,
                          static_cast<int16_t>(item)};
  change_file(state, change,
              [&] { return item_write(state.file, unit, item, state.value_buffer); });
  state.input_buffer[0] = 0;
  return true;
}

// Carries out a command word; true when the screen is to be left.
static bool run_command(ProgramState& state, const char* word, int16_t unit,
                        bool clipboard_file_found) {
  if (std::strcmp(word, "q") == 0) return true;
  if (std::strcmp(word, "d") == 0 && is_last_unit(state, unit)) {
    change_file(state, {ChangeKind::delete_unit, unit, -1, unit},
                [&] { return count_write(state.file, state.unit_count, unit); });
    return true;
  }
  if (std::strcmp(word, "u") == 0) undo_unit_change(state, unit);
  if (std::strcmp(word, "i") == 0) pause_command();
  if (word[0] == 'h') help_command(state, word);
  clipboard_command(state, word, unit, clipboard_file_found);
  return false;
}

static bool is_item_number(bool numbered, long number) {
  return numbered && number >= 0 && number < item_count();
}

// A unit past the end is appended as zero records first. When the file
// cannot grow, the screen is left so that no item is written past the end.
static bool unit_exists(ProgramState& state, int16_t unit) {
  if (unit < state.unit_count) return true;
  const auto count = static_cast<int16_t>(unit + 1);
  return change_file(state, {ChangeKind::append, unit, -1, count},
                     [&] { return count_write(state.file, state.unit_count, count); });
}

void edit_unit(ProgramState& state, int16_t unit) {
  bool clipboard_file_found = false;
  char* word = state.input_buffer.data();
  for (;;) {
    if (!unit_exists(state, unit)) break;
    draw_unit_screen(state, unit, clipboard_file_found);
    read_word(word, state.input_buffer.size());
    long number = 0;
    const bool numbered = word_number(word, number);
    lower_case(word);
    if (is_item_number(numbered, number) && !edit_item(state, unit, static_cast<int>(number)))
      continue;
    if (run_command(state, word, unit, clipboard_file_found)) break;
  }
  word[0] = '\0';
}
