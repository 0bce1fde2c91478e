#include "engine/base/recordsbitmap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"

namespace tolvan {
namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr uint64_t kAllMarks = ~uint64_t(0);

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

// Merges the `runs` rising runs of `list` that start at `starts` (the
// first at 0) into one, a pair at a time in place (as std::inplace_merge
// does it: without a buffer where none can be had).
void MergeRuns(std::vector<uint32_t>& list, size_t* starts, size_t runs) {
  const auto at = [&](size_t i) { return list.begin() + static_cast<ptrdiff_t>(i); };
  while (runs > 1) {
    size_t kept = 0;
    for (size_t r = 0; r < runs; r += 2) {
      if (r + 1 < runs) {
        const size_t end = r + 2 < runs ? starts[r + 2] : list.size();
        std::inplace_merge(at(starts[r]), at(starts[r + 1]), at(end));
      }
      starts[kept++] = starts[r];
    }
    runs = kept;
  }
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

template <class Visit>
void TRecordsBitmap::ForEachMarked(uint32_t from, uint32_t to, Visit visit) const {
  from = std::max(from, MarkedFrom_);
  to = std::min(to, MarkedTo_);
  for (uint32_t s = from; s < to; ++s) {
    for (uint64_t marks = Summary_[s]; marks != 0; marks &= marks - 1) {
      visit(s * 64 + static_cast<uint32_t>(std::countr_zero(marks)));
    }
  }
}

void TRecordsBitmap::Reserve(uint32_t words) {
  if (words > Words_.size()) Words_.resize(words, 0);
  const size_t summary = (Words_.size() + 63) / 64;
  if (summary > Summary_.size()) Summary_.resize(summary, 0);
}

void TRecordsBitmap::MarkWords(uint32_t words) {
  std::fill(Summary_.begin(), Summary_.begin() + words / 64, kAllMarks);
  if (words % 64 != 0) Summary_[words / 64] = (uint64_t(1) << (words % 64)) - 1;
  // The summary words above were 0 already: no record lies above Size.
  MarkedFrom_ = 0;
  MarkedTo_ = (words + 63) / 64;
  if (MarkedTo_ == 0) UnmarkSpan();
}

void TRecordsBitmap::SortList() const {
  if (ListSorted_ == List_.size()) return;
  // Records mostly come in a few rising runs (an index range sets the
  // records of each key in rising order): where the tail is made of few
  // runs they are merged, a pair at a time, with the sorted front as the
  // first run. Records in no order at all are sorted.
  constexpr size_t kMaxRuns = 64;
  std::array<size_t, kMaxRuns + 1> starts;
  size_t runs = 0;
  if (ListSorted_ > 0) starts[runs++] = 0;
  for (size_t i = ListSorted_; i < List_.size() && runs <= kMaxRuns; ++i) {
    if (i == ListSorted_ || List_[i] < List_[i - 1]) starts[runs++] = i;
  }
  if (runs > kMaxRuns) {
    const auto tail = List_.begin() + static_cast<ptrdiff_t>(ListSorted_);
    std::sort(tail, List_.end());
    std::inplace_merge(List_.begin(), tail, List_.end());
  } else {
    MergeRuns(List_, starts.data(), runs);
  }
  List_.erase(std::unique(List_.begin(), List_.end()), List_.end());
  ListSorted_ = List_.size();
}

void TRecordsBitmap::ListToWords() {
  if (!Listed_) return;
  Listed_ = false;
  Reserve(UsedWords());
  for (const uint32_t record : List_) {
    const uint32_t index = record - 1;
    Words_[index / 32] |= 1u << (index % 32);
    Mark(index / 32);
  }
  List_.clear();
  ListSorted_ = 0;
}

void TRecordsBitmap::Fill() {
  if (!Unfilled_) return;
  Unfilled_ = false;
  SetAll();
}

void TRecordsBitmap::SetBufferSize(uint32_t bytes) {
  if (bytes == 0) {
    Unfilled_ = false;
    Listed_ = false;
    List_.clear();
    List_.shrink_to_fit();
    ListSorted_ = 0;
    Words_.clear();
    Words_.shrink_to_fit();
    Summary_.clear();
    Summary_.shrink_to_fit();
    UnmarkSpan();
    Size_ = 0;
    HoldsAll_ = false;
    return;
  }
  Reserve(static_cast<uint32_t>((uint64_t(bytes) + 3) / 4));
}

void TRecordsBitmap::SetSize(uint32_t size) {
  if (size == Size_) return;
  bool shrinking = size < Size_;
  if (Listed_) {
    // The words are reserved when the records go into them.
    if (shrinking) {
      SortList();
      List_.erase(std::upper_bound(List_.begin(), List_.end(), size), List_.end());
      ListSorted_ = List_.size();
    }
    Size_ = size;
    return;
  }
  if (!shrinking) Fill();
  if (!shrinking) HoldsAll_ = false;
  uint32_t oldWords = UsedWords();
  Size_ = size;
  uint32_t words = UsedWords();
  Reserve(words);
  if (shrinking) {
    // Records above the new size go, in the last word and beyond it.
    if (words > 0) Words_[words - 1] &= LastWordMask();
    ForEachMarked(words / 64, (oldWords + 63) / 64, [&](uint32_t w) {
      if (w < words) return;
      Words_[w] = 0;
      Summary_[w / 64] &= ~(uint64_t(1) << (w % 64));
    });
    // No word above the new size is marked now.
    MarkedTo_ = std::min(MarkedTo_, SummaryWords());
    if (MarkedFrom_ >= MarkedTo_) UnmarkSpan();
  }
}

bool TRecordsBitmap::GetBitOther(uint32_t record) const {
  if (record == 0 || record > Size_) return false;
  if (Unfilled_) return true;
  if (Listed_) {
    SortList();
    return std::binary_search(List_.begin(), List_.end(), record);
  }
  uint32_t index = record - 1;
  return (Words_[index / 32] >> (index % 32)) & 1u;
}

void TRecordsBitmap::SetBitOther(uint32_t record) {
  // Record 0 wraps to the top: refused with those above Size.
  if (record - 1 >= Size_) CheckRecord(record);
  if (Unfilled_) return;
  if (Listed_) {
    AddToList(record);
    return;
  }
  uint32_t index = record - 1;
  Words_[index / 32] |= 1u << (index % 32);
  Mark(index / 32);
}

// Out of line: the list's registers would otherwise be saved and restored on
// every call of SetBitOther, the word's far more frequent ones too.
__attribute__((noinline)) void TRecordsBitmap::AddToList(uint32_t record) {
  const bool sorted = ListSorted_ == List_.size();
  const bool above = List_.empty() || record > List_.back();
  if (sorted && !above && std::binary_search(List_.begin(), List_.end(), record)) return;
  List_.push_back(record);
  if (sorted && above) ListSorted_ = List_.size();
  if (List_.size() > ListLimit()) ListToWords();
}

void TRecordsBitmap::SetBits(std::span<const uint32_t> records) {
  size_t i = 0;
  // A list takes the records straight, until it passes its share and goes
  // into the words.
  for (; i < records.size() && Listed_; ++i) {
    if (records[i] - 1 >= Size_) CheckRecord(records[i]);
    AddToList(records[i]);
  }
  for (; i < records.size(); ++i) SetBit(records[i]);
}

void TRecordsBitmap::ClearBitOther(uint32_t record) {
  // Record 0 wraps to the top: refused with those above Size.
  if (record - 1 >= Size_) CheckRecord(record);
  // Taking one record out of a long list costs a move of the records after
  // it: such a list goes into the words first.
  if (List_.size() > 1024) ListToWords();
  if (Listed_) {
    SortList();
    const auto at = std::lower_bound(List_.begin(), List_.end(), record);
    if (at != List_.end() && *at == record) List_.erase(at);
    ListSorted_ = List_.size();
    return;
  }
  Fill();
  HoldsAll_ = false;
  uint32_t index = record - 1;
  uint32_t& word = Words_[index / 32];
  word &= ~(1u << (index % 32));
  if (word == 0) Summary_[index / 32 / 64] &= ~(uint64_t(1) << (index / 32 % 64));
}

uint32_t TRecordsBitmap::CountSet() const {
  if (Unfilled_) return Size_;
  if (Listed_) {
    SortList();
    return static_cast<uint32_t>(List_.size());
  }
  uint32_t count = 0;
  // Sets are mostly empty or full words: both are counted at a glance.
  ForEachMarked(0, SummaryWords(), [&](uint32_t w) {
    const uint32_t bits = Words_[w];
    if (bits != 0) count += bits == kAllOnes ? 32 : BitsSet(bits);
  });
  return count;
}

bool TRecordsBitmap::Empty() const {
  if (Unfilled_) return Size_ == 0;
  if (Listed_) return List_.empty();
  for (uint32_t s = MarkedFrom_, end = std::min(SummaryWords(), MarkedTo_); s < end; ++s) {
    for (uint64_t marks = Summary_[s]; marks != 0; marks &= marks - 1) {
      if (Words_[s * 64 + std::countr_zero(marks)] != 0) return false;
    }
  }
  return true;
}

uint32_t TRecordsBitmap::RunEnd(uint32_t record) const {
  if (record == 0 || record >= Size_) return record;
  if (Unfilled_) return Size_;
  if (Listed_) {
    SortList();
    auto at = std::lower_bound(List_.begin(), List_.end(), record);
    uint32_t last = record;
    while (at != List_.end() && *at == last) {
      ++at;
      if (at == List_.end() || *at != last + 1) break;
      ++last;
    }
    return last;
  }
  // Bit `index` is record index + 1: the first clear bit from the one of
  // the record after `record` on ends the run (the bits above Size are 0).
  for (uint32_t index = record; index < Size_; index = (index / 32 + 1) * 32) {
    const uint32_t clear = ~Words_[index / 32] >> (index % 32);
    if (clear != 0) return index + static_cast<uint32_t>(std::countr_zero(clear));
  }
  return Size_;
}

size_t TRecordsBitmap::ListPlaceAfter(uint32_t position) const {
  SortList();
  // A walk forward asks for the record after the one it found last: the
  // list's place then is the one after that record's.
  const size_t after = ListNext_;
  const bool there = after <= List_.size() && (after == List_.size() || List_[after] > position) &&
                     (after == 0 || List_[after - 1] <= position);
  if (there) return after;
  return static_cast<size_t>(std::upper_bound(List_.begin(), List_.end(), position) -
                             List_.begin());
}

bool TRecordsBitmap::FindNext(uint32_t& position, uint32_t n) const {
  if (n == 0 || position >= Size_) return false;
  if (Unfilled_) {
    if (uint64_t(position) + n > Size_) return false;
    position += n;
    return true;
  }
  if (Listed_) {
    const size_t after = ListPlaceAfter(position);
    if (List_.size() - after < n) return false;
    position = List_[after + n - 1];
    ListNext_ = after + n;
    return true;
  }
  const uint32_t index = position;  // 0-based bit of record position + 1
  const uint32_t first = index / 32;
  const uint32_t firstMask = kAllOnes << (index % 32);
  uint32_t found = 0;
  const uint32_t end = std::min(SummaryWords(), MarkedTo_);
  for (uint32_t s = std::max(first / 64, MarkedFrom_); s < end; ++s) {
    uint64_t marks = Summary_[s];
    if (s == first / 64) marks &= kAllMarks << (first % 64);
    for (; marks != 0; marks &= marks - 1) {
      const uint32_t w = s * 64 + static_cast<uint32_t>(std::countr_zero(marks));
      const uint32_t bits = Words_[w] & (w == first ? firstMask : kAllOnes);
      if (bits == 0) continue;
      const uint32_t count = BitsSet(bits);
      if (found + count >= n) {
        position = w * 32 + NthLowestBit(bits, n - found) + 1;
        return true;
      }
      found += count;
    }
  }
  return false;
}

size_t TRecordsBitmap::FindNextRecords(uint32_t& position, std::span<uint32_t> found) const {
  if (Listed_ && position < Size_) {
    const size_t after = ListPlaceAfter(position);
    const size_t count = std::min(found.size(), List_.size() - after);
    std::copy_n(List_.begin() + static_cast<ptrdiff_t>(after), count, found.begin());
    if (count > 0) {
      position = found[count - 1];
      ListNext_ = after + count;
    }
    return count;
  }
  size_t count = 0;
  while (count < found.size() && FindNext(position)) found[count++] = position;
  return count;
}

bool TRecordsBitmap::FindPrior(uint32_t& position, uint32_t n) const {
  if (n == 0 || position <= 1 || Size_ == 0) return false;
  if (Unfilled_) {
    const uint32_t below = std::min(position - 1, Size_);  // records before `position`
    if (n > below) return false;
    position = below - n + 1;
    return true;
  }
  if (Listed_) {
    SortList();
    const auto below = std::lower_bound(List_.begin(), List_.end(), position);
    if (static_cast<size_t>(below - List_.begin()) < n) return false;
    position = *(below - n);
    return true;
  }
  const uint32_t index = std::min(position - 2, Size_ - 1);  // 0-based bit of record position - 1
  const uint32_t first = index / 32;
  const uint32_t firstMask = (index % 32) == 31 ? kAllOnes : (1u << (index % 32 + 1)) - 1;
  uint32_t found = 0;
  for (uint32_t s = std::min(first / 64 + 1, MarkedTo_); s-- > MarkedFrom_;) {
    uint64_t marks = Summary_[s];
    if (s == first / 64 && first % 64 != 63) marks &= (uint64_t(1) << (first % 64 + 1)) - 1;
    while (marks != 0) {
      const int mark = 63 - std::countl_zero(marks);
      marks &= ~(uint64_t(1) << mark);
      const uint32_t w = s * 64 + static_cast<uint32_t>(mark);
      const uint32_t bits = Words_[w] & (w == first ? firstMask : kAllOnes);
      if (bits == 0) continue;
      const uint32_t count = BitsSet(bits);
      if (found + count >= n) {
        position = w * 32 + NthHighestBit(bits, n - found) + 1;
        return true;
      }
      found += count;
    }
  }
  return false;
}

void TRecordsBitmap::AndWith(const TRecordsBitmap& other) {
  CheckSameSize(other);
  if (other.Unfilled_ || &other == this) return;
  if (Unfilled_) {
    // Every record and the other's: the other's, copied over words still 0.
    Unfilled_ = false;
    HoldsAll_ = false;
    if (other.Listed_) {
      other.SortList();
      Listed_ = true;
      List_ = other.List_;
      ListSorted_ = List_.size();
      return;
    }
    CopyMarked(other);
    return;
  }
  HoldsAll_ = false;
  if (Listed_) {
    SortList();
    List_.erase(std::remove_if(List_.begin(), List_.end(),
                               [&](uint32_t record) { return !other.GetBit(record); }),
                List_.end());
    ListSorted_ = List_.size();
    return;
  }
  if (other.Listed_) {
    // The other's records that this holds: no more than its list, kept as
    // a list.
    other.SortList();
    for (const uint32_t record : other.List_) {
      if (GetBit(record)) List_.push_back(record);
    }
    ClearWords();
    Listed_ = true;
    ListSorted_ = List_.size();
    return;
  }
  // The span narrows to the summary words left marked.
  uint32_t from = kNoMarks, to = 0;
  for (uint32_t s = MarkedFrom_, end = std::min(SummaryWords(), MarkedTo_); s < end; ++s) {
    const uint64_t mine = Summary_[s];
    if (mine == 0) continue;
    uint64_t both = mine & other.Summary_[s];
    // Words the other leaves empty become 0; the others are combined.
    for (uint64_t gone = mine & ~both; gone != 0; gone &= gone - 1) {
      Words_[s * 64 + std::countr_zero(gone)] = 0;
    }
    for (uint64_t marks = both; marks != 0; marks &= marks - 1) {
      const uint32_t w = s * 64 + static_cast<uint32_t>(std::countr_zero(marks));
      Words_[w] &= other.Words_[w];
      if (Words_[w] == 0) both &= ~(uint64_t(1) << std::countr_zero(marks));
    }
    Summary_[s] = both;
    if (both != 0) {
      from = std::min(from, s);
      to = s + 1;
    }
  }
  MarkedFrom_ = from;
  MarkedTo_ = to;
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other) {
  CheckSameSize(other);
  if (Unfilled_) return;
  if (other.Unfilled_) {
    SetAll();
    return;
  }
  if (&other == this) return;
  if (other.Listed_) {
    for (const uint32_t record : other.List_) SetBit(record);
    return;
  }
  ListToWords();
  other.ForEachMarked(0, SummaryWords(), [&](uint32_t w) { Words_[w] |= other.Words_[w]; });
  for (uint32_t s = other.MarkedFrom_; s < other.MarkedTo_; ++s) Summary_[s] |= other.Summary_[s];
  MarkedFrom_ = std::min(MarkedFrom_, other.MarkedFrom_);
  MarkedTo_ = std::max(MarkedTo_, other.MarkedTo_);
}

void TRecordsBitmap::Invert() {
  HoldsAll_ = false;
  if (Unfilled_) {
    // Every record inverted is none, and the words are already 0.
    Unfilled_ = false;
    return;
  }
  ListToWords();
  uint32_t words = UsedWords();
  if (words == 0) return;
  for (uint32_t w = 0; w < words; ++w) Words_[w] = ~Words_[w];
  Words_[words - 1] &= LastWordMask();
  MarkWords(words);
}

void TRecordsBitmap::ClearAll() {
  HoldsAll_ = false;
  Unfilled_ = false;
  List_.clear();
  ListSorted_ = 0;
  ClearWords();
}

void TRecordsBitmap::ClearAllListed() {
  ClearAll();
  Listed_ = true;
}

void TRecordsBitmap::ClearWords() {
  ForEachMarked(0, static_cast<uint32_t>(Summary_.size()), [&](uint32_t w) { Words_[w] = 0; });
  if (MarkedFrom_ < MarkedTo_) {
    std::fill(Summary_.begin() + MarkedFrom_, Summary_.begin() + MarkedTo_, 0u);
  }
  UnmarkSpan();
}

void TRecordsBitmap::SetAll() {
  Unfilled_ = false;
  if (Listed_) {
    List_.clear();
    ListToWords();
  }
  uint32_t words = UsedWords();
  if (words == 0) return;
  std::fill(Words_.begin(), Words_.begin() + words, kAllOnes);
  Words_[words - 1] &= LastWordMask();
  MarkWords(words);
  HoldsAll_ = true;
}

void TRecordsBitmap::SetAllUnfilled() {
  ClearAll();
  ListToWords();
  if (Size_ == 0) return;
  Unfilled_ = true;
  HoldsAll_ = true;
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
  if (&other == this) return;
  ClearAll();
  // The form first: SetSize reserves the words of the word form only.
  if (other.Listed_) {
    Listed_ = true;
  } else {
    ListToWords();
  }
  SetSize(other.Size_);
  if (other.Unfilled_) {
    SetAllUnfilled();
    return;
  }
  if (other.Listed_) {
    other.SortList();
    List_ = other.List_;
    ListSorted_ = List_.size();
    HoldsAll_ = false;
    return;
  }
  CopyMarked(other);
  HoldsAll_ = other.HoldsAll_;
}

void TRecordsBitmap::CopyMarked(const TRecordsBitmap& other) {
  other.ForEachMarked(0, SummaryWords(), [&](uint32_t w) { Words_[w] = other.Words_[w]; });
  for (uint32_t s = other.MarkedFrom_; s < other.MarkedTo_; ++s) Summary_[s] = other.Summary_[s];
  MarkedFrom_ = other.MarkedFrom_;
  MarkedTo_ = other.MarkedTo_;
}

TRecordsBitmap TRecordsBitmapPool::Take(uint32_t size) {
  TRecordsBitmap bitmap;
  if (!Spare_.empty()) {
    bitmap = std::move(Spare_.back());
    Spare_.pop_back();
  }
  bitmap.ClearAllListed();
  bitmap.SetSize(size);
  return bitmap;
}

void TRecordsBitmapPool::GiveBack(TRecordsBitmap&& bitmap) {
  if (bitmap.BufferSize() == 0 || Spare_.size() >= kMaxSpare) return;
  Spare_.push_back(std::move(bitmap));
  bitmap = TRecordsBitmap();
}

}  // namespace tolvan
