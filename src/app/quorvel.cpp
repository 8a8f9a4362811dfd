// The program's entry point: the real terminal behind the console.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>

#include "app/main.h"
#include "console/console.h"
#include "console/terminal_backend.h"
#include "data/file_io.h"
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

// Descriptors 0, 1 and 2 open, on /dev/null where they were closed, so that
// no file the program opens takes their place and receives its messages.
static bool open_standard_streams() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    UniqueFd opened(open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY));
    if (!opened.valid()) return false;
    // The lowest free descriptor: this one, as those below it are open. It
    // stays open for the whole run.
    if (opened.get() == descriptor)
      opened.release();
    else
      dup2(opened.get(), descriptor);
  }
  return true;
}

int main(int argc, char** argv) {
  // Without /dev/null there is nowhere to say why: the status of a terminal
  // that cannot be used.
  if (!open_standard_streams()) return 3;
  // A write past the file size limit then fails like any other write
  // instead of killing the program with the terminal in full-screen mode.
  std::signal(SIGXFSZ, SIG_IGN);
  ProgramStart start;
  for (int i = 1; i < argc; ++i) start.arguments.emplace_back(argv[i]);
  start.program_path = own_path(argc > 0 ? argv[0] : nullptr);
  if (argc > 0) start.started_as = argv[0];
  start.data_dir = data_folder(start.program_path);
  start.user_data_dir = user_data_folder();
  TerminalBackend backend;
  console_use_backend(backend);
  return quorvel_main(start);
}
