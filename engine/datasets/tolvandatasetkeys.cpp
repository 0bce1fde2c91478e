// The active index of the engine dataset and its key buffers: switching
// indexes with the ring laid out again, key values edited in set-key state,
// and ranges built from the range buffers and applied to the cursor.
#include <algorithm>
#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/fieldclasses.h"
#include "engine/datasets/tolvandataset.h"
#include "engine/storage/indexdesc.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

// Sets the sort order of an open dataset and limits or searches its records by key. A key buffer
// is a small header, holding a modified flag and a field count, followed by a record image.
// SetKeyBuffer and PostKeyBuffer edit one interactively, while SetKeyFields and SetLinkRanges fill
// one in a single call. The cursor sees none of this until ApplyRange turns the range buffers into
// index keys or FindLookupKey searches with the lookup buffer. KeyIndex_ tells which buffer is
// being written.
constexpr size_t KeyFieldCountOfs = 4;

// The index slot named `name` (the primary index for an empty name); the
// text index is no order to walk and is not offered.
uint8_t IndexSlotNamed(const TDataCursor& cursor, const std::string& name) {
  if (name.empty()) return 0;
  const TIndexFile* index = cursor.Table() ? cursor.Table()->IndexFile() : nullptr;
  // The count leaves out the primary index in slot 0, so it is also the last slot: with two
  // secondary indexes the loop tries slots 0, 1 and 2. Without an index file, -1 skips the loop
  // and the name is refused.
  const int last = index ? index->GetIndexCount() : -1;
  for (int slot = 0; slot <= last; ++slot) {
    const TIndexDescriptor* desc = cursor.GetIndexDesc(static_cast<uint8_t>(slot));
    if (desc != nullptr && AnsiSameText(desc->Name, name)) return static_cast<uint8_t>(slot);
  }
  cursor.RaiseForIndex(TOLVAN_INVALIDINDEXNAME, name);
}

}  // namespace

// Copies the bytes because the buffer need not be aligned for an int32_t. The key must hold at
// least eight bytes, so a cleared buffer must not be passed.
int32_t TTOLVANDataSet::KeyFieldCount(std::span<const uint8_t> key) {
  int32_t count = 0;
  std::memcpy(&count, key.data() + KeyFieldCountOfs, sizeof count);
  return count;
}

void TTOLVANDataSet::SetKeyFieldCount(std::span<uint8_t> key, int32_t count) {
  std::memcpy(key.data() + KeyFieldCountOfs, &count, sizeof count);
}

std::span<uint8_t> TTOLVANDataSet::KeyRecordBuffer() {
  std::vector<uint8_t>& key = KeyBuffers_[KeyIndex_];
  // Closing the dataset clears the buffers, and a subspan past the end of an empty one would be
  // undefined.
  if (key.empty()) return {};
  return std::span<uint8_t>(key).subspan(KeyBufferHeaderSize);
}

// Needs the record size, so the buffer layout must be set up first.
void TTOLVANDataSet::AllocKeyBuffers() {
  for (int i = 0; i < KeyBufferCount; ++i) {
    KeyBuffers_[static_cast<size_t>(i)].assign(KeyBufferHeaderSize + Layout_.RecordSize, 0);
    InitKeyBuffer(static_cast<TKeyIndex>(i));
  }
  KeyIndex_ = kiLookup;
}

void TTOLVANDataSet::InitKeyBuffer(TKeyIndex keyIndex) {
  std::vector<uint8_t>& key = KeyBuffers_[keyIndex];
  std::fill(key.begin(), key.end(), uint8_t{0});
  // Zero bytes alone need not be a blank record, so the cursor clears the image after the header
  // is zeroed.
  if (Cursor_ != nullptr && !key.empty())
    Cursor_->ClearRecord(std::span<uint8_t>(key).subspan(KeyBufferHeaderSize));
}

std::span<uint8_t> TTOLVANDataSet::GetKeyBuffer(TKeyIndex keyIndex) {
  return KeyBuffers_[keyIndex];
}

