// Request frames: layout, compression choice, encryption, and refusal of
// every malformed frame without overrunning memory.
#include "engine/storage/requestframe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/base/testsupport.h"
#include "engine/storage/cipher.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/replyreader.h"

namespace tolvan {
namespace {

// Packs frames with TFrameWriter, alters chosen bytes, and checks what TFrameReceiver and
// UnpackFrame accept, refuse or hold in memory. A full pass runs Pack, Feed until Complete,
// TakeFrame, UnpackFrame, then typed reads with TReplyReader; many tests take only part of it.
// Writer and receiver share the fixture's engine, so their signature digests agree unless a test
// alters the frame.
class RequestFrameTest : public ::testing::Test {
 protected:
  std::unique_ptr<TCryptoContext> Cipher(const std::string& password) {
    TDigest key = MD5OfString(password);
    return engine.InitCrypto(key.data(), key.size());
  }

  // Feeds the bytes in chunks of `step` and answers the final state.
  TFrameReceiver::TState FeedAll(TFrameReceiver& receiver, const std::vector<uint8_t>& bytes,
                                 size_t step = kFrameChunk) {
    size_t at = 0;
    // Feed may take fewer bytes than offered, so `at` moves by `used`. A call that takes nothing
    // ends the loop, which would otherwise never finish while the state stays Incomplete.
    while (at < bytes.size() && receiver.State() == TFrameReceiver::TState::Incomplete) {
      size_t used = 0;
      receiver.Feed(bytes.data() + at, std::min(step, bytes.size() - at), used);
      at += used;
      if (used == 0) break;
    }
    return receiver.State();
  }

  std::vector<uint8_t> PackPayload(size_t items, int level = 0, TCryptoContext* cipher = nullptr) {
    TFrameWriter writer;
    writer.Begin(REQUEST_CODE);
    for (size_t i = 0; i < items; ++i) writer.WriteText("item " + std::to_string(i));
    // The return by value copies the frame out before the writer that owns it goes. Version 42600
    // lowers the level of small payloads: 20 items make 10 * 10 + 10 * 11 = 210 bytes, so a wanted
    // level 6 is sent at level 1.
    return writer.Pack(engine, level, 42600, cipher);
  }

