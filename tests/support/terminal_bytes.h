#pragma once
// Counting what the program sends to a terminal: the whole program on the
// terminal backend inside a pseudo-terminal, its output cut at every wait
// for a key; and what an ideal and a naive update of the same change cost.

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

// ---- What a change of the screen costs on an xterm-like terminal ---------

// Bytes of the cheapest update we know for turning the terminal from
// `before` into `after`: only the changed cells, each run after the
// shortest cursor move (absolute, relative, CR/LF, or overwriting a few
// unchanged cells), an SGR only when the colour differs from the last one
// sent, repeated characters as REP, blanks to the row's end as EL, and a
// clear first when that is cheaper; then the cursor where the program puts
// it. The cursor starts where `before` had it; `colour` is the colour in
// effect at the start (kUnknownColour when not known) and becomes the one
// in effect at the end, so that a sequence of updates can be costed.
// SGRs name the colours as the program's colour mode does: the terminal's
// own 16 ("\x1b[91m") or the VGA ones from the 256 ("\x1b[38;5;203m").
constexpr int kUnknownColour = -1;
enum class SgrColours { sixteen, vga };
// With in_place, no scroll: every cell goes where it stays.
size_t ideal_update_bytes(const ScreenBuffer& before, const ScreenBuffer& after, int& colour,
                          SgrColours colours = SgrColours::sixteen, bool in_place = false);
// The same with the colour at the start unknown.
size_t ideal_update_bytes(const ScreenBuffer& before, const ScreenBuffer& after);

// Bytes of a naive full repaint of `after`: home, then every cell, an SGR
// whenever the colour changes, and an absolute move at the start of every
// further row.
size_t full_repaint_bytes(const ScreenBuffer& after, SgrColours colours = SgrColours::sixteen);

// Bytes of repainting just the rows that changed, from their first to their
// last changed column, each after an absolute move, with SGRs as needed.
size_t changed_rows_bytes(const ScreenBuffer& before, const ScreenBuffer& after,
                          SgrColours colours = SgrColours::sixteen);

// ---- The program in a pseudo-terminal --------------------------------------

struct PtyOptions {
  std::vector<std::string> arguments;  // the words after the program's own
  std::string program_path;            // where help and clipboard files are looked for
  std::string data_dir;
  std::string user_data_dir;
  std::string colours;  // the --colours value; empty: chosen from the terminal
  std::string term = "xterm-256color";
  // NAME=VALUE settings added; the hints at a terminal's colours
  // (COLORTERM, XTERM_VERSION, VTE_VERSION, KONSOLE_VERSION) are unset else.
  std::vector<std::string> environment;
  int timeout_ms = 20000;  // longest wait for the program to reach its next key
  // What the terminal answers once the program asks for its device
  // attributes ("\x1b[c"); nothing when empty.
  std::string answer;
};

// What the program did between two waits for a key.
struct Phase {
  std::string output;      // bytes written to the terminal
  ScreenBuffer screen;     // the cell buffer presented before the wait
  double child_cpu = 0;    // the program's CPU seconds used in the phase
  double present_cpu = 0;  // of which in the terminal backend's present()
  int frames = 0;          // waits for a key before which output went out
};

// The program (quorvel_main on the terminal backend) in a child process
// whose terminal is an 80×50 pseudo-terminal (xterm-256color unless told)
// in C.UTF-8.
// Before each key read the child writes a mark into its output stream and
// its cell buffer and CPU clock into a side pipe; the parent cuts the
// stream at the marks. The mark is in-band because a pty's master may make
// the last bytes readable only a little after the child's write returned.
class PtySession {
 public:
  explicit PtySession(const PtyOptions& options);
  ~PtySession();  // ends the program with Ctrl-C and waits for it
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // False, with error() set, when the program could not be started or did
  // not reach its first key wait.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // What happened up to the first key wait: the first frame.
  const Phase& first() const { return first_; }
  // The screen at the last key wait.
  const ScreenBuffer& screen() const { return screen_; }

  // Sends one key's bytes and waits for the next key wait; false on a
  // timeout or when the program ended (error() says which).
  bool key(std::string_view bytes, Phase& phase);

  // A key for each element, the phases summed: bytes appended, the last
  // screen, CPU added.
  bool keys(const std::vector<std::string>& keys, Phase& total);
  // The bytes of many keys in one write, as when they are typed ahead, and
  // the waits for as many keys, summed likewise.
  bool typed_ahead(std::string_view bytes, int key_count, Phase& total);

 private:
  bool wait_phase(Phase& phase);

  pid_t child_ = -1;
  int master_ = -1;
  int side_ = -1;
  int timeout_ms_;
  std::string answer_;  // still to be sent
  unsigned next_mark_ = 0;
  double last_cpu_ = 0;
  double last_present_cpu_ = 0;
  std::string pending_;       // output read but not yet cut
  std::string side_pending_;  // side-pipe bytes read but not yet used
  std::string error_;
  Phase first_;
  ScreenBuffer screen_;
};

// The bytes another program (argv, looked up in PATH) sends to the same
// kind of pseudo-terminal until it has been quiet for a while: its first
// frame. False, with why, when it does not start or sends nothing.
bool other_program_first_frame(const std::vector<std::string>& argv, size_t& bytes,
                               std::string& why);

// A program as a user runs it (argv, looked up in PATH: ours, or a peer
// such as hexedit) in the same kind of pseudo-terminal. A frame is done
// when the program has written, then sent nothing for a moment and sleeps
// (it waits for a key).
class ProgramInTerminal {
 public:
  // environment: NAME=VALUE settings added to the usual ones.
  ProgramInTerminal(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment = {});
  ~ProgramInTerminal();  // ends the program with SIGKILL and waits for it
  ProgramInTerminal(const ProgramInTerminal&) = delete;
  ProgramInTerminal& operator=(const ProgramInTerminal&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Wall seconds from the start to the last byte of the first frame, and
  // the program's CPU seconds to the frame's end.
  double start_seconds() const { return start_seconds_; }
  double start_cpu() const { return start_cpu_; }
  const std::string& first_frame() const { return first_frame_; }
  // The program's CPU seconds so far.
  double cpu_seconds() const;
  // Sends one key's bytes and waits for its frame; the frame's bytes
  // appended to output where given. False, with error() set, on a timeout.
  bool key(std::string_view bytes, std::string* output = nullptr);
  // Sends the bytes of many keys at once, as when they are typed ahead,
  // and reads what the program writes, each part handed to shown (first
  // none), until the program has read every key, shown last said the
  // screen is the one awaited, and the program waits for a key. False,
  // with error() set, on a timeout or when the program ended.
  bool type_ahead(std::string_view bytes, const std::function<bool(std::string_view)>& shown);
  // The program's process, for what /proc tells of it.
  pid_t pid() const { return child_; }

 private:
  bool wait_frame(std::string& output, double& last_byte_seconds);
  bool keys_unread() const;

  pid_t child_ = -1;
  int master_ = -1;
  clockid_t cpu_clock_{};
  double start_seconds_ = 0, start_cpu_ = 0;
  std::string first_frame_;
  std::string error_;
};

// Key bytes as a terminal sends them: each character of text a key.
std::vector<std::string> text_keys(std::string_view text);
constexpr const char* kDownKey = "\x1bOB";  // Down with the keypad in application mode
constexpr const char* kUpKey = "\x1bOA";
constexpr const char* kPageDownKey = "\x1b[6~";
constexpr const char* kPageUpKey = "\x1b[5~";
