// Request frames: building, collecting and opening them.
#include "engine/storage/requestframe.h"

#include <algorithm>
#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"

namespace tolvan {

namespace {

// Rounds up to a multiple of 8: a sum of 37 becomes 40, and 32 stays 32. The 64-bit sum keeps a
// payload near 4 GB from wrapping before Pack compares it with the cap.
uint64_t FrameLengthFor(size_t payloadLength) {
  return (uint64_t{kFrameHeaderSize} + payloadLength + 7) / 8 * 8;
}

}  // namespace

bool IsValidFrameLength(uint32_t totalLength, uint32_t cap) {
  return totalLength >= kFrameMinLength && totalLength <= cap && totalLength % 8 == 0;
}

int EffectiveFrameLevel(int wantedLevel, size_t payloadLength, int64_t peerVersion) {
  // A wanted level of 0 must leave here, or a payload of 17 to 1024 bytes would be raised to level
  // 1.
  if (peerVersion < 41100 || wantedLevel == 0) return wantedLevel;
  // With level 6 wanted and a peer from 41100 on, 16 bytes go uncompressed, 17 to 1024 use level
  // 1, and 1025 use level 6.
  if (payloadLength <= 16) return 0;
  if (payloadLength <= 1024) return 1;
  return wantedLevel;
}

// ---- Writing ------------------------------------------------------------------

void TFrameWriter::Begin(uint16_t code) {
  Code_ = code;
  Payload_.clear();
}

// Appends the 4-byte little-endian length and the bytes, the form TReplyReader::Next takes apart.
// An oversized item is refused before anything is appended; an empty one leaves just its length.
void TFrameWriter::WriteItem(const void* data, size_t length) {
  if (length > UINT32_MAX) RaiseError(TOLVAN_COMPRESS);
  uint8_t prefix[4];
  PutLE32(prefix, static_cast<uint32_t>(length));
  Payload_.insert(Payload_.end(), prefix, prefix + 4);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (length) Payload_.insert(Payload_.end(), bytes, bytes + length);
}

void TFrameWriter::WriteU16(uint16_t value) {
  uint8_t b[2];
  PutLE16(b, value);
  WriteItem(b, 2);
}

void TFrameWriter::WriteU32(uint32_t value) {
  uint8_t b[4];
  PutLE32(b, value);
  WriteItem(b, 4);
}

void TFrameWriter::WriteI64(int64_t value) {
  uint8_t b[8];
  PutLE64(b, static_cast<uint64_t>(value));
  WriteItem(b, 8);
}

void TFrameWriter::WriteDouble(double value) {
  uint8_t b[8];
  PutLEDouble(b, value);
  WriteItem(b, 8);
}

// Builds the frame from the collected items and leaves them in place. The result refers to Frame_,
// so it holds only until the next Pack or a Shrink that releases the buffer.
const std::vector<uint8_t>& TFrameWriter::Pack(const TDataEngine& engine, int wantedLevel,
                                               int64_t peerVersion, TCryptoContext* cipher,
                                               uint32_t cap) {
  wantedLevel = std::clamp(wantedLevel, 0, 9);
  const int level = EffectiveFrameLevel(wantedLevel, Payload_.size(), peerVersion);
  std::vector<uint8_t> compressed;
  if (level != 0) compressed = engine.CompressBuffer(Payload_.data(), Payload_.size(), level);
  const std::vector<uint8_t>& payload = level != 0 ? compressed : Payload_;
  // Tested on the 64-bit length, so the narrowing to 32 bits below loses nothing.
  if (FrameLengthFor(payload.size()) > cap) RaiseError(TOLVAN_COMPRESS);
  const auto total = static_cast<uint32_t>(FrameLengthFor(payload.size()));
  // The zero fill also supplies the padding behind the payload.
  Frame_.assign(total, 0);
  std::memcpy(Frame_.data(), engine.SignatureDigest().data(), 16);
  PutLE32(Frame_.data() + 16, total);
  // Carries both levels when they differ: wanted 6 and used 1 give 61, wanted 1 and used 0 give
  // 10. UnpackFrame splits them again by tens and units. The largest value, 91, fits the byte.
  Frame_[20] = static_cast<uint8_t>(level == wantedLevel ? level : level + 10 * wantedLevel);
  PutLE16(Frame_.data() + 21, Code_);
  PutLE32(Frame_.data() + 23, static_cast<uint32_t>(payload.size()));
  if (!payload.empty())
    std::memcpy(Frame_.data() + kFrameHeaderSize, payload.data(), payload.size());
  if (cipher) {
    // The digest and total length in front stay readable, since TFrameReceiver checks them before
    // anything is decrypted.
    engine.EncryptBuffer(*cipher, Frame_.data() + kFrameCipherOffset, total - kFrameCipherOffset);
  }
  return Frame_;
}

void TFrameWriter::Shrink() {
  // Clearing a vector keeps its capacity; swapping with an empty one gives the memory back. The
  // contents go too, so this belongs after the frame has been sent.
  if (Payload_.capacity() > kFrameChunk) std::vector<uint8_t>().swap(Payload_);
  if (Frame_.capacity() > kFrameChunk) std::vector<uint8_t>().swap(Frame_);
}

// ---- Collecting ---------------------------------------------------------------

size_t TFrameReceiver::Wanted() const {
  if (State_ != TState::Incomplete) return 0;
  // The digest, then TotalLength, are taken on their own so that each is
  // checked before anything beyond it is read.
  const size_t target = Total_ ? Total_ : Buffer_.size() < 16 ? 16 : kFrameCipherOffset;
  // Limited to one chunk at a time, so the buffer grows with the bytes that arrive and not with
  // the length a peer announces.
  return std::min(target - Buffer_.size(), kFrameChunk);
}

// Takes bytes up to the end of one frame and reports the number in `used`; bytes of a following
// frame stay with the caller. Once the state is Complete or Bad, it takes nothing until TakeFrame
// or Reset.
TFrameReceiver::TState TFrameReceiver::Feed(const uint8_t* data, size_t length, size_t& used) {
  used = 0;
  while (State_ == TState::Incomplete && used < length) {
    const size_t take = std::min(Wanted(), length - used);
    Buffer_.insert(Buffer_.end(), data + used, data + used + take);
    used += take;
    // Equality is enough, because Wanted stops each step exactly at 16 bytes, then at the end of
    // the total length.
    if (Total_ == 0 && Buffer_.size() == 16) {
      TDigest digest;
      std::memcpy(digest.data(), Buffer_.data(), 16);
      if (!Engine_.AcceptsSignatureDigest(digest)) State_ = TState::Bad;
    }
    if (State_ == TState::Incomplete && Total_ == 0 && Buffer_.size() == kFrameCipherOffset) {
      const uint32_t total = GetLE32(Buffer_.data() + 16);
      if (!IsValidFrameLength(total, Cap_)) {
        State_ = TState::Bad;
      } else {
        Total_ = total;
      }
    }
    if (State_ == TState::Incomplete && Total_ != 0 && Buffer_.size() == Total_) {
      State_ = TState::Complete;
    }
  }
  return State_;
}

std::vector<uint8_t> TFrameReceiver::TakeFrame() {
  std::vector<uint8_t> frame;
  // A frame that is unfinished or bad gives an empty result, and its bytes are dropped by the
  // Reset below.
  if (State_ == TState::Complete) frame.swap(Buffer_);
  Reset();
  return frame;
}

void TFrameReceiver::Reset() {
  Total_ = 0;
  State_ = TState::Incomplete;
  Buffer_.clear();
  if (Buffer_.capacity() > kFrameChunk) std::vector<uint8_t>().swap(Buffer_);
}

// ---- Opening ------------------------------------------------------------------

TFrameHeader ReadFrameHeader(const uint8_t* frame) {
  TFrameHeader header;
  // Reads the first 27 bytes without a bounds check, so the caller must have checked the size. On
  // an encrypted frame, the fields after the total length make sense only once decrypted.
  std::memcpy(header.SignatureDigest.data(), frame, 16);
  header.TotalLength = GetLE32(frame + 16);
  header.CompressionByte = frame[20];
  header.Code = GetLE16(frame + 21);
  header.PayloadLength = GetLE32(frame + 23);
  return header;
}

TUnpackedFrame UnpackFrame(const TDataEngine& engine, std::vector<uint8_t>& frame,
                           TCryptoContext* cipher, uint32_t cap) {
  // These checks use the size and the unencrypted total length, so a misshapen frame is refused
  // before the cipher is used.
  if (frame.size() < kFrameMinLength || frame.size() > cap ||
      GetLE32(frame.data() + 16) != frame.size() || frame.size() % 8 != 0) {
    RaiseError(TOLVAN_UNCOMPRESS);
  }
  if (cipher) {
    // Decrypts in place, so the caller's frame is changed and must not be unpacked with a cipher a
    // second time.
    engine.DecryptBuffer(*cipher, frame.data() + kFrameCipherOffset,
                         frame.size() - kFrameCipherOffset);
  }
  TUnpackedFrame result;
  result.Header = ReadFrameHeader(frame.data());
  TFrameHeader& header = result.Header;
  if (header.PayloadLength > frame.size() - kFrameHeaderSize) RaiseError(TOLVAN_UNCOMPRESS);
  const uint8_t byte = header.CompressionByte;
  // A byte of 61 means the payload was packed at level 1 and the sender wants 6, which becomes the
  // reply level; 6 alone stands for both.
  const int level = byte < 10 ? byte : byte % 10;
  result.ReplyLevel = static_cast<uint8_t>(byte < 10 ? byte : byte / 10);
  const uint8_t* payload = frame.data() + kFrameHeaderSize;
  if (level != 0) {
    result.Payload = engine.DecompressBuffer(payload, header.PayloadLength, cap);
  } else {
    result.Payload.assign(payload, payload + header.PayloadLength);
  }
  // From here the header describes the expanded payload: the total leaves out the padding and no
  // longer matches the length received.
  header.PayloadLength = static_cast<uint32_t>(result.Payload.size());
  header.TotalLength = static_cast<uint32_t>(kFrameHeaderSize + result.Payload.size());
  return result;
}

}  // namespace tolvan
