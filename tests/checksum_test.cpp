// The checksums that tell a torn or damaged record from a whole one.

#include "history/checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<uint8_t> counting_bytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
  return bytes;
}

// Sizes around the word and the round of four words, where a tail
// could be left out of the sum.
const size_t kSizes[] = {1, 2, 7, 8, 9, 24, 31, 32, 33, 40, 63, 64, 65, 100, 257};

TEST(WordSum, AnyOneChangedByteChangesTheSum) {
  for (const size_t size : kSizes) {
    const std::vector<uint8_t> bytes = counting_bytes(size);
    const uint64_t whole = word_sum_64(bytes.data(), bytes.size());
    for (size_t at = 0; at < size; ++at)
      for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xff}}) {
        std::vector<uint8_t> changed = bytes;
        changed[at] ^= flip;
        EXPECT_NE(word_sum_64(changed.data(), changed.size()), whole)
            << "size " << size << ", byte " << at << " ^ " << int{flip};
      }
  }
}

TEST(WordSum, ATrailingZeroIsNotTheSameAsNone) {
  for (const size_t size : kSizes) {
    std::vector<uint8_t> bytes = counting_bytes(size);
    const uint64_t whole = word_sum_64(bytes.data(), bytes.size());
    bytes.push_back(0);
    EXPECT_NE(word_sum_64(bytes.data(), bytes.size()), whole) << "size " << size;
  }
}

// Sums are stored in records, so they must not change from one build to
// the next.
TEST(WordSum, StaysTheSameFromBuildToBuild) {
  EXPECT_EQ(word_sum_64("", 0), 0xcae2c00aff45f7e6ull);
  const std::vector<uint8_t> bytes = counting_bytes(100);
  EXPECT_EQ(word_sum_64(bytes.data(), bytes.size()), 0xa3bc26f806358776ull);
}

TEST(Fnv1a, KnownValues) {
  EXPECT_EQ(fnv1a_64("", 0), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a_64("a", 1), 0xaf63dc4c8601ec8cull);
}

}  // namespace
