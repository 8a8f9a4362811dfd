/*
 * Builds the program's file names and the path shown on screen; the clipboard's name starts from
 * the program's own path.
 */
#include "screens/program_files.h"

#include <unistd.h>

#include "console/console.h"
#include "data/path_parts.h"
#include "data/user_folders.h"

std::string sibling_file_name(const std::string& program_path, const std::string& suffix) {
  const size_t slash = program_path.rfind('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t name_length = program_path.size() - name_start;
  // The length test keeps the dot inside the file name: "/bin/ed.exe" with "clp" gives
  // "/bin/ed.clp", while "/a./ed" gives "/a./ed.clp".
  if (name_length >= 4 && program_path[program_path.size() - 4] == '.')
    return program_path.substr(0, program_path.size() - 3) + suffix;
  return program_path + "." + suffix;
}

std::string clipboard_file_name(const std::string& program_path, const std::string& user_data_dir) {
  const std::string beside = sibling_file_name(program_path, "clp");
  // Without a data folder to fall back on, the name beside the program is given even when its
  // folder cannot be written.
  if (user_data_dir.empty() || access(folder_part(program_path).c_str(), W_OK) == 0) return beside;
  return user_data_dir + "/" + name_part(beside);
}

std::string user_data_folder() {
  // Never a folder in another user's home, as under sudo with their HOME.
  std::string why;
  const std::string data_home = own_xdg_folder("XDG_DATA_HOME", ".local/share", why);
  return data_home.empty() ? "" : data_home + "/quorvel";
}

std::string display_path_of(const std::string& path) {
  const std::string real = real_path(path);
  if (real.empty()) return "";
  const std::string shown = console_text_from_utf8(real);
  // At 80 the result is empty, not cut short.
  return shown.size() <= 79 ? shown : "";
}
