// A file rewritten in place: runs of changed bytes close together go in
// one write, and the file ends up holding exactly the new bytes.

#include "data/file_in_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "data/file_io.h"
#include "data/file_space.h"
#include "support/fixtures.h"

namespace {

// Checks which bytes write_in_place sends to the disk and what the file holds afterwards.
// RecordedWrites puts recording_write into the shared table that file_space_calls() gives; it
// notes each call in writes_seen and hands it on to pwrite, so the file really changes. The test
// derives new contents from the same 1000 old bytes, has write_in_place bring the file to them,
// then compares both the file and the noted writes.
struct Write {
  off_t position;
  size_t size;
  bool operator==(const Write&) const = default;
};
void PrintTo(const Write& write, std::ostream* out) {
  *out << write.size << " bytes at " << write.position;
}
std::vector<Write> writes_seen;

ssize_t recording_write(int descriptor, const void* bytes, size_t size, off_t position) {
  // The size asked for is noted before pwrite runs, so a short transfer and the call that finishes
  // it would show as two entries.
  writes_seen.push_back({position, size});
  return pwrite(descriptor, bytes, size, position);
}

// The writes that write_in_place makes, seen through the disk's calls.
class RecordedWrites {
 public:
  // The whole table is copied before one entry is replaced, and the list is emptied so that a case
  // sees its own writes alone.
  RecordedWrites() : saved_(file_space_calls()) {
    writes_seen.clear();
    file_space_calls().write_at = recording_write;
  }
  ~RecordedWrites() { file_space_calls() = saved_; }
  RecordedWrites(const RecordedWrites&) = delete;
  RecordedWrites& operator=(const RecordedWrites&) = delete;

 private:
  FileSpaceCalls saved_;
};

// old with the byte at each of positions set to its complement.
Bytes flipped(const Bytes& old, const std::vector<size_t>& positions) {
  Bytes changed = old;
  for (const size_t at : positions) changed.at(at) ^= 0xFF;
  return changed;
}

Bytes counting_bytes(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(FileInPlaceTest, ChangesCloseTogetherGoInOneWriteAndTheFileHoldsTheNewBytes) {
  TempDir temp;
  const std::string path = temp.file("in_place.eqp");
  const Bytes old = counting_bytes(1000);
  Bytes every_record = old;
  // Records start at 2, 52 and so on up to 902; one at 952 would end past byte 1000. Bytes 20 to
  // 49 of each change, so the first change is at 22 and the last at 951, 930 bytes in all, with 20
  // equal bytes from record to record.
  for (size_t at = 2; at + 50 <= every_record.size(); at += 50)
    for (size_t i = 20; i < 50; ++i) every_record[at + i] ^= 0x5A;
  Bytes grown_far = flipped(old, {10});
  grown_far.insert(grown_far.end(), {1, 2, 3});
  Bytes grown_near = flipped(old, {990});
  grown_near.insert(grown_near.end(), {1, 2, 3});
  Bytes shrunk = flipped(old, {10});
  shrunk.resize(900);
  struct Case {
    const char* name;
    Bytes after;
    std::vector<Write> writes;
  };
  const Case cases[] = {
      {"no change", old, {}},
      {"one byte", flipped(old, {500}), {{500, 1}}},
      {"the numbers of every record: one write from the first to the last",
       every_record,
       {{22, 930}}},
      {"63 equal bytes between two changes are written over",
       flipped(old, {100, 164}),
       {{100, 65}}},
      {"64 equal bytes between two changes are not",
       flipped(old, {100, 165}),
       {{100, 1}, {165, 1}}},
      {"a run of changes, each 40 bytes from the last",
       flipped(old, {100, 141, 182, 223}),
       {{100, 124}}},
      {"a change near the end joins what is added past it", grown_near, {{990, 13}}},
      {"a change far from the end does not", grown_far, {{10, 1}, {1000, 3}}},
      {"a change before the new end of a shorter file", shrunk, {{10, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(path, old);
    const UniqueFd file(open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(file.valid());
    std::string why;
    {
      // The inner block ends the recording, so the saved calls are back before the file is read.
      const RecordedWrites recorded;
      ASSERT_EQ(write_in_place(file.get(), c.after.data(), c.after.size(), why), InPlace::written)
          << why;
    }
    EXPECT_EQ(read_bytes(path), c.after);
    EXPECT_EQ(writes_seen, c.writes);
  }
}

}  // namespace
