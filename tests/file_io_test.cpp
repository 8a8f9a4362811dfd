// The file toolkit on its own: the owning descriptor, the reads and writes
// that go on after a short transfer, the room reserved, the regular-file
// open, and a file replaced whose folder cannot be flushed.

#include "data/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "data/file_flush.h"
#include "data/file_replace.h"
#include "data/file_space.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Tests the descriptor owner, the read, write and reserve helpers, and the functions that replace
// or create files. Failures are modelled by swapping entries in two shared tables,
// file_space_calls() and file_flush_calls(), or by passing a read function straight to read_at.
// Guard objects put the tables back when they go, so a swap must not outlive its test; the last
// test makes its swap in a child process instead. Results are checked through the returned flag,
// errno or the message, and then through the bytes and names left in a temporary folder.
bool is_open(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }

TEST(UniqueFd, ClosesWhenItGoesAndOnlyOnceWhenMoved) {
  TempDir temp;
  write_bytes(temp.file("a"), Bytes(3, 'a'));
  int descriptor = -1;
  {
    UniqueFd first(open(temp.file("a").c_str(), O_RDONLY | O_CLOEXEC));
    descriptor = first.get();
    ASSERT_TRUE(first.valid());
    UniqueFd second = std::move(first);
    // The moved-from owner must give up the number; otherwise both destructors would close it, and
    // the second could hit a descriptor opened since.
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), descriptor);
    EXPECT_TRUE(is_open(descriptor));
  }
  EXPECT_FALSE(is_open(descriptor));

  UniqueFd kept(open(temp.file("a").c_str(), O_RDONLY | O_CLOEXEC));
  UniqueFd other(open(temp.file("a").c_str(), O_RDONLY | O_CLOEXEC));
  const int replaced = kept.get();
  kept = std::move(other);
  // Nothing is opened between the move and this check, so the old number cannot have been reused
  // and a closed result is meaningful.
  EXPECT_FALSE(is_open(replaced)) << "the descriptor moved over is closed";
  EXPECT_TRUE(kept.close_checked());
  EXPECT_FALSE(kept.valid());
}

// A pread that gives one byte at a time, and a signal before each.
bool interrupted = false;
ssize_t one_byte_at_a_time(int descriptor, void* bytes, size_t size, off_t position) {
  // The flag flips on every call: the first fails with EINTR, the second transfers, and so on. A
  // caller that gives up on EINTR gets nothing at all.
  interrupted = !interrupted;
  if (interrupted) {
    errno = EINTR;
    return -1;
  }
  return pread(descriptor, bytes, size > 0 ? 1 : 0, position);
}

TEST(FileToolkit, ReadAtGoesOnAfterShortReadsAndStopsAtTheEnd) {
  TempDir temp;
  write_bytes(temp.file("a"), Bytes{1, 2, 3, 4, 5});
  const UniqueFd file(open(temp.file("a").c_str(), O_RDONLY | O_CLOEXEC));
  uint8_t bytes[8] = {};
  // Five bytes read from offset 1 leave four. Each takes two calls, then one more interrupted call
  // and a read of 0 mark the end, so the result is 4 though 8 were asked for.
  EXPECT_EQ(read_at(file.get(), 1, bytes, sizeof bytes, one_byte_at_a_time), 4);
  EXPECT_EQ(Bytes(bytes, bytes + 5), (Bytes{2, 3, 4, 5, 0}));
}

ssize_t space_after_three_bytes(int descriptor, const void* bytes, size_t size, off_t position) {
  // A write of 0 bytes without an errno is how this disk shows that it is full; the caller has to
  // supply ENOSPC itself.
  if (position >= 3) return 0;
  return pwrite(descriptor, bytes, std::min<size_t>(size, 1), position);
}
// Like posix_fallocate, this returns the error number instead of setting errno.
int cannot_reserve(int, off_t, off_t) { return EOPNOTSUPP; }

// The calls of a disk of the test's own while it lives.
class ModelledSpace {
 public:
  // The table is replaced as a whole, so each user lists all three calls: write, reserve and set
  // length.
  explicit ModelledSpace(FileSpaceCalls calls) : saved_(file_space_calls()) {
    file_space_calls() = calls;
  }
  ~ModelledSpace() { file_space_calls() = saved_; }
  ModelledSpace(const ModelledSpace&) = delete;
  ModelledSpace& operator=(const ModelledSpace&) = delete;

 private:
  FileSpaceCalls saved_;
};

