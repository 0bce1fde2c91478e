// A set of physical record numbers 1..Size, one bit per record, used for
// filter and range optimisation, record counts and positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tolvan {

// Record n (1-based) is bit (n - 1) mod 32 of word (n - 1) div 32. Every bit
// above Size, in the last used word and in any word of the buffer beyond it,
// is 0, so growing the bitmap never brings back old records. Not locked: each
// bitmap belongs to one cursor.
//
// A summary keeps one bit per word: a word whose summary bit is clear is 0
// (a set summary bit says only that the word may hold records). Clearing,
// counting, searching and combining visit the marked words only, so a small
// set in a bitmap sized to a large table costs about its own records, not the
// table's slots (plus one summary bit per 32 slots). The summary words that
// may be marked lie within a span kept in step with every change (every
// summary word outside it is 0), so no pass reads the summary words of the
// table's slots either.
//
// A bitmap emptied by ClearAllListed keeps the records set after it in a
// list instead (the words all 0) while they number at most one per 64 slots:
// a few records scattered over a large table then cost their own count in
// every pass and in the processor's cache, not a word each wherever they
// lie. An operation that needs the words (or a list grown past that share)
// moves the records into them; the answers are the same in either form.
class TRecordsBitmap {
 public:
  TRecordsBitmap() = default;

  uint32_t Size() const { return Size_; }
  // Bytes held (the words and the list); the buffer only grows (0 frees it,
  // and the size becomes 0).
  uint32_t BufferSize() const {
    return static_cast<uint32_t>((Words_.size() + List_.capacity()) * 4);
  }
  void SetBufferSize(uint32_t bytes);
  // Records above a smaller size are cleared; a larger size adds clear records.
  void SetSize(uint32_t size);

  // False for a record outside 1..Size. The three single-record calls do a
  // record of a bitmap in word form inline (lock and filter books call them
  // per record); the list and unfilled forms, and the refusal, go out of line.
  bool GetBit(uint32_t record) const {
    const uint32_t index = record - 1;  // record 0 wraps past Size
    if (index < Size_ && InWords()) return (Words_[index / 32] >> (index % 32)) & 1u;
    return GetBitOther(record);
  }
  // A record outside 1..Size is refused with an engine error.
  void SetBit(uint32_t record) {
    const uint32_t index = record - 1;
    if (index >= Size_ || !InWords()) return SetBitOther(record);
    Words_[index / 32] |= 1u << (index % 32);
    Mark(index / 32);
  }
  void ClearBit(uint32_t record) {
    const uint32_t index = record - 1;
    if (index >= Size_ || !InWords()) return ClearBitOther(record);
    HoldsAll_ = false;
    uint32_t& word = Words_[index / 32];
    word &= ~(1u << (index % 32));
    if (word == 0) Summary_[index / 32 / 64] &= ~(uint64_t(1) << (index / 32 % 64));
  }

  // SetBit for each of `records` in turn (a record refused raises with the
  // records before it set): a list takes them in one loop, without a call
  // per record.
  void SetBits(std::span<const uint32_t> records);

  uint32_t CountSet() const;
  // True when the bitmap is known to hold every record 1..Size: after SetAll,
  // until something may have cleared a record.
  bool HoldsAll() const { return HoldsAll_; }
  // True when no record is set; stops at the first set word.
  bool Empty() const;
  // The Nth set record after (FindNext) or before (FindPrior) `position`; on
  // success `position` becomes its number. N of 0 finds nothing.
  bool FindNext(uint32_t& position, uint32_t n = 1) const;
  bool FindPrior(uint32_t& position, uint32_t n = 1) const;
  // FindNext repeated: the set records after `position` into `found`, as
  // many as it holds; answers how many (fewer at the end). `position`
  // becomes the last one found. A list copies them in one go.
  size_t FindNextRecords(uint32_t& position, std::span<uint32_t> found) const;
  // The last record of the run of consecutive set records from `record`
  // (a set record) on: a word at a time, not a test per record.
  uint32_t RunEnd(uint32_t record) const;

  // Both refuse a bitmap of another Size with an engine error.
  void AndWith(const TRecordsBitmap& other);
  void OrWith(const TRecordsBitmap& other);
  void Invert();
  void ClearAll();
  // ClearAll, the records set after it kept in the list (see above).
  void ClearAllListed();
  void SetAll();
  // Holds every record 1..Size like SetAll, but fills the words only when
  // something changes single records or combines into this bitmap. A set that
  // is only intersected with (or replaced by) a small result never costs a
  // pass over the table's slots.
  void SetAllUnfilled();
  void Assign(const TRecordsBitmap& other);

