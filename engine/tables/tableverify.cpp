// Verify and repair: the run, the record pass and the header counters.
#include "engine/tables/tableverify.h"
#include "engine/storage/requestcodes.h"
#include "engine/storage/requestframe.h"

#include <algorithm>
#include <cstring>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/localestringlist.h"
#include "engine/base/os.h"
#include "engine/base/textwords.h"
#include "engine/base/valuetexts.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

constexpr uint32_t kMaxInt = 2147483647;

std::string NowText() { return DateTimeToSqlText(kClock24, LocalNow()); }

// The record slots the data file's length holds (a partial slot at the end
// not counted).
uint32_t SlotsInFile(TDataFile& data) {
  const int64_t size = data.GetFileSize();
  const int64_t start = data.GetDataOffset();
  const uint16_t length = data.GetRecordLength();
  if (length == 0 || size <= start) return 0;
  return static_cast<uint32_t>(std::min<int64_t>((size - start) / length, UINT32_MAX));
}

// The BLOB blocks the file's length holds, at most as many as its header
// claims: a damaged count must not size the walks and lists of blocks.
uint32_t BlocksInFile(TDataTable& table) {
  TBlobFile* file = table.BlobFile();
  if (!file) return 0;
  const int64_t size = file->GetFileSize();
  const int64_t start = file->GetDataOffset();
  const uint32_t length = file->GetBlockSize();
  if (length == 0 || size <= start) return 0;
  return static_cast<uint32_t>(
      std::min<int64_t>((size - start) / length, table.GetBlobBlockCount()));
}

}  // namespace

bool TDataCursor::RepairTable(bool verifyOnly, bool acceptBlobStamps, bool undelete,
                              bool rebuildIndexes, bool /*logToClient*/,
                              bool /*progressToClient*/) {
  CommitBeforeDefinitionChange();
  CheckClosed();
  CheckExclusive();
  if (!verifyOnly) CheckWritable();
  if (IsRemote()) {
    return RemoteNamedTableRequest(REQUEST_REPAIRTABLE, [&](TFrameWriter& w) {
      for (bool flag : {verifyOnly, acceptBlobStamps, static_cast<bool>(StepProgressHandler_),
                        static_cast<bool>(LogHandler_), rebuildIndexes}) {
        w.WriteByte(flag ? 1 : 0);
      }
    });
  }
  TTableVerifier verifier(*this, verifyOnly, acceptBlobStamps, undelete, rebuildIndexes);
  return verifier.Run();
}

TTableVerifier::TTableVerifier(TDataCursor& cursor, bool verifyOnly, bool acceptBlobStamps,
                               bool undelete, bool rebuildIndexes)
    : Cursor_(cursor),
      VerifyOnly_(verifyOnly),
      AcceptStamps_(acceptBlobStamps),
      // Undeleting is a repair; undeleted records have no keys yet.
      Undelete_(undelete && !verifyOnly),
      RebuildAsked_(rebuildIndexes || (undelete && !verifyOnly)) {}

TTableVerifier::~TTableVerifier() = default;

bool TTableVerifier::Run() {
  const std::string name = Cursor_.GetDisplayName();
  Cursor_.OpenForRepair = true;
  try {
    Cursor_.Open();
    Log((VerifyOnly_ ? "Verification of table " : "Repair of table ") + name + " started at " +
        NowText());
    Prepare();
    RecordPass();
    CheckBlobFreeChain();
    CheckIndexTrees();
    if (RebuildAsked_ || !IndexesValid_) RebuildIndexes();
    CheckCounters();
    if (Side_) {
      Side_->Close();
      Side_.reset();
    }
    if (!VerifyOnly_) {
      Cursor_.Table()->FlushBuffers(true, true, true, true, true);
      Cursor_.Table()->FlushOSBuffers();
    }
    Log((VerifyOnly_ ? "Verification of table " : "Repair of table ") + name + " completed at " +
        NowText());
  } catch (...) {
    Side_.reset();
    if (Cursor_.Table()) Cursor_.Table()->SetFileLog({});
    try {
      Cursor_.Close();
    } catch (const ETOLVANEngineError&) {
    }
    Cursor_.OpenForRepair = false;
    throw;
  }
  Cursor_.Table()->SetFileLog({});
  Cursor_.OpenForRepair = false;
  Cursor_.Close();
  return Result_;
}

// ---- Log lines and progress -----------------------------------------------------------

void TTableVerifier::Log(const std::string& line) { Cursor_.DoLog(line); }

void TTableVerifier::Finding(const std::string& line) {
  Result_ = false;
  Log(VerifyOnly_ ? line : line + ", error fixed");
}

void TTableVerifier::Finding(const std::string& checkLine, const std::string& fixLine) {
  Result_ = false;
  Log(VerifyOnly_ ? checkLine : fixLine);
}

