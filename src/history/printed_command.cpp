#include "history/printed_command.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/path_parts.h"
#include "text/shown_text.h"

static std::string chosen_word = "quorvel";

// The program that a shell finds by this name through PATH, as its real
// path; empty when none. A relative entry of PATH (".", or an empty one)
// finds a program only from one folder, so it finds none here.
static std::string found_through_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  const std::string entries = path;
  for (size_t start = 0; start <= entries.size();) {
    size_t end = entries.find(':', start);
    if (end == std::string::npos) end = entries.size();
    const std::string folder = entries.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder[0] != '/') continue;
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return real_path(candidate);
  }
  return "";
}

void choose_program_word(const std::string& started_as, const std::string& program_path) {
  const bool by_name = !started_as.empty() && started_as.find('/') == std::string::npos;
  const std::string real = real_path(program_path);
  if (by_name && !real.empty() && found_through_path(started_as) == real)
    chosen_word = shell_word(started_as);
  else
    chosen_word = shell_word(real.empty() ? program_path : real);
}

std::string program_word() { return chosen_word; }

std::string file_word(const std::string& path) {
  std::string real = real_path(path);
  if (real.empty()) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string folder_real = real_path(folder.empty() ? "/" : folder);
    const std::string name = name_part(path);
    real = folder_real.empty() ? path : (folder_real == "/" ? "" : folder_real) + "/" + name;
  }
  return shell_word(real);
}

// A byte that a terminal could take for a control, or that is no UTF-8:
// written as an octal escape inside $'...', which bash and zsh read back.
static std::string escaped_word(const std::string& path) {
  std::string word = "$'";
  char octal[8];
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'') {
      word += '\\';
      word += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      word += octal;
    } else {
      word += c;
    }
  }
  return word + "'";
}

std::string shell_word(const std::string& path) {
  if (!path.empty() && path[0] == '-') return shell_word("./" + path);  // not read as an option
  if (shown_path(path) != path) return escaped_word(path);
  static const char kPlain[] = "%+,-./:=@_";
  bool plain = !path.empty();
  for (const char c : path)
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::strchr(kPlain, c) == nullptr)
      plain = false;
  if (plain) return path;
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
