// Key layout of one index: which field owns each key byte, and every key
// operation that searches and ranges need (building keys from records,
// comparison, lowest and highest keys, filling, stepping, range keys and
// collation steps). Key formats are those of indexkey.h. Key buffers are
// MaxKeyBufferSize bytes; no operation allocates.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/base/collation.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/indexpage.h"

namespace tolvan {

// Comparison operators of range keys.
enum : uint8_t {
  KEYOP_EQ = 3,
  KEYOP_NE = 4,
  KEYOP_GT = 5,
  KEYOP_LT = 6,
  KEYOP_GE = 7,
  KEYOP_LE = 8,
  KEYOP_BETWEEN = 33,
  KEYOP_NOTBETWEEN = 34,
};

class TKeyLayout {
 public:
  // The layout of the index in `slot` with descriptor `index` over the table's
  // fields (position 1..N in `fields`) under `localeId`. Raises 8965 when a key
  // field is unknown or the key does not fit a key buffer.
  TKeyLayout(const TIndexDescriptor& index, uint8_t slot,
             const std::vector<TFieldDescriptor>& fields, uint32_t localeId);
  // Natural order: the key is the 4-byte physical record number.
  static TKeyLayout NaturalOrder();

  uint32_t KeySize() const { return KeySize_; }
  bool IsTextIndex() const { return TextIndex_; }
  bool Unique() const { return Unique_; }
  uint32_t LocaleID() const { return LocaleID_; }
  // Whether keys compare as plain byte strings over the key size.
  bool Bytewise() const { return Bytewise_; }

  // The key of a record (record length bytes). Text-index keys are built by the
  // text index itself.
  void BuildKey(const uint8_t* record, size_t recordLength, uint8_t* key) const;
  // Whether BuildKey gives two records (record length bytes each, a length
  // BuildKey took for this layout) the same key because every byte it reads
  // of them is equal. False says nothing: the keys may still be equal.
  bool ReadsSameBytes(const uint8_t* a, const uint8_t* b) const;
  // -1, 0, 1 over the first `length` bytes. Inline for a key that compares
  // as one byte string: index searches compare keys many times a step.
  int CompareKeys(const uint8_t* a, const uint8_t* b, size_t length) const {
    if (Bytewise_) return CompareKeyBytes(a, b, length < KeySize_ ? length : KeySize_);
    return CompareKeysByLayout(a, b, length);
  }
  // The same order worked out field by field through the locale functions,
  // with nothing prepared at construction: the reference CompareKeys and
  // its shortcuts must agree with.
  int CompareKeysByField(const uint8_t* a, const uint8_t* b, size_t length) const;

  void SetLowestKey(uint8_t* key) const;
  void SetHighestKey(uint8_t* key) const;
  void FillKeyLowFrom(uint8_t* key, size_t position) const;
  void FillKeyHighFrom(uint8_t* key, size_t position) const;
  // One unit up (down) in index order at `position`, carrying leftwards.
  void IncrementKeyAt(uint8_t* key, size_t& position, size_t length) const;
  void DecrementKeyAt(uint8_t* key, size_t& position, size_t length) const;
  // The nearest key after (before) `start` for a value of `length` bytes of the
  // first key field.
  void MakeKeyAfter(uint8_t* key, const uint8_t* start, size_t length, uint8_t fieldType) const;
  void MakeKeyBefore(uint8_t* key, const uint8_t* start, size_t length, uint8_t fieldType) const;
  // Range keys for a comparison on the first key field. On entry `lowKey` holds
  // the value key (or, for BETWEEN, the low end and `highKey` the high end).
  void BuildRangeKeys(uint8_t op, uint8_t fieldType, size_t keyWidth, size_t partialLength,
                      uint8_t* lowKey, uint8_t* highKey, bool valueIsNull, bool keepNulls) const;

  // Type and descending flag of the key field owning a byte (0 and false past
  // the last field).
  uint8_t GetKeyFieldTypeAt(size_t position) const;
  bool IsKeyFieldDescendingAt(size_t position) const;

  // Collation steps under the table locale.
  const TCollationTable& Collation() const { return *Collation_; }
  size_t CollationIndexOf(uint8_t c) const;
  bool IsFirstCollationChar(uint8_t c) const;
  bool IsLastCollationChar(uint8_t c) const;
  uint8_t PriorCollationChar(uint8_t c) const;
  uint8_t NextCollationChar(uint8_t c) const;

 private:
  struct TKeyField {
    TFieldDescriptor Field;
    bool Descending = false;
    bool System = false;      // RecordID or RecordHash: never NULL
    bool LocaleText = false;  // a string compared under the table locale
    uint32_t Start = 0;       // position of the NULL byte
    uint32_t Width = 0;       // key width, NULL byte not included
  };
  TKeyLayout() = default;
  // CompareKeys of a layout that is not bytewise.
  int CompareKeysByLayout(const uint8_t* a, const uint8_t* b, size_t length) const;
  static uint64_t LoadBE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }
  static uint32_t LoadBE32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
  }
  // A byte comparison without a library call: keys are short. Words are
  // compared as big-endian numbers; the last word of a key may overlap the
  // one before it, whose bytes are then known equal, so no byte is looked at
  // one by one from 4 bytes on.
  static int CompareKeyBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    if (n >= 8) {
      for (size_t i = 0;; i += 8) {
        if (i + 8 > n) i = n - 8;
        const uint64_t x = LoadBE64(a + i), y = LoadBE64(b + i);
        if (x != y) return x < y ? -1 : 1;
        if (i + 8 == n) return 0;
      }
    }
    if (n >= 4) {
      uint32_t x = LoadBE32(a), y = LoadBE32(b);
      if (x == y) {
        x = LoadBE32(a + n - 4);
        y = LoadBE32(b + n - 4);
      }
      return x == y ? 0 : (x < y ? -1 : 1);
    }
    for (; n > 0; ++a, ++b, --n) {
      if (*a != *b) return *a < *b ? -1 : 1;
    }
    return 0;
  }
  const TKeyField* FieldAt(size_t position) const;
  bool IsStringByte(const TKeyField* f) const;
  uint8_t FillByte(const TKeyField* f, bool high) const;
  bool AtEnd(const TKeyField* f, uint8_t b, bool up) const;
  uint8_t OtherEnd(const TKeyField* f, bool up) const;
  void StepKeyAt(uint8_t* key, size_t& position, size_t length, bool up) const;
  void MakeKeyNext(uint8_t* key, const uint8_t* start, size_t length, uint8_t fieldType,
                   bool up) const;

  std::vector<TKeyField> Fields_;
  uint32_t KeySize_ = 4;
  uint32_t FieldBytes_ = 0;  // bytes before the suffix
  bool Unique_ = true;
  bool CaseInsensitive_ = false;
  bool DescendingIndex_ = false;
  bool TextIndex_ = false;
  bool Natural_ = false;
  // Every field compares as plain bytes (no locale string, no descending
  // field): a key compares as one byte string.
  bool Bytewise_ = false;
  uint32_t LocaleID_ = 0;
  const TCollationTable* Collation_ = nullptr;
  // Character ranks of the table locale, looked up once: the locale
  // functions look the locale up again on every call.
  const TCollationRanks* Ranks_ = nullptr;
};

}  // namespace tolvan