TEST(FileToolkit, WriteAllAtWritesEveryByteOrSaysTheDiskIsFull) {
  TempDir temp;
  write_bytes(temp.file("a"), Bytes(6, 0));
  const UniqueFd file(open(temp.file("a").c_str(), O_RDWR | O_CLOEXEC));
  const Bytes wanted = {7, 8, 9};
  const ModelledSpace disk({space_after_three_bytes, posix_fallocate, ftruncate});
  EXPECT_TRUE(write_all_at(file.get(), 0, wanted.data(), wanted.size()));
  // Cleared first, so that the ENOSPC below can only come from this call.
  errno = 0;
  EXPECT_FALSE(write_all_at(file.get(), 2, wanted.data(), wanted.size()));
  EXPECT_EQ(errno, ENOSPC);
  // The failed write began at 2 and got one byte down before position 3 refused more, so the 7
  // there replaces the earlier 9. A failed write_all_at does not undo what it wrote.
  EXPECT_EQ(read_bytes(temp.file("a")), (Bytes{7, 8, 7, 0, 0, 0}));
}

TEST(FileToolkit, WhereRoomCannotBeReservedZerosAreWritten) {
  TempDir temp;
  write_bytes(temp.file("a"), Bytes(2, 5));
  const UniqueFd file(open(temp.file("a").c_str(), O_RDWR | O_CLOEXEC));
  const ModelledSpace disk({pwrite, cannot_reserve, ftruncate});
  // The last argument is the end of the range, not its length: from 2 to 9000 gives a file of 9000
  // bytes, not 9002. The error number returned by the reserve call arrives in errno.
  EXPECT_FALSE(reserve_space(file.get(), 2, 9000));
  EXPECT_EQ(errno, EOPNOTSUPP);
  EXPECT_TRUE(reserve_or_zero(file.get(), 2, 9000));
  Bytes expected(9000, 0);
  expected[0] = expected[1] = 5;
  EXPECT_EQ(read_bytes(temp.file("a")), expected);
  EXPECT_TRUE(set_length(file.get(), 1));
  EXPECT_EQ(read_bytes(temp.file("a")), Bytes{5});
}