 private:
  uint32_t UsedWords() const { return static_cast<uint32_t>((uint64_t(Size_) + 31) / 32); }
  // Mask of the used bits of the last used word.
  uint32_t LastWordMask() const;
  void CheckRecord(uint32_t record) const;
  // The records are in the words (neither listed nor an unfilled full set).
  bool InWords() const { return !Unfilled_ && !Listed_; }
  // GetBit, SetBit and ClearBit for any record in any form.
  bool GetBitOther(uint32_t record) const;
  void SetBitOther(uint32_t record);
  // SetBitOther's step for a listed bitmap (`record` within the size).
  void AddToList(uint32_t record);
  void ClearBitOther(uint32_t record);
  void CheckSameSize(const TRecordsBitmap& other) const;

  uint32_t SummaryWords() const { return (UsedWords() + 63) / 64; }
  void Mark(uint32_t w) {
    const uint32_t s = w / 64;
    Summary_[s] |= uint64_t(1) << (w % 64);
    MarkedFrom_ = s < MarkedFrom_ ? s : MarkedFrom_;
    MarkedTo_ = s >= MarkedTo_ ? s + 1 : MarkedTo_;
  }
  // No summary word marked (the span empty).
  void UnmarkSpan() {
    MarkedFrom_ = kNoMarks;
    MarkedTo_ = 0;
  }
  // Calls `visit(w)` for each marked word of the summary words [from, to)
  // (within the marked span).
  template <class Visit>
  void ForEachMarked(uint32_t from, uint32_t to, Visit visit) const;
  // Buffers for `words` words and their summary bits.
  void Reserve(uint32_t words);
  // Marks every word of [0, words).
  void MarkWords(uint32_t words);
  // Fills the words of an unfilled full set (SetAllUnfilled).
  void Fill();
  // Takes the other's marked words, summary and span into this bitmap of the
  // same size, whose words and summary are all 0.
  void CopyMarked(const TRecordsBitmap& other);
  // Clears the marked words and the summary (the list stays).
  void ClearWords();

  // The list: the most records it holds before they go into the words.
  uint32_t ListLimit() const { return Size_ / 64; }
  // Sorts the records appended out of order into the sorted front of the
  // list, without duplicates.
  void SortList() const;
  // The place in the sorted list of the first record after `position`.
  size_t ListPlaceAfter(uint32_t position) const;
  // Moves the listed records into the words (buffers for Size); the bitmap
  // is in word form after it.
  void ListToWords();

  static constexpr uint32_t kNoMarks = 0xFFFFFFFFu;

  std::vector<uint32_t> Words_;
  std::vector<uint64_t> Summary_;
  // Every summary word outside [MarkedFrom_, MarkedTo_) is 0; an empty span
  // is kNoMarks, 0 (so that Mark widens it with a min and a max).
  uint32_t MarkedFrom_ = kNoMarks;
  uint32_t MarkedTo_ = 0;
  uint32_t Size_ = 0;
  bool HoldsAll_ = false;
  // Every record 1..Size is held while the words and summary stay 0.
  bool Unfilled_ = false;
  // The records are those of List_ (every word 0); never with Unfilled_.
  // The list's first ListSorted_ records rise strictly; those after them
  // were appended in any order, perhaps twice (SortList settles them).
  bool Listed_ = false;
  mutable std::vector<uint32_t> List_;
  mutable size_t ListSorted_ = 0;
  // Where FindNext looks first in the sorted list (checked before use).
  mutable size_t ListNext_ = 0;
};

// Spare bitmaps kept for reuse: taking one sized to a table costs a clear of
// the words it last held (through the summary), not a fresh allocation and a
// zeroing of every word. A bitmap taken keeps its records in the list until
// they grow past its share (ClearAllListed).
class TRecordsBitmapPool {
 public:
  // An empty bitmap of `size` records.
  TRecordsBitmap Take(uint32_t size);
  void GiveBack(TRecordsBitmap&& bitmap);

 private:
  static constexpr std::size_t kMaxSpare = 8;
  std::vector<TRecordsBitmap> Spare_;
};

}  // namespace tolvan
