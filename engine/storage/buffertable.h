// The buffer list of a buffered file: every cached buffer, owned, found by its
// block number in constant time. Blocks are listed by groups of 16
// consecutive block numbers: one group holds the buffers of its blocks, and
// an open-addressing hash table with linear probing finds a group by its
// number. A run of blocks read at once fills a few groups rather than
// scattering one entry per block over the table, and a lookup of the block
// after the last one looked up answers from the same slot without hashing.
// It keeps no order: the few operations that need the buffers in block order
// (a flush writing runs of consecutive blocks) sort what they collect.
//
// Each slot of the index holds, beside the group's number, the places of the
// group that hold a buffer: a lookup of a block that is not cached (every
// miss) is answered by the slot alone, without a second, dependent load of
// the group from memory.
//
// A group whose last buffer leaves stays in the index, empty, until the index
// is next rebuilt: a cache at its limit reading scattered blocks takes a
// victim out of one group and lists the new block in another on every miss,
// and dropping and adding a group each time would cost two changes of the
// index where refilling an empty group costs none. A group that a read run
// empties by moving its buffers to another group leaves the index at once:
// a scan does not come back to the blocks behind it soon, and keeping those
// groups would let the index of a small cache swell to thousands of slots,
// each lookup then a miss in the processor's caches.
//
// Groups are carved out of chunks of many groups each (the chunks growing
// from 4 groups to 256 as the table takes more), never one allocation per
// group: the groups a cache fills one after the other lie side by side in
// memory rather than scattered between the buffers and their data, so that
// a lookup of a scattered block finds its group's memory page among few.
//
// Memory: when the index would be more than half full it is rebuilt without
// its empty groups, at twice the size when the groups holding buffers fill
// more than an eighth of it or it has fewer than 2,048 slots (so that a
// rebuild is followed by many new groups before the next). Slots, the spare
// slots of a rebuild at the same size, and groups are kept when buffers
// leave, so that a cache at its limit takes and gives back buffers without
// allocating.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/buffercache.h"

namespace tolvan {

class TBufferTable {
 public:
  // Blocks per group: block n lies in group n / kGroupSize, at place
  // n % kGroupSize.
  static constexpr uint32_t kGroupSize = 16;
  // The places of a group, as a set of bits (bit i: place i).
  using TPlaces = uint16_t;
  static constexpr TPlaces kWholeGroup = 0xFFFF;
  // The place of `block` in its group.
  static TPlaces PlaceBit(uint32_t block) {
    return static_cast<TPlaces>(1u << (block & kGroupMask));
  }

  // The buffer of `block`, or null.
  TBuffer* Find(uint32_t block) const {
    const TSlot* slot = FindSlot(block >> kGroupBits);
    if (!slot || !(slot->Present & PlaceBit(block))) return nullptr;
    return slot->Group->Buffers[block & kGroupMask].get();
  }
  // Asks the processor for the group `block` would be listed in, when listed.
  void PrefetchGroupOf(uint32_t block) const {
    if (const TSlot* slot = FindSlot(block >> kGroupBits)) {
      __builtin_prefetch(&slot->Group->Buffers[block & kGroupMask], 1);
    }
  }
  // Lists `buffer` under its block number (not 0) and takes it over; answers
  // false, leaving `buffer` with the caller, when the block is listed already.
  bool Insert(std::unique_ptr<TBuffer>& buffer) {
    const uint32_t block = buffer->BlockNumber();
    if (block == 0) return false;
    TSlot* slot = FindSlot(block >> kGroupBits);
    if (!slot) slot = AddGroup(block >> kGroupBits);
    if (slot->Present & PlaceBit(block)) return false;
    TGroup* group = slot->Group;
    std::unique_ptr<TBuffer>& place = group->Buffers[block & kGroupMask];
    place = std::move(buffer);
    place->Group_ = group;
    if (slot->Present == 0) --Empty_;
    slot->Present |= PlaceBit(block);
    ++Size_;
    return true;
  }
  // Takes `buffer` out of the table; null when it is not the buffer listed
  // under its block number. The buffer names its group, and the group's
  // slot is found by the block number alone, both at once.
  std::unique_ptr<TBuffer> Remove(const TBuffer* buffer) {
    auto* group = static_cast<TGroup*>(buffer->Group_);
    const uint32_t block = buffer->BlockNumber();
    auto* slot = const_cast<TSlot*>(Probe(block >> kGroupBits));
    if (!group || !slot || slot->Group != group ||
        group->Buffers[block & kGroupMask].get() != buffer) {
      return nullptr;
    }
    std::unique_ptr<TBuffer> taken = std::move(group->Buffers[block & kGroupMask]);
    taken->Group_ = nullptr;
    --Size_;
    ++Departures_;
    slot->Present &= static_cast<TPlaces>(~PlaceBit(block));
    if (slot->Present == 0) ++Empty_;
    return taken;
  }
  // Lists the buffers of group `from` (blocks from * 16 to from * 16 + 15)
  // at `places` as those of group `to`, each at the same place in its group:
  // a read run that takes a group's buffers for a group of new blocks moves
  // them at once instead of a removal and an insertion each, and with one
  // change of the index when they are all `from` holds and `to` holds
  // nothing; a group `from` that is left empty leaves the index. The caller
  // gives each buffer its new block number. Answers false, changing nothing,
  // unless `from` lists every one of `places` (not none) and `to` lists none
  // of them.
  bool MoveGroup(uint32_t from, uint32_t to, TPlaces places = kWholeGroup);
  // Frees every buffer, in no particular order; slots and groups stay.
  void Clear();
  // Frees every buffer, the slots and the groups.
  void Release();
  size_t Size() const { return Size_; }
  // Counts every removal, move to other block numbers and clearing: while
  // it stays, every buffer listed before is still listed under its block.
  uint64_t Departures() const { return Departures_; }
  // Slots of the index (memory beside the buffers).
  size_t IndexSlots() const { return Slots_.size(); }

