#include "engine/storage/keptimages.h"

#include <algorithm>
#include <cstring>

namespace tolvan {

namespace {

// The first entry of the block's probe: the top bits of the block number
// multiplied, which spreads neighbouring blocks over the table.
size_t HomeOf(uint32_t block, size_t mask) {
  return static_cast<size_t>((block * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
}

}  // namespace

const TKeptImages::TPlace* TKeptImages::PlaceOf(uint32_t block) const {
  const size_t mask = Places_.size() - 1;
  size_t at = HomeOf(block, mask);
  while (Places_[at].Block != 0 && Places_[at].Block != block) at = (at + 1) & mask;
  return &Places_[at];
}

void TKeptImages::Keep(uint32_t block, const uint8_t* image, uint32_t size) {
  if (Count_ == 0) {
    Bytes_.clear();
    Kept_.clear();
    Size_ = size;
  }
  if (size != Size_ || size == 0 || block == 0) return;
  if (Count_ > 0) {
    if (const TPlace* place = PlaceOf(block); place->Block == block) {
      std::memcpy(Bytes_.data() + size_t{place->Image} * Size_, image, size);
      return;
    }
  }
  if (Count_ >= kMostImages || Bytes_.size() + size > kMostBytes) return;
  if ((Count_ + 1) * 2 > Places_.size()) Grow();
  *PlaceOf(block) = {block, static_cast<uint32_t>(Kept_.size())};
  Kept_.push_back(block);
  const size_t place = Bytes_.size();
  Bytes_.resize(place + size);
  std::memcpy(Bytes_.data() + place, image, size);
  ++Count_;
}

void TKeptImages::Grow() {
  std::vector<TPlace> old(std::max<size_t>(64, Places_.size() * 2));
  old.swap(Places_);
  for (const TPlace& place : old) {
    if (place.Block != 0) *PlaceOf(place.Block) = place;
  }
}

void TKeptImages::Remove(TPlace* place) {
  // Entries after it in its probe move back into the gap, so that every
  // probe still ends at the first empty entry.
  const size_t mask = Places_.size() - 1;
  size_t gap = static_cast<size_t>(place - Places_.data());
  for (size_t at = (gap + 1) & mask; Places_[at].Block != 0; at = (at + 1) & mask) {
    const size_t home = HomeOf(Places_[at].Block, mask);
    const bool staysAfterGap = gap <= at ? (home > gap && home <= at) : (home > gap || home <= at);
    if (staysAfterGap) continue;
    Places_[gap] = Places_[at];
    gap = at;
  }
  Places_[gap] = {};
  --Count_;
}

void TKeptImages::Drop(uint32_t first, uint32_t last) {
  if (Count_ == 0) return;
  const auto drop = [&](uint32_t block) {
    if (TPlace* place = PlaceOf(block); place->Block == block) Remove(place);
  };
  // A long run is checked against the images held rather than block by block.
  if (uint64_t{last} - first >= Count_) {
    for (const uint32_t block : Kept_) {
      if (block >= first && block <= last) drop(block);
    }
  } else {
    for (uint64_t block = first; block <= last && Count_ > 0; ++block) {
      drop(static_cast<uint32_t>(block));
    }
  }
  if (Count_ == 0) {
    Bytes_.clear();
    Kept_.clear();
  }
}

void TKeptImages::Clear() {
  if (Count_ == 0) return;
  // Few images leave the table entry by entry; many, all at once.
  if (Kept_.size() * 8 < Places_.size()) {
    for (const uint32_t block : Kept_) {
      if (TPlace* place = PlaceOf(block); place->Block == block) Remove(place);
    }
  } else {
    std::fill(Places_.begin(), Places_.end(), TPlace{});
    Count_ = 0;
  }
  Bytes_.clear();
  Kept_.clear();
}

}  // namespace tolvan
