/*
 * Drives a program inside tmux by running the tmux client once per request and reading what it
 * prints. Requests go through tmux(), which adds the private socket, and run(), which forks the
 * client and collects its output; details of running processes come from /proc instead. start()
 * has to come first, since the other calls address the session it creates, and the destructor
 * shuts the server down. The pane announces nothing by itself, so waiting means polling every 20
 * ms until a condition holds or a deadline passes.
 */
#include "e2e/tmux_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

constexpr const char* kSession = "e2e";

// Runs argv without a shell, so that no text typed by a test is parsed;
// gives what it wrote to stdout.
std::string run(const std::vector<std::string>& argv, int* status) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> pointers;
    for (const std::string& argument : argv)
      pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    execvp(pointers[0], pointers.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process; the caller
    // sees 127 as the status when tmux cannot be run.
    _exit(127);
  }
  // The parent's copy of the write end must go, or read() would never see the end of the output.
  close(out[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int wait_status = 0;
  // Waiting comes only after the output is read to its end, since a child blocked on a full pipe
  // would never exit. A wait_status of -1 fails WIFEXITED, so a failed fork and a death by signal
  // both report -1.
  if (child < 0 || waitpid(child, &wait_status, 0) != child) wait_status = -1;
  if (status != nullptr) *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return output;
}

// "a\n\nb\n" gives three rows, "a", "" and "b"; empty text gives none, not one blank row.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The bytes of the UTF-8 character that starts with lead.
size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

struct Pen {
  int foreground = -1;
  int background = -1;
  bool bold = false;
};

// Applies the parameters of one SGR sequence ("1;38;5;9" and the like).
void apply_sgr(const std::string& parameters, Pen& pen) {
  std::vector<int> codes;
  std::string number;
  // The added ";" closes the last number, so "1;38;5;9" gives 1, 38, 5, 9. An empty parameter
  // counts as 0, so a bare ESC[m resets the pen.
  for (char c : parameters + ";") {
    if (c == ';' || c == ':') {
      codes.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
      number.clear();
    } else {
      number += c;
    }
  }
  for (size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    if (code == 0) {
      pen = Pen{};
    } else if (code == 1) {
      pen.bold = true;
    } else if (code == 22) {
      pen.bold = false;
    } else if (code >= 30 && code <= 37) {
      pen.foreground = code - 30;
    } else if (code >= 40 && code <= 47) {
      pen.background = code - 40;
    } else if (code >= 90 && code <= 97) {
      pen.foreground = code - 90 + 8;
    } else if (code >= 100 && code <= 107) {
      pen.background = code - 100 + 8;
    } else if (code == 39) {
      pen.foreground = -1;
    } else if (code == 49) {
      pen.background = -1;
    } else if ((code == 38 || code == 48) && i + 1 < codes.size()) {
      // 38;5;9 sets foreground 9, and 38;2;255;128;0 sets kDirectColour + 0xFF8000. The operands
      // are then skipped, or they would be read as codes of their own, a 1 as bold.
      int& colour = code == 38 ? pen.foreground : pen.background;
      if (codes[i + 1] == 5 && i + 2 < codes.size()) {
        colour = codes[i + 2];
        i += 2;
      } else if (codes[i + 1] == 2 && i + 4 < codes.size()) {
        // A direct colour: kDirectColour + 0xRRGGBB.
        colour = kDirectColour + (codes[i + 2] << 16 | codes[i + 3] << 8 | codes[i + 4]);
        i += 4;
      }
    }
  }
}

}  // namespace

