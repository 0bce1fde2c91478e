// Record buffers of the write path (defaults, limits, auto-increment values,
// RecordID, RecordHash), reading the current record and the cursor's side of
// every lock.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "engine/base/currency.h"
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/numberutils.h"
#include "engine/base/os.h"
#include "engine/base/textutils.h"
#include "engine/base/valuetexts.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/recordlayout.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/cursor.h"
#include "engine/tables/cursorreadscope.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

// Now and today in the stored forms of TIME (milliseconds of the day), DATE
// (day number) and TIMESTAMP (milliseconds since day 0).
struct TStoredNow {
  int32_t Day = 0;
  int32_t Msecs = 0;
};

TStoredNow StoredNow() {
  const double now = LocalNow();
  double whole = 0;
  double fraction = std::modf(now, &whole);
  TStoredNow result;
  result.Day = static_cast<int32_t>(whole) + DATE_DELTA;
  result.Msecs = static_cast<int32_t>(std::llround(fraction * MSECS_PER_DAY));
  if (result.Msecs >= MSECS_PER_DAY) result.Msecs = MSECS_PER_DAY - 1;
  return result;
}

int32_t StoredDate(double dateTime) {
  return static_cast<int32_t>(std::floor(dateTime)) + DATE_DELTA;
}
int32_t StoredTime(double dateTime) {
  double whole = 0;
  double fraction = std::modf(dateTime, &whole);
  return static_cast<int32_t>(std::llround(std::fabs(fraction) * MSECS_PER_DAY));
}
double StoredTimeStamp(double dateTime) {
  return (std::floor(dateTime) + DATE_DELTA) * static_cast<double>(MSECS_PER_DAY) +
         StoredTime(dateTime);
}

// An integer of a default or limit text, which comes from the table's header
// and so may be damaged: the whole text within [low, high], or a conversion
// error.
int64_t ValueTextInteger(const std::string& text, int64_t low = INT64_MIN,
                         int64_t high = INT64_MAX) {
  const std::optional<int64_t> value = ReadIntegerText(text);
  if (!value || *value < low || *value > high) {
    RaiseConvertError("'%s' is not a valid integer value", text);
  }
  return *value;
}

}  // namespace

// ---- Defaults -------------------------------------------------------------------
//
// A new record is the zeroed record with every field's default written. The
// constant defaults are converted once into the cursor's default image,
// which each new record copies; only the defaults that take their moment
// (the current date, time or timestamp, a new GUID) are written per record,
// in field order. The image is made on first use and again after the field
// list is built anew (every open, a repair). Where a copy would not plainly
// give the same record (computed fields, fields found by number, a default
// that does not convert, default slots that overlap or leave the record)
// every default is converted per record, and a damaged one raises each time.

namespace {

// Whether the default of `desc` is written anew for every record: the
// names WriteDefault gives the clock or a new GUID for this field type.
bool DefaultTakesItsMoment(const TFieldDescriptor& desc) {
  const std::string_view text = TrimView(desc.DefaultValue);
  auto is = [&](const char* name) { return AnsiSameText(text, name); };
  switch (desc.FieldType) {
    case fldSTRING: return is("CURRENT_GUID");
    case fldDATE: return is("CURRENT_DATE");
    case fldTIME: return is("CURRENT_TIME");
    case fldTIMESTAMP: return is("CURRENT_TIMESTAMP") || is("CURRENT_DATE") || is("CURRENT_TIME");
    default: return false;
  }
}

bool HasWrittenDefault(const TFieldDescriptor& desc) {
  return !desc.DefaultValue.empty() && desc.FieldType != fldBLOB;
}

// Whether the slots of the fields with defaults lie inside a record of
// `length` bytes and apart from each other, so that the order of their
// writes makes no difference.
bool DefaultSlotsApart(const std::vector<TFieldDescriptor>& fields, size_t length) {
  std::vector<std::pair<size_t, size_t>> slots;  // first byte, end
  for (const TFieldDescriptor& desc : fields) {
    if (!HasWrittenDefault(desc)) continue;
    const size_t end = size_t{desc.Offset} + 1u + desc.PhysicalSize;
    if (desc.Offset < RecordHeaderSize || end > length) return false;
    slots.emplace_back(desc.Offset, end);
  }
  std::sort(slots.begin(), slots.end());
  for (size_t i = 1; i < slots.size(); ++i) {
    if (slots[i].first < slots[i - 1].second) return false;
  }
  return true;
}

}  // namespace