void TTOLVANDataSet::LoadIndexInfo() {
  // Reset before the early return, so a statement's cursor does not keep the fields of an earlier
  // index.
  SetIndexFields({});
  IndexCaseInsensitive_ = false;
  IndexKeySize_ = 0;
  // A statement's result set has no index of its own.
  if (Cursor_ == nullptr || Cursor_->StatementCursor) return;
  ReadIndexFields();
  uint8_t slot = Cursor_->GetIndexSlot();
  // Physical order has no descriptor of its own; the primary index's case rule and key size stand
  // in.
  if (slot == PhysicalOrderSlot) slot = 0;
  if (const TIndexDescriptor* index = Cursor_->GetIndexDesc(slot)) {
    IndexCaseInsensitive_ = index->CaseInsensitive != 0;
    IndexKeySize_ = index->KeySize;
  }
}

int TTOLVANDataSet::SwitchToIndex(const std::string& indexName) {
  CheckActive();
  if (Cursor_ == nullptr) return 0;
  // Resolved before anything is changed: an unknown name raises here with the old index and range
  // still in force.
  const uint8_t slot = IndexSlotNamed(*Cursor_, indexName);
  CheckBrowseMode();
  CancelRange();
  // The current record is found again by its key in the new order.
  std::vector<uint8_t> current;
  if (!IsEmpty() && ActiveBuffer() != nullptr && GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
    // Copied, because the ring's buffers are given up below before the key is built.
    const std::span<uint8_t> image = Image(ActiveBuffer());
    current.assign(image.begin(), image.end());
  }
  // A remote cursor changes its index on the server, which keeps the order.
  if (Cursor_->IsRemote())
    Cursor_->SetIndexName(indexName);
  else
    Cursor_->SelectIndex(slot);
  SetIndexFields({});
  // Bookmarks are as long as the index's key, so buffers laid out for the old index cannot be
  // kept. They are dropped, the layout is computed again, and only then is the ring allocated.
  SetBufListSize(0);
  InitBufferLayout();
  try {
    SetBufListSize(BufferCount() + 1);
  } catch (...) {
    // With no ring the dataset cannot stay open, so it is closed before the error goes on.
    SetState(dsInactive);
    CloseCursor();
    throw;
  }
  LoadIndexInfo();
  CursorPosChanged();
  bool found = false;
  if (!current.empty() && Cursor_->HasKeyOrder()) {
    // Built in a buffer of the largest key size, then cut to this index's size, which is the
    // length a bookmark must have.
    std::vector<uint8_t> key(MaxKeyBufferSize, 0);
    Cursor_->GetKeyLayout()->BuildKey(current.data(), current.size(), key.data());
    key.resize(Cursor_->GetKeySize());
    found = Cursor_->SetToBookmark(key);
  }
  if (!found) Cursor_->SetToBegin();
  if (State() == dsBrowse) Resync(0);
  return Layout_.BookmarkSize;
}

TField* TTOLVANDataSet::GetIndexField(int index) {
  if (index < 0 || index >= IndexFieldCount()) DatabaseError(dbmsg::FieldIndexError, this);
  const uint16_t number = IndexFields()[static_cast<size_t>(index)];
  // The record ID and record hash are key parts without a field object, so for them, as for a
  // column with no field, the code below only finds a name for the error.
  if (TField* field = FieldByNumber(number)) return field;
  std::string name;
  if (number == 0xFFFF) {
    name = "RecordID";
  } else if (number == 0xFFFE) {
    name = "RecordHash";
  } else {
    for (int i = 0; i < FieldDefs().Count(); ++i)
      if (FieldDefs().Items(i)->FieldNo() == number) name = FieldDefs().Items(i)->Name();
  }
  DatabaseErrorFmt(dbmsg::IndexFieldAccess, {name}, this);
}

void TTOLVANDataSet::SetIndexField(int index, const TVariant& value) {
  GetIndexField(index)->SetValue(value);
}