TEST(FileToolkit, OnlyARegularFileIsOpenedAndANamedPipeDoesNotHoldTheOpen) {
  TempDir temp;
  write_bytes(temp.file("a"), Bytes(3, 'a'));
  // No one opens this pipe for writing, so a plain blocking open for reading would wait for ever
  // and hang the test.
  ASSERT_EQ(mkfifo(temp.file("pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool opened;
    std::string why;
  };
  const Case cases[] = {
      {temp.file("a"), true, ""},
      {temp.file("pipe"), false, "not a regular file"},
      {temp.path(), false, "not a regular file"},
      {temp.file("none"), false, "No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string why;
    const UniqueFd file = open_regular(c.path, O_RDONLY, why);
    EXPECT_EQ(file.valid(), c.opened) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
    if (file.valid()) {
      // The pipe needs an open that does not wait, but the flag must be gone from the descriptor
      // handed out.
      EXPECT_EQ(fcntl(file.get(), F_GETFL) & O_NONBLOCK, 0) << "reads block";
    }
  }
}

TEST(FileToolkit, AWholeFileIsReadUpToItsLimit) {
  TempDir temp;
  write_bytes(temp.file("a"), Bytes(100, 'a'));
  std::vector<uint8_t> bytes;
  std::string why;
  EXPECT_TRUE(read_whole_file(temp.file("a"), 100, bytes, why)) << why;
  EXPECT_EQ(bytes, Bytes(100, 'a'));
  // The limit is inclusive: 100 bytes pass a limit of 100 and fail one of 99. The file is refused
  // rather than cut short.
  EXPECT_FALSE(read_whole_file(temp.file("a"), 99, bytes, why));
  EXPECT_EQ(why, "cannot read " + temp.file("a") + ": it holds more than 99 bytes");
  EXPECT_FALSE(read_whole_file(temp.file("none"), 99, bytes, why));
  EXPECT_EQ(why, "cannot read " + temp.file("none") + ": No such file or directory");
}

// A flush of a folder that fails, as a disk that fails would.
FileFlushCalls system_calls;
int folders_fail(int descriptor) {
  struct stat status {};
  // Only folders fail; a regular file goes on to the saved flush. The error therefore strikes at
  // the folder's flush and not at that of the file's own bytes.
  if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    errno = EIO;
    return -1;
  }
  return system_calls.flush(descriptor);
}

class FailingFolderFlush {
 public:
  FailingFolderFlush() {
    // Saved before the swap, because folders_fail forwards through system_calls. Two of these
    // objects must not live at once: the second would save folders_fail itself, which would then
    // call itself without end.
    system_calls = file_flush_calls();
    file_flush_calls().flush = folders_fail;
  }
  ~FailingFolderFlush() { file_flush_calls() = system_calls; }
  FailingFolderFlush(const FailingFolderFlush&) = delete;
  FailingFolderFlush& operator=(const FailingFolderFlush&) = delete;
};

TEST(FileReplace, AFolderThatCannotBeFlushedIsTold) {
  TempDir temp;
  const Bytes bytes = {1, 2, 3};
  std::string why;
  {
    const FailingFolderFlush failing;
    // False here does not mean that nothing changed: replace_file has already put the new bytes at
    // the path, while the two create functions below take their file away again.
    EXPECT_FALSE(replace_file(temp.file("a"), bytes.data(), bytes.size(), why));
  }
  EXPECT_EQ(why, "the folder " + temp.path() + " could not be flushed to disk: Input/output error");
  EXPECT_EQ(read_bytes(temp.file("a")), bytes) << "the new file is in place all the same";

  // A new file that may not last is not left as made.
  {
    const FailingFolderFlush failing;
    EXPECT_FALSE(create_file(temp.file("b"), bytes.data(), bytes.size(), why));
  }
  EXPECT_FALSE(fs::exists(temp.file("b")));
  {
    const FailingFolderFlush failing;
    EXPECT_FALSE(create_whole_file(temp.file("c"), bytes.data(), bytes.size(), why));
  }
  EXPECT_FALSE(fs::exists(temp.file("c")));
}

// A file made whole never takes the place of one made meanwhile, and
// leaves nothing beside it.
TEST(FileReplace, AWholeFileIsMadeOnlyWhereThereIsNone) {
  TempDir temp;
  const Bytes bytes = {1, 2, 3};
  std::string why;
  ASSERT_TRUE(create_whole_file(temp.file("a"), bytes.data(), bytes.size(), why)) << why;
  EXPECT_EQ(read_bytes(temp.file("a")), bytes);
  const Bytes other = {9};
  EXPECT_FALSE(create_whole_file(temp.file("a"), other.data(), other.size(), why));
  EXPECT_EQ(why, "File exists");
  EXPECT_EQ(read_bytes(temp.file("a")), bytes);
  // Counting the folder's entries shows that neither the successful call nor the refused one left
  // a working file behind.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp.path())) ++files;
  EXPECT_EQ(files, 1u);
}

// A program stopped (as by a kill: no handler, no clean-up) part-way
// through the bytes of a file it replaces or makes leaves the old file as
// it was and nothing beside it.
ssize_t write_half_then_stop(int descriptor, const void* bytes, size_t size, off_t position) {
  // The exit codes tell the cases apart: 4 if the half write failed, 3 if it was done. _exit runs
  // no destructors, so no clean-up code can remove a leftover file.
  if (pwrite(descriptor, bytes, size / 2, position) < 0) _exit(4);
  _exit(3);
}

TEST(FileReplace, AProgramStoppedWhileItWritesLeavesNothingBeside) {
  using Make = bool (*)(const std::string&, const uint8_t*, size_t, std::string&);
  struct Case {
    const char* name;
    Make make;
    bool replaces;  // an old file stands at the path
  };
  const Case cases[] = {
      {"replace_file", replace_file, true},
      {"replace_private_file", replace_private_file, true},
      {"create_file", create_file, false},
      {"create_whole_file", create_whole_file, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string path = temp.file("a");
    const Bytes old = {7, 7, 7};
    if (c.replaces) write_bytes(path, old);
    const Bytes bytes(4096, 1);
    const int code = in_child([&] {
      // Set inside the child, so the parent's table stays as it was and needs no guard. If the
      // function under test never used this call, the child would return 0 and the check for 3
      // would fail.
      file_space_calls().write_at = write_half_then_stop;
      std::string why;
      c.make(path, bytes.data(), bytes.size(), why);
      return 0;
    });
    EXPECT_EQ(code, 3) << "the write was to stop the program";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path()))
      names.push_back(entry.path().filename().string());
    // The old file alone may remain, or no entry at all where a file was being made; a
    // half-written file under the final name would fail here too.
    EXPECT_EQ(names, c.replaces ? std::vector<std::string>{"a"} : std::vector<std::string>{});
    if (c.replaces) {
      EXPECT_EQ(read_bytes(path), old);
    }
  }
}

}  // namespace