void TDataCursor::InitRecord(std::span<uint8_t> record) {
  CheckRecord(record);
  if (!HasDefaults_) {
    std::fill(record.begin(), record.end(), 0);
    return;
  }
  const auto& fields = Table_->DataFile().Fields();
  if (FieldsByNumber || HasComputed_) return ConvertDefaults(fields, record);
  if (!DefaultImageMadeFor(fields)) MakeDefaultImage(fields);
  if (!DefaultImage_.Usable) return ConvertDefaults(fields, record);
  const std::vector<uint8_t>& image = DefaultImage_.Record;
  std::copy(image.begin(), image.end(), record.begin());
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(image.size()), record.end(), 0);
  for (const int32_t position : DefaultImage_.MomentFields) {
    WriteDefault(fields[static_cast<size_t>(position - 1)], position, record);
  }
}

void TDataCursor::ConvertDefaults(const std::vector<TFieldDescriptor>& fields,
                                  std::span<uint8_t> record) {
  std::fill(record.begin(), record.end(), 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    // The position is the field's place in the list: no look-up by name.
    if (HasWrittenDefault(fields[i])) WriteDefault(fields[i], static_cast<int32_t>(i + 1), record);
  }
}

bool TDataCursor::DefaultImageMadeFor(const std::vector<TFieldDescriptor>& fields) const {
  const TDefaultImage& image = DefaultImage_;
  return image.Table == Table_ && image.FieldCount == fields.size() &&
         image.RecordLength == RecordLength_ && image.LocaleID == LocaleID_;
}

void TDataCursor::MakeDefaultImage(const std::vector<TFieldDescriptor>& fields) {
  TDefaultImage image;
  image.Table = Table_;
  image.FieldCount = fields.size();
  image.RecordLength = RecordLength_;
  image.LocaleID = LocaleID_;
  image.Record.assign(std::max<size_t>(RecordLength_, RecordHeaderSize), 0);
  image.Usable = DefaultSlotsApart(fields, image.Record.size());
  try {
    for (size_t i = 0; image.Usable && i < fields.size(); ++i) {
      const TFieldDescriptor& desc = fields[i];
      const auto position = static_cast<int32_t>(i + 1);
      if (!HasWrittenDefault(desc)) continue;
      if (DefaultTakesItsMoment(desc)) {
        image.MomentFields.push_back(position);
      } else {
        WriteDefault(desc, position, image.Record);
      }
    }
  } catch (...) {
    // The conversion per record raises it again, for every record.
    image.Usable = false;
  }
  DefaultImage_ = std::move(image);
}

void TDataCursor::WriteDefault(const TFieldDescriptor& desc, int32_t field,
                               std::span<uint8_t> record) try {
  const std::string text(TrimView(desc.DefaultValue));
  auto is = [&](const char* name) { return AnsiSameText(text, name); };
  uint8_t value[BCD_SIZE] = {};
  size_t size = desc.PhysicalSize;
  switch (desc.FieldType) {
    case fldSTRING: {
      const std::string s = is("CURRENT_GUID") ? NewGuidText() : desc.DefaultValue;
      SetTableFieldData(field, record, reinterpret_cast<const uint8_t*>(s.c_str()), s.size() + 1);
      return;
    }
    case fldDATE:
      PutLE32(value, static_cast<uint32_t>(is("CURRENT_DATE") ? StoredNow().Day
                                                              : StoredDate(SqlTextToDate(text))));
      break;
    case fldBOOLEAN: value[0] = SqlTextToBoolean(text) ? 1 : 0; break;
    case fldSMALLINT:
      PutLE16(value, static_cast<uint16_t>(ValueTextInteger(text, INT16_MIN, INT16_MAX)));
      break;
    case fldWORD: PutLE16(value, static_cast<uint16_t>(ValueTextInteger(text, 0, 65535))); break;
    case fldINTEGER:
      PutLE32(value, static_cast<uint32_t>(ValueTextInteger(text, INT32_MIN, INT32_MAX)));
      break;
    case fldLARGEINT: PutLE64(value, static_cast<uint64_t>(ValueTextInteger(text))); break;
    case fldFLOAT: PutLEDouble(value, SqlTextToFloat(text)); break;
    case fldBCD: {
      const TBcd bcd = CurrencyToBcd(desc.PhysicalDecimals, SqlTextToCurrency(text));
      std::memcpy(value, bcd.data(), bcd.size());
      size = bcd.size();
      break;
    }
    case fldTIME:
      PutLE32(value, static_cast<uint32_t>(is("CURRENT_TIME") ? StoredNow().Msecs
                                                              : StoredTime(SqlTextToTime(text))));
      break;
    case fldTIMESTAMP: {
      // The clock is read for the names of the moment only.
      double stamp = 0;
      if (is("CURRENT_TIMESTAMP")) {
        const TStoredNow now = StoredNow();
        stamp = static_cast<double>(now.Day) * MSECS_PER_DAY + now.Msecs;
      } else if (is("CURRENT_DATE")) {
        stamp = static_cast<double>(StoredNow().Day) * MSECS_PER_DAY;
      } else if (is("CURRENT_TIME")) {
        stamp = StoredNow().Msecs;
      } else {
        stamp = StoredTimeStamp(SqlTextToDateTime(text));
      }
      PutLEDouble(value, stamp);
      break;
    }
    default: return;
  }
  SetTableFieldData(field, record, value, std::min<size_t>(size, sizeof value));
} catch (const EConvertError&) {
  // A text the table's creation would have refused: a damaged header.
  Raise(TOLVAN_INVALIDVCHKSTRUCT, desc.Name);
}

