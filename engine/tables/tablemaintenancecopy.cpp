// Copying the records a cursor shows into a new table, and optimizing a
// table: rewriting it in an index's order into a work table whose files then
// take the place of the old ones through the crash-safe swap.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/locales.h"
#include "engine/base/pathutils.h"
#include "engine/storage/requestcodes.h"
#include "engine/storage/requestframe.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/progressreport.h"
#include "engine/tables/tablecreate.h"
#include "engine/tables/tableswap.h"
#include "engine/tables/worktable.h"

namespace tolvan {

namespace {

constexpr uint16_t kRecordIDNumber = 0xFFFF, kRecordHashNumber = 0xFFFE;

// Reports copy progress: the percentage of the source's records done,
// whenever it reached the last reported one plus the session's step.
class TRecordCopyProgress {
 public:
  TRecordCopyProgress(TDataCursor& cursor, uint32_t total)
      : Report_([&cursor](uint16_t percent) { cursor.DoProgress(percent); },
                cursor.GetProgressPercentStep()),
        Total_(total) {}
  void Record() { Report_.Report(++Counter_, Total_); }
  void Finish() { Report_.Finish(); }

 private:
  TProgressReport Report_;
  uint32_t Total_;
  uint64_t Counter_ = 0;
};

// Walks the source from its first to its last record in its current order
// (its range applies) and appends each one to the target: target field k
// takes the value of source field pairs[k - 1]. Record ID, record hash (when
// `keepHash`, else the target computes it) and BLOBs go along. Answers the
// number of records copied.
uint32_t CopyRecords(TDataCursor& source, TDataCursor& target, const std::vector<int32_t>& pairs,
                     bool keepHash, TRecordCopyProgress& progress) {
  std::vector<uint8_t> from(source.GetRecordBufferLength());
  std::vector<uint8_t> to(target.GetRecordBufferLength());
  std::vector<uint8_t> value;
  uint32_t copied = 0;
  source.SetToBegin();
  while (source.GetNextRecord(from) == 0) {
    source.CalcComputedFields(from);
    target.InitRecord(to);
    for (size_t k = 0; k < pairs.size(); ++k) {
      const int32_t field = static_cast<int32_t>(k + 1);
      const TFieldDescriptor& desc = source.GetFieldDesc(pairs[k]);
      const TFieldDescriptor& targetDesc = target.GetFieldDesc(field);
      value.assign(std::max<size_t>(desc.PhysicalSize, 1), 0);
      const bool isNull = source.GetFieldData(pairs[k], from, value);
      if (isNull) {
        target.SetFieldData(field, to, nullptr, 0);
      } else if (targetDesc.IsBlob()) {
        CopyBlobValue(source, pairs[k], from, target, field, to);
      } else {
        target.SetFieldData(field, to, value.data(), desc.PhysicalSize, true);
      }
    }
    target.SetBufferRecordID(to, source.GetBufferRecordID(from));
    if (keepHash) target.SetBufferRecordHash(to, source.GetBufferRecordHash(from));
    target.AppendRecord(to, false, false, true, false, !keepHash);
    ++copied;
    progress.Record();
  }
  return copied;
}

// Maps the key field numbers of `index` through `numbers` (old field number
// to new, 0 where the field is not copied); false when a key field is gone.
bool RemapIndexFields(TIndexDescriptor& index, const std::vector<uint16_t>& numbers) {
  for (uint16_t& number : index.FieldNumbers) {
    if (number == 0 || number == kRecordIDNumber || number == kRecordHashNumber) continue;
    if (number >= numbers.size() || numbers[number] == 0) return false;
    number = numbers[number];
  }
  return true;
}

}  // namespace

void TDataCursor::CopyTable(const std::string& destination, const std::string& newName,
                            bool /*progressToClient*/, bool copyIndexes) {
  CommitBeforeDefinitionChange();
  if (IsRemote()) {
    return RemoteTableRequest(
        REQUEST_COPYTABLE,
        [&](TFrameWriter& w) {
          w.WriteText(destination.substr(0, 255));
          w.WriteText(newName.substr(0, 255));
          w.WriteByte(copyIndexes ? 1 : 0);
          w.WriteByte(ProgressHandler_ ? 1 : 0);
        },
        false, [&](TReplyReader& reply) { ReadCursorState(reply); });
  }
  if (!Table_) Raise(TOLVAN_TABLEOPEN);
  const std::string place = TrimTrailingBackslashes(destination);
  TDataDirectoryBase* target = &Database();
  bool acquired = false;
  if (!place.empty()) {
    target = &GetSession().AcquireDatabase(place);
    acquired = true;
  }
  BeginRead();
  std::unique_ptr<TDataCursor> copy;
  const std::vector<uint8_t> bookmark = GetBookmark();
  try {
    TTextIndexParams textParams;
    const TTableDefinition source = GetOpenTableDefinition(textParams);
    // Each field of the copy is paired with the cursor field it came from;
    // hidden fields are left out wherever they stand.
    TTableDefinition definition = source;
    definition.LastAutoInc =
        static_cast<int32_t>(CarriedAutoInc(Table_->DataFile().GetLastAutoInc(), 0));
    definition.Fields.clear();
    std::vector<int32_t> pairs;
    std::vector<uint16_t> numbers(source.Fields.size() + 1, 0);
    bool sameLayout = Fields_.size() == source.Fields.size();
    for (size_t i = 0; i < Fields_.size(); ++i) {
      const TCursorField& field = Fields_[i];
      if (field.Hidden) {
        sameLayout = false;
        continue;
      }
      TFieldDescriptor desc = field.Desc;
      const uint16_t position = static_cast<uint16_t>(definition.Fields.size() + 1);
      if (desc.Computed) {
        sameLayout = false;
      } else if (desc.FieldNo < numbers.size()) {
        numbers[desc.FieldNo] = position;
      }
      sameLayout = sameLayout && desc.FieldNo == position;
      desc.Computed = 0;
      desc.FieldNo = position;
      desc.Offset = 0;
      definition.Fields.push_back(desc);
      pairs.push_back(static_cast<int32_t>(i + 1));
    }
    for (auto& index : definition.Indexes) index = TIndexDescriptor{};
    definition.IndexCount = 0;
    if (copyIndexes) {
      TIndexDescriptor primary = source.Indexes[0];
      if (RemapIndexFields(primary, numbers)) definition.Indexes[0] = primary;
      for (uint8_t slot = 1; slot <= source.IndexCount; ++slot) {
        TIndexDescriptor index = source.Indexes[slot];
        if (!RemapIndexFields(index, numbers)) continue;
        definition.Indexes[++definition.IndexCount] = index;
      }
      TIndexDescriptor text = source.Indexes[TextIndexSlot];
      if (RemapIndexFields(text, numbers)) definition.Indexes[TextIndexSlot] = text;
    }
    CreateTableIn(*target, newName, {}, definition, true);
    copy = OpenWorkTable(*target, newName);
    copy->SetTextIndexParams(&textParams.StopWords, textParams.SpaceChars, textParams.IncludeChars);
    TRecordCopyProgress progress(*this, Table_->DataFile().GetRecordCount());
    CopyRecords(*this, *copy, pairs, sameLayout, progress);
    copy->SetLastAutoIncValue(
        CarriedAutoInc(Table_->DataFile().GetLastAutoInc(), copy->GetLastAutoIncValue()));
    copy->SetNextRecordIDValue(GetNextRecordIDValue());
    copy->FlushBuffers(true, false, false, false, true);
    copy->Close();
    copy.reset();
    progress.Finish();
  } catch (...) {
    copy.reset();
    try {
      SetToBookmark(bookmark, true);
    } catch (const ETOLVANEngineError&) {
    }
    ReleaseReadLock();
    if (acquired) GetSession().ReleaseDatabase(*target);
    throw;
  }
  try {
    SetToBookmark(bookmark, true);
  } catch (const ETOLVANEngineError&) {
    // The copy is made; the cursor merely stays where the walk ended.
  }
  ReleaseReadLock();
  if (acquired) GetSession().ReleaseDatabase(*target);
}

uint32_t TDataCursor::OptimizeTable(const std::string& indexName, bool noBackup,
                                    bool /*progressToClient*/) {
  CommitBeforeDefinitionChange();
  CheckClosed();
  CheckExclusive();
  CheckWritable();
  if (IsRemote()) {
    RemoteNamedTableRequest(REQUEST_OPTIMIZETABLE, [&](TFrameWriter& w) {
      w.WriteText(indexName.substr(0, 255));
      w.WriteByte(noBackup ? 1 : 0);
      w.WriteByte(ProgressHandler_ ? 1 : 0);
    });
    return 0;
  }
  TDataDirectoryBase& database = Database();
  Open();
  std::string work;
  std::unique_ptr<TDataCursor> copy;
  TTableFileSwap swap(database, TableName_);
  uint32_t copied = 0;
  try {
    uint8_t slot = 0;
    if (!indexName.empty()) {
      TIndexFile& index = *Table_->IndexFile();
      slot = PhysicalOrderSlot;
      for (uint8_t n = 1; n <= index.GetIndexCount() && n < TextIndexSlot; ++n) {
        if (AnsiSameText(index.GetIndexDescriptor(n).Name, indexName)) slot = n;
      }
      if (slot == PhysicalOrderSlot) RaiseForIndex(TOLVAN_INVALIDINDEXNAME, indexName);
    }
    SelectIndex(slot);
    TTextIndexParams textParams;
    TTableDefinition definition = GetOpenTableDefinition(textParams);
    definition.LastAutoInc =
        static_cast<int32_t>(CarriedAutoInc(Table_->DataFile().GetLastAutoInc(), 0));
    work = ExtractBareFileName(database.GetTempTableName(),
                               database.Settings().TableDataTempExtension);
    CreateTableIn(database, work, GetDisplayName(), definition, false);
    copy = OpenWorkTable(database, work);
    copy->SetTextIndexParams(&textParams.StopWords, textParams.SpaceChars, textParams.IncludeChars);
    std::vector<int32_t> pairs(Fields_.size());
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<int32_t>(i + 1);
    TRecordCopyProgress progress(*this, Table_->DataFile().GetRecordCount());
    copied = CopyRecords(*this, *copy, pairs, true, progress);
    copy->SetLastAutoIncValue(
        CarriedAutoInc(Table_->DataFile().GetLastAutoInc(), copy->GetLastAutoIncValue()));
    copy->SetNextRecordIDValue(GetNextRecordIDValue());
    copy->FlushBuffers(true, false, true, true, true);
    copy->Close();
    copy.reset();
    // What the work table was made from: a change by another process after
    // this close abandons the swap instead of losing that change.
    swap.SetExpectedChangeCount(Table_->GetDataChangeCount());
    Close();
    // The old table stays whole until the swap note is in place; from then
    // on the new one is the table, even across a crash.
    swap.AddTableFiles(database, work);
    swap.Run(noBackup);
    database.ForgetClosedTable(work);
    progress.Finish();
  } catch (...) {
    copy.reset();
    try {
      Close();
    } catch (const ETOLVANEngineError&) {
    }
    if (!work.empty()) {
      try {
        if (!swap.Committed() && database.TableExists(work, true)) database.DeleteTable(work);
      } catch (const ETOLVANEngineError&) {
      }
      database.ForgetClosedTable(work);
    }
    throw;
  }
  return copied;
}

}  // namespace tolvan
