#include "history/rollback_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "data/file_flush.h"
#include "data/file_io.h"
#include "history/checksum.h"

// The record: these four bytes, the file's identity, the journal number,
// the change as a journal entry, and the checksum of all before it, as 16
// hex digits. Records are written with the word sum, which keeps pace with
// the megabytes of an import; those of the first form, summed with FNV-1a,
// are still read.
static const uint8_t kRollbackMagic[4] = {'Q', 'R', 'B', '2'};
static const uint8_t kFirstRollbackMagic[4] = {'Q', 'R', 'B', '1'};
constexpr size_t kSumSize = 16;

static void put(std::vector<uint8_t>& out, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

static void put_block(std::vector<uint8_t>& out, const void* bytes, size_t size) {
  put(out, size, 4);
  const auto* from = static_cast<const uint8_t*>(bytes);
  out.insert(out.end(), from, from + size);
}

std::vector<uint8_t> encode_rollback(const RollbackRecord& record) {
  const std::vector<uint8_t> entry = encode_entry(record.change);
  std::vector<uint8_t> out(std::begin(kRollbackMagic), std::end(kRollbackMagic));
  out.reserve(sizeof kRollbackMagic + 8 + 8 + 1 + 8 + 4 + record.real.size() + 4 + entry.size() +
              kSumSize);
  put(out, record.device, 8);
  put(out, record.inode, 8);
  put(out, record.journaled ? 1 : 0, 1);
  put(out, record.journal_number, 8);
  put_block(out, record.real.data(), record.real.size());
  put_block(out, entry.data(), entry.size());
  const std::string sum = checksum_hex(word_sum_64(out.data(), out.size()));
  out.insert(out.end(), sum.begin(), sum.end());
  return out;
}

// Takes fields off the front of a record whose checksum holds.
class RecordReader {
 public:
  RecordReader(const uint8_t* bytes, size_t size) : at_(bytes), left_(size) {}
  uint64_t number(int size) {
    uint64_t value = 0;
    if (!take(static_cast<size_t>(size))) return 0;
    for (int i = 0; i < size; ++i) value |= uint64_t{at_[i - size]} << (8 * i);
    return value;
  }
  // A block of bytes as put_block wrote it: where it starts, and its size.
  const uint8_t* block(size_t& size) {
    size = static_cast<size_t>(number(4));
    return take(size) ? at_ - size : nullptr;
  }
  bool whole() const { return ok_ && left_ == 0; }

 private:
  bool take(size_t size) {
    if (!ok_ || size > left_) {
      ok_ = false;
      return false;
    }
    at_ += size;
    left_ -= size;
    return true;
  }
  const uint8_t* at_;
  size_t left_;
  bool ok_ = true;
};

bool decode_rollback(const std::vector<uint8_t>& bytes, RollbackRecord& record) {
  if (bytes.size() < sizeof kRollbackMagic + kSumSize) return false;
  const bool word_summed = std::memcmp(bytes.data(), kRollbackMagic, sizeof kRollbackMagic) == 0;
  if (!word_summed &&
      std::memcmp(bytes.data(), kFirstRollbackMagic, sizeof kFirstRollbackMagic) != 0)
    return false;
  const size_t body = bytes.size() - kSumSize;
  const uint64_t sum = word_summed ? word_sum_64(bytes.data(), body) : fnv1a_64(bytes.data(), body);
  if (checksum_hex(sum) != std::string(bytes.begin() + static_cast<long>(body), bytes.end()))
    return false;
  RecordReader in(bytes.data() + sizeof kRollbackMagic, body - sizeof kRollbackMagic);
  record.device = in.number(8);
  record.inode = in.number(8);
  record.journaled = in.number(1) != 0;
  record.journal_number = in.number(8);
  size_t size = 0;
  const uint8_t* real = in.block(size);
  if (real != nullptr) record.real.assign(reinterpret_cast<const char*>(real), size);
  const uint8_t* entry = in.block(size);
  return in.whole() && entry != nullptr && size >= kSmallestEntry && entry_size_at(entry) == size &&
         entry_checksum_holds(entry, size) && decode_entry(entry, size, record.change);
}

// Written where it stands, without a temporary file: a record cut short
// fails its checksum, and no write to the file comes before it is whole.
bool write_rollback(const std::string& path, const RollbackRecord& record, std::string& why) {
  const std::vector<uint8_t> bytes = encode_rollback(record);
  UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  bool written = file.valid() && write_all_at(file.get(), 0, bytes.data(), bytes.size());
  int error = errno;
  if (file.valid() && !file.close_checked() && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    why = "cannot write " + path + ": " + std::strerror(error);
    unlink(path.c_str());
  }
  return written;
}

bool remove_rollback(const std::string& path) {
  return file_flush_calls().remove(path.c_str()) == 0 || errno == ENOENT;
}

bool read_rollback(const std::string& path, RollbackRecord& record) {
  std::vector<uint8_t> bytes;
  std::string why;
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<size_t>(status.st_size) > kLargestRollback)
    return false;
  return read_whole_file(path, kLargestRollback, bytes, why) && decode_rollback(bytes, record);
}
