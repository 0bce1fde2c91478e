#include "engine/base/scrambler.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvan {
namespace {

std::vector<uint8_t> Sample(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

TEST(Scrambler, UndoesItselfAndLeavesMultiplesOf65536Plain) {
  for (size_t n : {1u, 2u, 255u, 256u, 1000u, 65535u, 65537u, 131072u}) {
    const std::vector<uint8_t> original = Sample(n);
    std::vector<uint8_t> data = original;
    ScrambleBuffer(data, kConfigScrambleLow, kConfigScrambleHigh);
    EXPECT_EQ(data.size(), n);
    if (n % 65536 == 0) {
      EXPECT_EQ(data, original) << n;
    } else {
      EXPECT_NE(data, original) << n;
    }
    ScrambleBuffer(data, kConfigScrambleLow, kConfigScrambleHigh);
    EXPECT_EQ(data, original) << n;
  }
  std::vector<uint8_t> exact(65536, 0x11);
  ScrambleBuffer(exact, 1, 2);
  EXPECT_EQ(exact, std::vector<uint8_t>(65536, 0x11));
}

TEST(Scrambler, KnownBytes) {
  // State low 0x01, high 0x02: XOR 0x03, then low 0x02 / high 0x01: XOR 0x03,
  // then 0x03 / 0x00: XOR 0x03, then 0x04 / 0xFF: XOR 0xFB.
  std::vector<uint8_t> data(4, 0);
  ScrambleBuffer(data, 0x01, 0x02);
  EXPECT_EQ(data, (std::vector<uint8_t>{0x03, 0x03, 0x03, 0xFB}));
}

}  // namespace
}  // namespace tolvan
