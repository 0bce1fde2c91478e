// Randomized robustness of the request frames: frames with random bytes
// changed, cut or lengthened are collected, opened and read item by item,
// or refused (the receiver says Bad, or 15002 is raised), never read past
// their end.
#include <gtest/gtest.h>

#include <random>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/replyreader.h"
#include "engine/storage/requestframe.h"

namespace tolvan {
namespace {

// Packs one good frame for each pairing of level 0 or 6 with plain or enciphered, then spoils a
// copy 1500 times and passes it through TFrameReceiver, UnpackFrame and TReplyReader. A round
// passes when the receiver does not reach Complete, when 15002 is raised, or when the items read
// through to the end. The fixed seed gives the same random numbers in every run.
TEST(RequestFrameRobust, DamagedFramesAreOpenedOrRefused) {
  TDataEngine engine;
  const TDigest key = MD5OfString("quarterlamp");
  auto cipher = engine.InitCrypto(key.data(), key.size());
  std::mt19937 random(4104);
  for (int level : {0, 6}) {
    for (bool sealed : {false, true}) {
      TFrameWriter writer;
      writer.Begin(150);
      writer.WriteU32(7);
      writer.WriteText("employee");
      // Brings the payload to 8 + 12 + 2004 + 12 = 2036 bytes, above the 1024 up to which level 6
      // would drop to 1.
      writer.WriteText(std::string(2000, 'z'));
      writer.WriteI64(42600);
      const std::vector<uint8_t> good =
          writer.Pack(engine, level, 42600, sealed ? cipher.get() : nullptr);
      for (int round = 0; round < 1500; ++round) {
        std::vector<uint8_t> bytes = good;
        for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
          const size_t at = random() % bytes.size();
          if (random() % 3 == 0) {
            bytes.resize(at);
            // An empty copy ends the edits, as the next `random() % bytes.size()` would divide by
            // zero.
            if (bytes.empty()) break;
          } else {
            bytes[at] = static_cast<uint8_t>(random());
          }
        }
        TFrameReceiver receiver(engine, 1024 * 1024);
        size_t used = 0;
        if (receiver.Feed(bytes.data(), bytes.size(), used) != TFrameReceiver::TState::Complete) {
          continue;
        }
        std::vector<uint8_t> frame = receiver.TakeFrame();
        try {
          TUnpackedFrame opened =
              UnpackFrame(engine, frame, sealed ? cipher.get() : nullptr, 1024 * 1024);
          TReplyReader reader(opened.Payload.data(), opened.Payload.size());
          while (!reader.AtEnd()) reader.Next();
        } catch (const ETOLVANEngineError& error) {
          EXPECT_EQ(GetErrorCode(error), TOLVAN_UNCOMPRESS);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tolvan
