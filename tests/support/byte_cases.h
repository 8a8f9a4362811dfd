#pragma once
// The screens whose terminal bytes we watch, each measured in one run of
// the program in a pseudo-terminal, beside an ideal and a naive update.

#include <cstddef>
#include <string>
#include <vector>

#include "console/screen.h"
#include "support/terminal_bytes.h"

struct ByteCase {
  std::string what;  // the change, as the report names it
  std::string keys;  // the keys typed, as the report shows them
  int frames = 0;    // screens shown: one a key
  // Bytes for showing each of those screens after the one before it: what
  // the program sent, and the ideal_update_bytes, changed_rows_bytes and
  // full_repaint_bytes of the same screens, summed.
  size_t ours = 0;
  size_t ideal = 0;
  size_t ideal_in_place = 0;  // the ideal without a scroll
  size_t changed_rows = 0;
  size_t full_repaint = 0;
  double child_cpu = 0;  // the program's CPU seconds for the change
  // Replayed through a terminal emulator: the most rows that showed
  // neither the screen before a frame nor the one after it, at any prefix
  // of a frame's bytes; and the first frame whose screen came out other
  // than the program drew it (empty: none).
  int rows_between = 0;
  std::vector<std::string> outputs;  // each frame's bytes
  std::string wrong_screen;
  ScreenBuffer before, after;  // the screens before the first key and after the last
};

// Every case, in one session: the first frame of the list, paging forward,
// opening a unit, an item edit, a name edit, a paste and a help scroll step.
// False, with why set, when the session failed.
// The program shows its colours as `colours` names them (--colours=vga or
// terminal), and the ideal is costed in the same.
// The units' names: "Unit N", so that a page shares most cells with the
// next, or names like the demo file's (tools/make_demo), which differ.
enum class UnitNames { numbered, demo };
bool measure_byte_cases(std::vector<ByteCase>& cases, std::string& why, SgrColours colours,
                        UnitNames names = UnitNames::numbered);

// The first frame that hexedit, a generic hex editor, sends for the same
// equipment file in the same terminal; false, with why, when it cannot run.
bool measure_hexedit_first_frame(size_t& bytes, std::string& why,
                                 UnitNames names = UnitNames::numbered);

// Keys typed ahead, in one write, on a file of 1310 units with the demo
// file's names (VGA colours): one Page Down and then 50 at once; 50 item
// edits typed one key at a time and then, on another session, all at once.
struct TypedAheadFigures {
  size_t one_page = 0, fifty_pages = 0;
  size_t edits_one_by_one = 0, fifty_edits = 0;
};
bool measure_typed_ahead(TypedAheadFigures& figures, std::string& why);
// The keys of those 50 item edits: unit u's item 3 becomes 100 + u, and
// back to the list after each but the last.
std::string fifty_item_edits();

// The case with that name, or nullptr.
const ByteCase* find_case(const std::vector<ByteCase>& cases, const std::string& what);

constexpr const char* kFirstFrame = "First frame of the unit list";
constexpr const char* kNextPage = "Next page of the list";
constexpr const char* kOpenUnit = "Opening a unit from the list";
constexpr const char* kItemEdit = "Item edit";
constexpr const char* kNameEdit = "Name edit";
constexpr const char* kPaste = "Paste onto another unit";
constexpr const char* kHelpStep = "One help scroll step";

// A program folder in a temporary folder for a session: an equipment file
// of units (200 unless told), and beside the program a help file for item
// 3 that is longer than the help window.
struct BenchFolder {
  explicit BenchFolder(UnitNames names = UnitNames::numbered, int units = 200);
  ~BenchFolder();
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  std::string root;
  std::string equipment_path;
  std::string program_path;
  std::string data_dir;
  std::string user_data_dir;
  PtyOptions pty_options() const;
};
