#include "engine/base/recordsbitmap.h"

#include <algorithm>
#include <bit>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"

namespace tolvan {
namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Set bits of one word. std::popcount becomes a library call on a build for
// the base x86-64 instruction set, and the walks below count every word of
// bitmaps as large as a table's record slots; this stays inline.
inline uint32_t BitsSet(uint32_t bits) {
  bits = bits - ((bits >> 1) & 0x55555555u);
  bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0Fu;
  return (bits * 0x01010101u) >> 24;
}

// Bit number of the k-th (1-based) lowest set bit of `bits`; bits holds at
// least k set bits.
int NthLowestBit(uint32_t bits, uint32_t k) {
  while (--k > 0) bits &= bits - 1;
  return std::countr_zero(bits);
}

// Bit number of the k-th (1-based) highest set bit of `bits`.
int NthHighestBit(uint32_t bits, uint32_t k) {
  int bit = 31 - std::countl_zero(bits);
  while (--k > 0) {
    bits &= ~(1u << bit);
    bit = 31 - std::countl_zero(bits);
  }
  return bit;
}

}  // namespace

uint32_t TRecordsBitmap::LastWordMask() const {
  uint32_t used = Size_ % 32;
  return used == 0 ? kAllOnes : (1u << used) - 1;
}

void TRecordsBitmap::CheckRecord(uint32_t record) const {
  if (record == 0 || record > Size_) {
    TErrorContext context;
    context.Message = "record " + std::to_string(record) + " outside the bitmap";
    RaiseError(TOLVAN_RECNOTFOUND, context);
  }
}

void TRecordsBitmap::CheckSameSize(const TRecordsBitmap& other) const {
  if (other.Size_ != Size_) {
    // No engine code names a caller's slip; the internal-limit code carries
    // it, with the details in the message context.
    TErrorContext context;
    context.Message = "record bitmaps of different sizes";
    RaiseError(TOLVAN_INTERNALLIMIT, context);
  }
}

void TRecordsBitmap::SetBufferSize(uint32_t bytes) {
  if (bytes == 0) {
    Words_.clear();
    Words_.shrink_to_fit();
    Size_ = 0;
    return;
  }
  size_t words = (size_t(bytes) + 3) / 4;
  if (words > Words_.size()) Words_.resize(words, 0);
}

void TRecordsBitmap::SetSize(uint32_t size) {
  if (size == Size_) return;
  bool shrinking = size < Size_;
  uint32_t oldWords = UsedWords();
  Size_ = size;
  uint32_t words = UsedWords();
  if (words > Words_.size()) Words_.resize(words, 0);
  if (shrinking) {
    // Records above the new size go, in the last word and beyond it.
    if (words > 0) Words_[words - 1] &= LastWordMask();
    std::fill(Words_.begin() + words, Words_.begin() + oldWords, 0u);
  }
}

bool TRecordsBitmap::GetBit(uint32_t record) const {
  if (record == 0 || record > Size_) return false;
  uint32_t index = record - 1;
  return (Words_[index / 32] >> (index % 32)) & 1u;
}

void TRecordsBitmap::SetBit(uint32_t record) {
  CheckRecord(record);
  uint32_t index = record - 1;
  Words_[index / 32] |= 1u << (index % 32);
}

void TRecordsBitmap::ClearBit(uint32_t record) {
  CheckRecord(record);
  uint32_t index = record - 1;
  Words_[index / 32] &= ~(1u << (index % 32));
}

uint32_t TRecordsBitmap::CountSet() const {
  uint32_t count = 0;
  // Sets are mostly empty or full words: both are counted at a glance.
  for (uint32_t w = 0, words = UsedWords(); w < words; ++w) {
    const uint32_t bits = Words_[w];
    if (bits != 0) count += bits == kAllOnes ? 32 : BitsSet(bits);
  }
  return count;
}

bool TRecordsBitmap::FindNext(uint32_t& position, uint32_t n) const {
  if (n == 0 || position >= Size_) return false;
  uint32_t index = position;  // 0-based bit of record position + 1
  uint32_t found = 0;
  uint32_t mask = kAllOnes << (index % 32);
  for (uint32_t w = index / 32, words = UsedWords(); w < words; ++w, mask = kAllOnes) {
    uint32_t bits = Words_[w] & mask;
    if (bits == 0) continue;
    uint32_t count = BitsSet(bits);
    if (found + count >= n) {
      position = w * 32 + NthLowestBit(bits, n - found) + 1;
      return true;
    }
    found += count;
  }
  return false;
}

bool TRecordsBitmap::FindPrior(uint32_t& position, uint32_t n) const {
  if (n == 0 || position <= 1 || Size_ == 0) return false;
  uint32_t index = std::min(position - 2, Size_ - 1);  // 0-based bit of record position - 1
  uint32_t found = 0;
  uint32_t mask = (index % 32) == 31 ? kAllOnes : (1u << (index % 32 + 1)) - 1;
  for (uint32_t w = index / 32 + 1; w-- > 0; mask = kAllOnes) {
    uint32_t bits = Words_[w] & mask;
    if (bits == 0) continue;
    uint32_t count = BitsSet(bits);
    if (found + count >= n) {
      position = w * 32 + NthHighestBit(bits, n - found) + 1;
      return true;
    }
    found += count;
  }
  return false;
}

void TRecordsBitmap::AndWith(const TRecordsBitmap& other) {
  CheckSameSize(other);
  for (uint32_t w = 0, words = UsedWords(); w < words; ++w) Words_[w] &= other.Words_[w];
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other) {
  CheckSameSize(other);
  for (uint32_t w = 0, words = UsedWords(); w < words; ++w) Words_[w] |= other.Words_[w];
}

void TRecordsBitmap::Invert() {
  uint32_t words = UsedWords();
  if (words == 0) return;
  for (uint32_t w = 0; w < words; ++w) Words_[w] = ~Words_[w];
  Words_[words - 1] &= LastWordMask();
}

void TRecordsBitmap::ClearAll() { std::fill(Words_.begin(), Words_.end(), 0u); }

void TRecordsBitmap::SetAll() {
  uint32_t words = UsedWords();
  if (words == 0) return;
  std::fill(Words_.begin(), Words_.begin() + words, kAllOnes);
  Words_[words - 1] &= LastWordMask();
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
  if (&other == this) return;
  SetSize(other.Size_);
  std::copy(other.Words_.begin(), other.Words_.begin() + UsedWords(), Words_.begin());
}

}  // namespace tolvan