// ---- Limits -----------------------------------------------------------------------

void TDataCursor::ValidateRecord(std::span<const uint8_t> record) const {
  CheckRecord(record);
  // Only the fields with a check (listed when the field list was built from
  // these descriptors), in field order: the first failing field raises.
  const auto& fields = Table_->DataFile().Fields();
  for (const uint32_t i : ValidatedFields_) {
    if (i >= fields.size()) break;
    const TFieldDescriptor& desc = fields[i];
    // Its not-null byte, read where GetTableFieldData reads it: the field at
    // this position, unless the cursor names fields by their stored numbers.
    const bool isNull = FieldsByNumber ? GetTableFieldData(static_cast<int32_t>(i + 1), record)
                                       : FieldValue(desc, record.data(), record.size())[-1] == 0;
    if (desc.Required && isNull) Raise(TOLVAN_REQDERR, desc.Name);
    if (isNull && desc.FieldType != fldSTRING) continue;
    if (!desc.MinValue.empty() && !CheckFieldLimit(desc, desc.MinValue, true, record)) {
      Raise(TOLVAN_MINVALERR, desc.Name);
    }
    if (!desc.MaxValue.empty() && !CheckFieldLimit(desc, desc.MaxValue, false, record)) {
      Raise(TOLVAN_MAXVALERR, desc.Name);
    }
  }
}

bool TDataCursor::CheckFieldLimit(const TFieldDescriptor& desc, const std::string& limit,
                                  bool minimum, std::span<const uint8_t> record) const try {
  const int32_t field = Table_->DataFile().GetFieldIndex(desc.Name);
  std::vector<uint8_t> value(std::max<size_t>(desc.PhysicalSize, BCD_SIZE) + 1, 0);
  GetTableFieldData(field, record, value);
  const std::string text(TrimView(limit));
  // -1, 0, 1: the value against the limit.
  auto order = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
  int cmp = 0;
  switch (desc.FieldType) {
    case fldSTRING: {
      const std::string s(reinterpret_cast<const char*>(value.data()),
                          strnlen(reinterpret_cast<const char*>(value.data()), value.size()));
      cmp = LocaleCompareStr(LocaleID_, s, text, false);
      break;
    }
    case fldDATE:
      cmp = order(static_cast<int32_t>(GetLE32(value.data())), StoredDate(SqlTextToDate(text)));
      break;
    case fldTIME:
      cmp = order(static_cast<int32_t>(GetLE32(value.data())), StoredTime(SqlTextToTime(text)));
      break;
    case fldTIMESTAMP:
      cmp = order(GetLEDouble(value.data()), StoredTimeStamp(SqlTextToDateTime(text)));
      break;
    case fldBOOLEAN: {
      // FALSE orders below TRUE: a minimum of TRUE rejects FALSE and a
      // maximum of FALSE rejects TRUE, as for any ordered type.
      cmp = order(value[0] != 0 ? 1 : 0, SqlTextToBoolean(text) ? 1 : 0);
      break;
    }
    case fldSMALLINT:
      cmp = order(static_cast<int16_t>(GetLE16(value.data())), ValueTextInteger(text));
      break;
    case fldWORD:
      cmp = order(static_cast<int64_t>(GetLE16(value.data())), ValueTextInteger(text));
      break;
    case fldINTEGER:
      cmp = order(static_cast<int32_t>(GetLE32(value.data())), ValueTextInteger(text));
      break;
    case fldLARGEINT:
      cmp = order(static_cast<int64_t>(GetLE64(value.data())), ValueTextInteger(text));
      break;
    case fldFLOAT: cmp = order(GetLEDouble(value.data()), SqlTextToFloat(text)); break;
    case fldBCD: {
      const TBcd limitBcd = CurrencyToBcd(desc.PhysicalDecimals, SqlTextToCurrency(text));
      cmp = order(BcdToCurrency(std::span<const uint8_t, 34>(value.data(), 34)),
                  BcdToCurrency(std::span<const uint8_t, 34>(limitBcd)));
      break;
    }
    default: return true;
  }
  return minimum ? cmp >= 0 : cmp <= 0;
} catch (const EConvertError&) {
  // A text the table's creation would have refused: a damaged header.
  Raise(TOLVAN_INVALIDVCHKSTRUCT, desc.Name);
}

