// The keys of an index whose key fields are all INTEGER columns or the
// RecordID, made straight from a record's bytes: the same bytes
// TKeyLayout::BuildKey makes (each field its NULL byte, then its value
// big-endian with the sign bit turned round; a non-unique index the
// RecordID after them the same way), without looking each field's type up
// or copying its value aside. Such keys compare as big-endian numbers:
// where every key field ascends, a record's key read as one number (its
// rank) orders records as the index does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/base/fieldtypes.h"

namespace tolvan {

struct TFieldDescriptor;
struct TIndexDescriptor;

class TIntegerKeys {
 public:
  // Key fields past this many leave the index to the key layout.
  static constexpr size_t kMaxFields = 4;

  // The keys of an index of `index` over `fields`, for records of
  // `recordLength` bytes; nothing when a key field is not such a field.
  static std::optional<TIntegerKeys> For(const TIndexDescriptor& index,
                                         const std::vector<TFieldDescriptor>& fields,
                                         size_t recordLength);

  using TRank = unsigned __int128;

  size_t KeySize() const { return FieldBytes_ + (Unique_ ? 0 : 4); }
  // Whether Rank orders records as the index does: every key field
  // ascends and the key fits a rank.
  bool Ranked() const { return Ascending_ && KeySize() <= sizeof(TRank); }

  void Build(const uint8_t* record, uint8_t* key) const {
    for (size_t i = 0; i < Count_; ++i) {
      const TField& f = Fields_[i];
      const bool present = f.System || record[f.At] != 0;
      uint32_t value = 0;
      if (present) std::memcpy(&value, record + f.At + (f.System ? 0 : 1), 4);
      key[f.Start] = present ? 1 : 0;
      PutKeyInteger(value, key + f.Start + 1);
    }
    if (!Unique_) {
      uint32_t id = 0;
      std::memcpy(&id, record + RECORDID_OFFSET, 4);
      PutKeyInteger(id, key + FieldBytes_);
    }
  }

  // The key's bytes from the rank's top down, zero below them (Ranked).
  // Keys of one index always differ, so two records never share a rank.
  TRank Rank(const uint8_t* record) const {
    std::array<uint8_t, sizeof(TRank)> key{};
    Build(record, key.data());
    uint64_t high = 0, low = 0;
    std::memcpy(&high, key.data(), 8);
    std::memcpy(&low, key.data() + 8, 8);
    return (TRank{__builtin_bswap64(high)} << 64) | __builtin_bswap64(low);
  }

 private:
  struct TField {
    uint32_t At = 0;     // the field's NULL byte, or the RecordID's first byte
    uint32_t Start = 0;  // the field's NULL byte in the key
    bool System = false;  // the RecordID: never NULL, no NULL byte in the record
  };

  // A little-endian 32-bit value of the record as a key's 4 bytes.
  static void PutKeyInteger(uint32_t value, uint8_t* out) {
    const uint32_t big = __builtin_bswap32(value ^ 0x80000000u);
    std::memcpy(out, &big, 4);
  }

  std::array<TField, kMaxFields> Fields_{};
  size_t Count_ = 0;
  uint32_t FieldBytes_ = 0;
  bool Unique_ = true;
  bool Ascending_ = true;
};

}  // namespace tolvan