  static constexpr uint16_t REQUEST_CODE = 60;
  TDataEngine engine;
};

// PayloadLength counts the item's 4-byte length field too, so a case needs at least 4.
// CompressionByte is what Pack should write at offset 20 when level 6 is wanted.
struct LevelCase {
  size_t PayloadLength;
  int64_t PeerVersion;
  uint8_t CompressionByte;
};

class FrameLevelTest : public RequestFrameTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(FrameLevelTest, CompressionByteAndRoundTrip) {
  const LevelCase& c = GetParam();
  TFrameWriter writer;
  writer.Begin(0);
  std::vector<uint8_t> blob(c.PayloadLength - 4, 'x');
  writer.WriteItem(blob.data(), blob.size());
  ASSERT_EQ(writer.PayloadLength(), c.PayloadLength);
  std::vector<uint8_t> frame = writer.Pack(engine, 6, c.PeerVersion, nullptr);
  EXPECT_EQ(frame[20], c.CompressionByte);
  EXPECT_EQ(frame.size() % 8, 0u);
  EXPECT_EQ(GetLE32(frame.data() + 16), frame.size());
  TUnpackedFrame opened = UnpackFrame(engine, frame, nullptr);
  EXPECT_EQ(opened.ReplyLevel, 6);
  TReplyReader reader(opened.Payload.data(), opened.Payload.size());
  EXPECT_EQ(reader.ReadText(), std::string(blob.begin(), blob.end()));
  EXPECT_TRUE(reader.AtEnd());
}

// For version 42600, 10 bytes go stored (0) and 500 at level 1, so the wanted 6 moves to the tens
// digit: 60 and 61. At 5000 bytes both levels are 6 and the byte is plain 6. Version 41000 is
// below 41100, so no size lowers the level.
INSTANTIATE_TEST_SUITE_P(Sizes, FrameLevelTest,
                         ::testing::Values(LevelCase{10, 42600, 60}, LevelCase{500, 42600, 61},
                                           LevelCase{5000, 42600, 6}, LevelCase{10, 41000, 6},
                                           LevelCase{500, 41000, 6}, LevelCase{5000, 41000, 6}),
                         [](const auto& info) {
                           return CaseName(info.index, std::to_string(info.param.PayloadLength) +
                                                           " v" +
                                                           std::to_string(info.param.PeerVersion));
                         });

TEST_F(RequestFrameTest, EmptyFrameIs32BytesWithTheHeaderFields) {
  TFrameWriter writer;
  writer.Begin(1);
  std::vector<uint8_t> frame = writer.Pack(engine, 0, 42600, nullptr);
  // 27 + 0 rounds up to 32, leaving 5 bytes of padding. A failure stops the test before
  // ReadFrameHeader, which needs at least 27 bytes.
  ASSERT_EQ(frame.size(), 32u);
  TFrameHeader header = ReadFrameHeader(frame.data());
  EXPECT_EQ(header.SignatureDigest, engine.SignatureDigest());
  EXPECT_EQ(header.TotalLength, 32u);
  EXPECT_EQ(header.Code, 1);
  EXPECT_EQ(header.PayloadLength, 0u);
}

TEST_F(RequestFrameTest, ReplyLevelComesFromTheCompressionByte) {
  struct Case {
    uint8_t Byte;
    uint8_t ReplyLevel;
  };
  for (Case c : {Case{63, 6}, Case{60, 6}, Case{6, 6}, Case{0, 0}}) {
    TFrameWriter writer;
    writer.Begin(20);
    writer.WriteText(std::string(100, 'a'));
    // The units digit is the level the payload is really packed at, 3 for byte 63. Peer version 0
    // keeps it, where a version from 41100 on would send these 104 bytes at level 1.
    std::vector<uint8_t> frame = writer.Pack(engine, c.Byte % 10, 0, nullptr);
    frame[20] = c.Byte;
    TUnpackedFrame opened = UnpackFrame(engine, frame, nullptr);
    EXPECT_EQ(opened.ReplyLevel, c.ReplyLevel) << int(c.Byte);
    TReplyReader reader(opened.Payload.data(), opened.Payload.size());
    EXPECT_EQ(reader.ReadText(), std::string(100, 'a')) << int(c.Byte);
  }
}

TEST_F(RequestFrameTest, EncipheredFrameKeepsDigestLengthAndLastFourBytesPlain) {
  auto cipher = Cipher("quarterlamp");
  std::vector<uint8_t> plain = PackPayload(3);
  std::vector<uint8_t> sealed = PackPayload(3, 0, cipher.get());
  ASSERT_EQ(plain.size(), sealed.size());
  // Three items make 30 payload bytes and a frame of 57 rounded up to 64. From offset 20 that
  // leaves 44 bytes: five cipher blocks of 8, and the last 4 plain.
  const size_t n = plain.size();
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 20, sealed.begin()));
  EXPECT_TRUE(std::equal(plain.end() - 4, plain.end(), sealed.end() - 4));
  EXPECT_FALSE(std::equal(plain.begin() + 20, plain.begin() + n - 4, sealed.begin() + 20));
  // The context that enciphered the frame can decipher it, because the chain restarts with each
  // frame.
  TUnpackedFrame opened = UnpackFrame(engine, sealed, cipher.get());
  TReplyReader reader(opened.Payload.data(), opened.Payload.size());
  EXPECT_EQ(reader.ReadText(), "item 0");
}

TEST_F(RequestFrameTest, EveryTruncationOfAValidFrameStaysIncomplete) {
  for (int level : {0, 6}) {
    const std::vector<uint8_t> frame = PackPayload(40, level);
    for (size_t cut = 0; cut < frame.size(); ++cut) {
      TFrameReceiver receiver(engine);
      std::vector<uint8_t> prefix(frame.begin(), frame.begin() + cut);
      EXPECT_EQ(FeedAll(receiver, prefix, 7), TFrameReceiver::TState::Incomplete) << cut;
      // A doubling buffer may hold twice what came in, and 64 allows for a small first allocation.
      // Reserving the whole TotalLength once it is read would fail here.
      EXPECT_LE(receiver.Capacity(), std::max<size_t>(2 * cut, 64)) << cut;
    }
    TFrameReceiver receiver(engine);
    EXPECT_EQ(FeedAll(receiver, frame, 3), TFrameReceiver::TState::Complete);
    std::vector<uint8_t> got = receiver.TakeFrame();
    EXPECT_EQ(got, frame);
  }
}

TEST_F(RequestFrameTest, ReceiverTakesNoByteBeyondTheFrame) {
  std::vector<uint8_t> two = PackPayload(2);
  const size_t first = two.size();
  std::vector<uint8_t> second = PackPayload(5);
  two.insert(two.end(), second.begin(), second.end());
  TFrameReceiver receiver(engine);
  size_t used = 0;
  EXPECT_EQ(receiver.Feed(two.data(), two.size(), used), TFrameReceiver::TState::Complete);
  // The first frame is 27 + 20 rounded up to 48 bytes; the rest offered belongs to the next one
  // and is left for the caller.
  EXPECT_EQ(used, first);
  receiver.TakeFrame();
  // TakeFrame has reset the receiver, which takes nothing while Complete. The pointer and length
  // use the old `used`, as arguments are worked out before Feed writes the new value.
  EXPECT_EQ(receiver.Feed(two.data() + used, two.size() - used, used),
            TFrameReceiver::TState::Complete);
  EXPECT_EQ(receiver.TakeFrame(), second);
}

