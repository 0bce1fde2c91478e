// Searching the active index: keys of records, full and partial searches
// (the first key fields and a character count of the next string field),
// the exact key of a record, and record numbers of the current set.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"

namespace tolvan {

// Each local search builds a key in a fixed buffer, moves Navigator_ to it, then calls
// SyncFromNavigator and ReadCurrentRecord in that order, so that the cursor's state and
// CurrentRecord_ follow the new index position. Searches on part of a key compare only the leading
// bytes counted by ComparedKeyLength. Without a Navigator_ the key searches answer false, while
// BuildKey and SetToRecNo work from physical record numbers. On a remote cursor, Find,
// FindRecordKey and SetToRecNo hand the whole request over before touching local state.
size_t TDataCursor::ComparedKeyLength(const TIndexDescriptor& index, uint32_t fields,
                                      uint32_t chars) const {
  const std::vector<TFieldDescriptor>& tableFields = Table_->DataFile().Fields();
  const uint32_t count = std::min<uint32_t>(index.FieldCount, MaxIndexKeyFields);
  auto bytesOf = [&](uint32_t i) -> size_t {
    const TFieldDescriptor* field = FindKeyField(index.FieldNumbers[i], tableFields);
    if (!field) Raise(TOLVAN_INDEXCORRUPT);
    return KeyFieldBytes(*field);
  };
  // Counts beyond the index or the field's key width would compare bytes
  // past the key: they stop at its end.
  fields = std::min(fields, count);
  size_t length = 0;
  for (uint32_t i = 0; i < fields; ++i) length += bytesOf(i);
  // One byte of the field's key width is not a character and is counted in addition to chars. With
  // a width of 7, chars 3 adds 4 bytes, and chars 50 adds min(50, 6) + 1 = 7, the whole field.
  if (chars != 0 && fields < count) length += std::min<size_t>(chars, bytesOf(fields) - 1) + 1;
  return length;
}

// Returns whether the index holds a match and sets compared to the number of key bytes that decide
// it. The partial path overwrites the tail of key, so callers may rely only on its first compared
// bytes afterwards.
bool TDataCursor::SearchKey(TBTreeNavigator& nav, const TIndexDescriptor& index,
                            const TKeyLayout& layout, uint8_t* key, uint32_t fields, uint16_t chars,
                            bool nearest, size_t& compared) {
  const uint32_t count = index.FieldCount;
  fields = std::min(fields, count);
  if (fields == count) chars = 0;
  // A non-unique key always ends in a record ID the caller does not know.
  const bool partial = (fields > 0 && fields < count) || !index.Unique || (fields == 0 && chars);
  if (!partial) {
    compared = layout.KeySize();
    return nav.GotoKey(key, nearest, false);
  }
  // Only a non-unique index gets here with both counts 0, meaning all its fields. Left at 0, the
  // compared length would be 0 and any entry would match.
  if (fields == 0 && chars == 0) fields = count;
  compared = ComparedKeyLength(index, fields, chars);
  layout.FillKeyLowFrom(key, compared);
  // The result is ignored because the filled tail is not a real key ending; the prefix comparison
  // below decides. The position moves to the nearest entry even when the caller did not ask for
  // nearest.
  nav.GotoKey(key, true, false);
  const uint8_t* at = nav.GetCurrentKey();
  return at && layout.CompareKeys(at, key, compared) == 0;
}

void TDataCursor::ReadRecordInto(uint32_t n, std::span<uint8_t> out) {
  TRecord* buffer = nullptr;
  Retry([&] { return GetRecordBuffer(n, TBufferedFile::kNoDirection, true, false, buffer); });
  std::memcpy(out.data(), buffer->Data(), std::min<size_t>(out.size(), buffer->Size()));
  // The buffer is held only until this release, so the copy has to come first. If out is longer
  // than the record, the bytes after it keep their old content.
  ReleaseRecordBuffer(buffer);
  SetBufferRecordNumber(out, n);
}

void TDataCursor::BuildKey(std::span<const uint8_t> record, std::span<uint8_t> key) const {
  CheckRecord(record);
  if (!KeyLayout_ || key.size() < KeySize_) RaiseForIndex(TOLVAN_INVALIDKEY, IndexDesc_.Name);
  if (!Navigator_) {
    // Physical order: the record number is the key.
    std::fill_n(key.begin(), KeySize_, 0);
    // Record 258 gives the bytes 2, 1, 0, 0, and any further key bytes stay zero.
    if (KeySize_ >= 4) PutLE32(key.data(), GetBufferRecordNumber(record));
    return;
  }
  KeyLayout_->BuildKey(record.data(), RecordLength_, key.data());
}

// The cursor moves even when the answer is false, and record then receives whatever record it
// landed on, or zeros if there is none.
bool TDataCursor::Find(bool rawKey, std::span<const uint8_t> keyOrRecord, std::span<uint8_t> record,
                       uint16_t charCount, bool nearest, uint32_t fieldCount) {
  if (keyOrRecord.empty()) return false;
  if (IsRemote()) return RemoteFindKey(rawKey, keyOrRecord, record, charCount, nearest, fieldCount);
  if (!record.empty()) CheckRecord(record);
  if (rawKey && keyOrRecord.size() < KeySize_) RaiseForIndex(TOLVAN_INVALIDKEY, IndexDesc_.Name);
  if (!rawKey) CheckRecord(keyOrRecord);
  // Physical order and the text index have no key order to search.
  if (!Navigator_) return false;
  return InRead([&] {
    std::array<uint8_t, MaxKeyBufferSize> key{};
    if (rawKey) {
      std::copy_n(keyOrRecord.begin(), KeySize_, key.begin());
    } else {
      KeyLayout_->BuildKey(keyOrRecord.data(), RecordLength_, key.data());
    }
    size_t compared = 0;
    bool found = SearchKey(*Navigator_, IndexDesc_, *KeyLayout_, key.data(), fieldCount, charCount,
                           nearest, compared);
    SyncFromNavigator();
    ReadCurrentRecord();
    SkipRejectedRecords(true);
    const bool current = !(Bof_ && Eof_);
    // Skipping rejected records may have left the matching entry, so the key is rebuilt from the
    // record finally reached. If the first "ab" row is rejected and the next row is also "ab", the
    // hit stands; if that row is "ac", it does not.
    if (found && !nearest) {
      // An index entry whose record no longer holds its key is no hit.
      std::array<uint8_t, MaxKeyBufferSize> own{};
      KeyLayout_->BuildKey(CurrentRecord_.data(), RecordLength_, own.data());
      found = current && KeyLayout_->CompareKeys(own.data(), key.data(), compared) == 0;
    }
    if (!record.empty()) {
      if (current) {
        std::memcpy(record.data(), CurrentRecord_.data(), RecordLength_);
      } else {
        std::fill(record.begin(), record.end(), 0);
      }
    }
    return found;
  });
}

// Compares the whole key, so in a non-unique index keyRecord must also carry the right record ID.
// A miss returns before the sync, leaving CurrentRecord_ unrefreshed.
bool TDataCursor::FindRecordKey(std::span<const uint8_t> keyRecord, std::span<uint8_t> record) {
  if (IsRemote()) return RemoteFindKey(false, keyRecord, record, 0, false, 0);
  CheckRecord(keyRecord);
  if (!record.empty()) CheckRecord(record);
  if (!Navigator_) return false;
  return InRead([&] {
    std::array<uint8_t, MaxKeyBufferSize> key{};
    KeyLayout_->BuildKey(keyRecord.data(), RecordLength_, key.data());
    if (!Navigator_->GotoExactKey(key.data())) return false;
    SyncFromNavigator();
    ReadCurrentRecord();
    if (!record.empty()) std::memcpy(record.data(), CurrentRecord_.data(), RecordLength_);
    return true;
  });
}

bool TDataCursor::FindNearest(std::span<const uint8_t> keyRecord, uint32_t fieldCount) {
  CheckRecord(keyRecord);
  if (!Navigator_) return false;
  return InRead([&] {
    std::array<uint8_t, MaxKeyBufferSize> key{};
    KeyLayout_->BuildKey(keyRecord.data(), RecordLength_, key.data());
    TBTreeNavigator& nav = *Navigator_;
    bool result = false;
    if (fieldCount > 0 && fieldCount < IndexDesc_.FieldCount) {
      const size_t compared = ComparedKeyLength(IndexDesc_, fieldCount, 0);
      KeyLayout_->FillKeyLowFrom(key.data(), compared);
      nav.GotoKey(key.data(), true, false);
      const uint8_t* at = nav.GetCurrentKey();
      // True when the entry reached does not sort after the requested leading fields.
      result = at && KeyLayout_->CompareKeys(at, key.data(), compared) <= 0;
    } else {
      result = nav.GotoKey(key.data(), true, false);
    }
    SyncFromNavigator();
    ReadCurrentRecord();
    return result;
  });
}

// In physical order this steps from the start, so the cost grows with n.
bool TDataCursor::SetToRecNo(uint32_t n) {
  if (IsRemote()) return RemoteSetToRecNo(n);
  return InRead([&] {
    if (!Navigator_) {
      // Physical order: the n-th live record.
      Bof_ = true;
      Eof_ = false;
      PhysicalRecord_ = 0;
      if (n == 0) return false;
      uint32_t reached = 0;
      while (reached < n && StepPhysical(1)) {
        Bof_ = false;
        ++reached;
      }
      if (reached < n) {
        Eof_ = true;
        // With 3 live records, n = 5 ends with only Eof_ set; in an empty table both flags are
        // set, which Find treats as no current record.
        Bof_ = reached == 0;
        return false;
      }
      ReadCurrentRecord();
      return true;
    }
    Navigator_->GotoPosition(n);
    SyncFromNavigator();
    ReadCurrentRecord();
    SkipRejectedRecords(true);
    // Skipping may end on a later record; the cursor stays there, but the answer is false.
    return !Bof_ && !Eof_ && Navigator_->GetRecordNumber() == n;
  });
}

bool TDataCursor::InTransaction() const { return Table_ && Table_->InTransaction(); }

void TDataCursor::CheckError(uint16_t code, const std::string& context) const {
  if (code != 0) Raise(code, context);
}

// Rounds up: with 100 data bytes per block, 200 bytes need 2 blocks and 250 need (250 + 99) / 100
// = 3.
uint32_t TDataCursor::BlocksForBytes(int64_t bytes) {
  const uint32_t size = GetBlobBlockDataSize();
  if (bytes <= 0 || size == 0) return 0;
  return static_cast<uint32_t>((static_cast<uint64_t>(bytes) + size - 1) / size);
}

}  // namespace tolvan
