// The real program in a shell in tmux, ended by Ctrl-C or by a signal on
// each of its screens: the terminal must be given back as it was and the
// file left whole, with every finished edit in it. Also writes past a file
// size limit, Ctrl-Z and fg, a closed standard error, and a window made too
// small and large again.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_folder.h"
#include "e2e/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Whether the folder holds its demo file.
bool made(const ProgramFolder& folder) { return fs::exists(folder.file("panzequp.eqp")); }

testing::AssertionResult consistent(const std::string& file) {
  if (file.size() < 2) return testing::AssertionFailure() << "no header: " << file.size();
  const auto count =
      static_cast<int16_t>(static_cast<uint8_t>(file[0]) | (static_cast<uint8_t>(file[1]) << 8));
  const size_t want = 2 + 50 * static_cast<size_t>(count < 0 ? 0 : count);
  if (count < 0 || file.size() != want)
    return testing::AssertionFailure() << "count " << count << ", " << file.size() << " bytes";
  return testing::AssertionSuccess();
}

// The shell line: the terminal's settings before and after, the program's
// pid (the sh execs it) and its exit status, all one job, so that the
// shell stops and resumes them together. setup runs in the sh just before
// the program (after the pid is written); arguments follow the program.
std::string command_line(const std::string& setup = "",
                         const std::string& arguments = "panzequp.eqp") {
  return "(stty -g > before.stty; sh -c 'echo $$ > pid; " + setup + " exec ./quorvel " + arguments +
         "'; echo \"EXIT=$?.\"; stty -g > after.stty)";
}

// The shell's prompt; captured rows lose their trailing blanks.
constexpr const char* kPrompt = "qvshell$";

// The row at whose start the shell printed the program's exit status, or -1.
int exit_row(const PaneText& screen) {
  for (size_t row = 0; row < screen.size(); ++row)
    if (screen[row].rfind("EXIT=", 0) == 0) return static_cast<int>(row);
  return -1;
}

enum class Ending { ctrl_c, sigterm, sighup };

struct Screen {
  std::string name;
  std::vector<std::string> keys;  // typed after the list shows, one send each
  std::string shown;              // what the screen then shows
};

const Screen kScreens[] = {
    {"unit list", {}, "Z - next page"},
    {"unit screen", {"5\r"}, "Q - back to the unit list"},
    {"number entry", {"5\r", "3 "}, "NEW VALUE:"},
    {"name editor", {"5\r", "0 ", "Tig"}, "NEW VALUE: Tig"},
    {"help viewer", {"5\r", "h0\r"}, "Item 0 - Unit Label"},
    {"pause", {"i", "\r"}, "INPUT: i"},
};

// Sends each piece of keys in turn; "\r" is Enter and "\x1b" is Esc.
void type(TmuxSession& session, const std::vector<std::string>& keys) {
  for (const std::string& piece : keys) {
    if (piece == "\r")
      session.send_key("Enter");
    else if (piece == "\x1b")
      session.send_key("Escape");
    else
      session.send_keys(piece);
  }
}

struct Case {
  const Screen* screen;
  Ending ending;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.screen->name << " " << static_cast<int>(c.ending);
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string name = info.param.screen->name;
  for (char& c : name)
    if (c == ' ') c = '_';
  switch (info.param.ending) {
    case Ending::ctrl_c:
      return name + "_CtrlC";
    case Ending::sigterm:
      return name + "_SIGTERM";
    case Ending::sighup:
      return name + "_SIGHUP";
  }
  return name;
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const Screen& screen : kScreens)
    for (Ending ending : {Ending::ctrl_c, Ending::sigterm, Ending::sighup})
      cases.push_back({&screen, ending});
  return cases;
}

// Where item 3 ("Hard Attack") of unit 5 lies in the file, and the value
// that each run starts with there, so that a test knows what it shows.
constexpr size_t kUnit5Item3 = 2 + 50 * 5 + 22;
constexpr uint8_t kOldValue = 42;
const std::string kHardAttack = "Hard Attack...........";