struct LengthCase {
  const char* Name;
  uint32_t TotalLength;
};

class FrameLengthTest : public RequestFrameTest,
                        public ::testing::WithParamInterface<LengthCase> {};

TEST_P(FrameLengthTest, AnnouncedLengthIsRefusedBeforeAnyBufferIsSized) {
  std::vector<uint8_t> frame = PackPayload(1);
  PutLE32(frame.data() + 16, GetParam().TotalLength);
  TFrameReceiver receiver(engine, 1024 * 1024);
  size_t used = 0;
  EXPECT_EQ(receiver.Feed(frame.data(), frame.size(), used), TFrameReceiver::TState::Bad);
  // 16 bytes of digest and 4 of TotalLength: the bad length is caught before the byte at offset 20
  // is taken.
  EXPECT_EQ(used, 20u);
  EXPECT_LE(receiver.Capacity(), 64u);
}

// Each value breaks a rule of IsValidFrameLength: 0, 26 and 31 are below 32, 33 is no multiple of
// 8, and the last three exceed the cap of 1 MiB. 1048584 and 2^31 are multiples of 8, so the cap
// alone refuses them.
INSTANTIATE_TEST_SUITE_P(Lengths, FrameLengthTest,
                         ::testing::Values(LengthCase{"zero", 0}, LengthCase{"26", 26},
                                           LengthCase{"31", 31}, LengthCase{"33", 33},
                                           LengthCase{"two_pow_31", 0x80000000u},
                                           LengthCase{"two_pow_32_less_1", 0xFFFFFFFFu},
                                           LengthCase{"past_the_cap", 1024 * 1024 + 8}),
                         [](const auto& info) { return CaseName(info.index, info.param.Name); });

TEST_F(RequestFrameTest, ForeignSignatureIsRefusedAfterSixteenBytes) {
  std::vector<uint8_t> frame = PackPayload(1);
  frame[3] ^= 1;
  TFrameReceiver receiver(engine);
  size_t used = 0;
  EXPECT_EQ(receiver.Feed(frame.data(), frame.size(), used), TFrameReceiver::TState::Bad);
  EXPECT_EQ(used, 16u);
}

TEST_F(RequestFrameTest, TricklingFrameGrowsTheBufferOnlyAsBytesArrive) {
  std::vector<uint8_t> header = PackPayload(0);
  // A multiple of 8 below the default cap of 64 MiB, so the receiver must accept it and wait for
  // the rest.
  const uint32_t announced = 32 * 1024 * 1024;
  PutLE32(header.data() + 16, announced);
  TFrameReceiver receiver(engine);
  size_t used = 0;
  EXPECT_EQ(receiver.Feed(header.data(), header.size(), used), TFrameReceiver::TState::Incomplete);
  EXPECT_LE(receiver.Capacity(), 64u);
  std::vector<uint8_t> chunk(1000, 0);
  for (int i = 0; i < 100; ++i) receiver.Feed(chunk.data(), chunk.size(), used);
  EXPECT_EQ(receiver.Received(), header.size() + 100000);
  EXPECT_LE(receiver.Capacity(), 2 * receiver.Received());
}

// Frames whose header passes the receiver but whose content must not be
// opened; each raises 15002.
struct BadContentCase {
  const char* Name;
  // Changes a packed plain frame in place. It must leave a matching digest and an acceptable
  // TotalLength, or the receiver would refuse the frame before UnpackFrame sees it.
  std::function<void(std::vector<uint8_t>&, const TDataEngine&)> Spoil;
};

class FrameContentTest : public RequestFrameTest,
                         public ::testing::WithParamInterface<BadContentCase> {};

TEST_P(FrameContentTest, IsRefusedWithUncompressError) {
  std::vector<uint8_t> frame = PackPayload(20, 6);
  GetParam().Spoil(frame, engine);
  TFrameReceiver receiver(engine);
  ASSERT_EQ(FeedAll(receiver, frame), TFrameReceiver::TState::Complete);
  std::vector<uint8_t> got = receiver.TakeFrame();
  EXPECT_EQ(ErrorCodeOf([&] { UnpackFrame(engine, got, nullptr, 1024 * 1024); }),
            TOLVAN_UNCOMPRESS);
}

