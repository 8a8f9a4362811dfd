#include "screens/clipboard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "data/file_io.h"
#include "data/file_replace.h"
#include "data/path_parts.h"
#include "data/regular_file.h"
#include "screens/file_change.h"
#include "screens/item_row.h"
#include "screens/palette.h"
#include "screens/program_files.h"

constexpr int kClipboardColumn = 41;

void show_clipboard_items(ProgramState& state) {
  if (state.clipboard.holds_record == 0) return;
  for (int item = 0; item < item_count(); ++item) {
    item_copy(state.clipboard.record, item, state.value_buffer);
    show_item_row(state.value_buffer, item, kClipboardColumn);
  }
  console_set_colour(kTextColour);
}

// Only a regular file is a clipboard file: a pipe, a device or a folder in
// its place is neither offered nor read.
bool clipboard_file_present(const ProgramState& state) {
  return open_regular_file(state.clipboard_path).valid();
}

// Written beside the old file and renamed over it, so that the old file
// stays whole until the new one is.
// False, with why set, when the old file is left as it was.
static bool save_clipboard(const std::string& path, const UnitRecord& record, std::string& why) {
  std::error_code error;
  std::filesystem::create_directories(folder_part(path), error);
  if (error) {
    why = error.message();
    return false;
  }
  return replace_file(path, record.data(), record.size(), why);
}

// A short file replaces only the first bytes of the record.
static void load_clipboard(ProgramState& state) {
  const UniqueFd file = open_regular_file(state.clipboard_path);
  if (!file.valid()) return;
  uint8_t bytes[kRecordSize];
  const ssize_t got = read_at(file.get(), 0, bytes, sizeof bytes);
  if (got < 0) return;
  std::memcpy(state.clipboard.record.data(), bytes, static_cast<size_t>(got));
  state.clipboard.holds_record = 1;
}

static void copy_unit(ProgramState& state, int16_t unit) {
  record_read(state.file, unit, state.clipboard.record);
  state.clipboard.holds_record = 1;
}

static void paste_unit(ProgramState& state, int16_t unit) {
  change_file(state, {ChangeKind::paste, unit},
              [&] { return record_write(state.file, unit, state.clipboard.record); });
}

static void flush_clipboard(ProgramState& state, int16_t) {
  state.clipboard.record.fill(0);
  state.clipboard.holds_record = 0;
}

// The screen goes on as usual; the line after the session says why.
static void write_clipboard(ProgramState& state, int16_t) {
  std::string why;
  const bool saved = save_clipboard(state.clipboard_path, state.clipboard.record, why);
  state.clipboard.write_failed_why = saved ? "" : why;
}

static void read_clipboard(ProgramState& state, int16_t) { load_clipboard(state); }

enum class Accepted { always, when_holding, when_file_found };

struct ClipboardCommand {
  const char* word;
  Accepted accepted;
  void (*run)(ProgramState& state, int16_t unit);
};

static const ClipboardCommand ClipboardCommands[] = {
    {"c", Accepted::always, copy_unit},
    {"p", Accepted::always, paste_unit},
    {"f", Accepted::when_holding, flush_clipboard},
    {"w", Accepted::when_holding, write_clipboard},
    {"r", Accepted::when_file_found, read_clipboard},
};

static bool is_accepted(Accepted accepted, const ProgramState& state, bool clipboard_file_found) {
  switch (accepted) {
    case Accepted::always:
      return true;
    case Accepted::when_holding:
      return state.clipboard.holds_record != 0;
    case Accepted::when_file_found:
      return clipboard_file_found;
  }
  return false;
}

void report_clipboard_write(const ProgramState& state, std::FILE* out) {
  if (state.clipboard.write_failed_why.empty()) return;
  std::fprintf(out, "The clipboard could not be written to %s: %s.\n", state.clipboard_path.c_str(),
               state.clipboard.write_failed_why.c_str());
}

bool clipboard_command(ProgramState& state, const char* word, int16_t unit,
                       bool clipboard_file_found) {
  for (const ClipboardCommand& command : ClipboardCommands) {
    if (std::strcmp(word, command.word) != 0) continue;
    if (!is_accepted(command.accepted, state, clipboard_file_found)) return false;
    command.run(state, unit);
    return true;
  }
  return false;
}
