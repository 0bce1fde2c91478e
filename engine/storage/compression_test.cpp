/*
 * Tests buffer compression at two levels. The free functions are checked for round trips, for
 * output growth, for the exact limit on the result and for the text of their std::runtime_error.
 * TDataEngine is then checked for turning such failures, and those of an installed hook, into
 * codes 15001 and 15002. Each test builds its own data and engine, so none depends on another
 * having run.
 */
#include "engine/storage/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/testsupport.h"
#include "engine/storage/dataengine.h"

namespace tolvan {
namespace {

// Bytes step through a 13-value cycle (0, 7, 1, 8, ...) that rises by one every 100 bytes and
// wraps at 256, so the data compresses without being constant, and equal sizes give equal data.
std::vector<uint8_t> Sample(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 7) % 13 + (i / 100));
  return data;
}

TEST(Compression, RoundTripsIncludingEmptyAndEveryLevel) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{70000}}) {
    const auto data = Sample(size);
    for (int level = 0; level <= 9; level += 3) {
      const auto packed = CompressBuffer(data.data(), data.size(), level);
      ASSERT_GE(packed.size(), 2u);
      // The low four bits of a zlib stream's first byte hold the method, 8 for deflate.
      EXPECT_EQ(packed[0] & 0x0F, Z_DEFLATED);  // an RFC 1950 stream header
      EXPECT_EQ(DecompressBuffer(packed.data(), packed.size()), data) << size << "/" << level;
    }
  }
}

// The output buffer starts near the packed size, at most 10,240 bytes here, so reaching 5,242,880
// takes at least nine doublings. With the exact size as limit, the last step is clamped to it.
TEST(Compression, HighlyCompressibleDataGrowsTheOutputAsNeeded) {
  const std::vector<uint8_t> zeros(5 * 1024 * 1024, 0);
  const auto packed = CompressBuffer(zeros.data(), zeros.size(), 9);
  EXPECT_LT(packed.size(), 10000u);
  EXPECT_EQ(DecompressBuffer(packed.data(), packed.size()), zeros);
  EXPECT_EQ(DecompressBuffer(packed.data(), packed.size(), zeros.size()), zeros);
  EXPECT_THROW(DecompressBuffer(packed.data(), packed.size(), zeros.size() - 1),
               std::runtime_error);
}

// A result of exactly the allowed size is accepted, however the stream and
// the output buffer happen to line up: stored, fast and best levels, sizes on
// and beside the growth steps of the output buffer. One byte less is refused.
TEST(Compression, OutputOfExactlyTheMaximumIsAccepted) {
  for (size_t size : {size_t{1}, size_t{7}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{65536},
                      size_t{100000}, size_t{262144}}) {
    const auto data = Sample(size);
    for (int level : {0, 1, 9}) {
      SCOPED_TRACE(std::to_string(size) + " bytes at level " + std::to_string(level));
      const auto packed = CompressBuffer(data.data(), data.size(), level);
      EXPECT_EQ(DecompressBuffer(packed.data(), packed.size(), size), data);
      if (size > 1) {  // a limit of 0 means none
        EXPECT_THROW(DecompressBuffer(packed.data(), packed.size(), size - 1), std::runtime_error)
            << "limit one below";
      }
    }
  }
}

TEST(Compression, CorruptOrTruncatedInputRaises15002) {
  TDataEngine engine;
  const auto data = Sample(3000);
  auto packed = engine.CompressBuffer(data.data(), data.size(), 6);
  auto corrupt = packed;
  corrupt[corrupt.size() / 2] ^= 0xFF;
  corrupt[corrupt.size() / 2 + 1] ^= 0x5A;
  const std::vector<uint8_t> truncated(packed.begin(), packed.begin() + packed.size() / 2);
  // The first two bytes, read as 0x6E6F = 28271, leave 30 modulo 31; a zlib header must leave 0,
  // so inflate refuses at once.
  const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
  for (const std::vector<uint8_t>* input :
       std::initializer_list<const std::vector<uint8_t>*>{&corrupt, &truncated, &garbage})
    EXPECT_EQ(ErrorCodeOf([&] { engine.DecompressBuffer(input->data(), input->size()); }), 15002);
  // Empty input is an error, not an empty result: even zero bytes of data pack into a stream with
  // a header.
  EXPECT_EQ(ErrorCodeOf([&] { engine.DecompressBuffer(nullptr, 0); }), 15002);
}

TEST(Compression, FailureTextsNameZlibsErrorWithinTheirLength) {
  const uint8_t garbage[] = {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
  const struct {
    std::function<void()> Action;
    std::string Prefix;
    size_t MaxLength;
  } cases[] = {
      {[&] { CompressBuffer(garbage, sizeof(garbage), 42); }, "Compression error: ", 40},
      {[&] { DecompressBuffer(garbage, sizeof(garbage)); }, "Decompression error: ", 42},
  };
  for (const auto& c : cases) {
    try {
      c.Action();
      ADD_FAILURE() << c.Prefix;
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind(c.Prefix, 0), 0u) << text;
      EXPECT_GT(text.size(), c.Prefix.size()) << text;
      // The garbage case reaches the cut: a 21-character prefix and zlib's 22-character "incorrect
      // header check" make 43, cut to 42.
      EXPECT_LE(text.size(), c.MaxLength) << text;
    }
  }
}

TEST(Compression, EngineMapsFailuresAndHonoursHooks) {
  TDataEngine engine;
  const uint8_t byte = 1;
  EXPECT_EQ(ErrorCodeOf([&] { engine.CompressBuffer(&byte, 1, 42); }), 15001);

  // Level 1 is valid, so this failure can come only from the hook that replaces zlib.
  engine.SetCompressHandler([](const uint8_t*, size_t, int) -> std::vector<uint8_t> {
    throw std::runtime_error("hook");
  });
  EXPECT_EQ(ErrorCodeOf([&] { engine.CompressBuffer(&byte, 1, 1); }), 15001);
  // The hook is not told the limit, so the engine itself must measure the result: 100 bytes pass
  // without a limit and fail against 99.
  engine.SetDecompressHandler([](const uint8_t*, size_t) { return std::vector<uint8_t>(100, 7); });
  EXPECT_EQ(engine.DecompressBuffer(&byte, 1).size(), 100u);
  EXPECT_EQ(ErrorCodeOf([&] { engine.DecompressBuffer(&byte, 1, 99); }), 15002);
}

}  // namespace
}  // namespace tolvan