// The program started from an interactive shell (with job control) in
// tmux, in a folder of its own.
class ShellRun {
 public:
  ShellRun() {
    std::fstream file(folder.file("panzequp.eqp"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(kUnit5Item3);
    file.put(static_cast<char>(kOldValue));
  }

  // Starts the shell and the program from it; true when the list shows.
  // Starts the shell and the program from it; true when shown is on the screen.
  testing::AssertionResult start(const std::string& command = command_line(),
                                 const std::string& shown = "Z - next page") {
    if (!made(folder)) return testing::AssertionFailure() << "no demo file";
    const std::string shell = "cd " + shell_quoted(folder.path()) + " && env PS1='" + kPrompt +
                              " ' bash --norc --noprofile";
    if (!session.start(shell, 80, 50, {"LANG=C.UTF-8", "XDG_STATE_HOME=" + folder.file("state")}))
      return testing::AssertionFailure() << "tmux did not start";
    testing::AssertionResult prompt = session.wait_for(kPrompt);
    if (!prompt) return prompt;
    session.send_keys(command);
    session.send_key("Enter");
    return session.wait_for(shown);
  }

  // The program's pid, once the sh before it has written it; without one,
  // a pid that no process has, so that no signal reaches the test itself.
  pid_t program_pid() {
    pid_t pid = 0;
    const testing::AssertionResult written = session.wait_for([&](const PaneText&) {
      std::ifstream in(folder.file("pid"));
      return static_cast<bool>(in >> pid) && pid > 0;
    });
    if (written) return pid;
    ADD_FAILURE() << "no pid file\n" << written.message();
    return std::numeric_limits<pid_t>::max();
  }

  // Waits for the shell's own "EXIT=" row, then its prompt after it; the
  // command line on the rows above holds both strings too, but not at a
  // row's start.
  testing::AssertionResult wait_for_end() {
    testing::AssertionResult ended =
        session.wait_for([](const PaneText& screen) { return exit_row(screen) >= 0; });
    if (!ended) return ended;
    return session.wait_for([](const PaneText& screen) {
      const int row = exit_row(screen);
      for (size_t next = static_cast<size_t>(row) + 1; row >= 0 && next < screen.size(); ++next)
        if (screen[next].rfind(kPrompt, 0) == 0) return true;
      return false;
    });
  }

  // The program has ended with status and given the terminal back: its
  // screens are gone and the settings are those from before it.
  void expect_ended(int status) {
    const PaneText screen = session.capture();
    EXPECT_FALSE(screen_contains(screen, "Z - next page")) << screen_dump(screen);
    EXPECT_FALSE(screen_contains(screen, "Q - back to the unit list")) << screen_dump(screen);
    const int row = exit_row(screen);
    ASSERT_GE(row, 0) << screen_dump(screen);
    EXPECT_EQ(screen[static_cast<size_t>(row)], "EXIT=" + std::to_string(status) + ".")
        << screen_dump(screen);
    ASSERT_TRUE(session.wait_for(
        [&](const PaneText&) { return !file_text(folder.file("after.stty")).empty(); }));
    EXPECT_EQ(file_text(folder.file("after.stty")), file_text(folder.file("before.stty")));
  }

  ProgramFolder folder;
  TmuxSession session;
};

class SignalsE2e : public testing::TestWithParam<Case> {
 protected:
  ShellRun run;
};

// Whether the process has ended (a zombie not yet reaped counts).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  for (int i = 0; i < 3 && stat >> field; ++i) {
  }
  return !stat || field == "Z";
}

TEST_P(SignalsE2e, TheProgramEndsAndGivesTheTerminalBack) {
  const Case& c = GetParam();
  ASSERT_TRUE(run.start());
  const pid_t pid = run.program_pid();
  // The pause, if any, begins after its keys are sent.
  const auto typed = std::chrono::steady_clock::now();
  type(run.session, c.screen->keys);
  ASSERT_TRUE(run.session.wait_for(c.screen->shown));

  switch (c.ending) {
    case Ending::ctrl_c:
      run.session.send_key("C-c");
      break;
    case Ending::sigterm:
      ASSERT_EQ(kill(run.program_pid(), SIGTERM), 0);
      break;
    case Ending::sighup:
      ASSERT_EQ(kill(run.program_pid(), SIGHUP), 0);
      break;
  }
  ASSERT_TRUE(run.session.wait_for([&](const PaneText&) { return ended(pid); }));
  if (c.screen->name == "pause") {
    // 301 pauses of 10 ms would end no sooner than this.
    EXPECT_LT(std::chrono::steady_clock::now() - typed, milliseconds(3010))
        << "the end must cut the three-second pause short";
  }
  ASSERT_TRUE(run.wait_for_end());
  run.expect_ended(0);
  EXPECT_TRUE(consistent(file_text(run.folder.file("panzequp.eqp"))));
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, SignalsE2e, testing::ValuesIn(all_cases()), case_name);

