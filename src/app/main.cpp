/*
 * Takes the program from its words to its exit code. quorvel_main settles the command line and the
 * colours, answers help, version and the jobs without the screen, and otherwise opens the file and
 * hands over to run_unit_list, which draws a page, reads a word and acts on it until the user
 * quits. ProgramState carries the open file, the input buffer and the pending messages between
 * these steps. The file is opened and checked before the switch to the 80×50 screen, so that a
 * refusal lands on the ordinary terminal. After the session the old mode is set again first, then
 * the reports are printed.
 */
#include "app/main.h"

#include <cstdlib>
#include <cstring>

#include "app/colour_option.h"
#include "app/command_line.h"
#include "console/console.h"
#include "history/interrupted_change.h"
#include "history/printed_command.h"
#include "screens/clipboard.h"
#include "screens/command_word.h"
#include "screens/file_change.h"
#include "screens/palette.h"
#include "screens/program_files.h"
#include "screens/program_state.h"
#include "screens/session_backup.h"
#include "screens/undo_command.h"
#include "screens/unit_list.h"
#include "screens/unit_screen.h"
#include "screens/unit_search.h"
#include "text/shown_text.h"

constexpr int kExitRefused = 1;     // usage, or the extension warning answered with q
constexpr int kExitNoFile = 2;      // the file cannot be opened or is no equipment file
constexpr int kExitNoTerminal = 3;  // the terminal cannot show the 80×50 screen
// Shares 2 with kExitNoFile, so a caller cannot tell the two apart by status alone; only the
// message does.
constexpr int kExitUsage = 2;       // a command line that cannot be run

static const char kUsage[] =
    "Usage: quorvel [FILE]\n"
    "Edit the unit table of a wargame's equipment file (default: panzequp.eqp).\n"
    "\n"
    "Without the screen:\n"
    "  quorvel --list FILE             unit numbers and names, a line each\n"
    "  quorvel --export FILE [-o OUT]  the units as CSV, to standard output or OUT\n"
    "  --separator=,|;|tab             the export's separator (default a comma)\n"
    "  quorvel --import CSV FILE       set the units and columns that CSV names\n"
    "  --dry-run, -n                   show the import's changes; write nothing\n"
    "  quorvel --diff OLD NEW          what differs (exit 0 same, 1 not, 2 trouble)\n"
    "  quorvel --merge BASE OURS THEIRS  git's merge driver, item by item\n"
    "  quorvel --backups FILE          FILE's backups, numbered, newest first\n"
    "  quorvel --restore FILE [BACKUP] put back that backup (number or path) or\n"
    "                                  the newest; a damaged one, or one quorvel\n"
    "                                  did not make, is refused\n"
    "  quorvel --history FILE          the changes made to FILE, newest first\n"
    "  quorvel --undo FILE             take back the newest change to FILE\n"
    "  --no-backup                     make no backup before a change\n"
    "  --colours=vga|terminal          the screen's colours\n"
    "  --no-title                      leave the terminal's title as it is\n"
    "  quorvel -- FILE                 edit a file whose name starts with a dash\n"
    "A cost change made in a spreadsheet: export, edit Purchase Cost /12, import:\n"
    "  quorvel --export panzequp.eqp -o units.csv\n"
    "  quorvel --import units.csv panzequp.eqp\n"
    "  (open the CSV with the Unit Label column set to Text, to keep the names)\n"
    "What a session changed, and a way back:\n"
    "  quorvel --diff BACKUP panzequp.eqp\n"
    "  quorvel --restore panzequp.eqp\n"
    "Any backup: the list, then number 2 of it put back:\n"
    "  quorvel --backups panzequp.eqp\n"
    "  quorvel --restore panzequp.eqp 2\n"
    "One change back, after you quit (the list shows the number and the time):\n"
    "  quorvel --history panzequp.eqp\n"
    "  quorvel --undo panzequp.eqp\n"
    "\n"
    "Unit list:   a number opens that unit; Z next page, A previous page,\n"
    "             T truncate the file, U undo the newest change, Q quit.\n"
    "             /TEXT opens the next unit whose name contains TEXT; / the next.\n"
    "             Page Down and Page Up, before anything is typed, turn the page.\n"
    "Unit screen: a number edits that item; C copy, P paste, F flush clipboard,\n"
    "             W write clipboard to disk, R read it back, D delete the last\n"
    "             unit, Hxx help on item xx, U undo the newest change to\n"
    "             this unit, Q back to the list.\n"
    "             Example: 3 12 Enter sets item 3 to 12; u Enter sets it back.\n"
    "Every change is written to the file at once. Before the first change of a\n"
    "session, the file as it was is copied into ~/.local/state/quorvel/backups/\n"
    "(under $XDG_STATE_HOME when set), in private folders of your own; the\n"
    "newest 20 are kept. After you quit, quorvel --restore FILE puts the newest\n"
    "copy back; a second one undoes it.\n"
    "Each change is also recorded, with the bytes it replaced, in a journal\n"
    "beside the backups, so that U and --undo can take it back while the file\n"
    "still holds what the change wrote. --no-backup makes no copy and no journal.\n"
    "Ctrl-C ends the program. See quorvel(1) for more.\n";

