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
#include <vector>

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
    if (Count_ == 0) return nullptr;
    const TPlace* place = PlaceOf(block);
    return place->Block == 0 ? nullptr : Bytes_.data() + size_t{place->Image} * Size_;
  }
  // Drops the images of blocks first..last (1-based, last >= first).
  void Drop(uint32_t first, uint32_t last);
  void Clear();
  bool Empty() const { return Count_ == 0; }

 private:
  // Images are appended to Bytes_ in the order they are first kept; Kept_
  // names the block of each (dropped ones too: their memory is taken back
  // once none is left). Places_ finds a block's image: an open table probed
  // from the block's slot to the next empty entry (block 0), at most half
  // full, that grows by doubling.
  struct TPlace {
    uint32_t Block = 0;
    uint32_t Image = 0;
  };
  // The block's entry, or the empty entry its probe ends at.
  const TPlace* PlaceOf(uint32_t block) const;
  TPlace* PlaceOf(uint32_t block) {
    return const_cast<TPlace*>(static_cast<const TKeptImages*>(this)->PlaceOf(block));
  }
  void Remove(TPlace* place);
  void Grow();

  std::vector<TPlace> Places_;
  std::vector<uint32_t> Kept_;
  TRawBytes Bytes_;
  size_t Count_ = 0;
  uint32_t Size_ = 0;
};

}  // namespace tolvan
