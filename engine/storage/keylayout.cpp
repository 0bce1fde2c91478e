// Key layout of an index and the key operations of searches and ranges.
#include "engine/storage/keylayout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/indexkey.h"
#include "engine/storage/recordlayout.h"

namespace tolvan {

namespace {

// Brings memcmp's result to -1, 0 or 1, so callers can negate it for a descending field. Zero
// bytes count as equal without calling memcmp.
int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  int r = n ? std::memcmp(a, b, n) : 0;
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// LocaleCompareStr of two n-byte texts (case kept) by the locale's character
// ranks: a text ends at its first zero byte, and a text that ends first is
// the smaller.
int CompareRankedText(const TCollationRanks& ranks, const uint8_t* a, const uint8_t* b, size_t n) {
  // The zero tests come before the ranks, so the end of a text decides by itself, whatever rank
  // the locale gives byte 0. Bytes after a shared terminator are not looked at.
  for (size_t i = 0; i < n; ++i) {
    const uint8_t ca = a[i], cb = b[i];
    if (ca == cb) {
      if (ca == 0) return 0;
      continue;
    }
    if (ca == 0) return -1;
    if (cb == 0) return 1;
    return ranks[ca] < ranks[cb] ? -1 : 1;
  }
  return 0;
}

// Borrows the key's bytes without copying them, and spans all n of them, zero bytes included. The
// key must outlive the view.
std::string_view View(const uint8_t* p, size_t n) {
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

// Text-index key: NULL byte and field number, the word, the record ID.
constexpr size_t kWordStart = 3;
// The word takes bytes 3 to 63, 61 in all, and the record ID starts at byte 64.
constexpr size_t kWordEnd = 64;

}  // namespace

// Lays the fields end to end, each as one NULL byte and then its value. Fields of widths 4 and 10
// start at bytes 0 and 5 and give 16 field bytes. The key is then 16 bytes in a unique index and
// 20 in another, where the record ID follows. A descriptor that does not fit the table raises an
// error instead of yielding a partial layout.
TKeyLayout::TKeyLayout(const TIndexDescriptor& index, uint8_t slot,
                       const std::vector<TFieldDescriptor>& fields, uint32_t localeId)
    : LocaleID_(localeId),
      Collation_(&CollationTableOf(CollationKindOf(localeId))),
      Ranks_(&CollationRanksOf(CollationKindOf(localeId))) {
  Unique_ = index.Unique != 0;
  CaseInsensitive_ = index.CaseInsensitive != 0;
  DescendingIndex_ = index.Descending != 0;
  // A text index has one fixed layout, so Fields_ stays empty here. Methods that walk Fields_
  // therefore need their own branch for TextIndex_.
  if (slot == TextIndexSlot) {
    TextIndex_ = true;
    Unique_ = false;
    KeySize_ = TextIndexKeySize;
    FieldBytes_ = TextIndexKeySize;
    return;
  }
  // The count comes from the descriptor and bounds the loop over its field arrays, so it is
  // checked before they are read.
  if (index.FieldCount < 1 || index.FieldCount > MaxIndexKeyFields) {
    RaiseError(TOLVAN_INDEXCORRUPT, {});
  }
  uint32_t position = 0;
  for (size_t i = 0; i < index.FieldCount; ++i) {
    TKeyField kf;
    uint16_t number = index.FieldNumbers[i];
    const TFieldDescriptor* field = FindKeyField(number, fields);
    if (!field || field->IsBlob() || field->Computed) RaiseError(TOLVAN_INDEXCORRUPT, {});
    kf.Field = *field;
    kf.System = number == RECORDID_FIELDNO || number == RECORDHASH_FIELDNO;
    // Sizes of table fields are worked out from the type, never trusted from
    // the file.
    if (!kf.System) CalcPhysicalSize(kf.Field);
    kf.Descending = index.DescendingFields[i] != 0;
    kf.Start = position;
    kf.Width = GetFieldKeySize(kf.Field);
    position += kf.Width + 1;
    // The position counts the NULL bytes too. Testing it for each field rejects an oversized
    // layout as soon as it passes the limit.
    if (position > MaxKeyFieldBytes) RaiseError(TOLVAN_INDEXCORRUPT, {});
    // IsStringByte reads Field and System, so both must be set before this line.
    kf.LocaleText = LocaleID_ != 0 && IsStringByte(&kf);
    Fields_.push_back(kf);
  }
  FieldBytes_ = position;
  // A unique index tells its keys apart by their fields alone. Any other adds four bytes of record
  // ID, so that records with equal fields still get different keys.
  KeySize_ = position + (Unique_ ? 0 : 4);
  // The fields lie one after the other from byte 0, the suffix after them.
  Bytewise_ = std::none_of(Fields_.begin(), Fields_.end(), [&](const TKeyField& f) {
    return f.Descending || (LocaleID_ != 0 && IsStringByte(&f));
  });
}

// Keys that are just a four-byte record number, with no fields. The collation members are still
// set to the plain byte tables, so the pointers are valid in this layout too.
TKeyLayout TKeyLayout::NaturalOrder() {
  TKeyLayout layout;
  layout.Natural_ = true;
  layout.KeySize_ = 4;
  layout.FieldBytes_ = 0;
  layout.Collation_ = &CollationTableOf(TCollationKind::Bytes);
  layout.Ranks_ = &CollationRanksOf(TCollationKind::Bytes);
  return layout;
}

// A field covers its NULL byte and its value, Width + 1 positions, hence the inclusive upper
// bound. The record ID suffix belongs to no field and gives null, which FillByte and AtEnd treat
// as an ascending run of plain bytes.
const TKeyLayout::TKeyField* TKeyLayout::FieldAt(size_t position) const {
  for (const auto& f : Fields_) {
    if (position >= f.Start && position <= f.Start + f.Width) return &f;
  }
  return nullptr;
}

// Writes KeySize_ bytes, so the key buffer must hold that many. Natural and text layouts get
// zeros, as their keys cannot be derived from the record's fields here.
void TKeyLayout::BuildKey(const uint8_t* record, size_t recordLength, uint8_t* key) const {
  std::memset(key, 0, KeySize_);
  if (Natural_ || TextIndex_) return;
  std::array<uint8_t, MaxKeyBufferSize> value;
  for (const auto& f : Fields_) {
    const TFieldDescriptor& d = f.Field;
    size_t size = d.PhysicalSize;
    // A table field has a flag byte before its value, a system field has none. A 4-byte table
    // field at offset 20 thus needs a record of at least 25 bytes. The size is also held against
    // the local buffer, which the copy below fills.
    if (size > value.size() || d.Offset + (f.System ? 0u : 1u) + size > recordLength) {
      RaiseError(TOLVAN_FILECORRUPT, {});
    }
    // Bytes left behind a cleared flag must not reach the key, or two NULLs could get different
    // keys. Zeros stand in for them.
    bool hasValue = f.System || record[d.Offset] != 0;
    if (hasValue)
      std::memcpy(value.data(), record + d.Offset + (f.System ? 0 : 1), size);
    else
      std::memset(value.data(), 0, size);
    key[f.Start] = hasValue ? 1 : 0;
    FieldValueToKey(d, value.data(), key + f.Start + 1, LocaleID_, CaseInsensitive_);
  }
  // The suffix goes after the last field, at FieldBytes_, which equals KeySize_ - 4 in this case.
  if (!Unique_) {
    IntegerToKeyBytes(static_cast<int32_t>(GetRecordID(record)), key + FieldBytes_);
  }
}

// Tells whether BuildKey would read equal input from both records, without building either key.
// Lengths are not checked: both records must be long enough for every key field.
bool TKeyLayout::ReadsSameBytes(const uint8_t* a, const uint8_t* b) const {
  if (Natural_ || TextIndex_) return true;
  for (const auto& f : Fields_) {
    const TFieldDescriptor& d = f.Field;
    if (!f.System && a[d.Offset] != b[d.Offset]) return false;
    // Without a value the key holds zeros whatever the bytes.
    if (!f.System && a[d.Offset] == 0) continue;
    const size_t at = d.Offset + (f.System ? 0 : 1);
    if (std::memcmp(a + at, b + at, d.PhysicalSize) != 0) return false;
  }
  // The record ID is part of the key only in an index that is not unique, so only there does a
  // different ID matter.
  return Unique_ || GetRecordID(a) == GetRecordID(b);
}

// Gives the order of the first `length` bytes of two keys, using the rank table for locale text. A
// length below KeySize_ compares a prefix, and keys that agree that far count as equal.
// CompareKeysByField walks the key the same way but asks the locale functions, so a change to the
// order belongs in both.
int TKeyLayout::CompareKeysByLayout(const uint8_t* a, const uint8_t* b, size_t length) const {
  length = std::min<size_t>(length, KeySize_);
  if (Natural_) {
    if (length < 4) return CompareBytes(a, b, length);
    // Natural keys are little-endian, so their bytes do not sort as numbers: 256 is 00 01 00 00
    // and 1 is 01 00 00 00, and memcmp would put 256 first.
    uint32_t x = GetLE32(a), y = GetLE32(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const TCollationRanks& ranks = *Ranks_;
  if (TextIndex_) {
    int r = CompareKeyBytes(a, b, std::min(length, kWordStart));
    if (r || length <= kWordStart) return r;
    r = CompareRankedText(ranks, a + kWordStart, b + kWordStart,
                          std::min(length, kWordEnd) - kWordStart);
    if (r || length <= kWordEnd) return r;
    return CompareKeyBytes(a + kWordEnd, b + kWordEnd, length - kWordEnd);
  }
  for (const auto& f : Fields_) {
    if (f.Start >= length) return 0;
    // The length may end inside a field. With Start 5, Width 10 and length 9, end is 9 and three
    // value bytes are compared.
    const size_t end = std::min<size_t>(f.Start + 1 + f.Width, length);
    // The NULL byte first: equal NULL bytes leave the value to decide.
    int r = a[f.Start] == b[f.Start] ? 0 : (a[f.Start] < b[f.Start] ? -1 : 1);
    if (r == 0) {
      const uint8_t* x = a + f.Start + 1;
      const uint8_t* y = b + f.Start + 1;
      const size_t n = end - f.Start - 1;
      r = f.LocaleText ? CompareRankedText(ranks, x, y, n) : CompareKeyBytes(x, y, n);
    }
    // The reversal covers the NULL byte as well, so NULLs come first in an ascending field and
    // last in a descending one.
    if (r) return f.Descending ? -r : r;
  }
  // The record ID runs upwards even when the fields before it are descending.
  if (length <= FieldBytes_) return 0;
  return CompareKeyBytes(a + FieldBytes_, b + FieldBytes_, length - FieldBytes_);
}

int TKeyLayout::CompareKeysByField(const uint8_t* a, const uint8_t* b, size_t length) const {
  length = std::min<size_t>(length, KeySize_);
  if (Natural_) {
    if (length < 4) return CompareBytes(a, b, length);
    uint32_t x = GetLE32(a), y = GetLE32(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (TextIndex_) {
    int r = CompareBytes(a, b, std::min(length, kWordStart));
    if (r || length <= kWordStart) return r;
    size_t n = std::min(length, kWordEnd) - kWordStart;
    r = LocaleCompareStr(LocaleID_, View(a + kWordStart, n), View(b + kWordStart, n), false, n);
    if (r || length <= kWordEnd) return r;
    return CompareBytes(a + kWordEnd, b + kWordEnd, length - kWordEnd);
  }
  for (const auto& f : Fields_) {
    if (f.Start >= length) return 0;
    size_t end = std::min<size_t>(f.Start + 1 + f.Width, length);
    int r;
    if (LocaleID_ != 0 && IsStringByte(&f)) {
      // The NULL byte is compared apart from the text, because it is a flag and not a character of
      // the locale.
      r = CompareBytes(a + f.Start, b + f.Start, 1);
      size_t n = end - f.Start - 1;
      if (r == 0 && n > 0) {
        r = LocaleCompareStr(LocaleID_, View(a + f.Start + 1, n), View(b + f.Start + 1, n), false,
                             n);
      }
    } else {
      // Without locale text the NULL byte and the value can be compared in one go, the NULL byte
      // deciding first.
      r = CompareBytes(a + f.Start, b + f.Start, end - f.Start);
    }
    if (r) return f.Descending ? -r : r;
  }
  if (length <= FieldBytes_) return 0;
  return CompareBytes(a + FieldBytes_, b + FieldBytes_, length - FieldBytes_);
}

// Wide-character and system fields are left out and are handled as plain bytes. A null field is
// allowed and gives false. The answer is about the whole field, so it is the same for its NULL
// byte.
bool TKeyLayout::IsStringByte(const TKeyField* f) const {
  return f && !f->System && f->Field.FieldType == fldSTRING && f->Field.SubType != fldstWIDECHAR;
}

// Lowest and highest refer to key order, not byte value. For a descending integer field the low
// fill is 0xFF, since its largest value comes first.
uint8_t TKeyLayout::FillByte(const TKeyField* f, bool high) const {
  bool descending = f && f->Descending;
  bool top = high != descending;
  if (IsStringByte(f)) return top ? Collation_->back() : Collation_->front();
  return top ? 0xFF : 0x00;
}

void TKeyLayout::SetLowestKey(uint8_t* key) const {
  if (TextIndex_) {
    std::memset(key, 0, kWordStart);
    std::memset(key + kWordStart, Collation_->front(), kWordEnd - kWordStart);
    std::memset(key + kWordEnd, 0, KeySize_ - kWordEnd);
    return;
  }
  for (const auto& f : Fields_) {
    // NULLs end a descending field's order, so its lowest keys are those with a value, marked 1.
    key[f.Start] = f.Descending ? 1 : 0;
    std::memset(key + f.Start + 1, FillByte(&f, false), f.Width);
  }
  std::memset(key + FieldBytes_, 0x00, KeySize_ - FieldBytes_);
}

void TKeyLayout::SetHighestKey(uint8_t* key) const {
  if (TextIndex_) {
    std::memset(key, 0xFF, kWordStart);
    std::memset(key + kWordStart, Collation_->back(), kWordEnd - kWordStart);
    std::memset(key + kWordEnd, 0xFF, KeySize_ - kWordEnd);
    return;
  }
  for (const auto& f : Fields_) {
    // The mirror of SetLowestKey: in a descending field the NULLs, marked 0, come last.
    key[f.Start] = f.Descending ? 0 : 1;
    std::memset(key + f.Start + 1, FillByte(&f, true), f.Width);
  }
  std::memset(key + FieldBytes_, 0xFF, KeySize_ - FieldBytes_);
}

void TKeyLayout::FillKeyLowFrom(uint8_t* key, size_t position) const {
  if (TextIndex_) {
    // Callers count positions as if one NULL byte came before the value, but the word has three
    // bytes before it, hence the 2. For a 4-character prefix BuildRangeKeys passes 5: bytes 3 to 6
    // stay and the fill starts at 7.
    for (size_t i = position + 2; i < kWordEnd; ++i) key[i] = Collation_->front();
    std::memset(key + kWordEnd, 0x00, KeySize_ - kWordEnd);
    return;
  }
  for (size_t i = position; i < KeySize_; ++i) key[i] = FillByte(FieldAt(i), false);
}

void TKeyLayout::FillKeyHighFrom(uint8_t* key, size_t position) const {
  if (TextIndex_) {
    for (size_t i = position + 2; i < kWordEnd; ++i) key[i] = Collation_->back();
    std::memset(key + kWordEnd, 0xFF, KeySize_ - kWordEnd);
    return;
  }
  for (size_t i = position; i < KeySize_; ++i) key[i] = FillByte(FieldAt(i), true);
}

// Whether a byte can move no further in the stepping direction.
bool TKeyLayout::AtEnd(const TKeyField* f, uint8_t b, bool up) const {
  // In a descending field a higher key has lower bytes, so the direction turns round.
  bool towardsTop = up != (f && f->Descending);
  if (IsStringByte(f)) return towardsTop ? IsLastCollationChar(b) : IsFirstCollationChar(b);
  return b == (towardsTop ? 0xFF : 0x00);
}

// The value a byte rolls over to when it passes its end.
uint8_t TKeyLayout::OtherEnd(const TKeyField* f, bool up) const { return FillByte(f, !up); }

// Moves the key one step up or down at `position`, carrying to the left as in arithmetic. An
// ascending integer key 01 00 00 00 FF stepped up at position 4 becomes 01 00 00 01 00. `position`
// comes back as 3, the byte that took the step.
void TKeyLayout::StepKeyAt(uint8_t* key, size_t& position, size_t length, bool up) const {
  if (KeySize_ == 0) return;
  if (position >= KeySize_) position = KeySize_ - 1;
  auto fieldOf = [&](size_t p) -> const TKeyField* { return TextIndex_ ? nullptr : FieldAt(p); };
  auto isString = [&](size_t p) {
    return TextIndex_ ? (p >= kWordStart && p < kWordEnd) : IsStringByte(fieldOf(p));
  };
  // Text-index word bytes step as an ascending string; other bytes by their field.
  auto atEnd = [&](size_t p) {
    if (TextIndex_ && isString(p))
      return up ? IsLastCollationChar(key[p]) : IsFirstCollationChar(key[p]);
    if (TextIndex_) return key[p] == (up ? 0xFF : 0x00);
    return AtEnd(fieldOf(p), key[p], up);
  };
  auto otherEnd = [&](size_t p) -> uint8_t {
    if (TextIndex_ && isString(p)) return up ? Collation_->front() : Collation_->back();
    if (TextIndex_) return up ? 0x00 : 0xFF;
    return OtherEnd(fieldOf(p), up);
  };
  // Byte 0 is not rolled over, as there is nothing to its left. If it is at its end too, the
  // branch below deals with it.
  while (position > 0 && atEnd(position)) {
    key[position] = otherEnd(position);
    --position;
  }
  size_t p = position;
  // Worked out after the carry, because the step may have moved into an earlier field that runs
  // the other way.
  bool descending = !TextIndex_ && fieldOf(p) && fieldOf(p)->Descending;
  bool towardsTop = up != descending;
  if (atEnd(p)) {
    // Nothing left to carry into: the key saturates at its extreme.
    if (isString(p)) {
      if (up) {
        FillKeyHighFrom(key, length);
      } else {
        FillKeyLowFrom(key, length);
      }
    } else {
      std::memset(key, up ? 0xFF : 0x00, std::min<size_t>(length, KeySize_));
    }
    return;
  }
  if (isString(p)) {
    // Goes to a neighbour that the locale tells apart from the current character. A step to one it
    // holds equal would not move the key.
    key[p] = towardsTop ? NextCollationChar(key[p]) : PriorCollationChar(key[p]);
  } else {
    key[p] = static_cast<uint8_t>(towardsTop ? key[p] + 1 : key[p] - 1);
  }
}

void TKeyLayout::IncrementKeyAt(uint8_t* key, size_t& position, size_t length) const {
  StepKeyAt(key, position, length, true);
}

void TKeyLayout::DecrementKeyAt(uint8_t* key, size_t& position, size_t length) const {
  StepKeyAt(key, position, length, false);
}

// Derives from `start` the next key in the given direction, treating the first field as the one to
// step. Both buffers must hold KeySize_ bytes.
void TKeyLayout::MakeKeyNext(uint8_t* key, const uint8_t* start, size_t length, uint8_t fieldType,
                             bool up) const {
  // Kept apart because `key` is changed in place and then compared with the start. It also lets
  // `key` and `start` be the same buffer.
  std::array<uint8_t, MaxKeyBufferSize> from;
  std::memcpy(from.data(), start, KeySize_);
  std::memmove(key, start, KeySize_);
  // Keeps length - 1 below from wrapping round.
  if (length == 0) length = 1;
  if (fieldType == fldSTRING && LocaleID_ != 0) {
    // The locale's comparison ends a string at its terminator, so a step in
    // the bytes past it leaves the key equal to the start. The nearest
    // greater value of a whole string (the next key up on an ascending
    // field, down on a descending one) is the string and the lowest
    // character.
    const size_t end = 1 + strnlen(reinterpret_cast<const char*>(key) + 1, length - 1);
    const bool valueUp = !Fields_.empty() && up != Fields_[0].Descending;
    // Appending needs a free byte after the text. A string that fills its length goes on to the
    // stepping loop instead.
    if (valueUp && end < length && !TextIndex_) {
      const auto lowest =
          std::find_if(Collation_->begin(), Collation_->end(), [](uint8_t c) { return c != 0; });
      // For "AB" the text lies in bytes 1 and 2, so end is 3 and the lowest nonzero character goes
      // there. A zero would just be the terminator again and leave the value unchanged.
      key[end] = *lowest;
      return;
    }
    // Several characters may compare equal under the locale: step until the
    // key really moves past the start. Each step moves to another collation
    // entry, so a run of equal characters ends well within the guard.
    for (size_t guard = 0; guard < 512; ++guard) {
      // Starts from the last byte on each pass, since StepKeyAt moves p when it carries. The key
      // itself keeps the steps already made.
      size_t p = length - 1;
      StepKeyAt(key, p, length, up);
      int r = CompareKeys(key, from.data(), KeySize_);
      if (up ? r > 0 : r < 0) return;
      if (std::memcmp(key, from.data(), KeySize_) == 0) return;  // saturated
    }
    return;
  }
  // For other types `length` leaves out the NULL byte, so the value's last byte is at index
  // `length`: 4 for a 4-byte integer. A string steps at length - 1.
  size_t p = fieldType == fldSTRING ? length - 1 : length;
  StepKeyAt(key, p, fieldType == fldSTRING ? length : length + 1, up);
}

void TKeyLayout::MakeKeyAfter(uint8_t* key, const uint8_t* start, size_t length,
                              uint8_t fieldType) const {
  MakeKeyNext(key, start, length, fieldType, true);
}

void TKeyLayout::MakeKeyBefore(uint8_t* key, const uint8_t* start, size_t length,
                               uint8_t fieldType) const {
  MakeKeyNext(key, start, length, fieldType, false);
}

// Turns an operator and its value into the lowest and highest key of a range. On entry lowKey
// holds the value's key, and for the two BETWEEN operators highKey holds the second one.
// KEYOP_NOTBETWEEN gets the same bounds as KEYOP_BETWEEN.
void TKeyLayout::BuildRangeKeys(uint8_t op, uint8_t fieldType, size_t keyWidth,
                                size_t partialLength, uint8_t* lowKey, uint8_t* highKey,
                                bool valueIsNull, bool keepNulls) const {
  size_t length = partialLength ? partialLength + 1 : keyWidth;
  // The first byte that the value does not fix. A 4-byte value fills bytes 1 to 4, so filling
  // starts at 5. A 3-character prefix gives 4, and a NULL gives 1, as only its NULL byte counts.
  size_t fillFrom = valueIsNull ? 1 : (partialLength ? partialLength + 1 : keyWidth + 1);
  bool isString = fieldType == fldSTRING;
  // Nothing but another NULL can be equal to NULL, so both bounds become the NULL's own key.
  if (valueIsNull && !isString && (op == KEYOP_GE || op == KEYOP_LE)) op = KEYOP_EQ;
  // Keys run the way their first field runs: the index's own descending
  // flag orders nothing (a descending index marks its fields so).
  const bool descending = !Fields_.empty() ? Fields_[0].Descending : DescendingIndex_;

  if (op == KEYOP_BETWEEN || op == KEYOP_NOTBETWEEN) {
    // In a descending index the larger value has the lower key, so the two bounds change places.
    if (descending) std::swap_ranges(lowKey, lowKey + KeySize_, highKey);
  } else {
    if (descending) {
      // Values above 5 lie before 5 in a descending index, so "greater" must select the lower
      // keys. From here on `op` speaks of key order, not of values.
      switch (op) {
        case KEYOP_GT: op = KEYOP_LT; break;
        case KEYOP_LT: op = KEYOP_GT; break;
        case KEYOP_GE: op = KEYOP_LE; break;
        case KEYOP_LE: op = KEYOP_GE; break;
        default: break;
      }
    }
    std::array<uint8_t, MaxKeyBufferSize> value;
    // The cases below overwrite lowKey while the value is still needed.
    std::memcpy(value.data(), lowKey, KeySize_);
    // A step past the field's largest (or below its smallest) value carries
    // into the NULL byte; that key lies beyond every value and must keep its
    // NULL byte, or the empty range would become the whole index.
    bool lowCarried = false, highCarried = false;
    switch (op) {
      case KEYOP_EQ:
      case KEYOP_NE:
        std::memcpy(highKey, value.data(), KeySize_);
        // With the NULL byte at 1 and the rest filled low and high at the end, the range takes in
        // the keys that have a value.
        if (op == KEYOP_NE && valueIsNull) lowKey[0] = highKey[0] = 1;
        break;
      case KEYOP_GT:
        if (valueIsNull && !descending) {
          lowKey[0] = 1;
        } else {
          MakeKeyAfter(lowKey, value.data(), length, fieldType);
          // A changed NULL byte shows the carry. Stepping 01 FF FF FF FF up gives 02 00 00 00 00,
          // which lies above the highest key's leading 1, so the range is empty as it should be.
          lowCarried = lowKey[0] != value[0];
        }
        SetHighestKey(highKey);
        break;
      case KEYOP_LT:
        SetLowestKey(lowKey);
        if (valueIsNull) {
          std::memcpy(highKey, value.data(), KeySize_);
          // Values come before NULLs in a descending field, so the range must end at the last key
          // marked 1.
          if (descending) highKey[0] = 1;
        } else {
          MakeKeyBefore(highKey, value.data(), length, fieldType);
          highCarried = highKey[0] != value[0];
        }
        break;
      case KEYOP_GE: SetHighestKey(highKey); break;
      case KEYOP_LE:
        std::memcpy(highKey, value.data(), KeySize_);
        SetLowestKey(lowKey);
        break;
      default: break;
    }
    // Takes NULLs out of the range by raising both NULL bytes to 1. For "less than 5" on an
    // ascending field, SetLowestKey began at 0 and would otherwise let the NULLs in.
    if (!keepNulls && !isString &&
        (op == KEYOP_GT || op == KEYOP_LT ||
         (!valueIsNull && (op == KEYOP_GE || op == KEYOP_LE)))) {
      if (!lowCarried) lowKey[0] = 1;
      if (!highCarried) highKey[0] = 1;
    }
  }
  // Widens the bounds over whatever follows the value. For a first field equal to 5 they then span
  // every value of the later fields and every record ID. This comes last, so it also replaces what
  // the steps above left in those bytes.
  FillKeyLowFrom(lowKey, fillFrom);
  FillKeyHighFrom(highKey, fillFrom);
}

// Gives 0 where no field lies. The record ID suffix of an ordinary index is such a place, while
// that of a text index reports fldINTEGER.
uint8_t TKeyLayout::GetKeyFieldTypeAt(size_t position) const {
  if (TextIndex_) {
    if (position < kWordStart) return fldWORD;
    if (position < kWordEnd) return fldSTRING;
    return position < KeySize_ ? fldINTEGER : 0;
  }
  const TKeyField* f = FieldAt(position);
  return f ? f->Field.FieldType : 0;
}

bool TKeyLayout::IsKeyFieldDescendingAt(size_t position) const {
  const TKeyField* f = TextIndex_ ? nullptr : FieldAt(position);
  return f && f->Descending;
}

// Finds the character's place in the locale's order by a linear search. A character not in the
// table gives 0, the same as the first one.
size_t TKeyLayout::CollationIndexOf(uint8_t c) const {
  for (size_t i = 0; i < Collation_->size(); ++i) {
    if ((*Collation_)[i] == c) return i;
  }
  return 0;
}

// Asks the locale rather than comparing bytes, so a character it holds equal to the first one
// counts as first too.
bool TKeyLayout::IsFirstCollationChar(uint8_t c) const {
  return LocaleCompareChar(LocaleID_, static_cast<char>(c),
                           static_cast<char>(Collation_->front())) == 0;
}

bool TKeyLayout::IsLastCollationChar(uint8_t c) const {
  return LocaleCompareChar(LocaleID_, static_cast<char>(c),
                           static_cast<char>(Collation_->back())) == 0;
}

// Walks down the order past characters equal to c. If a, A, b is the order and a equals A, then b
// gives A, while A finds nothing smaller and gives the first entry.
uint8_t TKeyLayout::PriorCollationChar(uint8_t c) const {
  for (size_t i = CollationIndexOf(c); i-- > 0;) {
    uint8_t other = (*Collation_)[i];
    if (LocaleCompareChar(LocaleID_, static_cast<char>(other), static_cast<char>(c)) != 0) {
      return other;
    }
  }
  return Collation_->front();
}

// The same walk upwards: in that order a skips A and gives b. With nothing greater left, the last
// entry is returned.
uint8_t TKeyLayout::NextCollationChar(uint8_t c) const {
  for (size_t i = CollationIndexOf(c) + 1; i < Collation_->size(); ++i) {
    uint8_t other = (*Collation_)[i];
    if (LocaleCompareChar(LocaleID_, static_cast<char>(other), static_cast<char>(c)) != 0) {
      return other;
    }
  }
  return Collation_->back();
}

}  // namespace tolvan