  // Calls f(TBuffer&) for every listed buffer, in no particular order. f must
  // not insert or remove.
  template <class F>
  void ForEach(F&& f) const {
    if (Size_ == 0) return;
    for (const TSlot& slot : Slots_) {
      if (!slot.Group) continue;
      for (const std::unique_ptr<TBuffer>& buffer : slot.Group->Buffers) {
        if (buffer) f(*buffer);
      }
    }
  }

  // Whether any block from `first` to `last` is listed.
  bool AnyIn(uint32_t first, uint32_t last) const {
    if (Size_ == 0 || first > last) return false;
    for (uint32_t number = first >> kGroupBits;; ++number) {
      const TSlot* slot = FindSlot(number);
      if (slot && slot->Present) {
        const uint32_t low = number == first >> kGroupBits ? first & kGroupMask : 0;
        const uint32_t high = number == last >> kGroupBits ? last & kGroupMask : kGroupMask;
        const uint32_t places = ((2u << high) - 1) & ~((1u << low) - 1);
        if (slot->Present & places) return true;
      }
      if (number == last >> kGroupBits) return false;
    }
  }

  // How many blocks from `block` on (backward: down), at most `count`, come
  // before the first listed one. Each group is looked up once.
  uint32_t UnlistedRun(uint32_t block, uint32_t count, bool backward) const {
    for (uint32_t d = 0; d < count;) {
      const uint32_t at = backward ? block - d : block + d;
      // The places of the group from `at` on in the run's direction.
      const uint32_t place = at & kGroupMask;
      const uint32_t span = std::min(count - d, backward ? place + 1 : kGroupSize - place);
      const TSlot* slot = FindSlot(at >> kGroupBits);
      if (slot && slot->Present) {
        for (uint32_t i = 0; i < span; ++i) {
          if (slot->Present & PlaceBit(backward ? at - i : at + i)) return d + i;
        }
      }
      d += span;
    }
    return count;
  }

  // Whether every block from `first` to `last` is listed and f(TBuffer&)
  // answers true for each: f is called in block order up to the first
  // buffer it refuses, each group is looked up once, and a group that lacks
  // one of the blocks ends the walk before f sees any of its buffers. f
  // must not insert or remove.
  template <class F>
  bool EveryIn(uint32_t first, uint32_t last, F&& f) const {
    for (uint32_t block = first; block <= last;) {
      const uint32_t number = block >> kGroupBits;
      const uint32_t high = number == last >> kGroupBits ? last & kGroupMask : kGroupMask;
      const uint32_t places = ((2u << high) - 1) & ~((1u << (block & kGroupMask)) - 1);
      const TSlot* slot = FindSlot(number);
      if (!slot || (slot->Present & places) != places) return false;
      for (uint32_t i = block & kGroupMask; i <= high; ++i) {
        if (!f(*slot->Group->Buffers[i])) return false;
      }
      if (number == last >> kGroupBits) return true;
      block = (number + 1) << kGroupBits;
    }
    return true;
  }

