#pragma once
// A folder of its own for one run of the real program: a copy of the
// program (so that its clipboard file lands here), the help files that the
// build puts beside it, and a fresh demo equipment file "panzequp.eqp".

#include <cstdint>
#include <string>
#include <vector>

class ProgramFolder {
 public:
  ProgramFolder();
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // A shell command that runs the program in this folder with arguments.
  std::string command(const std::string& arguments = "") const;
  // The same, but the shell waits for the program, so that a command after
  // it (and TmuxSession::exit_status) sees the program's exit status.
  std::string command_with_status(const std::string& arguments = "") const;
  // The demo file's bytes as they are now.
  std::vector<uint8_t> equipment() const;
  // The name of a unit as the demo file holds it now.
  std::string unit_name(int unit) const;

 private:
  std::string state_home() const;
  std::string path_;
};

// text in single quotes for the shell.
std::string shell_quoted(const std::string& text);