std::string TTableVerifier::RecordText(uint32_t n, uint32_t id) const {
  return std::to_string(n) + " (logical record ID of " + std::to_string(id) + ")";
}

void TTableVerifier::Step(const std::string& verifying, const std::string& repairing, int percent) {
  Cursor_.DoStepProgress(VerifyOnly_ ? verifying : repairing, percent);
}

void TTableVerifier::SlotProgress(const std::string& verifying, const std::string& repairing,
                                  uint32_t slot) {
  const int step = std::max<int32_t>(Cursor_.GetProgressPercentStep(), 1);
  const int percent = Slots_ == 0 ? 100 : static_cast<int>(uint64_t{slot} * 100 / Slots_);
  if (percent >= LastPercent_ + step || (slot == Slots_ && LastPercent_ < 100)) {
    Step(verifying, repairing, slot == Slots_ ? 100 : percent);
    LastPercent_ = slot == Slots_ ? 100 : percent;
  }
}

// ---- Record slots -------------------------------------------------------------------

void TTableVerifier::ReadSlot(uint32_t n, std::vector<uint8_t>& record) {
  TDataTable& table = *Cursor_.Table();
  record.assign(table.DataFile().GetRecordLength(), 0);
  TRecord* buffer = nullptr;
  Cursor_.Retry([&] { return Cursor_.GetRecordBuffer(n, 1, false, true, buffer); });
  std::memcpy(record.data(), buffer->Data(), std::min<size_t>(record.size(), buffer->Size()));
  Cursor_.ReleaseRecordBuffer(buffer);
}

void TTableVerifier::WriteSlot(uint32_t n, std::span<const uint8_t> record) {
  TRecord* buffer = nullptr;
  Cursor_.Retry([&] {
    return Cursor_.GetRecordBuffer(n, TBufferedFile::kNoDirection, false, false, buffer);
  });
  std::memcpy(buffer->Data(), record.data(), std::min<size_t>(record.size(), buffer->Size()));
  buffer->SetDirty(true);
  Cursor_.ReleaseRecordBuffer(buffer);
}

uint32_t TTableVerifier::SlotBlock(const TFieldDescriptor& desc, std::span<const uint8_t> record) {
  return GetLE32(FieldValue(desc, record.data(), record.size()));
}

uint32_t TTableVerifier::SlotStamp(const TFieldDescriptor& desc, std::span<const uint8_t> record) {
  return GetLE32(FieldValue(desc, record.data(), record.size()) + 4);
}

void TTableVerifier::SetSlotBlock(const TFieldDescriptor& desc, std::span<uint8_t> record,
                                  uint32_t block) {
  auto* bytes = const_cast<uint8_t*>(FieldValue(desc, record.data(), record.size()));
  PutLE32(bytes, block);
  bytes[-1] = block != 0 ? 1 : 0;
}

void TTableVerifier::SetSlotNull(const TFieldDescriptor& desc, std::span<uint8_t> record) {
  // The stamp stays: it still names the value's blocks for an undelete.
  SetSlotBlock(desc, record, 0);
}

bool TSeenRecordIDs::Contains(uint32_t id) const {
  const uint32_t page = id >> kPageShift;
  if (page >= Pages_.size() || !Pages_[page]) return false;
  const uint32_t bit = id & ((uint32_t{1} << kPageShift) - 1);
  return ((*Pages_[page])[bit / 64] >> (bit % 64) & 1) != 0;
}

void TSeenRecordIDs::Insert(uint32_t id) {
  const uint32_t page = id >> kPageShift;
  if (page >= Pages_.size()) Pages_.resize(size_t{page} + 1);
  if (!Pages_[page]) Pages_[page] = std::make_unique<TPage>();  // zeroed
  const uint32_t bit = id & ((uint32_t{1} << kPageShift) - 1);
  (*Pages_[page])[bit / 64] |= uint64_t{1} << (bit % 64);
}

// ---- Preparation ----------------------------------------------------------------------

