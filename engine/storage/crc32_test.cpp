#include "engine/storage/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace tolvan {
namespace {

uint32_t Zlib(uint32_t crc, const uint8_t* bytes, size_t count) {
  return static_cast<uint32_t>(::crc32(crc, bytes, static_cast<uInt>(count)));
}

TEST(Crc32, CheckValue) {
  const std::string_view text = "123456789";
  EXPECT_EQ(Crc32(0, reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0xCBF43926u);
}

// Every length around the 16- and 64-byte folds and a few long ones, at every
// alignment of the first byte, from a fresh start and carried on from other
// CRCs: the value zlib gives.
TEST(Crc32, SameAsZlib) {
  std::mt19937 random(20220930);
  std::vector<uint8_t> bytes(70'000);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 300; ++length) lengths.push_back(length);
  for (size_t length : {1023, 1024, 4096, 4103, 8192, 65'536, 69'990}) lengths.push_back(length);
  for (size_t length : lengths) {
    for (size_t start = 0; start < 8; ++start) {
      for (uint32_t seed : {0u, 0xFFFFFFFFu, 0x5A17C0DEu}) {
        ASSERT_EQ(Crc32(seed, bytes.data() + start, length),
                  Zlib(seed, bytes.data() + start, length))
            << "length " << length << " start " << start << " seed " << seed;
      }
    }
  }
}

// A CRC taken in two parts, cut anywhere, is the CRC of the whole.
TEST(Crc32, PartsCarryOn) {
  std::vector<uint8_t> bytes(1'000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  const uint32_t whole = Crc32(0, bytes.data(), bytes.size());
  for (size_t cut = 0; cut <= bytes.size(); cut += 37) {
    const uint32_t head = Crc32(0, bytes.data(), cut);
    EXPECT_EQ(Crc32(head, bytes.data() + cut, bytes.size() - cut), whole) << "cut " << cut;
  }
}

}  // namespace
}  // namespace tolvan
