// Records of a bitmap tested one by one: against a filter expression or a
// callback, or only for being deleted (the deleted ones found through the
// table's free chain where it holds them all). Long scans give the table's
// read lock up now and then, so that writers are not kept out for the whole
// scan.
#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/expressions/expevaluator.h"
#include "engine/expressions/expvalues.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/cursor.h"
#include "engine/tables/datatable.h"
#include "engine/tables/fulltext.h"
#include "engine/tables/keycounts.h"

namespace tolvan {

namespace {

bool FilterColumn(void* owner, const void* record, TExpToken& column) {
  auto& cursor = *static_cast<TDataCursor*>(owner);
  auto* data = static_cast<uint8_t*>(const_cast<void*>(record));
  cursor.GetFilterFieldValue(std::span<uint8_t>(data, cursor.GetRecordBufferLength()), column);
  return true;
}

// How far a scan reads ahead of the record it asks for: up to the last
// record it is about to test within kScanRunRecords, going over gaps of at
// most kScanGapRecords untested records (reading a few records for nothing
// costs less than a file read of its own for each record). Without it a
// scan of a table larger than the cache reads one record per file read.
constexpr uint32_t kScanRunRecords = 1024;
constexpr uint32_t kScanGapRecords = 32;

class TScanReadAhead : public IReadAheadSource {
 public:
  TScanReadAhead(const TRecordsBitmap& bitmap, bool onlySet, const uint32_t& current)
      : Bitmap_(bitmap), OnlySet_(onlySet), Current_(current) {}

  uint32_t GetReadAheadCount() const override {
    const uint32_t first = Current_;
    if (first == 0 || first > Bitmap_.Size()) return 1;
    const auto end = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t(first) + kScanRunRecords - 1, Bitmap_.Size()));
    if (!OnlySet_) return end - first + 1;
    uint32_t last = first;
    for (uint32_t next = first; Bitmap_.FindNext(next) && next <= end;) {
      if (next - last > kScanGapRecords) break;
      last = next;
    }
    return last - first + 1;
  }

 private:
  const TRecordsBitmap& Bitmap_;
  bool OnlySet_;
  const uint32_t& Current_;
};

// Walks the records a scan tests: the set records of the bitmap, or every
// record, each read into `data` (computed fields worked out); `test` decides
// for the live ones, deleted ones lose their bit. Without `test` only the
// deleted ones leave and no record is copied.
template <class Test>
void ScanBitmapRecords(TDataCursor& cursor, TRecordsBitmap& bitmap, bool onlySet, Test test) {
  constexpr bool kTested = !std::is_same_v<Test, std::nullptr_t>;
  TDataTable& table = *cursor.Table();
  const uint32_t physical = table.GetPhysicalRecordCount();
  if (bitmap.Size() != physical) bitmap.SetSize(physical);
  const uint64_t total = onlySet ? bitmap.CountSet() : physical;
  const uint64_t perLock = std::max<uint64_t>(
      1,
      total / std::max<uint16_t>(1, cursor.GetSession().Engine.Settings().TableMaxReadLockCount));
  std::vector<uint8_t> data(kTested ? cursor.GetRecordBufferLength() : 0);
  std::optional<TReadOperation> read;
  uint64_t done = 0;
  uint32_t n = 0;
  TScanReadAhead ahead(bitmap, onlySet, n);
  TReadAheadScope readAhead(table.DataFile(), &ahead);
  while (onlySet ? bitmap.FindNext(n) : n++ < physical) {
    if (!read) read.emplace(cursor);
    bool live = false;
    const auto readRecord = [&] {
      TRecord* buffer = nullptr;
      for (int attempt = 0;
           !cursor.GetRecordBuffer(n, TBufferedFile::kForward, false, true, buffer); ++attempt) {
        if (attempt >= 64) cursor.Raise(TOLVAN_INDEXCORRUPT);
      }
      live = buffer->GetStatus() != RECORD_DELETED;
      if constexpr (kTested) {
        std::fill(data.begin(), data.end(), 0);
        std::memcpy(data.data(), buffer->Data(), std::min<size_t>(data.size(), buffer->Size()));
      }
      cursor.ReleaseRecordBuffer(buffer);
    };
    // A failed read is tried once more before the scan gives up.
    try {
      readRecord();
    } catch (const ETOLVANEngineError&) {
      readRecord();
    }
    if (!live) {
      bitmap.ClearBit(n);
    } else if constexpr (kTested) {
      cursor.SetBufferRecordNumber(data, n);
      test(std::span<uint8_t>(data), n);
    }
    if (++done % perLock == 0) read.reset();
  }
}

}  // namespace