void TTableVerifier::Prepare() {
  TDataTable& table = *Cursor_.Table();
  Step("Verifying headers", "Repairing headers", 0);
  table.SetFileLog([this](const std::string& line) { Log(line); });
  const TDataTable::TRepairResult files = table.RepairFiles(VerifyOnly_);
  Result_ = files.Data && files.Index && files.Blob;
  BlobBlocks_ = BlocksInFile(table);
  // An index file made anew at the open holds no keys.
  if (table.NeedsRepair() || !files.Index) IndexesValid_ = false;
  if (!VerifyOnly_) {
    // A repaired data header may have changed the field list.
    Cursor_.BuildFieldList();
    Cursor_.RecordLength_ = table.DataFile().GetRecordLength();
    Cursor_.MakeRecordBuffers();
  }
  try {
    Cursor_.LoadTextIndexParams();
  } catch (const ETOLVANEngineError&) {
    Result_ = false;
    if (VerifyOnly_) {
      Log("Invalid or corrupt text indexing parameters in index");
    } else {
      Log("Invalid or corrupt text indexing parameters in index, error fixed");
      TTextIndexParams params;
      TLocaleStringList words(Cursor_.LocaleID_);
      GetDefaultTextIndexParams(words, params.SpaceChars, params.IncludeChars);
      for (size_t i = 0; i < words.Count(); ++i) params.StopWords.push_back(words.Strings(i));
      Cursor_.TextParams_ = std::move(params);
      Cursor_.TextParamsLoaded_ = true;
      Cursor_.TextParamsChanged_ = true;
      IndexesValid_ = false;
    }
  }
  Step("Verifying headers", "Repairing headers", 100);
}

// ---- Record pass ----------------------------------------------------------------------

void TTableVerifier::RecordPass() {
  TDataFile& data = Cursor_.Table()->DataFile();
  // A damaged header may claim slots beyond the end of the file (the header
  // check has logged it); only the slots the file holds are walked, so that
  // a huge claim neither sizes the list of IDs nor reads millions of
  // missing records.
  Slots_ = std::min(Cursor_.Table()->GetPhysicalRecordCount(), SlotsInFile(data));
  LocalLastID_ = data.GetLastRecordID();
  CounterWasMax_ = LocalLastID_ >= kMaxInt;
  LastPercent_ = 0;
  for (uint32_t n = 1; n <= Slots_; ++n) {
    CheckRecord(n);
    SlotProgress("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data",
                 n);
  }
  if (Slots_ == 0) {
    Step("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data", 100);
  }
  // The repaired data header starts with an empty free chain: it is made
  // again from the deleted slots, the last one at its head.
  if (!VerifyOnly_) data.SetNextFreeRecord(FreeHead_);
}

void TTableVerifier::CheckRecord(uint32_t n) {
  TDataFile& data = Cursor_.Table()->DataFile();
  uint32_t id = 0;
  try {
    std::vector<uint8_t> record;
    ReadSlot(n, record);
    id = GetRecordID(record.data());
    bool changed = false;
    // IDs run from 1 to 2147483647; one beyond would become the counter,
    // which then starts again from 1.
    if (id == 0 || id > kMaxInt || FindSeenRecordID(id)) {
      Finding("Record ID " + std::to_string(id) + " for physical record # " + std::to_string(n) +
              " is invalid");
      // A damaged counter may lag behind the IDs in use: the new ID passes
      // over those already seen, so that the record does not take the ID of
      // an earlier one.
      do {
        if (VerifyOnly_) {
          LocalLastID_ = LocalLastID_ >= kMaxInt ? 1 : LocalLastID_ + 1;
          id = LocalLastID_;
        } else {
          id = data.NewRecordID();
        }
      } while (FindSeenRecordID(id));
      if (!VerifyOnly_) {
        SetRecordID(record.data(), id);
        changed = true;
      }
    }
    Seen_.Insert(id);
    HighestID_ = std::max(HighestID_, id);

    if (GetRecordStatus(record.data()) == RECORD_DELETED) {
      if (!Undelete_) {
        // A deleted slot names no block (its values' blocks are free), only
        // the stamps an undelete finds them by.
        for (const TFieldDescriptor& desc : data.Fields()) {
          if (desc.FieldType != fldBLOB || SlotBlock(desc, record) == 0) continue;
          Finding("Invalid BLOB offset into BLOB file for physical record # " + RecordText(n, id));
          SetSlotNull(desc, record);
        }
        if (!VerifyOnly_) {
          SetRecordLink(record.data(), FreeHead_);
          FreeHead_ = n;
          WriteSlot(n, record);
        }
        return;
      }
      SetRecordStatus(record.data(), RECORD_ACTIVE);
      SetRecordLink(record.data(), n);
      changed = true;
      for (const TFieldDescriptor& desc : data.Fields()) {
        if (desc.FieldType != fldBLOB) continue;
        const uint32_t stamp = SlotStamp(desc, record);
        if (stamp == 0) continue;
        uint32_t first = 0;
        if (RecoverBlobChain(first, stamp)) {
          SetSlotBlock(desc, record, first);
        } else {
          Result_ = false;
          Log("Could not recover BLOB data for field " + desc.Name + " in physical record # " +
              RecordText(n, id));
          // The old reference may lie in the free chain, which others reuse.
          SetSlotNull(desc, record);
        }
      }
    }
    CheckLiveRecord(n, record, changed);
    if (changed && !VerifyOnly_) WriteSlot(n, record);
  } catch (const std::exception& e) {
    Result_ = false;
    Log("Unexpected error '" + std::string(e.what()) + "'" +
        (VerifyOnly_ ? " during verification for physical record # "
                     : " during repair for physical record # ") +
        RecordText(n, id) + ", " +
        (VerifyOnly_ ? "continuing with verification" : "continuing with repair"));
  }
}

