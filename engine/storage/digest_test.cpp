#include "engine/storage/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/digestlanes.h"

namespace tolvan {
namespace {

std::string Hex(const TDigest& d) {
  std::string text;
  char byte[3];
  for (uint8_t b : d) {
    std::snprintf(byte, sizeof(byte), "%02x", b);
    text += byte;
  }
  return text;
}

TEST(Digest, Rfc1321TestSuite) {
  const struct {
    const char* Input;
    const char* Digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(MD5OfString(c.Input)), c.Digest) << c.Input;
}

TEST(Digest, StreamingEqualsOneShotAndFinalClearsContext) {
  const std::string text = "message digest";
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, text.data(), 3);
  MD5Update(context, text.data() + 3, text.size() - 3);
  TDigest digest;
  MD5Final(context, digest);
  EXPECT_TRUE(SameDigest(digest, MD5OfBuffer(text.data(), text.size())));
  const MD5_CTX zero{};
  EXPECT_EQ(std::memcmp(&context.State, &zero, sizeof(zero)), 0);
}

// The one-shot digest puts the padding together itself: lengths on either
// side of each place where the padding changes shape must give what the
// streaming steps give.
TEST(Digest, OneShotEqualsStreamingAroundBlockEnds) {
  std::string text(300, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 37 + 11);
  for (const size_t length : {0, 1, 15, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 300}) {
    TMD5Context context;
    MD5Init(context);
    for (size_t i = 0; i < length; ++i) MD5Update(context, text.data() + i, 1);
    TDigest streamed;
    MD5Final(context, streamed);
    EXPECT_EQ(Hex(MD5OfBuffer(text.data(), length)), Hex(streamed)) << length;
  }
}

// Messages digested side by side give each its own digest: every length
// around the padding's changes of shape, in groups that fill the lanes, fall
// short of them and run over into another group; each message differs from
// its neighbours in one byte, so that lanes mixed up would show.
TEST(Digest, ManyAtOnceEqualsOneByOne) {
  constexpr size_t kMost = 65;
  std::vector<std::string> texts(kMost, std::string(300, '\0'));
  for (size_t m = 0; m < kMost; ++m) {
    for (size_t i = 0; i < texts[m].size(); ++i) texts[m][i] = static_cast<char>(i * 37 + 11);
  }
  std::vector<const uint8_t*> messages;
  for (const auto& text : texts) messages.push_back(reinterpret_cast<const uint8_t*>(text.data()));
  for (const size_t length : {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,  12,  13,  15, 51,
                              52, 53, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 300}) {
    for (size_t m = 0; m < kMost && length > 0; ++m) texts[m][(m * 13) % length] ^= 0x5A;
    for (const size_t n : {1, 3, 4, 5, 8, 9, 12, 16, 17, 24, 32, 33, 48, 65}) {
      std::vector<TDigest> digests(n);
      MD5OfBuffers(messages.data(), length, n, digests.data());
      for (size_t m = 0; m < n; ++m) {
        EXPECT_EQ(Hex(digests[m]), Hex(MD5OfBuffer(messages[m], length)))
            << "length " << length << ", " << n << " messages, message " << m;
      }
    }
  }
}

TEST(Digest, XorBytes) {
  const uint8_t a[] = {0xFF, 0x0F, 0x00}, b[] = {0x0F, 0x0F, 0xA5};
  uint8_t out[3];
  XorBytes(a, b, out, 3);
  EXPECT_EQ(out[0], 0xF0);
  EXPECT_EQ(out[1], 0x00);
  EXPECT_EQ(out[2], 0xA5);
}

}  // namespace
}  // namespace tolvan
