// The floor of an import, run as the job is run, a process of its own:
// the CSV read whole, then the file's new bytes (given whole, in a file
// of their own) written over the file in place and flushed to disk. With
// --read-only, the floor of a dry run: the CSV and the file read, nothing
// written.
//
//     quorvel_import_floor CSV FILE NEW-BYTES
//     quorvel_import_floor --read-only CSV FILE

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/file_io.h"

namespace {

bool read_all(const char* path, std::vector<uint8_t>& bytes) {
  std::string why;
  return read_whole_file(path, size_t{64} << 20, bytes, why);
}

}  // namespace

int main(int argc, char** argv) {
  const bool read_only = argc == 4 && std::strcmp(argv[1], "--read-only") == 0;
  if (argc != 4) return 2;
  std::vector<uint8_t> csv, file;
  if (read_only) return read_all(argv[2], csv) && read_all(argv[3], file) ? 0 : 1;
  std::vector<uint8_t> image;
  if (!read_all(argv[1], csv) || !read_all(argv[3], image)) return 1;
  const UniqueFd target(open(argv[2], O_RDWR | O_CLOEXEC));
  if (!target.valid() || !write_all_at(target.get(), 0, image.data(), image.size())) return 1;
  return fsync(target.get()) == 0 ? 0 : 1;
}
