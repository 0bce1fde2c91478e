// The request frame of the client/server protocol: the one message layout in
// which a remote session sends its requests and the database server answers
// them. Client and server both build frames with TFrameWriter, collect the
// bytes of an incoming frame with TFrameReceiver and open it with
// UnpackFrame; the items are read with TReplyReader (replyreader.h).
//
// Frame (integers little-endian):
//
// | Offset | Width | Field                                                     |
// |--------|-------|-----------------------------------------------------------|
// | 0      | 16    | signature digest: MD5 of the sender's engine signature    |
// | 16     | u32   | TotalLength: the whole frame, 27 + PayloadLength rounded  |
// |        |       | up to a multiple of 8                                     |
// | 20     | u8    | compression byte (below)                                  |
// | 21     | u16   | code: request code, or reply code (0 success, an engine   |
// |        |       | error code, 11284 a server callback)                      |
// | 23     | u32   | PayloadLength, as sent (after compression)                |
// | 27     | ...   | payload: items, each a u32 length n and n bytes           |
// | 27+PL  | 0..7  | padding, any content                                      |
//
// Compression byte: below 10 it is both the zlib level of this payload
// (0 stored) and the level wanted for replies; from 10 on its units digit is
// the payload's level and its tens digit the level wanted for replies.
//
// Encryption: on an enciphered connection everything from offset 20 to the
// end is enciphered in whole 8-byte blocks (the chain restarts per frame), so
// the digest and TotalLength stay readable and, TotalLength being a multiple
// of 8, the last 4 bytes stay plain.
//
// Nothing a peer sends is trusted: TotalLength must lie between 32 and the
// frame cap and be a multiple of 8 before any byte beyond it is taken, the
// buffer grows only as bytes arrive, PayloadLength may not reach past
// TotalLength - 27, and an inflated payload may not exceed the cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/storage/digest.h"

namespace tolvan {

class TDataEngine;
class TCryptoContext;

constexpr size_t kFrameHeaderSize = 27;
// The first offset that an enciphered frame enciphers.
constexpr size_t kFrameCipherOffset = 20;
constexpr uint32_t kFrameMinLength = 32;
// The default largest frame, in either direction and after inflation.
constexpr uint32_t kDefaultFrameCap = 64u * 1024 * 1024;
// Frames travel, and receive buffers grow, in chunks of at most this size.
constexpr size_t kFrameChunk = 65536;

struct TFrameHeader {
  TDigest SignatureDigest{};
  uint32_t TotalLength = 0;
  uint8_t CompressionByte = 0;
  uint16_t Code = 0;
  uint32_t PayloadLength = 0;
};

// Whether a TotalLength read from a peer may be accepted: at least 32, at
// most `cap`, a multiple of 8.
bool IsValidFrameLength(uint32_t totalLength, uint32_t cap);

// The level a payload of `payloadLength` bytes goes at when `wantedLevel` is
// asked: peers from version 41100 on send small payloads stored (up to 16
// bytes) or at level 1 (up to 1024 bytes).
int EffectiveFrameLevel(int wantedLevel, size_t payloadLength, int64_t peerVersion);

// Builds one frame: Begin, items, Pack. The frame is reused from one request
// to the next; Pack leaves the finished frame in Frame().
class TFrameWriter {
 public:
  void Begin(uint16_t code);
  void SetCode(uint16_t code) { Code_ = code; }
  uint16_t Code() const { return Code_; }
  void WriteItem(const void* data, size_t length);
  void WriteByte(uint8_t value) { WriteItem(&value, 1); }
  void WriteU16(uint16_t value);
  void WriteU32(uint32_t value);
  void WriteI64(int64_t value);
  void WriteDouble(double value);
  // A text goes as its characters only.
  void WriteText(std::string_view text) { WriteItem(text.data(), text.size()); }
  size_t PayloadLength() const { return Payload_.size(); }

  // Compresses the payload at the level due for `wantedLevel` and the peer's
  // version (15001 when compression fails), fills the header with the
  // engine's signature digest and enciphers from offset 20 with `cipher`
  // when one is given. A frame above `cap` raises 15001.
  const std::vector<uint8_t>& Pack(const TDataEngine& engine, int wantedLevel, int64_t peerVersion,
                                   TCryptoContext* cipher, uint32_t cap = kDefaultFrameCap);
  const std::vector<uint8_t>& Frame() const { return Frame_; }
  // Lets go of the memory a large frame took.
  void Shrink();

 private:
  uint16_t Code_ = 0;
  std::vector<uint8_t> Payload_;
  std::vector<uint8_t> Frame_;
};

// Collects the bytes of one incoming frame from a stream. The digest and
// TotalLength are checked as soon as they are complete; the buffer grows as
// bytes arrive, never ahead of them.
class TFrameReceiver {
 public:
  enum class TState { Incomplete, Complete, Bad };

  TFrameReceiver(const TDataEngine& engine, uint32_t cap = kDefaultFrameCap)
      : Engine_(engine), Cap_(cap) {}

  // How many bytes to ask the stream for next: what the frame still needs,
  // at most one chunk.
  size_t Wanted() const;
  // Takes at most Wanted() bytes of `data` and answers the state; `used`
  // receives how many were taken. Once Bad or Complete, nothing more is
  // taken until Reset.
  TState Feed(const uint8_t* data, size_t length, size_t& used);
  TState State() const { return State_; }
  // The complete frame, moved out; the receiver starts afresh.
  std::vector<uint8_t> TakeFrame();
  void Reset();
  size_t Received() const { return Buffer_.size(); }
  // The frame's TotalLength once read and accepted; 0 before.
  uint32_t Total() const { return Total_; }
  size_t Capacity() const { return Buffer_.capacity(); }

 private:
  const TDataEngine& Engine_;
  uint32_t Cap_;
  uint32_t Total_ = 0;  // 0 until TotalLength is known
  std::vector<uint8_t> Buffer_;
  TState State_ = TState::Incomplete;
};

// An opened frame: its header (TotalLength and PayloadLength as after
// inflation), the level wanted for replies and the plain payload.
struct TUnpackedFrame {
  TFrameHeader Header;
  uint8_t ReplyLevel = 0;
  std::vector<uint8_t> Payload;
};

// Reads the header fields of a frame of at least 27 plain bytes.
TFrameHeader ReadFrameHeader(const uint8_t* frame);

// Opens a received frame: deciphers it in place from offset 20 when `cipher`
// is given, checks PayloadLength against TotalLength and inflates the payload
// with `cap` as the limit. A frame that fails any check raises 15002.
TUnpackedFrame UnpackFrame(const TDataEngine& engine, std::vector<uint8_t>& frame,
                           TCryptoContext* cipher, uint32_t cap = kDefaultFrameCap);

}  // namespace tolvan