// Ends what start-up began, however the program leaves the screen.
struct Session {
  ProgramState& state;
  int saved_mode;
  // Runs on each return after the file is open, also when the unit count or the screen mode is
  // refused. A Session must be declared after the ProgramState it refers to, since locals are
  // destroyed in reverse order. The mode is compared first because the normal end has already set
  // it back.
  ~Session() {
    state.file = EquipmentFile();
    if (console_get_mode() != saved_mode) console_set_mode(saved_mode);
  }
};

static bool has_equipment_extension(const std::string& path) {
  // Works on a copy, so the path keeps its spelling for opening and messages; "panzequp.eqp"
  // becomes "PANZEQUP.EQP" and is found. Only a to z are changed, whatever the locale.
  std::string upper = path;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper.find(".EQP") != std::string::npos;
}

// The extension warning; true when the user chose to quit.
static bool warn_about_extension(std::FILE* out) {
  std::fprintf(out, "Warning: This file's extension is other than EQP !\n");
  std::fprintf(out, "Press Q to quit, any other key to continue.\n");
  // Without this the question could sit in the stream's buffer while the program waits for the
  // key.
  std::fflush(out);
  try {
    // An extended key is read whole, so that its scan code is not left
    // over as the first key at the list.
    const int key = console_get_key();
    if (key == 0) console_get_key();
    return key == 'q';
  } catch (const ConsoleClosed&) {
    // No answer can come any more, which counts as quitting: the file is not opened for editing.
    return true;
  }
}

// Each round tests the word against the commands in turn. ConsoleClosed is not caught here, so the
// end of input leaves the loop for quorvel_main's handler.
static void run_unit_list(ProgramState& state) {
  int16_t page = 0;
  for (;;) {
    show_unit_list_page(state, page);
    char* word = state.input_buffer.data();
    read_list_word(state);
    long unit = 0;
    // The cast to int16_t comes after unit_may_be_opened has judged the full long, so 65537 is
    // tested as it stands and not as unit 1.
    if (word_number(word, unit) && unit_may_be_opened(state, unit))
      edit_unit(state, static_cast<int16_t>(unit));
    // Has to come before lower_case, which rewrites the buffer in place: the search sees its text
    // as typed.
    if (word[0] == '/') search_command(state, page);
    lower_case(word);
    bool refused = false;
    if (std::strcmp(word, "z") == 0) ++page;
    if (std::strcmp(word, "a") == 0) --page;
    if (std::strcmp(word, "t") == 0) refused = !truncate_command(state);
    if (std::strcmp(word, "i") == 0) pause_command();
    if (std::strcmp(word, "u") == 0) undo_list_change(state, page);
    // page may be out of range by now: "a" on page 0 makes it -1. It is put right before the next
    // page is drawn, except after a refused truncate, where page has not moved.
    if (!refused) page = clamp_page(state, page);
    if (std::strcmp(word, "q") == 0) return;
  }
}

// The file named on the command line, or the default one in the current
// folder; false, after the usage text, when there is neither.
static bool choose_path(const std::vector<std::string>& arguments, std::string& path,
                        std::FILE* out) {
  if (!arguments.empty()) {
    path = arguments[0];
    return true;
  }
  if (equipment_can_open(kDefaultFileName)) {
    path = kDefaultFileName;
    return true;
  }
  std::fprintf(out, "Syntax: quorvel <panzequp file>\n\n");
  std::fprintf(out,
               "If you run it without parameter it will look for 'panzequp.eqp' in the current\n");
  std::fprintf(out, "directory.");
  return false;
}

// The line that says what start-up took back, once.
static void tell_taken_back(ProgramState& state, std::FILE* out) {
  if (state.taken_back.empty()) return;
  std::fprintf(out, "%s\n", state.taken_back.c_str());
  // Emptied once printed, so that a further call prints nothing.
  state.taken_back.clear();
}

// 0 when the file is open, else the exit code after the message.
static int open_equipment_file(ProgramState& state, const std::string& path, std::FILE* out) {
  const OpenResult opened = equipment_open(state.file, path);
  switch (opened.status) {
    case OpenStatus::opened:
      return 0;
    case OpenStatus::missing:
      std::fprintf(out, "Can't find %s\n", shown_path(path).c_str());
      return kExitNoFile;
    // Both carry their cause in opened.reason, so they share the message below the switch.
    case OpenStatus::refused:
    case OpenStatus::locked:
      break;
  }
  std::fprintf(out, "Can't open %s for reading and writing: %s\n", shown_path(path).c_str(),
               opened.reason.c_str());
  return kExitNoFile;
}

