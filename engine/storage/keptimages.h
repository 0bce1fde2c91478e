// The on-disk images of record blocks about to change, taken from their
// clean buffers (which then held exactly the file's bytes) before the first
// change: a commit's rollback journal copies the bytes its writes replace
// from here rather than reading them back from the file
// (TBufferedFile::CopyDiskBytes). An image stays only while the file holds
// those bytes: every write through the file drops the images it touches, a
// flush drops them all once its journal holds the old bytes, and so does
// whatever drops the cache. Bounded: past kMostImages or kMostBytes no more are kept (the journal
// reads those blocks, as it does any other).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "engine/storage/rawbytes.h"

namespace tolvan {

class TKeptImages {
 public:
  static constexpr size_t kMostImages = 4096;
  static constexpr size_t kMostBytes = size_t{4} << 20;

  // Keeps (or takes anew) the image of `block` (1-based), `size` bytes: every
  // block of one file has the same size.
  void Keep(uint32_t block, const uint8_t* image, uint32_t size);
  // The image of `block`, or null.
  const uint8_t* Find(uint32_t block) const {
    if (Places_.empty()) return nullptr;
    const auto at = Places_.find(block);
    return at == Places_.end() ? nullptr : Bytes_.data() + at->second;
  }
  // Drops the images of blocks first..last (1-based, last >= first).
  void Drop(uint32_t first, uint32_t last);
  void Clear();
  bool Empty() const { return Places_.empty(); }

 private:
  // Block -> offset of its image in Bytes_, where images are appended; the
  // memory of dropped ones is taken back once none is left.
  std::unordered_map<uint32_t, size_t> Places_;
  TRawBytes Bytes_;
  uint32_t Size_ = 0;
};

}  // namespace tolvan