bool screen_contains(const PaneText& screen, const std::string& text) {
  for (const std::string& row : screen)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

std::string screen_dump(const PaneText& screen) {
  std::string dump = "---- screen ----\n";
  for (size_t row = 0; row < screen.size(); ++row) {
    char number[24];
    std::snprintf(number, sizeof number, "%2zu|", row + 1);
    dump.append(number).append(screen[row]).append("\n");
  }
  return dump + "----------------\n";
}

TmuxSession::TmuxSession() {
  static int sessions = 0;
  // The process id and the counter keep sessions apart, also between test processes running at
  // once: the second session of process 4321 gets quorvel-e2e-4321-2.
  socket_ = "quorvel-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
  status_file_ = "/tmp/" + socket_ + ".status";
}

TmuxSession::~TmuxSession() {
  if (started_) tmux({"kill-server"});
  if (!socket_path_.empty()) std::remove(socket_path_.c_str());
  std::remove(status_file_.c_str());
}

std::string TmuxSession::tmux(const std::vector<std::string>& arguments, int* status) {
  std::vector<std::string> argv = {"tmux", "-u", "-L", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run(argv, status);
}

bool TmuxSession::start(const std::string& command, int width, int height,
                        const std::vector<std::string>& environment) {
  // tmux sets TERM in the pane from its default-terminal option.
  std::string terminal = "tmux-256color";
  for (const std::string& setting : environment)
    if (setting.rfind("TERM=", 0) == 0) terminal = setting.substr(5);
  // The options come before the session, so that they hold from its start.
  // No message on an ended pane: it would scroll the screen up a row.
  std::vector<std::string> arguments = {"start-server"};
  // A ";" argument of its own separates tmux commands, so the whole set-up goes in one client
  // call. Between separate calls the server, still without a session, could exit and lose the
  // options.
  const auto then = [&arguments](std::initializer_list<std::string> command_words) {
    arguments.push_back(";");
    arguments.insert(arguments.end(), command_words);
  };
  then({"set", "-s", "escape-time", "0"});
  then({"set", "-g", "remain-on-exit", "on"});
  then({"set", "-g", "remain-on-exit-format", ""});
  then({"set", "-g", "status", "off"});
  then({"set", "-g", "default-terminal", terminal});
  then({"new-session", "-d", "-s", kSession, "-x", std::to_string(width), "-y",
        std::to_string(height)});
  // These belong to new-session and so come before the command words. There the command is passed
  // as $1 and the status file as $2, so neither has to be quoted into the script.
  for (const std::string& setting : environment) {
    arguments.push_back("-e");
    arguments.push_back(setting);
  }
  // The shell notes the status in a file: tmux 3.3 does not always learn it
  // when the program ends at once.
  arguments.insert(arguments.end(),
                   {"/bin/sh", "-c", "eval \"$1\"; echo $? > \"$2\"", "sh", command, status_file_});
  int status = 0;
  tmux(arguments, &status);
  // Set even when tmux reported failure: the server may be up without the session, and the
  // destructor must still kill it.
  started_ = true;
  const PaneText socket = split_lines(tmux({"display-message", "-p", "#{socket_path}"}));
  if (!socket.empty()) socket_path_ = socket.front();
  return status == 0;
}

void TmuxSession::send_keys(const std::string& text) {
  // -l types the text literally, and -- lets it begin with a dash.
  tmux({"send-keys", "-t", kSession, "-l", "--", text});
}

void TmuxSession::send_key(const std::string& name) { tmux({"send-keys", "-t", kSession, name}); }

void TmuxSession::resize(int width, int height) {
  tmux(
      {"resize-window", "-t", kSession, "-x", std::to_string(width), "-y", std::to_string(height)});
}

PaneText TmuxSession::capture() {
  return split_lines(tmux({"capture-pane", "-p", "-t", kSession}));
}

PaneText TmuxSession::capture_joined() {
  return split_lines(tmux({"capture-pane", "-p", "-J", "-t", kSession}));
}

std::string wait_channel(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/wchan");
  std::string channel;
  std::getline(file, channel);
  // A "0" names no channel, so it counts the same as a file that cannot be read.
  return channel == "0" ? "" : channel;
}

std::string writes_made(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(file, line);)
    if (line.rfind("syscw:", 0) == 0) return line;
  return "";
}

PaneText TmuxSession::settled_capture(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The write count and the wait channel are read before the two captures and compared again
    // after them, so a write made in between sends the loop round again. The process is looked up
    // anew each time, as the pane may have started another.
    const int program = running_pid();
    const std::string writes = writes_made(program);
    const std::string channel = wait_channel(program);
    // Asleep in poll or select: everything drawn is in the terminal.
    const bool waiting =
        channel.find("poll") != std::string::npos || channel.find("select") != std::string::npos;
    if (waiting || channel.empty()) {
      const PaneText first = capture();
      // Where the kernel tells nothing, no change for a fifth of a second.
      if (channel.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const PaneText second = capture();
      if (first == second && writes_made(program) == writes && wait_channel(program) == channel)
        return second;
    }
    // On timeout the caller gets the screen as it stands, with no sign that it had not settled.
    if (std::chrono::steady_clock::now() >= deadline) return capture();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::vector<PaneCell>> TmuxSession::capture_cells() {
  // -e keeps the colour sequences and -N the trailing spaces, so blank cells at the end of a row
  // keep their background.
  const std::string text = tmux({"capture-pane", "-p", "-e", "-N", "-t", kSession});
  std::vector<std::vector<PaneCell>> rows(1);
  Pen pen;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      rows.emplace_back();
      ++i;
    } else if (byte == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = i + 2;
      while (end < text.size() && !(text[end] >= '@' && text[end] <= '~')) ++end;
      // Only sequences ending in "m" change the pen; others are skipped whole. For ESC[38;5;9m at
      // i = 0, end is 8, the parameters are the 6 characters from index 2, and reading goes on at
      // 9.
      if (end < text.size() && text[end] == 'm') apply_sgr(text.substr(i + 2, end - i - 2), pen);
      i = end + 1;
    } else if (byte == 0x1B && i + 1 < text.size() && text[i + 1] == ']') {
      // An operating system command, to BEL or ESC backslash: not a cell.
      size_t end = i + 2;
      while (end < text.size() && text[end] != '\a' && text[end] != 0x1B) ++end;
      // ESC backslash takes two bytes to step over, BEL one.
      i = end + (end < text.size() && text[end] == 0x1B ? 2 : 1);
    } else if (byte == 0x1B) {
      i += 2;
    } else {
      const size_t length = utf8_length(byte);
      rows.back().push_back(
          PaneCell{text.substr(i, length), pen.foreground, pen.background, pen.bold});
      i += length;
    }
  }
  // The newline after the last row has opened one more, which is not part of the screen.
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

testing::AssertionResult TmuxSession::wait_for(const std::string& text,
                                               std::chrono::milliseconds timeout) {
  const testing::AssertionResult found =
      wait_for([&text](const PaneText& screen) { return screen_contains(screen, text); }, timeout);
  if (found) return found;
  return testing::AssertionFailure() << "\"" << text << "\" did not show\n" << found.message();
}

testing::AssertionResult TmuxSession::wait_for(const std::function<bool(const PaneText&)>& ready,
                                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const PaneText screen = capture();
    // The condition is tried before the deadline is looked at, so even a zero timeout gives it one
    // chance, and the failure shows the very screen it refused.
    if (ready(screen)) return testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= deadline)
      return testing::AssertionFailure() << "timed out after " << timeout.count() << " ms\n"
                                         << screen_dump(screen);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

testing::AssertionResult TmuxSession::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pane_dead()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return testing::AssertionFailure()
             << "the program did not end within " << timeout.count() << " ms\n"
             << screen_dump(capture());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return testing::AssertionSuccess();
}

bool TmuxSession::pane_dead() {
  // A failed tmux call gives an empty string and so counts as still running: wait_for_exit() then
  // times out instead of passing.
  return tmux({"display-message", "-p", "-t", kSession, "#{pane_dead}"}) == "1\n";
}

int TmuxSession::exit_status() {
  // The shell writes the file before it ends itself, so the status is complete once the pane is
  // dead. If the file cannot be read, status stays -1.
  if (!pane_dead()) return -1;
  std::ifstream file(status_file_);
  int status = -1;
  file >> status;
  return status;
}

std::string TmuxSession::pane_title() {
  std::string title = tmux({"display-message", "-p", "-t", kSession, "#{pane_title}"});
  if (!title.empty() && title.back() == '\n') title.pop_back();
  return title;
}

int TmuxSession::pane_pid() {
  return std::atoi(tmux({"display-message", "-p", "-t", kSession, "#{pane_pid}"}).c_str());
}

int TmuxSession::running_pid() {
  // Goes down one generation per round, taking the last child listed: from sh 100 over bash 101 to
  // the program 102, which has no children and is the answer. A process that has gone lists none
  // either, so its id is returned.
  std::string pid = std::to_string(pane_pid());
  for (;;) {
    std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
    std::string child, newest;
    while (children >> child) newest = child;
    if (newest.empty()) return std::atoi(pid.c_str());
    pid = newest;
  }
}

std::string TmuxSession::pane_tty() {
  std::string tty = tmux({"display-message", "-p", "-t", kSession, "#{pane_tty}"});
  if (!tty.empty() && tty.back() == '\n') tty.pop_back();
  return tty;
}
