// Streams of bytes: the abstract stream with its seek rules, the memory
// stream, and the stream-persistence interface of objects that save
// themselves to a stream and load from one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan {

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// A stream. Positions are 0 .. 2^31 - 1: a seek to a negative position, or to
// one past that, is refused with EDatabaseError "Invalid stream position" and
// leaves the position as it was. A negative or zero count reads and writes
// nothing. Seeking past the end is allowed; reading there gives 0 bytes.
class TStream {
 public:
  static constexpr int64_t kMaxPosition = INT32_MAX;

  virtual ~TStream() = default;
  // Bytes actually read or written.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // The new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t newSize) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  // As Read and Write, but "Stream read error" when fewer bytes come.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies `count` bytes from `source`'s position (0: the whole source from
  // its start); the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
  // Every byte from the start, as far as they can be read.
  std::string ReadWhole();

 protected:
  // The position `offset` from `origin` gives when the current position is
  // `current` and the size `size`; refused as described above.
  static int64_t NewPosition(int64_t current, int64_t size, int64_t offset, TSeekOrigin origin);
};

class TMemoryStream : public TStream {
 public:
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(Data_.size()); }
  void SetSize(int64_t newSize) override;

  const std::vector<uint8_t>& Bytes() const { return Data_; }
  void Clear();
  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& target);

 private:
  std::vector<uint8_t> Data_;
  int64_t Position_ = 0;
};

// Objects that save themselves to a stream and load from one.
class IStreamPersist {
 public:
  virtual ~IStreamPersist() = default;
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
};

}  // namespace tolvan
