// Upkeep of the full-text index: the keys of one field value, of whole
// records on insert, update and delete, and the build and check of the whole
// index. Every record-level change is journalled and taken back when a later
// step fails, so that the index is left as the write found it.
#include "engine/tables/fulltext.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/textwords.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/indexkey.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/blobbuffer.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/fulltextwords.h"

namespace tolvan {

void MakeTextKey(uint32_t localeId, uint16_t fieldNo, std::string_view word, uint32_t recordID,
                 uint8_t* key) {
  std::memset(key, 0, TextIndexKeySize);
  key[0] = 1;
  WordToKeyBytes(fieldNo, key + TextKeyFieldStart);
  std::string upper(word.substr(0, kMaxTextIndexWordLength));
  LocaleUpperCase(localeId, upper);
  std::memcpy(key + TextKeyWordStart, upper.data(),
              std::min(upper.size(), kMaxTextIndexWordLength));
  IntegerToKeyBytes(static_cast<int32_t>(recordID), key + TextKeyRecordIDStart);
}

namespace {

using TTextKey = std::array<uint8_t, TextIndexKeySize>;

// The text tree of the cursor's table and what one operation did to it; the
// changes are taken back unless the operation commits.
class TTextKeyWriter {
 public:
  explicit TTextKeyWriter(TDataCursor& cursor)
      : Cursor_(cursor),
        Layout_(IndexOf(cursor).GetIndexDescriptor(TextIndexSlot), TextIndexSlot,
                cursor.Table()->DataFile().Fields(), cursor.Table()->DataFile().GetLocaleID()),
        Tree_(IndexOf(cursor), TextIndexSlot, Layout_, cursor.Table(), &cursor) {}
  ~TTextKeyWriter() {
    if (!Committed_) Undo();
  }
  TTextKeyWriter(const TTextKeyWriter&) = delete;
  TTextKeyWriter& operator=(const TTextKeyWriter&) = delete;

  void Insert(const TTextKey& key, uint32_t record) {
    Tree_.InsertKey(key.data(), record);
    Log_.push_back({key, record, true});
  }
  // Raises 8965 when the key is not there.
  void Delete(const TTextKey& key, uint32_t record) {
    Tree_.DeleteKey(key.data());
    Log_.push_back({key, record, false});
  }
  void DeleteIfPresent(const TTextKey& key, uint32_t record) {
    if (Tree_.KeyExists(key.data())) Delete(key, record);
  }
  bool LinksTo(const TTextKey& key, uint32_t record) {
    return Tree_.KeyLinksTo(key.data(), record);
  }
  bool Changed() const { return !Log_.empty(); }
  std::vector<TTextKeyChange> Changes() const {
    std::vector<TTextKeyChange> changes;
    for (const TChange& change : Log_) {
      std::vector<uint8_t> key(change.Key.begin(), change.Key.end());
      changes.push_back(change.Inserted ? TTextKeyChange{{}, std::move(key), change.Record}
                                        : TTextKeyChange{std::move(key), {}, change.Record});
    }
    return changes;
  }
  bool Commit() {
    Committed_ = true;
    if (Changed()) Cursor_.Table()->NoteIndexChange();
    return Changed();
  }

 private:
  // The keys live in the open table's index file; a cursor without one has
  // no index to change.
  static TIndexFile& IndexOf(TDataCursor& cursor) {
    if (!cursor.Table() || !cursor.Table()->IndexFile()) cursor.Raise(TOLVAN_INDEXCORRUPT);
    return *cursor.Table()->IndexFile();
  }
  struct TChange {
    TTextKey Key;
    uint32_t Record;
    bool Inserted;
  };
  // Best effort: the caller passes its own error on.
  void Undo() noexcept {
    try {
      for (auto it = Log_.rbegin(); it != Log_.rend(); ++it) {
        if (it->Inserted) {
          Tree_.DeleteKey(it->Key.data());
        } else {
          Tree_.InsertKey(it->Key.data(), it->Record);
        }
      }
      if (!Log_.empty()) Cursor_.Table()->NoteIndexChange();
    } catch (...) {
    }
  }