// ---- Counters and hash ------------------------------------------------------------

void TDataCursor::AssignAutoIncValues(std::span<uint8_t> record, bool afterWrite) {
  if (!HasAutoIncrement_) return;
  if (afterWrite) {
    RaiseAutoIncCounter(record);
    GetSession().LastAutoInc = static_cast<int32_t>(Table_->DataFile().GetLastAutoInc());
    return;
  }
  TDataFile& data = Table_->DataFile();
  const auto& fields = data.Fields();
  for (const uint16_t i : data.AutoIncFieldPositions()) {
    const TFieldDescriptor& desc = fields[i];
    const int32_t field = i + 1;
    uint8_t bytes[4] = {};
    if (!GetTableFieldData(field, record, bytes)) continue;  // a given value is kept
    const uint32_t last = data.GetLastAutoInc();
    if (last >= AutoIncLargest) Raise(TOLVAN_MAXVALERR, desc.Name);
    const uint32_t next = last + 1;
    PutLE32(bytes, next);
    SetTableFieldData(field, record, bytes, sizeof bytes, true);
  }
}

void TDataCursor::RaiseAutoIncCounter(std::span<const uint8_t> record) {
  if (!HasAutoIncrement_) return;
  TDataFile& data = Table_->DataFile();
  for (const uint16_t i : data.AutoIncFieldPositions()) {
    uint8_t bytes[4] = {};
    if (GetTableFieldData(i + 1, record, bytes)) continue;
    // A negative value lies below every number the counter hands out.
    const auto written = static_cast<int32_t>(GetLE32(bytes));
    if (written > 0 && static_cast<uint32_t>(written) > data.GetLastAutoInc())
      data.SetLastAutoInc(static_cast<uint32_t>(written));
  }
}

void TDataCursor::AssignRecordID(std::span<uint8_t> record, bool afterWrite) {
  TDataFile& data = Table_->DataFile();
  if (afterWrite) {
    const uint32_t id = GetBufferRecordID(record);
    if (id > data.GetLastRecordID()) data.SetLastRecordID(id);
    return;
  }
  if (KeepRecordIDs) return;
  uint32_t next = data.GetLastRecordID() + 1;
  if (next == 0) next = 1;
  SetBufferRecordID(record, next);
}

TDigest TDataCursor::ComputeRecordHash(std::span<const uint8_t> record) const {
  CheckRecord(record);
  const TDataFile& data = Table_->DataFile();
  return CalcRecordHash(record.data(), RecordLength_, data.Fields(), data.BlobFieldPositions());
}

void TDataCursor::CheckUncheckedRecordHash(uint32_t n, TRecord* buffer, bool pinned) {
  const std::span<const uint8_t> record(buffer->Data(), buffer->Size());
  if (record.size() < std::max<size_t>(RecordLength_, RecordHeaderSize) ||
      GetRecordStatus(record.data()) != RECORD_ACTIVE) {
    return;
  }
  if (ComputeRecordHash(record) == GetRecordHash(record.data())) {
    Table_->NoteRecordHashChecked(n);
    return;
  }
  if (pinned) ReleaseRecordBuffer(buffer);
  Raise(TOLVAN_FILECORRUPT);
}

// ---- Current record -----------------------------------------------------------------