void TDataCursor::GetFilterFieldValue(std::span<uint8_t> data, TExpToken& column) {
  if (!column.SourceLink) column.SourceLink = this;
  LoadComputedOperand(data.data(), column);
  // A memo reads as a text, but a NULL one stays NULL for the expression.
  const TFieldDescriptor& desc = GetFieldDesc(column.FieldNo);
  if (desc.FieldType == fldBLOB && desc.SubType == fldstMEMO) {
    column.IsNull = GetFieldData(column.FieldNo, data);
  }
}

bool TDataCursor::TestFilterRecord(std::span<uint8_t> data, uint32_t record,
                                   const TFilterRecordCallback& callback, void* dataset,
                                   TExpToken* expression, TRecordsBitmap* bitmap) {
  bool pass = true;
  if (callback) {
    pass = callback(dataset, data, record);
  } else if (expression) {
    TCursorEvalServices services(*this);
    EvaluateExpression(*expression, data.data(), this, LocaleID_, FilterColumn, &services);
    pass = !expression->IsNull && expval::BooleanOf(*expression);
  }
  if (!pass && bitmap) bitmap->ClearBit(record);
  return pass;
}

void TDataCursor::FilterBitmapRecords(TRecordsBitmap& bitmap, TExpToken* expression,
                                      const TFilterRecordCallback& callback, void* dataset,
                                      uint8_t parentOperator) {
  if (!Table_) Raise(TOLVAN_INDEXCORRUPT);
  const bool onlySet = parentOperator == FilterParentAnd;
  if (!onlySet) {
    bitmap.SetSize(Table_->GetPhysicalRecordCount());
    bitmap.SetAll();
  }
  ScanBitmapRecords(*this, bitmap, onlySet, [&](std::span<uint8_t> data, uint32_t n) {
    if (HasComputed_) CalcComputedFields(data);
    try {
      TestFilterRecord(data, n, callback, dataset, expression, &bitmap);
    } catch (const ETOLVANEngineError& error) {
      // A record another user changed under the test drops out of the set.
      if (error.ErrorCode() != TOLVAN_KEYORRECDELETED) throw;
      bitmap.ClearBit(n);
    }
  });
}

// The deleted records of the table when its free chain holds them all: the
// chain's records, each deleted and none twice, as many as the slots the
// live record count leaves over. False when the chain cannot stand for
// them (a record deleted off the chain by a change-tracking cursor, a count
// or a chain at odds with the file's slots): the caller then reads the
// records themselves.
static bool ReadFreeChain(TDataCursor& cursor, std::vector<uint32_t>& chain) {
  chain.clear();
  TDataFile& data = cursor.Table()->DataFile();
  const uint32_t physical = cursor.Table()->GetPhysicalRecordCount();
  const uint32_t live = data.GetRecordCount();
  if (live > physical) return false;
  const uint32_t deleted = physical - live;
  uint32_t n = data.GetFreeHead();
  // A chain longer than the deleted slots (or one that loops) has a record
  // left over at the end.
  while (n != 0 && chain.size() < deleted) {
    if (n > physical) return false;
    TRecord* buffer = nullptr;
    try {
      if (!cursor.GetRecordBuffer(n, TBufferedFile::kNoDirection, false, false, buffer)) {
        return false;
      }
    } catch (const ETOLVANEngineError&) {
      return false;
    }
    const bool free = buffer->GetStatus() == RECORD_DELETED;
    const uint32_t next = buffer->GetFreeLink();
    cursor.ReleaseRecordBuffer(buffer);
    if (!free) return false;
    chain.push_back(n);
    n = next;
  }
  return n == 0 && chain.size() == deleted;
}

void TDataCursor::RemoveDeletedFromBitmap(TRecordsBitmap& bitmap) {
  if (!Table_) Raise(TOLVAN_INDEXCORRUPT);
  {
    TReadOperation read(*this);
    const uint32_t physical = Table_->GetPhysicalRecordCount();
    if (bitmap.Size() != physical) bitmap.SetSize(physical);
    const uint32_t deleted = physical - std::min(physical, Table_->DataFile().GetRecordCount());
    // The free chain costs a record read per deleted record, the scan one
    // per record of the set: the chain when it is the shorter.
    std::vector<uint32_t> chain;
    if (deleted < bitmap.CountSet() && ReadFreeChain(*this, chain)) {
      for (const uint32_t n : chain) bitmap.ClearBit(n);
      return;
    }
  }
  ScanBitmapRecords(*this, bitmap, true, nullptr);
}

}  // namespace tolvan