  TDataCursor& Cursor_;
  const TKeyLayout Layout_;
  TBTree Tree_;
  std::vector<TChange> Log_;
  bool Committed_ = false;
};

// The indexed words of a field value: the text hook applied, then cut in
// position mode without wildcards.
void FieldWords(TDataCursor& cursor, const TTextWordRules& rules, const TFieldDescriptor& field,
                std::string_view text, TLocaleStringList& words) {
  const std::string filtered = rules.FilterText(field.Name, text);
  cursor.ExtractWords(field.Name, filtered, false, false, words);
}

// Calls `use` with the key of each word of `text` that is not a stop word,
// until it answers false; answers whether every call answered true.
template <typename Use>
bool ForEachTextKey(TDataCursor& cursor, const TTextWordRules& rules, uint16_t fieldNo,
                    const TFieldDescriptor& field, uint32_t recordID, std::string_view text,
                    Use use) {
  TLocaleStringList words;
  FieldWords(cursor, rules, field, text, words);
  TTextKey key;
  for (size_t i = 0; i < words.Count(); ++i) {
    if (rules.IsStopWord(words.Strings(i))) continue;
    MakeTextKey(rules.LocaleID(), fieldNo, words.Strings(i), recordID, key.data());
    if (!use(key)) return false;
  }
  return true;
}

void AddKeys(TDataCursor& cursor, TTextKeyWriter& writer, const TTextWordRules& rules,
             uint16_t fieldNo, const TFieldDescriptor& field, uint32_t record, uint32_t recordID,
             std::string_view text) {
  ForEachTextKey(cursor, rules, fieldNo, field, recordID, text, [&](const TTextKey& key) {
    writer.Insert(key, record);
    return true;
  });
}

void DeleteKeys(TDataCursor& cursor, TTextKeyWriter& writer, const TTextWordRules& rules,
                uint16_t fieldNo, const TFieldDescriptor& field, uint32_t record, uint32_t recordID,
                std::string_view text) {
  ForEachTextKey(cursor, rules, fieldNo, field, recordID, text, [&](const TTextKey& key) {
    writer.DeleteIfPresent(key, record);
    return true;
  });
}

// The old text's keys are built with the old RecordID: a write that keeps
// the caller's RecordIDs may change it, and keys built with the new one
// would not be found.
void UpdateKeys(TDataCursor& cursor, TTextKeyWriter& writer, const TTextWordRules& rules,
                uint16_t fieldNo, const TFieldDescriptor& field, uint32_t record,
                uint32_t oldRecordID, uint32_t newRecordID, std::string_view oldText,
                std::string_view newText) {
  TLocaleStringList oldWords, newWords;
  FieldWords(cursor, rules, field, oldText, oldWords);
  FieldWords(cursor, rules, field, newText, newWords);
  std::vector<bool> oldKept(oldWords.Count(), false), newKept(newWords.Count(), false);
  if (oldRecordID == newRecordID) {
    for (size_t i = 0; i < oldWords.Count(); ++i) {
      size_t at = 0;
      if (newWords.Find(oldWords.Strings(i), at)) oldKept[i] = newKept[at] = true;
    }
  }
  TTextKey key;
  for (size_t i = 0; i < oldWords.Count(); ++i) {
    if (oldKept[i] || rules.IsStopWord(oldWords.Strings(i))) continue;
    MakeTextKey(rules.LocaleID(), fieldNo, oldWords.Strings(i), oldRecordID, key.data());
    writer.Delete(key, record);
  }
  for (size_t i = 0; i < newWords.Count(); ++i) {
    if (newKept[i] || rules.IsStopWord(newWords.Strings(i))) continue;
    MakeTextKey(rules.LocaleID(), fieldNo, newWords.Strings(i), newRecordID, key.data());
    writer.Insert(key, record);
  }
}

bool CheckKeys(TDataCursor& cursor, TTextKeyWriter& writer, const TTextWordRules& rules,
               uint16_t fieldNo, const TFieldDescriptor& field, uint32_t record, uint32_t recordID,
               std::string_view text) {
  return ForEachTextKey(cursor, rules, fieldNo, field, recordID, text,
                        [&](const TTextKey& key) { return writer.LinksTo(key, record); });
}

// One field of the text index's key-field list.
struct TTextField {
  const TFieldDescriptor* Desc;
  int32_t Position;  // 1-based in the table's field list
  bool IsMemo() const { return Desc->FieldType == fldBLOB; }
};

// The list ends at its first 0, at its field count or after 128 entries. A
// number naming no string or memo field of the table is a damaged index.
std::vector<TTextField> TextFields(const TDataCursor& cursor) {
  std::vector<TTextField> result;
  const TIndexDescriptor* text = cursor.GetIndexDesc(TextIndexSlot);
  if (!text) return result;
  const auto& fields = cursor.Table()->DataFile().Fields();
  const size_t count = std::min<size_t>(text->FieldCount, MaxIndexKeyFields);
  for (size_t i = 0; i < count && text->FieldNumbers[i] != 0; ++i) {
    const auto it = std::find_if(fields.begin(), fields.end(), [&](const TFieldDescriptor& f) {
      return f.FieldNo == text->FieldNumbers[i];
    });
    const bool indexable =
        it != fields.end() &&
        (it->FieldType == fldSTRING || (it->FieldType == fldBLOB && it->SubType == fldstMEMO));
    if (!indexable) cursor.Raise(TOLVAN_INDEXCORRUPT);
    result.push_back({&*it, static_cast<int32_t>(it - fields.begin() + 1)});
  }
  return result;
}

// The record in a buffer of the cursor's record length, for BLOB opens that
// write their handle into the slot.
std::vector<uint8_t> RecordCopy(TDataCursor& cursor, std::span<const uint8_t> data) {
  std::vector<uint8_t> copy(std::max<size_t>(cursor.GetRecordBufferLength(), data.size()), 0);
  std::copy(data.begin(), data.end(), copy.begin());
  return copy;
}

// A string field's text, or the stored contents of a memo field (read
// through a BLOB opened for the purpose); nothing when NULL.
std::optional<std::string> StoredText(TDataCursor& cursor, const TTextField& field,
                                      std::span<const uint8_t> data) {
  const TFieldDescriptor& desc = *field.Desc;
  if (IsFieldNull(desc, data.data(), data.size())) return std::nullopt;
  if (!field.IsMemo()) {
    const auto* value = reinterpret_cast<const char*>(FieldValue(desc, data.data(), data.size()));
    return std::string(value, strnlen(value, desc.PhysicalSize));
  }
  std::vector<uint8_t> copy = RecordCopy(cursor, data);
  const int32_t size = cursor.OpenBlob(field.Position, copy, true, BlobRead);
  std::string text(static_cast<size_t>(std::max(size, 0)), '\0');
  try {
    if (size > 0) {
      cursor.GetBlob(field.Position, copy, true, 0, size, reinterpret_cast<uint8_t*>(text.data()));
    }
  } catch (...) {
    cursor.FreeBlob(field.Position, copy, true);
    throw;
  }
  cursor.FreeBlob(field.Position, copy, true);
  return text;
}

std::string_view TextOf(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The write's open buffer of a memo field when its value was changed.
TBlobBuffer* ChangedMemo(TDataCursor& cursor, const TTextField& field) {
  TBlobBuffer* buffer = cursor.FindOpenBlobOfField(field.Desc->FieldNo);
  return buffer && buffer->Data != buffer->OldData ? buffer : nullptr;
}

// The first block a record's memo slot names; 0 when NULL or empty.
uint32_t MemoFirstBlock(const TFieldDescriptor& desc, std::span<const uint8_t> data) {
  if (IsFieldNull(desc, data.data(), data.size())) return 0;
  return GetLE32(FieldValue(desc, data.data(), data.size()));
}

// The two records' memo slots (not-null byte, first block, stamp) are one.
bool SameMemoSlot(const TFieldDescriptor& desc, std::span<const uint8_t> a,
                  std::span<const uint8_t> b) {
  const uint8_t* x = FieldValue(desc, a.data(), a.size());
  const uint8_t* y = FieldValue(desc, b.data(), b.size());
  return x[-1] == y[-1] && std::memcmp(x, y, 8) == 0;
}

// After a write has indexed an open memo value, that value is what the index
// holds: a later write of the same open buffer starts from it.
void MarkMemosIndexed(TDataCursor& cursor, const std::vector<TTextField>& fields) {
  for (const TTextField& field : fields) {
    if (!field.IsMemo()) continue;
    if (TBlobBuffer* buffer = cursor.FindOpenBlobOfField(field.Desc->FieldNo)) {
      buffer->KeepOldCopy();
    }
  }
}

}  // namespace

// ---- Cursor: fields --------------------------------------------------------------

bool TDataCursor::IsTextIndexedField(uint16_t fieldNo) const {
  const TIndexDescriptor* text = GetIndexDesc(TextIndexSlot);
  if (!text || fieldNo == 0) return false;
  const size_t count = std::min<size_t>(text->FieldCount, MaxIndexKeyFields);
  for (size_t i = 0; i < count && text->FieldNumbers[i] != 0; ++i) {
    if (text->FieldNumbers[i] == fieldNo) return true;
  }
  return false;
}

TBlobBuffer* TDataCursor::FindOpenBlobOfField(uint16_t fieldNo) const {
  for (const int32_t handle : PostedBlobs_) {
    if (!IsOpenBlobValue(handle)) continue;
    TBlobBuffer& buffer = ResolveBlobHandle(handle);
    if (buffer.Field.FieldNo == fieldNo) return &buffer;
  }
  return nullptr;
}

void TDataCursor::AddFieldTextKeys(uint16_t fieldNo, const TFieldDescriptor& field, uint32_t record,
                                   uint32_t recordID, std::string_view text) {
  const TTextWordRules rules(*this);
  TTextKeyWriter writer(*this);
  AddKeys(*this, writer, rules, fieldNo, field, record, recordID, text);
  writer.Commit();
}

void TDataCursor::DeleteFieldTextKeys(uint16_t fieldNo, const TFieldDescriptor& field,
                                      uint32_t record, uint32_t recordID, std::string_view text) {
  const TTextWordRules rules(*this);
  TTextKeyWriter writer(*this);
  DeleteKeys(*this, writer, rules, fieldNo, field, record, recordID, text);
  writer.Commit();
}

bool TDataCursor::UpdateFieldTextKeys(uint16_t fieldNo, const TFieldDescriptor& field,
                                      uint32_t record, uint32_t oldRecordID, uint32_t newRecordID,
                                      std::string_view oldText, std::string_view newText) {
  const TTextWordRules rules(*this);
  TTextKeyWriter writer(*this);
  UpdateKeys(*this, writer, rules, fieldNo, field, record, oldRecordID, newRecordID, oldText,
             newText);
  return writer.Commit();
}

bool TDataCursor::CheckFieldTextKeys(uint16_t fieldNo, const TFieldDescriptor& field,
                                     uint32_t record, uint32_t recordID, std::string_view text) {
  const TTextWordRules rules(*this);
  TTextKeyWriter writer(*this);
  return CheckKeys(*this, writer, rules, fieldNo, field, record, recordID, text);
}

// ---- Cursor: records ------------------------------------------------------------

bool TDataCursor::AddRecordTextKeys(std::span<const uint8_t> data, uint32_t record) {
  TextKeyChanges_.clear();
  const std::vector<TTextField> fields = TextFields(*this);
  if (fields.empty()) return false;
  const TTextWordRules rules(*this);
  TTextKeyWriter writer(*this);
  const uint32_t id = GetBufferRecordID(data);
  for (const TTextField& field : fields) {
    const uint16_t number = field.Desc->FieldNo;
    TBlobBuffer* memo = field.IsMemo() ? FindOpenBlobOfField(number) : nullptr;
    if (memo) {
      AddKeys(*this, writer, rules, number, *field.Desc, record, id, TextOf(memo->Data));
    } else if (const auto text = StoredText(*this, field, data)) {
      AddKeys(*this, writer, rules, number, *field.Desc, record, id, *text);
    }
  }
  const bool changed = writer.Commit();
  TextKeyChanges_ = writer.Changes();
  MarkMemosIndexed(*this, fields);
  return changed;
}

bool TDataCursor::UpdateRecordTextKeys(std::span<const uint8_t> newData,
                                       std::span<const uint8_t> oldData, uint32_t record) {
  TextKeyChanges_.clear();
  const std::vector<TTextField> fields = TextFields(*this);
  if (fields.empty()) return false;
  const TTextWordRules rules(*this);
  TTextKeyWriter writer(*this);
  const uint32_t oldID = GetBufferRecordID(oldData);
  const uint32_t newID = GetBufferRecordID(newData);
  for (const TTextField& field : fields) {
    const uint16_t number = field.Desc->FieldNo;
    if (!field.IsMemo()) {
      const auto oldText = StoredText(*this, field, oldData);
      const auto newText = StoredText(*this, field, newData);
      if (!oldText && !newText) continue;
      UpdateKeys(*this, writer, rules, number, *field.Desc, record, oldID, newID,
                 oldText.value_or(std::string()), newText.value_or(std::string()));
    } else if (TBlobBuffer* memo = ChangedMemo(*this, field)) {
      // The index holds the old record's words. A buffer opened on the old
      // value (rewritten in place, or emptied) kept them; one that started
      // elsewhere (a new value put in the old one's place) did not, and the
      // old value's chain, which no write freed, still holds them.
      const uint32_t oldFirst = MemoFirstBlock(*field.Desc, oldData);
      const bool fromOld = oldFirst == 0 || memo->FirstBlock == 0 || memo->FirstBlock == oldFirst;
      const std::string oldText = fromOld ? std::string(TextOf(memo->OldData))
                                          : StoredText(*this, field, oldData).value_or("");
      UpdateKeys(*this, writer, rules, number, *field.Desc, record, oldID, newID, oldText,
                 TextOf(memo->Data));
    } else if (!SameMemoSlot(*field.Desc, oldData, newData)) {
      // The value was made NULL, or the slot given another stored value,
      // without a changed open buffer: the old value's words go, the new
      // one's come.
      TBlobBuffer* open = FindOpenBlobOfField(number);
      const auto oldText = StoredText(*this, field, oldData);
      const auto newText =
          open ? std::optional<std::string>(TextOf(open->Data)) : StoredText(*this, field, newData);
      if (oldText || newText) {
        UpdateKeys(*this, writer, rules, number, *field.Desc, record, oldID, newID,
                   oldText.value_or(std::string()), newText.value_or(std::string()));
      }
    } else if (oldID != newID) {
      // An unchanged memo keeps its words, under the record's new RecordID.
      TBlobBuffer* open = FindOpenBlobOfField(number);
      const auto text =
          open ? std::optional<std::string>(TextOf(open->Data)) : StoredText(*this, field, newData);
      if (text) {
        UpdateKeys(*this, writer, rules, number, *field.Desc, record, oldID, newID, *text, *text);
      }
    }
  }
  const bool changed = writer.Commit();
  TextKeyChanges_ = writer.Changes();
  MarkMemosIndexed(*this, fields);
  return changed;
}

bool TDataCursor::DeleteRecordTextKeys(std::span<const uint8_t> data, uint32_t record) {
  TextKeyChanges_.clear();
  const std::vector<TTextField> fields = TextFields(*this);
  if (fields.empty()) return false;
  const TTextWordRules rules(*this);
  TTextKeyWriter writer(*this);
  const uint32_t id = GetBufferRecordID(data);
  for (const TTextField& field : fields) {
    if (const auto text = StoredText(*this, field, data)) {
      DeleteKeys(*this, writer, rules, field.Desc->FieldNo, *field.Desc, record, id, *text);
    }
  }
  const bool changed = writer.Commit();
  TextKeyChanges_ = writer.Changes();
  return changed;
}

void TDataCursor::BuildRecordTextKeys(std::span<const uint8_t> data, uint32_t record) {
  const std::vector<TTextField> fields = TextFields(*this);
  if (fields.empty()) return;
  const TTextWordRules rules(*this);
  TTextKeyWriter writer(*this);
  const uint32_t id = GetBufferRecordID(data);
  for (const TTextField& field : fields) {
    if (const auto text = StoredText(*this, field, data)) {
      AddKeys(*this, writer, rules, field.Desc->FieldNo, *field.Desc, record, id, *text);
    }
  }
  writer.Commit();
}

bool TDataCursor::CheckRecordTextKeys(std::span<const uint8_t> data, uint32_t record) {
  const std::vector<TTextField> fields = TextFields(*this);
  if (fields.empty()) return true;
  const TTextWordRules rules(*this);
  TTextKeyWriter writer(*this);
  const uint32_t id = GetBufferRecordID(data);
  for (const TTextField& field : fields) {
    const auto text = StoredText(*this, field, data);
    if (text &&
        !CheckKeys(*this, writer, rules, field.Desc->FieldNo, *field.Desc, record, id, *text)) {
      return false;
    }
  }
  return true;
}

// ---- Upkeep, build and check ----------------------------------------------------

bool TFullTextUpkeep::AddRecord(TDataCursor& cursor, uint32_t record,
                                std::span<const uint8_t> data) {
  return cursor.AddRecordTextKeys(data, record);
}

bool TFullTextUpkeep::UpdateRecord(TDataCursor& cursor, uint32_t record,
                                   std::span<const uint8_t> oldData,
                                   std::span<const uint8_t> newData) {
  return cursor.UpdateRecordTextKeys(newData, oldData, record);
}

bool TFullTextUpkeep::RemoveRecord(TDataCursor& cursor, uint32_t record,
                                   std::span<const uint8_t> data) {
  return cursor.DeleteRecordTextKeys(data, record);
}

std::vector<TTextKeyChange> TFullTextUpkeep::TakeChanges(TDataCursor& cursor) {
  return cursor.TakeTextKeyChanges();
}

ITextIndexUpkeep& FullTextUpkeep() {
  static TFullTextUpkeep upkeep;
  return upkeep;
}

namespace {

// Calls `visit` with every live record's bytes until it answers false.
template <class Visit>
void ForEachLiveRecord(TDataCursor& cursor, Visit visit) {
  TDataTable& table = *cursor.Table();
  std::vector<uint8_t> data(cursor.GetRecordBufferLength());
  const uint32_t physical = table.GetPhysicalRecordCount();
  for (uint32_t n = 1; n <= physical; ++n) {
    TRecord* buffer = nullptr;
    for (int attempt = 0; !cursor.GetRecordBuffer(n, 1, false, true, buffer); ++attempt) {
      if (attempt >= 64) cursor.Raise(TOLVAN_INDEXCORRUPT);
    }
    const bool live = buffer->GetStatus() != RECORD_DELETED;
    if (live) {
      std::fill(data.begin(), data.end(), 0);
      std::memcpy(data.data(), buffer->Data(), std::min<size_t>(data.size(), buffer->Size()));
    }
    cursor.ReleaseRecordBuffer(buffer);
    if (live && !visit(std::span<const uint8_t>(data), n)) return;
  }
}

}  // namespace

void BuildTextIndex(TDataCursor& cursor) {
  if (TextFields(cursor).empty()) return;
  ForEachLiveRecord(cursor, [&](std::span<const uint8_t> data, uint32_t n) {
    cursor.BuildRecordTextKeys(data, n);
    return true;
  });
}

uint32_t CheckTextIndex(TDataCursor& cursor) {
  uint32_t failed = 0;
  if (TextFields(cursor).empty()) return 0;
  ForEachLiveRecord(cursor, [&](std::span<const uint8_t> data, uint32_t n) {
    if (cursor.CheckRecordTextKeys(data, n)) return true;
    failed = n;
    return false;
  });
  return failed;
}

}  // namespace tolvan
