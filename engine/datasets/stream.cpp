/*
 * Builds size, exact reads and writes, and copying on top of the virtual Read, Write and Seek, and
 * supplies those three for a stream held in a byte vector. Memory seeks go through NewPosition,
 * which keeps positions within 0 to 2^31 - 1; Write and SetSize hold the same upper limit. The
 * position may lie past the end, where a read gives nothing and a write grows the vector.
 */
#include "engine/datasets/stream.h"

#include <algorithm>
#include <cstring>

#include "engine/datasets/dberrors.h"

namespace tolvan {

// Seeks to the end and back to the remembered position, so a stream that cannot seek has to
// override this.
int64_t TStream::Size() {
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count > 0 && Read(buffer, count) != count) DatabaseError(dbmsg::StreamReadError);
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count > 0 && Write(buffer, count) != count) DatabaseError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  if (count < 0) return 0;
  // Copies in pieces of at most 65536 bytes: 150000 bytes go as 65536, 65536 and 18928. An error
  // in a later piece leaves the earlier ones written.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, 65536)));
  int64_t done = 0;
  while (done < count) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(count - done, 65536));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    done += n;
  }
  return done;
}

std::string TStream::ReadWhole() {
  const int64_t size = Size();
  std::string bytes(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
  SetPosition(0);
  // Read rather than ReadBuffer, so that a short read shortens the string instead of raising an
  // error.
  const int32_t got = Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max(got, 0)));
  return bytes;
}

int64_t TStream::NewPosition(int64_t current, int64_t size, int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = current; break;
    case TSeekOrigin::soEnd: base = size; break;
    default: return current;
  }
  // Both terms lie well within 64 bits here only when the offset does; test
  // before adding so that no sum overflows.
  if (offset > kMaxPosition - base || offset < -base) DatabaseError(dbmsg::InvalidSeek);
  return base + offset;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  // A seek may have left the position past the end; this test keeps the difference below positive.
  if (count <= 0 || Position_ >= Size()) return 0;
  const auto n = static_cast<int32_t>(std::min<int64_t>(count, Size() - Position_));
  std::memcpy(buffer, Data_.data() + Position_, static_cast<size_t>(n));
  Position_ += n;
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Subtracting keeps the test free of overflow, and the limit keeps the new end a valid position.
  if (count > kMaxPosition - Position_) DatabaseError(dbmsg::InvalidSeek);
  const int64_t end = Position_ + count;
  if (end > Size()) Data_.resize(static_cast<size_t>(end));
  std::memcpy(Data_.data() + Position_, buffer, static_cast<size_t>(count));
  Position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  Position_ = NewPosition(Position_, Size(), offset, origin);
  return Position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0 || newSize > kMaxPosition) DatabaseError(dbmsg::InvalidSeek);
  Data_.resize(static_cast<size_t>(newSize));
  Position_ = std::min(Position_, newSize);
}

void TMemoryStream::Clear() {
  Data_.clear();
  Position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t size = source.Size();
  // SetSize refuses more than 2^31 - 1 bytes, so the cast to int32_t below loses nothing.
  SetSize(size);
  if (size > 0) source.ReadBuffer(Data_.data(), static_cast<int32_t>(size));
  Position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& target) {
  // Writes the whole content wherever Position_ stands, and does not move it.
  if (!Data_.empty()) target.WriteBuffer(Data_.data(), static_cast<int32_t>(Data_.size()));
}

}  // namespace tolvan