void TDataCursor::ReadCurrentRecord() {
  const uint32_t n = Navigator_ ? Navigator_->GetPhysicalRecordNumber() : PhysicalRecord_;
  PhysicalRecord_ = n;
  if (n == 0 || (Bof_ && Eof_)) return;
  ReadRecordAt(n);
}

void TDataCursor::ReadRecordAt(uint32_t n, int direction, bool readAhead) {
  if (n == 0) Raise(TOLVAN_NOCURRREC);
  // Past the end: the table was emptied or cut back by another user since.
  if (n > Table_->GetPhysicalRecordCount()) Raise(TOLVAN_KEYORRECDELETED);
  CopyRecordIn(n, direction, readAhead);
}

void TDataCursor::CopyRecordIn(uint32_t n, int direction, bool readAhead) {
  TRecord* buffer = nullptr;
  // A temporary table (a statement's result) walked in a direction: the
  // records the cache does not hold come from the cursor's window, a run
  // read at once, instead of a buffer of the cache each. The record is what
  // a buffer read from the file would give; only the buffer's own note of
  // its number is left out, and nothing reads that but the cache.
  std::span<const uint8_t> window;
  TDataFile& file = Table_->DataFile();
  // There a buffer the cache holds is copied unpinned: nothing below takes
  // buffers.
  bool pinned = true;
  if (readAhead && Temporary) {
    Retry([&] {
      TBuffer* got = nullptr;
      const bool done =
          file.CopyBufferOrWindow(ReadWindow_, this, 0, n, direction, got, window, pinned);
      buffer = static_cast<TRecord*>(got);
      return done;
    });
  } else {
    Retry([&] { return Table_->GetRecordBuffer(this, n, direction, readAhead, buffer); });
  }
  if (!buffer) {
    if (!ChangeTracking && window.size() < RecordHeaderSize) file.RaiseBuffersCorrupt();
    std::memcpy(CurrentRecord_.data(), window.data(),
                std::min<size_t>(CurrentRecord_.size(), window.size()));
  } else {
    uint8_t* const data = buffer->Data();
    // A live record notes its own number in its buffer, as GetRecordBuffer
    // does for `storeOwnNumber`, with the header check of TRecord's
    // accessors made once. Only a link that differs goes through StoreLink,
    // which also notes that the buffer no longer holds the file's bytes (a
    // commit's journal must then read the old bytes from the file).
    if (!ChangeTracking) {
      if (buffer->Size() < RecordHeaderSize) file.RaiseBuffersCorrupt();
      if (GetRecordStatus(data) != RECORD_DELETED && GetRecordLink(data) != n) buffer->StoreLink(n);
    }
    CheckRecordHash(n, buffer, pinned);
    std::memcpy(CurrentRecord_.data(), data,
                std::min<size_t>(CurrentRecord_.size(), buffer->Size()));
    if (pinned) ReleaseRecordBuffer(buffer);
  }
  // SetBufferRecordNumber written out, with its length check and error,
  // without the call.
  if (CurrentRecord_.size() < std::max<size_t>(RecordLength_, RecordHeaderSize)) {
    Raise(TOLVAN_INVALIDBLOBLEN);
  }
  SetRecordLink(CurrentRecord_.data(), n);
}

uint16_t TDataCursor::GetCurrentRecord(std::span<uint8_t> record, bool lock) {
  if (IsRemote()) return RemoteGetCurrentRecord(record, lock);
  CheckRecord(record);
  BeginRead();
  TCursorReadEnd end(*this);
  if (lock && !Bof_ && !Eof_) {
    // A deleted record is refused whatever the cursor's mode: editing it
    // would revive a slot of the free chain. Only the pessimistic hash
    // compare, which looks for other users' changes, is skipped by an
    // Exclusive cursor.
    const auto refused = [&](bool compareHash) {
      return GetBufferStatus(CurrentRecord_) == RECORD_DELETED ||
             (compareHash && GetBufferRecordHash(CurrentRecord_) != GetBufferRecordHash(record));
    };
    const uint32_t n = GetBufferRecordNumber(CurrentRecord_);
    const bool pessimistic = GetSession().LockProtocol == lpPessimistic;
    if (pessimistic) LockRecord(n);
    // The record is read again whatever refreshed the cursor on the way (the
    // start of the read or the lock): a change found there moves only the
    // cursor's place, and comparing with the record as last read would let
    // an edit go on over another user's change.
    try {
      ReadRecordAt(n);
    } catch (...) {
      if (pessimistic) UnlockRecord(n);
      throw;
    }
    std::memcpy(BeforeImage_.data(), CurrentRecord_.data(), RecordLength_);
    if (refused(!pessimistic || !Exclusive)) {
      if (pessimistic) UnlockRecord(n);
      Raise(TOLVAN_KEYORRECDELETED);
    }
  } else if (!lock) {
    ReadCurrentRecord();
  }
  if (Bof_ || Eof_) {
    std::fill(record.begin(), record.end(), 0);
    if (Bof_ && Eof_) return TOLVAN_NOCURRREC;
    return Bof_ ? TOLVAN_BOF : TOLVAN_EOF;
  }
  std::memcpy(record.data(), CurrentRecord_.data(), RecordLength_);
  return 0;
}

