/*
 * Measures how many bytes the program sends to a terminal for known screen changes. BenchFolder
 * lays out a throwaway program folder, a PtySession runs the program on it, and each key gives a
 * Phase whose output and screen add_frame adds to a ByteCase, beside the costs of other ways to
 * draw the same screens. The ideal update's colour and the replayed terminal carry on from frame
 * to frame, so frames must be added in the order they were shown, with none left out.
 */
#include "support/byte_cases.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "data/item_table.h"
#include "support/frame_replay.h"

namespace {

// A record whose bytes differ from unit to unit: "Unit <n>" and items
// derived from the number.
void append_record(std::string& bytes, int unit) {
  // Zero bytes pad the name. The item bytes come from unit and offset, kept to 8 bits: unit 40 at
  // offset 20 gives 280 + 20 = 300, stored as 44.
  std::string record(kRecordSize, '\0');
  const std::string name = "Unit " + std::to_string(unit);
  record.replace(0, name.size(), name);
  for (int i = kNameSize; i < kRecordSize; ++i)
    record[static_cast<size_t>(i)] = static_cast<char>((unit * 7 + i) & 0xFF);
  bytes += record;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lines of differing lengths, so that every scroll step changes many cells.
std::string help_text() {
  std::string text;
  for (int line = 1; line <= 45; ++line) {
    text += "Help line " + std::to_string(line) + ":";
    for (int word = 0; word < line % 7 + 2; ++word) text += " more words";
    text += "\r\n";
  }
  return text;
}

}  // namespace

BenchFolder::BenchFolder(UnitNames names, int units) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root = pattern;
  std::filesystem::create_directories(root + "/bin");
  program_path = root + "/bin/quorvel";
  data_dir = root + "/share/quorvel";
  user_data_dir = root + "/data/quorvel";
  equipment_path = root + "/bench.eqp";
  if (names == UnitNames::demo) {
    const std::string command =
        std::string(QUORVEL_MAKE_DEMO) + " '" + equipment_path + "' " + std::to_string(units);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("make_demo failed");
  } else {
    // The count goes in low byte first: 200 units give 0xC8, 0x00.
    std::string bytes = {static_cast<char>(units & 0xFF), static_cast<char>(units >> 8)};
    for (int unit = 0; unit < units; ++unit) append_record(bytes, unit);
    write_file(equipment_path, bytes);
  }
  write_file(program_path + ".h3", help_text());
}

BenchFolder::~BenchFolder() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

PtyOptions BenchFolder::pty_options() const {
  PtyOptions options;
  // The frames alone are measured: the terminal's title is no part of them.
  options.arguments = {"--no-title", equipment_path};
  options.program_path = program_path;
  options.data_dir = data_dir;
  options.user_data_dir = user_data_dir;
  return options;
}

// Adds one shown screen to a case; colour carries the ideal update's
// colour from screen to screen, and the replay the terminal's.
static void add_frame(ByteCase& result, const ScreenBuffer& before, const Phase& phase, int& colour,
                      SgrColours colours, FrameReplay& replay) {
  // Goes first, since shows compares the screen that these bytes leave in the replay.
  result.rows_between = std::max(result.rows_between, replay.frame(phase.output));
  std::string why;
  // Only the first mismatch is kept. frames is raised further down, hence the + 1 to count from 1.
  if (result.wrong_screen.empty() && !replay.shows(phase.screen, colours, why))
    result.wrong_screen = "frame " + std::to_string(result.frames + 1) + ": " + why;
  if (result.frames == 0) result.before = before;
  ++result.frames;
  result.ours += phase.output.size();
  result.outputs.push_back(phase.output);
  // A copy, so that costing the update without a scroll leaves colour as it was for the ideal
  // update below, which alone carries it on.
  int in_place_colour = colour;
  result.ideal_in_place +=
      ideal_update_bytes(before, phase.screen, in_place_colour, colours, /*in_place=*/true);
  result.ideal += ideal_update_bytes(before, phase.screen, colour, colours);
  result.changed_rows += changed_rows_bytes(before, phase.screen, colours);
  result.full_repaint += full_repaint_bytes(phase.screen, colours);
  result.child_cpu += phase.child_cpu;
  result.after = phase.screen;
}

