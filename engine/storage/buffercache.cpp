#include "engine/storage/buffercache.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/bufferedfile.h"

namespace tolvan {

TBuffer::TBuffer(TBufferedFile& owner) : Owner_(owner), Data_(owner.GetBufferSize(), 0) {}

void TBuffer::Assign(const TBuffer& other) {
  Dirty_ = other.Dirty_;
  BlockNumber_ = other.BlockNumber_;
  std::memcpy(Data_.data(), other.Data_.data(), std::min(Data_.size(), other.Data_.size()));
}

void TBuffer::SetData(const void* source) {
  std::memcpy(Data_.data(), source, Data_.size());
  Dirty_ = true;
}

void TBuffer::GetData(void* target) const { std::memcpy(target, Data_.data(), Data_.size()); }

void TBuffer::Clear(int32_t) {
  std::fill(Data_.begin(), Data_.end(), 0);
  Dirty_ = false;
}

void TBuffer::LoadFromDisk(uint8_t* image) {
  std::memcpy(Data_.data(), image, Data_.size());
  Dirty_ = false;
}

void TBuffer::LoadInPlace() { Dirty_ = false; }

void TBuffer::SaveToDisk(uint8_t* image) {
  std::memcpy(image, Data_.data(), Data_.size());
  Dirty_ = false;
}

bool TBuffer::SameAs(const TBuffer& other) const { return Data_ == other.Data_; }

bool TBuffer::SameAsData(const void* data) const {
  return std::memcmp(Data_.data(), data, Data_.size()) == 0;
}

}  // namespace tolvan
