/*
 * Gives each test a temporary folder with a copy of the program, its help files and a fresh demo
 * file, removed by the destructor. The command builders return shell text that enters this folder
 * first, and the readers load the demo file from disk again on each call.
 */
#include "e2e/program_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  // A single quote closes the string, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

ProgramFolder::ProgramFolder() {
  std::string pattern = (fs::temp_directory_path() / "quorvel-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  const fs::path binary = QUORVEL_BINARY;
  fs::copy_file(binary, file("quorvel"));
  for (const auto& entry : fs::directory_iterator(binary.parent_path()))
    if (entry.path().filename().string().starts_with("quorvel.h"))
      fs::copy_file(entry.path(), path_ / entry.path().filename());
  const std::string make =
      shell_quoted(MAKE_DEMO_BINARY) + " " + shell_quoted(file("panzequp.eqp"));
  if (std::system(make.c_str()) != 0) throw std::runtime_error("make_demo failed");
}

ProgramFolder::~ProgramFolder() {
  // With an error code, a failed removal doesn't throw out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// Backups go into this folder, not the user's state folder.
std::string ProgramFolder::state_home() const {
  return "export XDG_STATE_HOME=" + shell_quoted(file("state")) + " &&";
}

std::string ProgramFolder::command(const std::string& arguments) const {
  // exec replaces the shell with the program, so no shell waits behind it.
  return "cd " + shell_quoted(path_) + " && " + state_home() + " exec ./quorvel " + arguments;
}

std::string ProgramFolder::command_with_status(const std::string& arguments) const {
  return "cd " + shell_quoted(path_) + " && " + state_home() + " ./quorvel " + arguments;
}

std::vector<uint8_t> ProgramFolder::equipment() const {
  std::ifstream in(file("panzequp.eqp"), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ProgramFolder::unit_name(int unit) const {
  const std::vector<uint8_t> bytes = equipment();
  // Records of 50 bytes follow a 2-byte start: unit 13 begins at 652.
  const size_t start = 2 + 50 * static_cast<size_t>(unit);
  std::string name;
  for (size_t i = start; i < start + 20 && i < bytes.size() && bytes[i] != 0; ++i)
    name += static_cast<char>(bytes[i]);
  return name;
}