// A payload that inflates to far more than the cap allows.
void MakeBomb(std::vector<uint8_t>& frame, const TDataEngine& engine) {
  // Zeros deflate about a thousandfold, so the frame stays far below the receiver's cap and only
  // the 1 MiB limit given to UnpackFrame is exceeded.
  std::vector<uint8_t> zeros(16 * 1024 * 1024, 0);
  std::vector<uint8_t> bomb = engine.CompressBuffer(zeros.data(), zeros.size(), 9);
  const uint32_t total = static_cast<uint32_t>((27 + bomb.size() + 7) / 8 * 8);
  frame.assign(total, 0);
  std::memcpy(frame.data(), engine.SignatureDigest().data(), 16);
  PutLE32(frame.data() + 16, total);
  frame[20] = 9;
  PutLE32(frame.data() + 23, static_cast<uint32_t>(bomb.size()));
  std::memcpy(frame.data() + 27, bomb.data(), bomb.size());
}

INSTANTIATE_TEST_SUITE_P(
    Spoiled, FrameContentTest,
    ::testing::Values(BadContentCase{"payload_past_the_frame",
                                     [](std::vector<uint8_t>& f, const TDataEngine&) {
                                       // One more than fits: a frame of 64 bytes has room for 37
                                       // after the header, and this would write 38.
                                       PutLE32(f.data() + 23, static_cast<uint32_t>(f.size() - 26));
                                     }},
                      BadContentCase{"payload_length_huge",
                                     [](std::vector<uint8_t>& f, const TDataEngine&) {
                                       // In 32 bits 27 + 0xFFFFFFFF wraps to 26, so a check made
                                       // on that sum would let this length through.
                                       PutLE32(f.data() + 23, 0xFFFFFFFFu);
                                     }},
                      BadContentCase{"bad_deflate",
                                     [](std::vector<uint8_t>& f, const TDataEngine&) {
                                       for (size_t i = 29; i < 40; ++i) f[i] ^= 0x5A;
                                     }},
                      BadContentCase{"zlib_header_damaged",
                                     [](std::vector<uint8_t>& f, const TDataEngine&) {
                                       f[29] = 0xFF;
                                       f[27] = 0;
                                       f[28] = 0;
                                     }},
                      BadContentCase{"deflate_bomb", MakeBomb}),
    [](const auto& info) { return CaseName(info.index, info.param.Name); });

TEST_F(RequestFrameTest, FrameUnderAnotherKeyIsRefused) {
  auto ours = Cipher("quarterlamp");
  auto theirs = Cipher("another password");
  for (int level : {0, 6}) {
    std::vector<uint8_t> frame = PackPayload(20, level, theirs.get());
    // No field of the frame tells the key. A wrong one garbles the fields from offset 20 on, and a
    // garbled PayloadLength is refused above TotalLength - 27, which at level 0 is 240 - 27 = 213.
    EXPECT_EQ(ErrorCodeOf([&] { UnpackFrame(engine, frame, ours.get()); }), TOLVAN_UNCOMPRESS)
        << level;
  }
}

TEST_F(RequestFrameTest, OverLongItemsAreRefused) {
  struct Case {
    const char* Name;
    size_t ItemLength;
    std::function<void(TReplyReader&)> Read;
  };
  // Five items are longer than the type read from them, and `u32 of 2` is shorter; both kinds must
  // be refused.
  const std::vector<Case> cases = {
      {"byte of 2", 2, [](TReplyReader& r) { r.ReadByte(); }},
      {"u16 of 3", 3, [](TReplyReader& r) { r.ReadU16(); }},
      {"u32 of 8", 8, [](TReplyReader& r) { r.ReadU32(); }},
      {"u32 of 2", 2, [](TReplyReader& r) { r.ReadU32(); }},
      {"i64 of 9", 9, [](TReplyReader& r) { r.ReadI64(); }},
      {"text of 256", 256, [](TReplyReader& r) { r.ReadShortText(); }},
  };
  for (const Case& c : cases) {
    TFrameWriter writer;
    writer.Begin(20);
    std::vector<uint8_t> item(c.ItemLength, 'a');
    writer.WriteItem(item.data(), item.size());
    std::vector<uint8_t> frame = writer.Pack(engine, 0, 0, nullptr);
    TUnpackedFrame opened = UnpackFrame(engine, frame, nullptr);
    TReplyReader reader(opened.Payload.data(), opened.Payload.size());
    EXPECT_EQ(ErrorCodeOf([&] { c.Read(reader); }), TOLVAN_UNCOMPRESS) << c.Name;
  }
  TFrameWriter writer;
  writer.Begin(20);
  // 255 characters is the longest short text; with the refused 256 above it fixes the limit on
  // both sides.
  writer.WriteText(std::string(255, 'b'));
  std::vector<uint8_t> frame = writer.Pack(engine, 0, 0, nullptr);
  TUnpackedFrame opened = UnpackFrame(engine, frame, nullptr);
  TReplyReader reader(opened.Payload.data(), opened.Payload.size());
  EXPECT_EQ(reader.ReadShortText(), std::string(255, 'b'));
}

}  // namespace
}  // namespace tolvan
