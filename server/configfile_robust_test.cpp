// Randomized robustness of the configuration reader: images and old files
// with random bytes changed, cut or lengthened are read or refused with
// 12036, never read past their end.
#include <gtest/gtest.h>

#include <random>

#include "engine/base/errorcodes.h"
#include "server/config_fixture.h"

namespace tolvan {
namespace {

// Makes one to four edits on its own copy. The loop stops once a cut has emptied the bytes, since
// a position modulo 0 is undefined.
std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < edits && !bytes.empty(); ++i) {
    const size_t at = random() % bytes.size();
    switch (random() % 4) {
      case 0: bytes[at] = static_cast<uint8_t>(random()); break;
      case 1: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
      // `at` is below the size, so this always shortens; at 0 it leaves nothing.
      case 2: bytes.resize(at); break;
      default: bytes.insert(bytes.begin() + at, static_cast<uint8_t>(random())); break;
    }
  }
  return bytes;
}

// Reads `bytes`: true when read, false when refused with 12036; any other
// outcome fails the test.
bool ReadOrRefuse(const std::function<void()>& read) {
  try {
    read();
    return true;
  } catch (const ETOLVANEngineError& error) {
    // Another engine code fails the test but still returns false; exceptions of other types are
    // not caught and fail it too.
    EXPECT_EQ(GetErrorCode(error), TOLVAN_BADSIGNATURE);
    return false;
  }
}

TEST_F(ConfigTest, DamagedImagesAreReadOrRefused) {
  // A fixed seed repeats the same damage on every run, so a failure can be reproduced.
  std::mt19937 random(20261213);
  const std::vector<uint8_t> good = EncodeConfigImage(SampleConfig(), kConfigFileVersion);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::vector<uint8_t> image = Mutate(good, random);
    // The image is laid out for 42600, so the two older versions also read intact fields at the
    // wrong places.
    for (int64_t version : {40400, 40900, 42600}) {
      TConfigData data;
      if (!ReadOrRefuse([&] { DecodeConfigImage(image.data(), image.size(), version, data); })) {
        ++refused;
      }
    }
  }
  // Shows that the damage does reach the refusals.
  EXPECT_GT(refused, 0);
}

TEST_F(ConfigTest, DamagedFilesOfEveryGenerationAreReadOrRefused) {
  std::mt19937 random(7);
  const TDigest key = MD5OfString(TConfiguration::kDefaultPassword);
  auto cipher = Engine.InitCrypto(key.data(), key.size());
  // A version below 40000 sends the file to DecodeOldGeneration, whose field order the calls below
  // follow.
  OldConfigWriter old(39000);
  old.Count(1);
  old.Text("*");
  old.Count(0);
  old.U8(0);
  for (int i = 0; i < 5; ++i) old.U16(30);
  old.Text("/tmp/");
  old.Count(1);
  for (const char* t : {"u", "U", "p", "d"}) old.Text(t);
  old.U8(0);
  old.Count(1);
  old.Text("db");
  old.Text("/srv/db");
  old.Count(1);
  old.Text("*");
  old.U8(1);
  for (const auto& good : {FileOf(SampleConfig(), kConfigFileVersion), old.Out}) {
    // The undamaged file must be read first; otherwise refusals of its variants would prove
    // nothing.
    ASSERT_TRUE(ReadOrRefuse([&] { ParseConfigFile(Engine, *cipher, good); }));
    for (int round = 0; round < 1500; ++round) {
      const std::vector<uint8_t> file = Mutate(good, random);
      // Both answers are fine here, so the result is dropped; ReadOrRefuse records a wrong code
      // itself.
      ReadOrRefuse([&] { ParseConfigFile(Engine, *cipher, file); });
    }
  }
}

}  // namespace
}  // namespace tolvan