void TTableVerifier::CheckLiveRecord(uint32_t n, std::vector<uint8_t>& record, bool& changed) {
  TDataTable& table = *Cursor_.Table();
  TDataFile& data = table.DataFile();
  const auto& fields = data.Fields();
  const uint32_t id = GetRecordID(record.data());
  const TDigest hash = CalcRecordHash(record.data(), record.size(), fields);
  if (hash != GetRecordHash(record.data())) {
    Finding("Checksum for physical record # " + RecordText(n, id) +
            " is invalid and the data is most likely corrupted");
    if (!VerifyOnly_) {
      SetRecordHash(record.data(), hash);
      changed = true;
    }
  }
  ++Live_;
  if (!RebuildAsked_ && IndexesValid_) {
    try {
      TIndexFile& index = *table.IndexFile();
      for (uint8_t slot = 0; slot <= index.GetIndexCount() && IndexesValid_; ++slot) {
        const TKeyLayout layout(index.GetIndexDescriptor(slot), slot, fields, Cursor_.LocaleID_);
        std::vector<uint8_t> key(layout.KeySize());
        layout.BuildKey(record.data(), record.size(), key.data());
        TBTree tree(index, slot, layout, &table, &Cursor_);
        if (!tree.KeyLinksTo(key.data(), n)) IndexesValid_ = false;
      }
    } catch (const ETOLVANEngineError&) {
      IndexesValid_ = false;
    }
  }
  const uint32_t blocks = BlobBlocks_;
  for (const TFieldDescriptor& desc : fields) {
    const bool isNull = IsFieldNull(desc, record.data(), record.size());
    if (desc.IsAutoInc() && !isNull) {
      // The value is an INTEGER: a negative one lies below every number the
      // counter hands out and does not raise it.
      const auto value =
          static_cast<int32_t>(GetLE32(FieldValue(desc, record.data(), record.size())));
      if (value > 0) HighestAutoInc_ = std::max(HighestAutoInc_, static_cast<uint32_t>(value));
    }
    if (desc.FieldType != fldBLOB) continue;
    const uint32_t first = SlotBlock(desc, record);
    if (first == 0) continue;
    if (isNull || first > blocks || static_cast<int32_t>(first) < 0) {
      Finding("Invalid BLOB offset into BLOB file for physical record # " + RecordText(n, id));
      if (!VerifyOnly_) {
        SetSlotNull(desc, record);
        changed = true;
      }
      continue;
    }
    uint32_t checked = first;
    VerifyBlobChain(checked, id, n, SlotStamp(desc, record));
    if (checked != first && !VerifyOnly_) {
      SetSlotBlock(desc, record, checked);
      changed = true;
    }
  }
  // The record's words must be in the full-text index (a table without one
  // has nothing to check). A text that cannot be read counts as a miss: the
  // rebuild then tries the record again.
  if (IndexesValid_ && !RebuildAsked_) {
    try {
      if (!Cursor_.CheckRecordTextKeys(record, n)) IndexesValid_ = false;
    } catch (const std::exception&) {
      IndexesValid_ = false;
    }
  }
}

// ---- Counters -----------------------------------------------------------------------

void TTableVerifier::CheckCounters() {
  TDataFile& data = Cursor_.Table()->DataFile();
  if (VerifyOnly_) {
    if (LocalLastID_ < HighestID_ || LocalLastID_ >= kMaxInt) {
      Finding("Invalid next available record ID of " + std::to_string(LocalLastID_));
    }
  } else {
    const uint32_t counter = data.GetLastRecordID();
    if (counter < HighestID_ || CounterWasMax_) {
      Finding("Invalid next available record ID of " + std::to_string(counter));
      data.SetLastRecordID(HighestID_);
    }
  }
  // The counter must lie between the largest positive value stored and the
  // largest INTEGER: below, the next insert would number a value already
  // there; beyond, every value it handed out would be negative.
  const uint32_t autoInc = data.GetLastAutoInc();
  if (autoInc < HighestAutoInc_ || autoInc > AutoIncLargest) {
    Finding("Invalid next available auto-increment value of " + std::to_string(autoInc));
    if (!VerifyOnly_) data.SetLastAutoInc(HighestAutoInc_);
  }
  const uint32_t count = data.GetRecordCount();
  if (count != Live_) {
    if (Undelete_) {
      Result_ = false;
      Log("Record count adjusted to reflect undeleted records");
    } else {
      Finding("Invalid total record count of " + std::to_string(count));
    }
    if (!VerifyOnly_) data.SetRecordCount(Live_);
  }
}

}  // namespace tolvan
