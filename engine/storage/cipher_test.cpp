/*
 * Checks the Blowfish functions first on their own, with fixed key, plain and cipher triples and
 * two chained blocks, then the same cipher as TDataEngine applies it to whole buffers. A context
 * carries the key schedule and the chaining vector from one call to the next, so results depend on
 * the order of calls and on when the chain is reset. The engine tests therefore encrypt more than
 * once with one context, also after a hook has thrown in mid-buffer. The last test replaces the
 * built-in cipher by hooks.
 */
#include "engine/storage/cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/dataengine.h"

namespace tolvan {
namespace {

// Two digits make one byte, so "4EF9" gives 0x4E, 0xF9; an odd last digit is dropped, as the loop
// needs a full pair.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Single blocks without chaining: the vectors that BlowfishInit sets to zero play no part in these
// results.
TEST(Blowfish, PublishedVectors) {
  const struct {
    const char *Key, *Plain, *Cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
  };
  for (const auto& c : cases) {
    TBlowfishContext context;
    const auto key = FromHex(c.Key);
    BlowfishInit(context, key.data(), key.size());
    auto block = FromHex(c.Plain);
    BlowfishEncipher(context, block.data());
    EXPECT_EQ(block, FromHex(c.Cipher)) << c.Key;
    BlowfishDecipher(context, block.data());
    EXPECT_EQ(block, FromHex(c.Plain)) << c.Key;
  }
}

TEST(Blowfish, EmptyKeyIsRefused) {
  TBlowfishContext context;
  // The pointer is valid, so it is the zero length alone that must cause the throw.
  const uint8_t key[1] = {0};
  EXPECT_THROW(BlowfishInit(context, key, 0), std::invalid_argument);
}

TEST(Blowfish, CbcChainsAndResets) {
  TBlowfishContext context;
  const uint8_t key[] = "secret";
  // Length 6 leaves out the literal's closing zero, which would otherwise count as a key byte.
  BlowfishInit(context, key, 6);
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8];
  std::memcpy(b, a, 8);
  BlowfishEncryptCBC(context, a, a);
  BlowfishEncryptCBC(context, b, b);
  EXPECT_NE(std::memcmp(a, b, 8), 0);  // the second block continues the chain
  // The chain now holds the cipher text of `b`, while `a` was encrypted from the initial vector;
  // without the reset `a` would be XORed with the wrong block.
  BlowfishResetCBC(context);
  BlowfishDecryptCBC(context, a, a);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[7], 8);
}

class EngineCipher : public ::testing::Test {
 protected:
  // Must stay declared before Context, whose initializer already calls it.
  TDataEngine Engine;
  std::unique_ptr<TCryptoContext> Context =
      Engine.InitCrypto(reinterpret_cast<const uint8_t*>("pass"), 4);
};

TEST_F(EngineCipher, WholeBlocksOnlyAndTheTailStaysPlain) {
  // 20 bytes are two whole blocks and a tail of 4.
  std::vector<uint8_t> plain(20);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i);
  auto buffer = plain;
  Engine.EncryptBuffer(*Context, buffer.data(), buffer.size());
  for (size_t block = 0; block < 2; ++block)
    EXPECT_NE(std::memcmp(&buffer[8 * block], &plain[8 * block], 8), 0) << block;
  for (size_t i = 16; i < 20; ++i) EXPECT_EQ(buffer[i], plain[i]) << i;

  auto again = plain;
  Engine.EncryptBuffer(*Context, again.data(), again.size());
  EXPECT_EQ(again, buffer);  // each buffer starts its chain afresh

  Engine.DecryptBuffer(*Context, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, plain);

  std::vector<uint8_t> tiny = {1, 2, 3, 4, 5, 6, 7};
  Engine.EncryptBuffer(*Context, tiny.data(), tiny.size());
  EXPECT_EQ(tiny, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
}