void TTOLVANDataSet::SetKeyBuffer(TKeyIndex keyIndex, bool clear) {
  CheckBrowseMode();
  KeyIndex_ = keyIndex;
  const std::vector<uint8_t>& key = KeyBuffers_[keyIndex];
  // Saved before the clearing below, so that a cancelled edit brings back the old key and not a
  // blank one.
  if (keyIndex != kiSave) KeyBuffers_[kiSave] = key;
  if (clear) InitKeyBuffer(keyIndex);
  SetState(dsSetKey);
  // An edit that starts from the existing key keeps its flag, so posting it untouched still counts
  // as a key. A cleared buffer posted untouched stays unmodified, which ApplyRange takes as an
  // open end.
  SetModified(KeyModified(KeyBuffers_[keyIndex]));
  DataEvent(deDataSetChange, 0);
}

void TTOLVANDataSet::PostKeyBuffer(bool commit) {
  DataEvent(deCheckBrowseMode, 0);
  if (commit) {
    SetKeyModified(KeyBuffers_[KeyIndex_], Modified());
  } else if (KeyIndex_ != kiSave) {
    KeyBuffers_[KeyIndex_] = KeyBuffers_[kiSave];
  }
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TTOLVANDataSet::SetKeyFields(TKeyIndex keyIndex, const std::vector<TVariant>& values) {
  if (IndexFields().empty()) DatabaseError(dbmsg::NoIndexFields, this);
  if (static_cast<int>(values.size()) > IndexFieldCount())
    DatabaseError(dbmsg::FieldIndexError, this);
  const TKeyIndex previous = KeyIndex_;
  // Field writes go to the key only in set-key state, and KeyIndex_ picks the buffer. Both are put
  // back on success and on error, so the dataset's own state and current record are untouched.
  const TSavedState saved = SetTempState(dsSetKey);
  try {
    KeyIndex_ = keyIndex;
    InitKeyBuffer(keyIndex);
    for (size_t i = 0; i < values.size(); ++i) {
      TField* field = GetIndexField(static_cast<int>(i));
      auto* large = dynamic_cast<TLargeintField*>(field);
      if (large != nullptr && values[i].Type() == TVarType::Int64) {
        large->SetAsLargeInt(values[i].AsInt64());
      } else {
        field->SetValue(values[i]);
      }
    }
    std::span<uint8_t> key = KeyBuffers_[keyIndex];
    SetKeyFieldCount(key, static_cast<int32_t>(values.size()));
    SetKeyModified(key, Modified());
  } catch (...) {
    KeyIndex_ = previous;
    RestoreState(saved);
    throw;
  }
  KeyIndex_ = previous;
  RestoreState(saved);
}

void TTOLVANDataSet::SetLinkRanges(const std::vector<TField*>& masterFields) {
  if (static_cast<int>(masterFields.size()) > IndexFieldCount())
    DatabaseError(dbmsg::FieldIndexError, this);
  const TKeyIndex previous = KeyIndex_;
  const TSavedState saved = SetTempState(dsSetKey);
  try {
    KeyIndex_ = kiRangeStart;
    InitKeyBuffer(kiRangeStart);
    std::span<uint8_t> key = KeyBuffers_[kiRangeStart];
    // Set outright, so that the link limits the range whatever the master's values are.
    SetKeyModified(key, true);
    for (size_t i = 0; i < masterFields.size(); ++i)
      GetIndexField(static_cast<int>(i))->SetValue(masterFields[i]->Value());
    SetKeyFieldCount(key, static_cast<int32_t>(masterFields.size()));
  } catch (...) {
    KeyIndex_ = previous;
    RestoreState(saved);
    throw;
  }
  KeyIndex_ = previous;
  RestoreState(saved);
  // Equal ends still span many records: with one field of two given, BuildRangeKey fills the rest
  // low for the start and high for the end.
  KeyBuffers_[kiRangeEnd] = KeyBuffers_[kiRangeStart];
}

std::vector<uint8_t> TTOLVANDataSet::BuildRangeKey(std::span<uint8_t> keyBuffer, bool high) {
  const TKeyLayout& layout = *Cursor_->GetKeyLayout();
  const std::span<uint8_t> image = keyBuffer.subspan(KeyBufferHeaderSize);
  std::vector<uint8_t> key(MaxKeyBufferSize, 0);
  layout.BuildKey(image.data(), image.size(), key.data());
  // A partial key, and any key of an index with a record-ID suffix, covers
  // every key that starts with its given fields.
  const size_t fields = IndexFields().size();
  // A count of 0, as left by an edit through SetKeyBuffer, is not partial: the whole image is the
  // key.
  const auto given = static_cast<size_t>(std::max(KeyFieldCount(keyBuffer), int32_t{0}));
  const bool partial = given > 0 && given < fields;
  if (partial || !layout.Unique()) {
    const size_t count = partial ? given : fields;
    const std::vector<TFieldDescriptor>& tableFields = Cursor_->Table()->DataFile().Fields();
    // Finds where the given fields end in the key. For an index on dept and num with only dept
    // given, position is dept's key bytes, and num and the record ID after it are filled. With
    // both given, only the record ID is.
    size_t position = 0;
    for (size_t i = 0; i < count; ++i) {
      const TFieldDescriptor* field = FindKeyField(IndexFields()[i], tableFields);
      if (field == nullptr) Cursor_->Raise(TOLVAN_INDEXCORRUPT);
      position += KeyFieldBytes(*field);
    }
    if (high) {
      layout.FillKeyHighFrom(key.data(), position);
    } else {
      layout.FillKeyLowFrom(key.data(), position);
    }
  }
  key.resize(Cursor_->GetKeySize());
  return key;
}

bool TTOLVANDataSet::ApplyRange() {
  if (Cursor_ == nullptr || KeyBuffers_[kiRangeStart].empty()) return false;
  // Whole buffers are compared, header included, so a changed field count alone makes a new range.
  if (KeyBuffers_[kiRangeStart] == KeyBuffers_[kiCurRangeStart] &&
      KeyBuffers_[kiRangeEnd] == KeyBuffers_[kiCurRangeEnd])
    return false;
  std::vector<uint8_t> start, end;
  if (KeyModified(KeyBuffers_[kiRangeStart]))
    start = BuildRangeKey(KeyBuffers_[kiRangeStart], false);
  if (KeyModified(KeyBuffers_[kiRangeEnd])) end = BuildRangeKey(KeyBuffers_[kiRangeEnd], true);
  Cursor_->SetRangeKeys(start.empty() ? nullptr : start.data(), end.empty() ? nullptr : end.data());
  CursorPosChanged();
  // Recorded only once the cursor has taken the range; if an error comes earlier, the next call
  // tries again.
  KeyBuffers_[kiCurRangeStart] = KeyBuffers_[kiRangeStart];
  KeyBuffers_[kiCurRangeEnd] = KeyBuffers_[kiRangeEnd];
  return true;
}

bool TTOLVANDataSet::CancelRange() {
  if (Cursor_ == nullptr || !Cursor_->IsRangeActive()) return false;
  Cursor_->ResetRange();
  CursorPosChanged();
  // Only the record of the applied range is blanked. The start and end buffers keep their keys, so
  // a later ApplyRange can put the same range back.
  InitKeyBuffer(kiCurRangeStart);
  InitKeyBuffer(kiCurRangeEnd);
  return true;
}

bool TTOLVANDataSet::FindLookupKey(bool nearest) {
  if (Cursor_ == nullptr || KeyBuffers_[kiLookup].empty()) return false;
  const std::span<uint8_t> key = KeyBuffers_[kiLookup];
  // Clamped before the cast, since -1 would become 4294967295 fields.
  const auto fields = static_cast<uint32_t>(std::max(KeyFieldCount(key), int32_t{0}));
  return Cursor_->Find(false, key.subspan(KeyBufferHeaderSize), {}, 0, nearest, fields);
}

}  // namespace tolvan
