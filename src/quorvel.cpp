// The program's entry point: the real terminal behind the console.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "console/console.h"
#include "console/terminal_backend.h"
#include "screens/main.h"
#include "screens/program_files.h"

// The real path of the running program; the command word when the system
// cannot tell it.
static std::string own_path(const char* command_word) {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return command_word != nullptr ? command_word : "quorvel";
  return std::string(path, static_cast<size_t>(length));
}

// The installed data folder (help files), found from where the program
// lies so that an installed tree works wherever it is put; the folder
// configured at build time when that one is missing.
static std::string data_folder(const std::string& program_path) {
  const size_t slash = program_path.rfind('/');
  if (slash != std::string::npos) {
    const std::string found = program_path.substr(0, slash + 1) + QUORVEL_RELATIVE_DATA_DIR;
    struct stat info {};
    if (stat(found.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return found;
  }
  return QUORVEL_DATA_DIR;
}

int main(int argc, char** argv) {
  ProgramStart start;
  for (int i = 1; i < argc; ++i) start.arguments.emplace_back(argv[i]);
  start.program_path = own_path(argc > 0 ? argv[0] : nullptr);
  start.data_dir = data_folder(start.program_path);
  start.user_data_dir = user_data_folder();
  TerminalBackend backend;
  console_use_backend(backend);
  return quorvel_main(start);
}