// The published CBC vector of Blowfish (key 0123456789ABCDEFF0E1D2C3B4A59687,
// vector FEDCBA9876543210, "7654321 Now is the time for " with its zero
// byte, zero-filled to 32 bytes), through the engine's buffer cipher: whole
// blocks are chained from the vector, and a tail shorter than a block stays
// plain.
TEST_F(EngineCipher, PublishedCbcVector) {
  const auto key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
  const auto vector = FromHex("FEDCBA9876543210");
  const auto expected = FromHex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
  std::vector<uint8_t> plain(32, 0);
  const char text[] = "7654321 Now is the time for ";
  // Copies 28 characters; the bytes from 28 to 31 keep the zeros of the fill.
  std::memcpy(plain.data(), text, sizeof text - 1);

  std::unique_ptr<TCryptoContext> context = Engine.InitCrypto(key.data(), key.size());
  auto& blowfish = static_cast<TBlowfishContext&>(*context);
  // Encryption XORs with ChainVector, and a reset copies InitialVector over it, so both must hold
  // the vector or a reset would bring the old one back.
  std::memcpy(blowfish.InitialVector, vector.data(), 8);
  std::memcpy(blowfish.ChainVector, vector.data(), 8);
  auto buffer = plain;
  Engine.EncryptBuffer(*context, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, expected);
  Engine.DecryptBuffer(*context, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, plain);

  // 29 bytes: three chained blocks, then five plain bytes.
  std::vector<uint8_t> shorter(plain.begin(), plain.begin() + 29);
  Engine.EncryptBuffer(*context, shorter.data(), shorter.size());
  // A CBC block depends only on the blocks before it, so cutting the buffer short leaves the first
  // 24 cipher bytes as they were.
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.begin() + 24, expected.begin()));
  EXPECT_TRUE(std::equal(shorter.begin() + 24, shorter.end(), plain.begin() + 24));

  // The same through the block steps with the vector given at the start.
  TBlowfishContext steps;
  BlowfishInit(steps, key.data(), key.size(), vector.data());
  buffer = plain;
  for (size_t i = 0; i < buffer.size(); i += 8) BlowfishEncryptCBC(steps, &buffer[i], &buffer[i]);
  EXPECT_EQ(buffer, expected);
}

TEST_F(EngineCipher, ChainIsResetWhenABlockHookThrows) {
  std::vector<uint8_t> reference(16, 0x55);
  Engine.EncryptBuffer(*Context, reference.data(), reference.size());

  int calls = 0;
  Engine.SetEncryptBlockHandler([&](TCryptoContext& context, uint8_t* block) {
    auto& blowfish = static_cast<TBlowfishContext&>(context);
    // Encrypting before the throw moves the chain on to the first block's cipher text; a hook that
    // threw at once would leave nothing to reset.
    BlowfishEncryptCBC(blowfish, block, block);
    if (++calls == 1) throw std::runtime_error("hook failed");
  });
  std::vector<uint8_t> buffer(16, 0x55);
  EXPECT_THROW(Engine.EncryptBuffer(*Context, buffer.data(), buffer.size()), std::runtime_error);
  Engine.SetEncryptBlockHandler(nullptr);

  // The hook changed the first block in place, so the plain bytes are filled in again.
  buffer.assign(16, 0x55);
  Engine.EncryptBuffer(*Context, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, reference);
}

TEST(EngineCipherHooks, AHookWithoutContextStillGetsOne) {
  TDataEngine engine;
  engine.SetCryptoInitHandler([](const uint8_t*, size_t) { return nullptr; });
  engine.SetEncryptBlockHandler([](TCryptoContext&, uint8_t* block) { block[0] ^= 0xFF; });
  engine.SetCryptoResetHandler([](TCryptoContext&) {});
  auto context = engine.InitCrypto(reinterpret_cast<const uint8_t*>("k"), 1);
  ASSERT_NE(context, nullptr);
  // One whole block and one tail byte: the hook runs once and turns byte 0 from 0x01 into 0xFE,
  // and byte 8 is never passed to it.
  std::vector<uint8_t> buffer(9, 1);
  engine.EncryptBuffer(*context, buffer.data(), buffer.size());
  EXPECT_EQ(buffer[0], 0xFE);
  EXPECT_EQ(buffer[8], 1);
  // Without its hooks the engine refuses a context it did not make.
  engine.SetEncryptBlockHandler(nullptr);
  EXPECT_THROW(engine.EncryptBuffer(*context, buffer.data(), buffer.size()), std::invalid_argument);
}

}  // namespace
}  // namespace tolvan