// ---------------------------------------------------------------------------
// Every signal whose default ends a program, at the list, the unit screen
// and NEW VALUE:, after an item edit: the program ends the clean way with
// status 0, and the edit is in the file.

// One step: keys typed, then what the screen shows once they are taken.
struct Step {
  std::string keys;
  std::string shown;
};

// The file with bytes put at a position.
std::vector<uint8_t> with_bytes(std::vector<uint8_t> file, size_t at, const std::string& bytes) {
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(at));
  return file;
}

// The steps to a screen, with item 3 of unit 5 set to 77 on the way.
std::vector<Step> steps_to(const std::string& screen) {
  std::vector<Step> steps = {{"5\r", "Q - back to the unit list"}, {"3 77\r", kHardAttack + "77"}};
  if (screen == "list") steps.push_back({"q\r", "Z - next page"});
  if (screen == "number_entry") steps.push_back({"4 ", "NEW VALUE:"});
  return steps;
}

// Types each step's keys ("\r" is Enter) and waits for what it shows.
void take_steps(TmuxSession& session, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    std::string text;
    for (const char c : step.keys) {
      if (c != '\r') {
        text += c;
        continue;
      }
      if (!text.empty()) session.send_keys(text);
      text.clear();
      session.send_key("Enter");
    }
    if (!text.empty()) session.send_keys(text);
    ASSERT_TRUE(session.wait_for(step.shown));
  }
}

struct Signal {
  std::string name;
  int number;
};

void PrintTo(const Signal& s, std::ostream* out) { *out << s.name; }