void TDataCursor::CancelRecord() {
  if (IsRemote()) return RemoteCancelRecord();
  if (GetSession().LockProtocol == lpPessimistic && Table_) {
    const uint32_t n = GetBufferRecordNumber(CurrentRecord_);
    if (n != 0 && !SkipsLocks() && Table_->IsRecordLocked(n)) UnlockRecord(n);
  }
  std::fill(BeforeImage_.begin(), BeforeImage_.end(), 0);
}

// ---- Flush and locks ------------------------------------------------------------------

void TDataCursor::FlushBuffers(bool force, bool trim, bool blobHeader, bool indexHeader,
                               bool dataHeader) {
  if (IsRemote()) return RemoteFlushBuffers(force, trim, blobHeader, indexHeader, dataHeader);
  if (!Exclusive || force) {
    Table_->FlushBuffers(trim, dataHeader, false, blobHeader, indexHeader);
  } else {
    Table_->MarkHeadersDirty(dataHeader, indexHeader, blobHeader);
  }
  SaveChangeCounters();
}

void TDataCursor::FlushOSBuffers() {
  if (IsRemote()) {
    RemoteLockRequest(REQUEST_FLUSHOSBUFFERS, 0);
    return;
  }
  Table_->FlushOSBuffers();
}

void TDataCursor::LockRecord(uint32_t record) {
  if (record == 0) record = PhysicalRecord_;
  if (SkipsLocks()) return;
  const bool changed = Table_->LockRecord(record);
  if (changed || TableChanged()) {
    SaveChangeCounters();
    RefreshRangeAndFilters();
    ResyncPosition();
    ReadCurrentRecord();
  }
}

void TDataCursor::UnlockRecord(uint32_t record) {
  if (IsRemote()) {
    RemoteLockRequest(REQUEST_UNLOCKRECORD, record);
    return;
  }
  if (SkipsLocks()) return;
  Table_->UnlockRecord(record);
}

void TDataCursor::LockTable() {
  if (IsRemote()) {
    RemoteLockRequest(REQUEST_LOCKTABLE, 0);
    return;
  }
  if (SkipsLocks()) return;
  if (Table_->LockTable() || TableChanged()) {
    SaveChangeCounters();
    RefreshRangeAndFilters();
    ResyncPosition();
  }
}

void TDataCursor::UnlockTable() {
  if (IsRemote()) {
    RemoteLockRequest(REQUEST_UNLOCKTABLE, 0);
    return;
  }
  if (SkipsLocks()) return;
  Table_->UnlockTable();
}

void TDataCursor::AcquireWriteLock() {
  if (SkipsLocks()) return;
  if (Table_->AcquireWriteLock() || TableChanged()) {
    SaveChangeCounters();
    RefreshRangeAndFilters();
    ResyncPosition();
    ReadCurrentRecord();
  }
}

void TDataCursor::ReleaseWriteLock() {
  if (SkipsLocks()) return;
  Table_->ReleaseWriteLock();
}

bool TDataCursor::LockSemaphore(int32_t n) {
  if (IsRemote()) return RemoteLockRequest(REQUEST_LOCKSEMAPHORE, static_cast<uint32_t>(n));
  return SkipsLocks() || Table_->LockSemaphore(n);
}
bool TDataCursor::UnlockSemaphore(int32_t n) {
  if (IsRemote()) return RemoteLockRequest(REQUEST_UNLOCKSEMAPHORE, static_cast<uint32_t>(n));
  return SkipsLocks() || Table_->UnlockSemaphore(n);
}

}  // namespace tolvan
