#include "engine/storage/keptimages.h"

#include <cstring>

namespace tolvan {

void TKeptImages::Keep(uint32_t block, const uint8_t* image, uint32_t size) {
  if (Places_.empty()) {
    Bytes_.clear();
    Size_ = size;
  }
  if (size != Size_ || size == 0) return;
  const auto at = Places_.find(block);
  if (at != Places_.end()) {
    std::memcpy(Bytes_.data() + at->second, image, size);
    return;
  }
  if (Places_.size() >= kMostImages || Bytes_.size() + size > kMostBytes) return;
  const size_t place = Bytes_.size();
  Bytes_.resize(place + size);
  std::memcpy(Bytes_.data() + place, image, size);
  Places_.emplace(block, place);
}

void TKeptImages::Drop(uint32_t first, uint32_t last) {
  if (Places_.empty()) return;
  // A long run is checked against the images held rather than block by block.
  if (uint64_t{last} - first >= Places_.size()) {
    std::erase_if(Places_,
                  [&](const auto& kept) { return kept.first >= first && kept.first <= last; });
  } else {
    for (uint64_t block = first; block <= last; ++block) {
      Places_.erase(static_cast<uint32_t>(block));
    }
  }
  if (Places_.empty()) Bytes_.clear();
}

void TKeptImages::Clear() {
  if (Places_.empty()) return;
  Places_.clear();
  Bytes_.clear();
}

}  // namespace tolvan