// Written out, not taken from the program: those whose default action is
// to end the program (without a core dump), and SIGQUIT.
std::vector<Signal> ending_signals() {
  return {
      {"SIGINT", SIGINT},       {"SIGTERM", SIGTERM},
      {"SIGHUP", SIGHUP},       {"SIGQUIT", SIGQUIT},
      {"SIGPIPE", SIGPIPE},     {"SIGUSR1", SIGUSR1},
      {"SIGUSR2", SIGUSR2},     {"SIGALRM", SIGALRM},
      {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
      {"SIGXCPU", SIGXCPU},     {"SIGPOLL", SIGPOLL},
      {"SIGSTKFLT", SIGSTKFLT}, {"SIGPWR", SIGPWR},
      {"SIGRTMIN", SIGRTMIN},   {"SIGRTMIN_plus_7", SIGRTMIN + 7},
      {"SIGRTMAX", SIGRTMAX},
  };
}

struct SignalAt {
  Signal signal;
  std::string screen;
};

void PrintTo(const SignalAt& s, std::ostream* out) { *out << s.signal.name << " " << s.screen; }

std::vector<SignalAt> signals_at_screens() {
  std::vector<SignalAt> cases;
  for (const Signal& signal : ending_signals())
    for (const char* screen : {"list", "unit_screen", "number_entry"})
      cases.push_back({signal, screen});
  return cases;
}

class EndingSignalsE2e : public testing::TestWithParam<SignalAt> {
 protected:
  ShellRun run;
};

TEST_P(EndingSignalsE2e, EndTheProgramCleanlyWithTheFinishedEditsInTheFile) {
  const SignalAt& c = GetParam();
  const std::vector<uint8_t> before = run.folder.equipment();
  ASSERT_TRUE(run.start());
  take_steps(run.session, steps_to(c.screen));
  ASSERT_EQ(kill(run.program_pid(), c.signal.number), 0);
  ASSERT_TRUE(run.wait_for_end());
  run.expect_ended(0);
  EXPECT_EQ(run.folder.equipment(), with_bytes(before, kUnit5Item3, "\x4d"));
}

INSTANTIATE_TEST_SUITE_P(EverySignal, EndingSignalsE2e, testing::ValuesIn(signals_at_screens()),
                         [](const testing::TestParamInfo<SignalAt>& info) {
                           return info.param.signal.name + "_" + info.param.screen;
                         });

// Signals of a fault in the program (as a crash raises them): the terminal
// is given back and the program dies of the signal; the edits made are in
// the file.
class CrashSignalsE2e : public testing::TestWithParam<Signal> {
 protected:
  ShellRun run;
};

TEST_P(CrashSignalsE2e, GiveTheTerminalBackAndEndTheProgramByTheSignal) {
  const Signal& signal = GetParam();
  const std::vector<uint8_t> before = run.folder.equipment();
  ASSERT_TRUE(run.start(command_line("ulimit -c 0;")));
  take_steps(run.session, steps_to("unit_screen"));
  ASSERT_EQ(kill(run.program_pid(), signal.number), 0);
  ASSERT_TRUE(run.wait_for_end());
  run.expect_ended(128 + signal.number);
  EXPECT_EQ(run.folder.equipment(), with_bytes(before, kUnit5Item3, "\x4d"));
}

INSTANTIATE_TEST_SUITE_P(EveryCrash, CrashSignalsE2e,
                         testing::Values(Signal{"SIGSEGV", SIGSEGV}, Signal{"SIGILL", SIGILL},
                                         Signal{"SIGSYS", SIGSYS}, Signal{"SIGTRAP", SIGTRAP}),
                         [](const testing::TestParamInfo<Signal>& info) {
                           return info.param.name;
                         });

// ---------------------------------------------------------------------------
// A file size limit of 0: every write fails (with SIGXFSZ ignored, as
// EFBIG), and the program goes on, showing what the files hold. Leaving it
// ends with status 0 and the terminal as it was; the files are as before
// and no temporary file is left.

struct LimitedCase {
  std::string name;
  std::vector<Step> steps;  // the failing write and what the screen then shows
  std::vector<Step> leave;  // back to the list and out
};

void PrintTo(const LimitedCase& c, std::ostream* out) { *out << c.name; }

// Every file below the folder, by its path from there; folders are left
// out, since the backup folder may be made before its first write fails.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

class FileSizeLimitE2e : public testing::TestWithParam<LimitedCase> {
 protected:
  ShellRun run;
};

TEST_P(FileSizeLimitE2e, AWriteThatFailsLeavesTheFilesAsTheyWereAndTheProgramGoesOn) {
  const LimitedCase& c = GetParam();
  // A clipboard file from an earlier run, which "w" would replace.
  const std::string old_clipboard(50, 'k');
  {
    std::ofstream out(run.folder.file("quorvel.clp"), std::ios::binary);
    out << old_clipboard;
  }
  const std::vector<uint8_t> before = run.folder.equipment();
  std::vector<std::string> names = names_in(run.folder.path());
  for (const char* added : {"after.stty", "before.stty", "pid"}) names.push_back(added);
  std::sort(names.begin(), names.end());

  ASSERT_TRUE(run.start(command_line("ulimit -f 0;")));
  take_steps(run.session, c.steps);
  take_steps(run.session, c.leave);
  ASSERT_TRUE(run.wait_for_end());
  run.expect_ended(0);
  EXPECT_EQ(run.folder.equipment(), before);
  EXPECT_EQ(file_text(run.folder.file("quorvel.clp")), old_clipboard);
  EXPECT_EQ(names_in(run.folder.path()), names) << "no temporary file is left";
}

std::vector<LimitedCase> limited_cases() {
  const std::vector<Step> leave_unit = {{"q\r", "Z - next page"}, {"q\r", "EXIT="}};
  const std::string old_value = kHardAttack + std::to_string(kOldValue);
  return {
      // The edit fails: the screen shows the value the file holds.
      {"item_edit",
       {{"5\r", "Q - back to the unit list"}, {"3 250", "NEW VALUE: 250"}, {"\r", old_value}},
       leave_unit},
      {"paste",
       {{"1\r", "Q - back to the unit list"},
        {"c\r", "F - flush clipboard"},
        {"q\r", "Z - next page"},
        {"5\r", old_value},
        {"p\r", old_value}},
       leave_unit},
      // The file cannot grow: back at the list at once.
      {"append", {{"600\r", "Z - next page"}}, {{"q\r", "EXIT="}}},
      {"clipboard_write",
       {{"5\r", "Q - back to the unit list"}, {"c\r", "F - flush clipboard"}, {"w\r", "INPUT:"}},
       leave_unit},
  };
}

INSTANTIATE_TEST_SUITE_P(EveryWrite, FileSizeLimitE2e, testing::ValuesIn(limited_cases()),
                         [](const testing::TestParamInfo<LimitedCase>& info) {
                           return info.param.name;
                         });

// ---------------------------------------------------------------------------
// Ctrl-Z stops the program with the terminal given back; fg brings the
// screen back as it was, and the program goes on where it was.

struct SuspendCase {
  std::string name;
  std::vector<Step> steps;  // to the screen where Ctrl-Z is typed
  Step after;               // typed after fg
  std::vector<Step> leave;
  size_t changed_at;    // where the run changes the file
  std::string changed;  // the bytes put there
};

void PrintTo(const SuspendCase& c, std::ostream* out) { *out << c.name; }

class SuspendE2e : public testing::TestWithParam<SuspendCase> {
 protected:
  ShellRun run;
};

TEST_P(SuspendE2e, CtrlZStopsTheProgramAndFgBringsItBackAsItWas) {
  const SuspendCase& c = GetParam();
  const std::vector<uint8_t> expected = with_bytes(run.folder.equipment(), c.changed_at, c.changed);
  ASSERT_TRUE(run.start());
  take_steps(run.session, c.steps);
  const PaneText before = run.session.settled_capture();

  run.session.send_key("C-z");
  ASSERT_TRUE(run.session.wait_for("Stopped"));
  EXPECT_FALSE(screen_contains(run.session.capture(), "INPUT:"));
  // The terminal is the shell's again, with its settings from before.
  run.session.send_keys("stty -g > stopped.stty");
  run.session.send_key("Enter");
  ASSERT_TRUE(run.session.wait_for(
      [&](const PaneText&) { return !file_text(run.folder.file("stopped.stty")).empty(); }));
  EXPECT_EQ(file_text(run.folder.file("stopped.stty")), file_text(run.folder.file("before.stty")));

  run.session.send_keys("fg");
  run.session.send_key("Enter");
  EXPECT_TRUE(run.session.wait_for([&](const PaneText& screen) { return screen == before; }))
      << screen_dump(before);
  take_steps(run.session, {c.after});
  take_steps(run.session, c.leave);
  ASSERT_TRUE(run.wait_for_end());
  run.expect_ended(0);
  EXPECT_EQ(run.folder.equipment(), expected);
}

std::vector<SuspendCase> suspend_cases() {
  const std::vector<Step> leave_unit = {{"q\r", "Z - next page"}, {"q\r", "EXIT="}};
  return {
      {"list",
       {},
       {"5\r", "Q - back to the unit list"},
       leave_unit,
       kUnit5Item3,
       std::string(1, static_cast<char>(kOldValue))},
      {"unit_screen",
       {{"5\r", "Q - back to the unit list"}},
       {"3 201\r", kHardAttack + "201"},
       leave_unit,
       kUnit5Item3,
       "\xc9"},
      // Half a number typed: the rest after fg completes it.
      {"number_entry",
       {{"5\r", "Q - back to the unit list"}, {"3 2", "NEW VALUE: 2"}},
       {"03\r", kHardAttack + "203"},
       leave_unit,
       kUnit5Item3,
       "\xcb"},
      {"name_editor",
       {{"5\r", "Q - back to the unit list"}, {"0 Pan", "NEW VALUE: Pan"}},
       {"zer\r", "Unit Label.....Panzer"},
       leave_unit,
       2 + 50 * 5,
       std::string("Panzer") + std::string(14, '\0')},
  };
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, SuspendE2e, testing::ValuesIn(suspend_cases()),
                         [](const testing::TestParamInfo<SuspendCase>& info) {
                           return info.param.name;
                         });

// A signal that was ignored when the program started (as nohup ignores
// SIGHUP) stays ignored: the program goes on.
TEST(IgnoredSignalsE2e, StayIgnored) {
  ShellRun run;
  ASSERT_TRUE(run.start(command_line("trap \"\" HUP USR1;")));
  const pid_t pid = run.program_pid();
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  ASSERT_EQ(kill(pid, SIGUSR1), 0);
  take_steps(run.session, {{"5\r", "Q - back to the unit list"}, {"q\r", "Z - next page"}});
  take_steps(run.session, {{"q\r", "EXIT="}});
  ASSERT_TRUE(run.wait_for_end());
  run.expect_ended(0);
}

// The Linux console's terminfo names Ctrl-Z its suspend key, which curses
// then gives as a key of its own: Ctrl-Z stops the program there too, and
// fg brings the screen back.
TEST(SuspendOnTheLinuxConsoleE2e, CtrlZStopsTheProgramAndFgBringsItBack) {
  ShellRun run;
  ASSERT_TRUE(run.start("export TERM=linux; " + command_line()));
  take_steps(run.session, {{"5\r", "Q - back to the unit list"}});
  const PaneText before = run.session.settled_capture();
  run.session.send_key("C-z");
  ASSERT_TRUE(run.session.wait_for("Stopped"));
  // The shell's rows in the terminal's own colours, not in the frame's.
  const PaneText stopped = run.session.capture();
  const auto cells = run.session.capture_cells();
  for (size_t row = 0; row < stopped.size(); ++row)
    if (stopped[row].rfind("[1]+", 0) == 0) {
      EXPECT_EQ(cells[row][0].foreground, -1) << screen_dump(stopped);
      EXPECT_EQ(cells[row][0].background, -1) << screen_dump(stopped);
      EXPECT_FALSE(cells[row][0].bold) << screen_dump(stopped);
    }
  run.session.send_keys("fg");
  run.session.send_key("Enter");
  EXPECT_TRUE(run.session.wait_for([&](const PaneText& screen) { return screen == before; }))
      << screen_dump(before);
  take_steps(run.session, {{"q\r", "Z - next page"}, {"q\r", "EXIT="}});
  ASSERT_TRUE(run.wait_for_end());
  // No second screen on the Linux console: the last screen stays above the
  // shell's rows, and the terminal's settings are those from before.
  ASSERT_TRUE(run.session.wait_for(
      [&](const PaneText&) { return !file_text(run.folder.file("after.stty")).empty(); }));
  EXPECT_EQ(file_text(run.folder.file("after.stty")), file_text(run.folder.file("before.stty")));
}

// Where nothing can stop the program (started by a shell without job
// control), Ctrl-Z leaves it running, and its screen is shown again at once.
TEST(SuspendWithoutJobControlE2e, CtrlZLeavesTheScreenAsItWas) {
  ProgramFolder folder;
  ASSERT_TRUE(made(folder));
  TmuxSession session;
  ASSERT_TRUE(session.start(folder.command_with_status("panzequp.eqp"), 80, 50, {"LANG=C.UTF-8"}));
  ASSERT_TRUE(session.wait_for("Z - next page"));
  const PaneText before = session.settled_capture();
  const int program = session.running_pid();
  const std::string writes = writes_made(program);
  session.send_key("C-z");
  // The key is taken once the program has written and waits again.
  ASSERT_TRUE(session.wait_for([&](const PaneText&) {
    return writes_made(program) != writes &&
           wait_channel(program).find("poll") != std::string::npos;
  }));
  const PaneText after = session.settled_capture();
  EXPECT_EQ(after, before) << screen_dump(after);
  take_steps(session, {{"5\r", "Q - back to the unit list"}, {"q\r", "Z - next page"}});
  session.send_keys("q");
  session.send_key("Enter");
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(session.exit_status(), 0);
}

// A window made smaller while the program is stopped: after fg the notice
// shows, and the screen comes back once the window is large again.
TEST(SuspendBeforeAResizeE2e, FgShowsTheNoticeUntilTheWindowIsLargeAgain) {
  ShellRun run;
  ASSERT_TRUE(run.start());
  take_steps(run.session, {{"5\r", "Q - back to the unit list"}});
  const PaneText before = run.session.settled_capture();
  run.session.send_key("C-z");
  ASSERT_TRUE(run.session.wait_for("Stopped"));
  run.session.resize(60, 40);
  run.session.send_keys("fg");
  run.session.send_key("Enter");
  ASSERT_TRUE(run.session.wait_for("needs a terminal of at least"));
  run.session.resize(80, 50);
  EXPECT_TRUE(run.session.wait_for([&](const PaneText& screen) { return screen == before; }));
  take_steps(run.session, {{"q\r", "Z - next page"}, {"q\r", "EXIT="}});
  ASSERT_TRUE(run.wait_for_end());
  run.expect_ended(0);
}

// Ctrl-Z at the extension warning, before the screen is shown: stopped with
// the terminal as it was, and after fg the warning still waits for its key.
TEST(SuspendBeforeTheScreenE2e, CtrlZAtTheExtensionWarning) {
  ShellRun run;
  ASSERT_TRUE(run.start(command_line("cp panzequp.eqp units.dat;", "units.dat"),
                        "Press Q to quit, any other key to continue."));
  run.session.send_key("C-z");
  ASSERT_TRUE(run.session.wait_for("Stopped"));
  run.session.send_keys("stty -g > stopped.stty");
  run.session.send_key("Enter");
  ASSERT_TRUE(run.session.wait_for(
      [&](const PaneText&) { return !file_text(run.folder.file("stopped.stty")).empty(); }));
  EXPECT_EQ(file_text(run.folder.file("stopped.stty")), file_text(run.folder.file("before.stty")));
  run.session.send_keys("fg");
  run.session.send_key("Enter");
  ASSERT_TRUE(run.session.wait_for("fg"));
  EXPECT_FALSE(screen_contains(run.session.capture(), "Z - next page"));
  take_steps(run.session, {{"x", "Z - next page"}, {"q\r", "EXIT="}});
  ASSERT_TRUE(run.wait_for_end());
  run.expect_ended(0);
}

// Started with the standard error closed (as a launcher may start it):
// the program works as usual, and no message lands in the file.
TEST(ClosedStandardErrorE2e, TheProgramWorksAndOnlyTheEditIsInTheFile) {
  ShellRun run;
  const std::vector<uint8_t> before = run.folder.equipment();
  ASSERT_TRUE(run.start(command_line("", "panzequp.eqp 2>&-")));
  take_steps(run.session, steps_to("list"));
  take_steps(run.session, {{"q\r", "EXIT="}});
  ASSERT_TRUE(run.wait_for_end());
  run.expect_ended(0);
  EXPECT_EQ(run.folder.equipment(), with_bytes(before, kUnit5Item3, "\x4d"));
}

// Too small a window shows the notice; 80×50 again shows the same screen.
struct ResizedScreen {
  Screen screen;
  std::vector<std::string> leave;  // the keys that then end the program
};

void PrintTo(const ResizedScreen& s, std::ostream* out) { *out << s.screen.name; }

class ResizeE2e : public testing::TestWithParam<ResizedScreen> {};

TEST_P(ResizeE2e, ASmallWindowShowsTheNoticeAndTheScreenComesBack) {
  const Screen& s = GetParam().screen;
  ProgramFolder folder;
  ASSERT_TRUE(made(folder));
  TmuxSession session;
  ASSERT_TRUE(session.start(folder.command_with_status("panzequp.eqp"), 80, 50, {"LANG=C.UTF-8"}));
  ASSERT_TRUE(session.wait_for("Z - next page"));
  type(session, s.keys);
  ASSERT_TRUE(session.wait_for(s.shown));
  const PaneText before = session.settled_capture();

  struct Size {
    int width, height;
  };
  for (const Size size : {Size{80, 30}, Size{60, 50}, Size{40, 20}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    session.resize(size.width, size.height);
    ASSERT_TRUE(session.wait_for("needs a terminal of at least"));
    EXPECT_FALSE(screen_contains(session.capture(), s.shown));
    // In the terminal's own colours, not in those the last frame left.
    const PaneCell first = session.capture_cells()[0][0];
    EXPECT_EQ(first.text, "q");
    EXPECT_EQ(first.foreground, -1);
    EXPECT_EQ(first.background, -1);
    EXPECT_FALSE(first.bold);
    session.resize(80, 50);
    EXPECT_TRUE(session.wait_for([&](const PaneText& screen) { return screen == before; }));
  }
  type(session, GetParam().leave);
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_EQ(session.exit_status(), 0);
}

const ResizedScreen kResizedScreens[] = {
    {{"list", {}, "Z - next page"}, {"q\r"}},
    {{"unit", {"5\r"}, "Q - back to the unit list"}, {"q\r", "q\r"}},
    {{"number_entry", {"5\r", "3 "}, "NEW VALUE:"}, {"q\r", "q\r"}},
    {{"name_editor", {"5\r", "0 ", "Tig"}, "NEW VALUE: Tig"}, {"\r", "q\r", "q\r"}},
    {{"help_viewer", {"5\r", "h0\r"}, "Item 0 - Unit Label"}, {"\x1b", "q\r", "q\r"}},
};

INSTANTIATE_TEST_SUITE_P(EveryScreen, ResizeE2e, testing::ValuesIn(kResizedScreens),
                         [](const testing::TestParamInfo<ResizedScreen>& info) {
                           return info.param.screen.name;
                         });

}  // namespace