bool measure_byte_cases(std::vector<ByteCase>& cases, std::string& why, SgrColours colours,
                        UnitNames names) {
  cases.clear();
  BenchFolder folder(names);
  PtyOptions options = folder.pty_options();
  options.colours = colours == SgrColours::vga ? "vga" : "terminal";
  PtySession session(options);
  if (!session.ok()) {
    why = session.error();
    return false;
  }
  // This and the replay live across all the cases, as the one terminal session does.
  int colour = kUnknownColour;
  FrameReplay replay;
  // A fresh terminal: blanks in the default colours.
  ByteCase first;
  first.what = kFirstFrame;
  first.keys = "(start)";
  add_frame(first, ScreenBuffer{}, session.first(), colour, colours, replay);
  cases.push_back(first);

  struct Step {
    const char* what;  // nullptr: typed only to get to the next case
    std::vector<std::string> keys;
    const char* shown;
  };
  // The steps build on one another, so their order matters: unit 17 is opened, edited and copied
  // before unit 18 receives the paste.
  const std::vector<Step> steps = {
      {kNextPage, text_keys("z "), "z Space"},
      {nullptr, text_keys("a "), ""},
      {kOpenUnit, text_keys("17 "), "17 Space"},
      {kItemEdit, text_keys("3 12\r"), "3 Space 12 Enter"},
      {kNameEdit, text_keys("0 Tiger\r"), "0 Space Tiger Enter"},
      {nullptr, text_keys("c q 18 "), ""},
      {kPaste, text_keys("p "), "p Space (after c on unit 17)"},
      {nullptr, text_keys("h3 "), ""},
      {kHelpStep, {kDownKey}, "Down"},
  };
  for (const Step& step : steps) {
    ByteCase result;
    result.what = step.what != nullptr ? step.what : "";
    result.keys = step.shown;
    for (const std::string& key : step.keys) {
      const ScreenBuffer before = session.screen();
      Phase phase;
      if (!session.key(key, phase)) {
        why = session.error();
        return false;
      }
      add_frame(result, before, phase, colour, colours, replay);
    }
    // Steps without a name have still passed through add_frame, which keeps colour and replay in
    // step; only their figures are dropped.
    if (step.what != nullptr) cases.push_back(result);
  }
  return true;
}

// The pointer leads into cases, so it holds only until that vector is changed or destroyed.
const ByteCase* find_case(const std::vector<ByteCase>& cases, const std::string& what) {
  for (const ByteCase& c : cases)
    if (c.what == what) return &c;
  return nullptr;
}

bool measure_hexedit_first_frame(size_t& bytes, std::string& why, UnitNames names) {
  BenchFolder folder(names);
  return other_program_first_frame({"hexedit", folder.equipment_path}, bytes, why);
}

std::string fifty_item_edits() {
  std::string keys;
  // Unit 1 gives "1 3 101", Enter and "q "; unit 50 ends the string with "50 3 150" and Enter.
  for (int unit = 1; unit <= 50; ++unit)
    keys += std::to_string(unit) + " 3 " + std::to_string(100 + unit) + (unit < 50 ? "\rq " : "\r");
  return keys;
}

bool measure_typed_ahead(TypedAheadFigures& figures, std::string& why) {
  constexpr const char* kPageDown = "\x1b[6~";
  {
    BenchFolder folder(UnitNames::demo, 1310);
    PtySession session(folder.pty_options());
    Phase one, many;
    std::string fifty;
    // Each Page Down is four bytes, so fifty grows to 200 bytes while typed_ahead is told 50 keys.
    for (int key = 0; key < 50; ++key) fifty += kPageDown;
    if (!session.key(kPageDown, one) || !session.typed_ahead(fifty, 50, many)) {
      why = session.error();
      return false;
    }
    figures.one_page = one.output.size();
    figures.fifty_pages = many.output.size();
  }
  const std::string keys = fifty_item_edits();
  // Each way of typing gets a folder and session of its own, so that both start from the same
  // unedited file.
  for (bool at_once : {false, true}) {
    BenchFolder folder(UnitNames::demo, 1310);
    PtySession session(folder.pty_options());
    Phase phase;
    // Every key here is a single byte, so the string's length is also the key count.
    const bool done = at_once ? session.typed_ahead(keys, static_cast<int>(keys.size()), phase)
                              : session.keys(text_keys(keys), phase);
    if (!done) {
      why = session.error();
      return false;
    }
    (at_once ? figures.fifty_edits : figures.edits_one_by_one) = phase.output.size();
  }
  return true;
}