  // Calls f(TBuffer&) for every listed buffer of a block from `first` to
  // `last`, in no particular order, looking each group up once. f must not
  // insert or remove.
  template <class F>
  void ForEachIn(uint32_t first, uint32_t last, F&& f) const {
    if (Size_ == 0 || first > last) return;
    for (uint32_t number = first >> kGroupBits;; ++number) {
      const TSlot* slot = FindSlot(number);
      if (slot && slot->Present) {
        for (uint32_t i = 0; i <= kGroupMask; ++i) {
          const uint32_t block = (number << kGroupBits) | i;
          if (block >= first && block <= last && slot->Group->Buffers[i]) {
            f(*slot->Group->Buffers[i]);
          }
        }
      }
      if (number == last >> kGroupBits) return;
    }
  }

 private:
  // An index of fewer slots grows rather than drops its empty groups: a small
  // cache reading scattered blocks of a large file would otherwise rebuild it
  // every few dozen misses.
  static constexpr size_t kGrowBelow = 2048;
  // Groups of the first chunk, and of the largest: each chunk holds as
  // many as those before it together, within these bounds.
  static constexpr size_t kFirstChunk = 4;
  static constexpr size_t kLargestChunk = 256;
  static constexpr unsigned kGroupBits = 4;
  static_assert(kGroupSize == 1u << kGroupBits);
  static constexpr uint32_t kGroupMask = (1u << kGroupBits) - 1;

  struct TGroup {
    uint32_t Number = 0;  // block number >> kGroupBits
    std::unique_ptr<TBuffer> Buffers[1u << kGroupBits];
  };
  // A free slot has no group.
  struct TSlot {
    uint32_t Number = 0;
    TPlaces Present = 0;  // the places of Group that hold a buffer
    TGroup* Group = nullptr;
  };

  // Fibonacci hashing of group numbers.
  size_t Home(uint32_t number) const {
    return static_cast<size_t>((static_cast<uint64_t>(number) * 0x9E3779B97F4A7C15ull) >> Shift_);
  }
  // The slot of the group listed under `number`, empty or not; null if none.
  // Remembered for the next lookup.
  const TSlot* FindSlot(uint32_t number) const {
    // Last_ may be stale after slots moved: it is trusted only when it holds
    // the group asked for.
    if (Last_ && Last_->Group && Last_->Number == number) return Last_;
    if (number == Unlisted_) return nullptr;
    const TSlot* slot = Probe(number);
    if (slot) {
      Last_ = slot;
    } else {
      Unlisted_ = number;
    }
    return slot;
  }
  // The same by the index alone, remembering nothing: a removal looks up a
  // victim's group, which the next lookup is not about.
  const TSlot* Probe(uint32_t number) const {
    if (Groups_ == 0) return nullptr;
    for (size_t i = Home(number);; i = (i + 1) & Mask_) {
      const TSlot& slot = Slots_[i];
      if (!slot.Group) return nullptr;
      if (slot.Number == number) return &slot;
    }
  }
  TSlot* FindSlot(uint32_t number) {
    return const_cast<TSlot*>(static_cast<const TBufferTable*>(this)->FindSlot(number));
  }
  // The slot of a new empty group listed under `number` (none is listed
  // under it).
  TSlot* AddGroup(uint32_t number);
  // Enters `group` in the index under its number with its places (room is
  // there) and answers its slot / takes the group of `slot` out, answering
  // its places.
  TSlot* Index(TGroup* group, TPlaces present);
  TPlaces Unindex(TSlot* slot);
  // Lists the groups that hold buffers anew in `capacity` slots (a power of
  // two, at least twice their number); the empty groups become spare.
  void Rebuild(size_t capacity);

  std::vector<TSlot> Slots_;
  // The slots of the last rebuild, kept for the next one at the same size.
  std::vector<TSlot> SpareSlots_;
  size_t Mask_ = 0;
  unsigned Shift_ = 64;
  size_t Size_ = 0;  // buffers
  // Removals, moves and clearings (Departures).
  uint64_t Departures_ = 0;
  size_t Groups_ = 0;  // groups in the index, empty ones included
  size_t Empty_ = 0;   // empty groups in the index
  // The chunks of groups, each group in the index or spare.
  std::vector<std::unique_ptr<TGroup[]>> Chunks_;
  size_t Owned_ = 0;  // groups in the chunks
  std::vector<TGroup*> Spare_;
  // The slot of the last lookup that found one, or null: a scan asks for the
  // blocks of one group one after the other. Within Slots_ whenever set.
  mutable const TSlot* Last_ = nullptr;
  // The group of the last lookup that found none, or kNoGroup: a walk past
  // the cache asks for the blocks of one such group one after the other.
  // Only Index lists a group: it forgets this.
  static constexpr uint32_t kNoGroup = UINT32_MAX;
  mutable uint32_t Unlisted_ = kNoGroup;
};

}  // namespace tolvan
