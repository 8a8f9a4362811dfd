// Feeds arbitrary keys to the whole program on the scripted console and
// checks, at every key read, that the equipment file still agrees with its
// header and that the cursor is on the screen.
//
// Input bytes are plain keys 0-255, except two that introduce something:
//   0xE0 b    the extended key with scan code b (0xE0 0xE0 and 0xE0 0xE1 are
//             the plain keys 0xE0 and 0xE1);
//   0xE1 n k  key k, 16 × (n + 1) times, for long words and long pastes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main.h"
#include "console/console.h"
#include "support/script_backend.h"

namespace {

constexpr size_t kMaxKeys = 2000;
constexpr int kUnits = 30;
constexpr uint8_t kExtendedPrefix = 0xE0;
constexpr uint8_t kRepeatPrefix = 0xE1;

struct Folder {
  std::string root, bin, equipment, program, help, clipboard;
};

// One folder per process, so that parallel jobs do not share files.
const Folder& folder() {
  static const Folder f = [] {
    Folder made;
    made.root =
        (std::filesystem::temp_directory_path() / ("quorvel-fuzz-" + std::to_string(getpid())))
            .string();
    made.bin = made.root + "/bin";
    made.equipment = made.root + "/panzequp.eqp";
    made.program = made.bin + "/quorvel";
    made.help = made.bin + "/quorvel.h5";
    made.clipboard = made.bin + "/quorvel.clp";
    return made;
  }();
  return f;
}

void remove_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder().root, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string record(int unit) {
  std::string bytes(50, '\0');
  const std::string name = "Unit " + std::to_string(unit);
  bytes.replace(0, name.size(), name);
  for (int i = 20; i < 50; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(unit * 7 + i);
  return bytes;
}

// Fresh files for every input, so that one input cannot change the next.
void make_files() {
  const Folder& f = folder();
  std::error_code ignored;
  std::filesystem::remove_all(f.root, ignored);
  std::filesystem::create_directories(f.bin);
  std::string equipment = {static_cast<char>(kUnits), 0};
  for (int unit = 0; unit < kUnits; ++unit) equipment += record(unit);
  write_file(f.equipment, equipment);
  write_file(f.clipboard, record(99));
  // More lines than the viewer keeps, some longer than its width, and the
  // codes a text file may hold.
  std::string help;
  for (int line = 0; line < 520; ++line) {
    help += "Help line " + std::to_string(line);
    if (line % 7 == 0) help += std::string(70, 'w');
    if (line % 11 == 0) help += "\t\b\a\xB0\xDB";
    help += line % 3 == 0 ? "\r\n" : "\n";
  }
  help += "\x1A after the end";
  write_file(f.help, help);
}

std::vector<int> keys_of(const uint8_t* data, size_t size) {
  std::vector<int> keys;
  for (size_t i = 0; i < size && keys.size() < kMaxKeys; ++i) {
    const uint8_t byte = data[i];
    if (byte == kExtendedPrefix && i + 1 < size) {
      const uint8_t next = data[++i];
      if (next == kExtendedPrefix || next == kRepeatPrefix)
        keys.push_back(next);
      else
        keys.push_back(extended_key(next));
    } else if (byte == kRepeatPrefix && i + 2 < size) {
      const size_t times = 16 * (static_cast<size_t>(data[i + 1]) + 1);
      const int key = data[i + 2];
      i += 2;
      for (size_t k = 0; k < times && keys.size() < kMaxKeys; ++k) keys.push_back(key);
    } else {
      keys.push_back(byte);
    }
  }
  return keys;
}

[[noreturn]] void fail(const char* what, long a, long b) {
  std::fprintf(stderr, "keyboard_fuzz: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

// The file as the system has it: its length must be what its count says.
void check_file() {
  const int descriptor = open(folder().equipment.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) fail("the equipment file is gone", errno, 0);
  uint8_t header[2] = {0, 0};
  const ssize_t got = pread(descriptor, header, sizeof header, 0);
  struct stat status {};
  fstat(descriptor, &status);
  close(descriptor);
  if (got != 2) fail("the header cannot be read", got, status.st_size);
  const auto count = static_cast<int16_t>(header[0] | (header[1] << 8));
  if (count < 0) fail("the count is negative", count, status.st_size);
  if (status.st_size != 2 + 50 * static_cast<long>(count))
    fail("the length disagrees with the count", count, status.st_size);
}

void check_screen() {
  const ScreenBuffer& s = console_screen();
  if (s.cursor_column < 1 || s.cursor_column > kScreenWidth || s.cursor_row < 1 ||
      s.cursor_row > kScreenHeight)
    fail("the cursor is off the screen", s.cursor_column, s.cursor_row);
  if (s.window_left < 1 || s.window_right > kScreenWidth || s.window_top < 1 ||
      s.window_bottom > kScreenHeight || s.window_left > s.window_right ||
      s.window_top > s.window_bottom)
    fail("the window is off the screen", s.window_left * 100 + s.window_right,
         s.window_top * 100 + s.window_bottom);
  if (s.cursor_column < s.window_left || s.cursor_column > s.window_right ||
      s.cursor_row < s.window_top || s.cursor_row > s.window_bottom)
    fail("the cursor is outside the window", s.cursor_column, s.cursor_row);
}

class CheckingBackend : public ScriptBackend {
 public:
  using ScriptBackend::ScriptBackend;
  int read_key() override {
    check_file();
    check_screen();
    return ScriptBackend::read_key();
  }
};

}  // namespace

// Gone when the fuzzer ends normally; after a crash the files stay to look at.
// The folder's names are made first, so that they outlive the handler.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder();
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  make_files();
  const Folder& f = folder();
  static std::FILE* out = std::fopen("/dev/null", "w");
  CheckingBackend backend(keys_of(data, size), false);
  console_use_backend(backend);
  ProgramStart start;
  start.arguments = {f.equipment};
  start.program_path = f.program;
  start.data_dir = f.root + "/share";
  start.user_data_dir = f.root + "/data";
  start.out = out;
  start.backups = false;  // a backup per input would fill the user's state folder
  const int code = quorvel_main(start);
  if (code != 0) fail("the program ended with an error", code, 0);
  if (backend.in_full_screen()) fail("the screen was not given back", 0, 0);
  check_file();
  return 0;
}