int quorvel_main(const ProgramStart& given) {
  const CommandLine line = parse_command_line(given.arguments);
  if (line.command == Command::usage) {
    std::fprintf(given.err, "quorvel: %s\nTry 'quorvel --help' for more.\n", line.error.c_str());
    return kExitUsage;
  }
  // given is const; the copy takes in what the command line says. Backups need both sides to
  // agree, while a --colours value replaces the one given.
  ProgramStart start = given;
  start.arguments = line.files;
  start.backups = given.backups && line.backups;
  if (!line.colours.empty()) start.colours = line.colours;
  ColourChoice colours = ColourChoice::automatic;
  // Comes before the command is looked at, so a wrong colour value ends a job with status 2 as
  // well as a session. getenv gives null when the variable is unset, which colour_choice_from
  // takes as not given.
  if (std::string why;
      !colour_choice_from(start.colours, std::getenv("QUORVEL_COLOURS"), colours, why)) {
    std::fprintf(start.err, "quorvel: %s\nTry 'quorvel --help' for more.\n", why.c_str());
    return kExitUsage;
  }
  console_choose_colours(colours);
  console_allow_title(line.title);
  choose_program_word(start.started_as, start.program_path);
  std::FILE* out = start.out;
  ProgramState state;
  state.program_path = start.program_path;
  state.data_dir = start.data_dir;
  state.clipboard_path = clipboard_file_name(start.program_path, start.user_data_dir);

  state.backups = start.backups;
  const std::vector<std::string>& arguments = start.arguments;
  if (line.command == Command::help) {
    std::fprintf(out, "%s", kUsage);
    return 0;
  }
  if (line.command == Command::version) {
    std::fprintf(out, "%s\n", kBannerLine);
    return 0;
  }
  // Only editing goes on past this line, so the banner below does not mix with a job's output.
  if (line.command != Command::edit) return run_job(line, out, start.err);

  std::fprintf(out, "%s\n\n", kBannerLine);
  std::string path;
  if (!choose_path(arguments, path, out)) return kExitRefused;
  if (!has_equipment_extension(path) && warn_about_extension(out)) return kExitRefused;
  state.file_path = path;

  // Before the file is read: told after the session, as the screen would
  // hide it now, or at once when the session does not begin.
  const InterruptedOutcome interrupted = take_back_interrupted(path);
  // A refusal ends the run before the file is opened; otherwise the line, which may be empty,
  // waits in state.taken_back for tell_taken_back.
  if (interrupted.refused) {
    std::fprintf(out, "%s\n", interrupted.line.c_str());
    return kExitNoFile;
  }
  state.taken_back = interrupted.line;
  if (const int refused = open_equipment_file(state, path, out); refused != 0) {
    tell_taken_back(state, out);
    return refused;
  }
  // Made once the file is open and before the mode changes, so that it holds the mode the terminal
  // had at the start.
  Session session{state, console_get_mode()};
  count_read(state.file, state.unit_count);
  if (state.unit_count < 0) {
    tell_taken_back(state, out);
    std::fprintf(out, "%s is not an equipment file: its unit count reads as %d\n",
                 shown_path(path).c_str(), state.unit_count);
    return kExitNoFile;
  }
  state.display_path = display_path_of(path);
  // Text still buffered could otherwise come out after the mode change, in the middle of the
  // screen.
  std::fflush(out);

  if (!console_set_mode(kTextMode80x50)) {
    tell_taken_back(state, out);
    std::fprintf(stderr, "quorvel: %s\n", console_error());
    return kExitNoTerminal;
  }
  console_set_colour(kTextColour);
  console_set_background(kScreenBackground);
  console_clear();
  console_info(state.screen_info);
  state.clipboard.record.fill(0);
  try {
    run_unit_list(state);
  } catch (const ConsoleClosed&) {
    // Input ended or the user asked to stop: every change is in the file.
  }
  // Done here and not left to Session, whose destructor runs only on return: the reports below
  // have to appear on the ordinary screen.
  console_set_mode(session.saved_mode);
  tell_taken_back(state, out);
  report_session_backup(state, out);
  report_session_changes(state, out);
  report_clipboard_write(state, out);
  // Needs state.file still open, which holds until Session ends. A session whose edits no longer
  // sit under path ends with status 2, not 0.
  if (!equipment_still_at(state.file, path)) {
    // The edits went to a file that no longer has this name.
    std::fprintf(out,
                 "Warning: %s was removed or replaced while quorvel had it open; the changes "
                 "made are not in the file of that name.\n",
                 shown_path(path).c_str());
    return kExitNoFile;
  }
  return 0;
}
