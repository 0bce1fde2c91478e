// Randomized robustness of buffer decompression: damaged, cut and random
// streams inflate within the caller's limit or are refused; sound streams
// round-trip.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "engine/storage/compression.h"

namespace tolvan {
namespace {

std::vector<uint8_t> Sample(std::mt19937& random, size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<uint8_t>(random() % 5 ? i / 37 : random());
  return data;
}

// Inflates with and without a limit: a result is never larger than the
// limit, and a refusal is the documented runtime_error.
void Exercise(const std::vector<uint8_t>& stream, size_t limit) {
  for (size_t maxOutput : {limit, size_t{0}}) {
    try {
      const std::vector<uint8_t> out = DecompressBuffer(stream.data(), stream.size(), maxOutput);
      if (maxOutput) {
        EXPECT_LE(out.size(), maxOutput);
      }
    } catch (const std::runtime_error&) {
    }
  }
}

TEST(CompressionRobust, DamagedStreamsInflateWithinLimitsOrAreRefused) {
  std::mt19937 random(1950);
  for (int round = 0; round < 300; ++round) {
    const std::vector<uint8_t> data = Sample(random, random() % 5000);
    const int level = static_cast<int>(random() % 10);
    const std::vector<uint8_t> stream = CompressBuffer(data.data(), data.size(), level);
    ASSERT_EQ(DecompressBuffer(stream.data(), stream.size(), data.size()), data);
    std::vector<uint8_t> bad = stream;
    for (int i = 0; i < 1 + static_cast<int>(random() % 3); ++i)
      bad[random() % bad.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    Exercise(bad, data.size());
    Exercise(std::vector<uint8_t>(stream.begin(),
                                  stream.begin() + static_cast<long>(random() % stream.size())),
             data.size());
    // A limit below the true size is refused, never overrun.
    if (!data.empty()) Exercise(stream, data.size() - 1);
  }
}

TEST(CompressionRobust, RandomBytesAndBombsStayWithinTheLimit) {
  std::mt19937 random(1951);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bytes(random() % 64);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    if (bytes.size() >= 2 && round % 2) {  // a valid zlib header in front
      bytes[0] = 0x78;
      bytes[1] = 0x9C;
    }
    Exercise(bytes, 100);
  }
  // 8 MB of zeros packs into a few kilobytes; a 64 KB limit must stop it.
  const std::vector<uint8_t> zeros(8 << 20, 0);
  const std::vector<uint8_t> bomb = CompressBuffer(zeros.data(), zeros.size(), 9);
  EXPECT_THROW(DecompressBuffer(bomb.data(), bomb.size(), 65536), std::runtime_error);
  EXPECT_THROW(DecompressBuffer(nullptr, 0, 10), std::runtime_error);
}

}  // namespace
}  // namespace tolvan
