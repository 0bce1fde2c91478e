// Cursor life, open and close, change detection and full-text parameters.
#include "engine/tables/cursor.h"

#include <algorithm>
#include <exception>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/locales.h"
#include "engine/base/localestringlist.h"
#include "engine/base/textutils.h"
#include "engine/base/textwords.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/blobbuffer.h"
#include "engine/tables/datatable.h"
#include "engine/tables/fulltext.h"
#include "engine/tables/remotecursor.h"

namespace tolvan {

// Registering with the database comes last. When the request for a remote handle throws, the
// destructor does not run, so an earlier AddCursor would leave the database pointing at a cursor
// that no longer exists.
TDataCursor::TDataCursor(TDataDirectoryBase& database, bool handleFromStatement)
    : TSafeObject(database.Session.HandleTable()),
      Database_(&database),
      HandleFromStatement_(handleFromStatement) {
  if (IsRemote() && !handleFromStatement) RemoteHandle_ = CreateRemoteCursor(database);
  TextIndexUpkeep = &FullTextUpkeep();
  database.AddCursor(*this);
}

TDataDirectoryBase& TDataCursor::Database() const {
  if (!Database_) Raise(TOLVAN_OSENOENT);
  return *Database_;
}

// Close has to run while Database_ is still set: it tells a remote cursor by it and hands the open
// table back through it. Once Database_ is null, the destructor neither frees a server handle nor
// calls RemoveCursor.
void TDataCursor::DetachFromDatabase() {
  try {
    Close(false);
  } catch (const ETOLVANEngineError&) {
  }
  Database_ = nullptr;
}

TDataCursor::~TDataCursor() {
  try {
    Close(true);
  } catch (const ETOLVANEngineError&) {
  }
  OpenBlobs_.clear();
  SpareBlobs_.clear();
  // A statement's result cursor is the server statement's to free.
  if (Database_ && IsRemote() && !StatementCursor && !HandleFromStatement_)
    FreeRemoteCursor(*Database_, RemoteHandle_);
  if (Database_) Database_->RemoveCursor(*this);
}

void TDataCursor::Raise(uint16_t code, const std::string& field) const {
  TErrorContext context;
  context.Database = GetDatabaseName();
  context.Table = GetDisplayName();
  context.Field = field;
  RaiseError(code, std::move(context));
}

// A plain callback for TErrorTableScope: `cursor` is the `this` that TableErrorScope passed, so
// the cursor must outlive the scope. A database name already in the context is kept.
void TDataCursor::NameTableInError(const void* cursor, TErrorContext& context) {
  const auto& self = *static_cast<const TDataCursor*>(cursor);
  context.Table = self.GetDisplayName();
  if (context.Database.empty()) context.Database = self.GetDatabaseName();
}

void TDataCursor::RaiseForIndex(uint16_t code, const std::string& index) const {
  TErrorContext context;
  context.Database = GetDatabaseName();
  context.Table = GetDisplayName();
  context.Index = index;
  RaiseError(code, std::move(context));
}

void TDataCursor::SetTableName(const std::string& name) {
  if (Opened_) Raise(TOLVAN_TABLEOPEN);
  std::string trimmed(TrimView(name));
  const std::string& ext = Database().Settings().TableDataExtension;
  // The extension goes before the length is cut. With ".dat" as the extension, a 58-character name
  // plus ".dat" is 62 long; cutting to 60 first would leave a stray ".d" at the end. A name that
  // is nothing but the extension is kept, since it must be longer than the extension to lose it.
  if (!ext.empty() && trimmed.size() > ext.size() &&
      AnsiSameText(std::string_view(trimmed).substr(trimmed.size() - ext.size()), ext)) {
    trimmed.resize(trimmed.size() - ext.size());
  }
  if (trimmed.size() > MaxCursorTableName) trimmed.resize(MaxCursorTableName);
  TableName_ = std::move(trimmed);
}

void TDataCursor::SetDisplayName(const std::string& name) { DisplayName_ = name.substr(0, 255); }

std::string TDataCursor::GetDisplayName() const {
  return DisplayName_.empty() ? TableName_ : DisplayName_;
}

// ---- Open and close -------------------------------------------------------

void TDataCursor::Open(int replyMode) {
  if (Opened_) return;
  FreeFieldList();
  // Slot 128 is neither an index slot nor physical order: it marks the time before OpenLocal
  // selects an index.
  IndexSlot_ = OpeningSlot;
  if (IsRemote()) return RemoteOpen(replyMode);
  const bool verify = !OpenForRepair && !FieldsByNumber;
  Table_ = &Database().OpenTable(TableName_, DisplayName_, Exclusive, Temporary, StatementCursor,
                                 PhysicalOrder, ReuseOpenTable, verify);
  // Set before OpenLocal because Close returns at once for a cursor that is not open; otherwise a
  // failure below would leave the table without its CloseTable.
  Opened_ = true;
  try {
    OpenLocal();
  } catch (...) {
    Close(false);
    throw;
  }
}

// Fills the cursor from the opened table. The steps depend on each other: the record length must
// be known before the buffers are made, and the index file and range bounds before an index is
// selected. Open closes the cursor again when any step throws.
void TDataCursor::OpenLocal() {
  TDataTable& table = *Table_;
  if (table.IsReadOnly()) ReadOnly = true;
  // NoLocks is taken from the table at every open, while ReadOnly is only ever raised here, so a
  // caller's own ReadOnly stays in force.
  NoLocks = table.IsReadOnlyFiles();
  if (NoLocks) ReadOnly = true;
  TDataFile& data = table.DataFile();
  LocaleID_ = data.GetLocaleID();
  Collation_ = &CollationTableOf(CollationKindOf(LocaleID_));
  RecordLength_ = data.GetRecordLength();
  // The counters are noted before fields and record count are read, so a change by another user in
  // between shows up as a difference at the next check instead of being missed.
  SaveChangeCounters();
  BuildFieldList();
  MakeRecordBuffers();
  if (!table.IndexFile()) Raise(TOLVAN_INDEXCORRUPT);
  Position_ = 1;
  // Bounds count from 1 and include both ends; an empty table gives 1 to 0, a range that holds
  // nothing.
  RangeStart_ = 1;
  RangeEnd_ = data.GetRecordCount();
  RangeActive_ = false;
  LowKey_.fill(0);
  HighKey_.fill(0);
  UseRecordSet_ = false;
  Bof_ = Eof_ = false;
  // A table whose index file was recreated gets its primary index back from
  // its records at every open while it stays marked.
  if (table.NeedsRepair() && !OpenForRepair) {
    ResetIndexDefinitions();
    // Rebuilding the primary index recounts the live records, so the end taken above may no longer
    // hold.
    RangeEnd_ = data.GetRecordCount();
  }
  // A repair cursor gets no active index and no place, since the indexes may be what is being
  // mended; its slot stays at OpeningSlot.
  if (!OpenForRepair) {
    try {
      SelectIndex(PhysicalOrder ? PhysicalOrderSlot : 0);
      SetToBegin();
    } catch (...) {
      table.ReleaseOnDemandReadLock();
      throw;
    }
    table.ReleaseOnDemandReadLock();
  }
}

void TDataCursor::MakeRecordBuffers() {
  for (auto* buffer : {&CurrentRecord_, &BeforeImage_, &WorkRecord_, &SpareRecord_}) {
    buffer->assign(RecordLength_, 0);
  }
  // Made whenever the record length was set.
  NoteLayoutChange();
}

void TDataCursor::BuildFieldList() {
  HasValidation_ = HasDefaults_ = HasComputed_ = HasAutoIncrement_ = false;
  ValidatedFields_.clear();
  DefaultImage_ = {};
  const auto& tableFields = Table_->DataFile().Fields();
  Fields_.clear();
  Fields_.reserve(tableFields.size());
  for (const TFieldDescriptor& desc : tableFields) {
    TCursorField field;
    field.Desc = desc;
    if (desc.FieldType == fldINTEGER && desc.SubType == fldstAUTOINC) HasAutoIncrement_ = true;
    if (desc.Required || !desc.MinValue.empty() || !desc.MaxValue.empty()) {
      HasValidation_ = true;
      // The field is not yet in the list, so the size is its position from 0: a required third
      // field is noted as 2.
      ValidatedFields_.push_back(static_cast<uint32_t>(Fields_.size()));
    }
    if (!desc.DefaultValue.empty()) HasDefaults_ = true;
    // An ordinary cursor's fields originate in its own table. A statement's result keeps just the
    // stored field number, and in physical order not even that: OriginFieldNo stays 0 until
    // something else sets it.
    if (!StatementCursor) {
      SetOrigin(field);
    } else if (!PhysicalOrder) {
      field.OriginFieldNo = desc.FieldNo;
    }
    Fields_.push_back(std::move(field));
  }
  NoteComputedFields();
  NoteLayoutChange();
}

void TDataCursor::NoteComputedFields() {
  AnyComputed_ = std::any_of(Fields_.begin(), Fields_.end(),
                             [](const TCursorField& f) { return f.Desc.Computed != 0; });
}

void TDataCursor::SetOrigin(TCursorField& field) const {
  SetOriginText(field, field.Desc.Name);
  field.OriginFieldNo = field.Desc.FieldNo;
}

void TDataCursor::SetOriginText(TCursorField& field, const std::string& name) const {
  field.Origin = (TableName_ + "." + name).substr(0, MaxOriginLength);
  const std::string database =
      GetSession().IsRemoteClientSession() ? Database().Name : Database().Folder;
  field.OriginDatabase = database.substr(0, MaxOriginLength);
}

void TDataCursor::FreeFieldList() {
  Fields_.clear();
  HasValidation_ = HasDefaults_ = HasComputed_ = HasAutoIncrement_ = false;
  ValidatedFields_.clear();
  AnyComputed_ = false;
  DefaultImage_ = {};
  NoteLayoutChange();
}

// Takes the cursor down step by step. A step that throws does not stop the others: the first
// exception is kept and rethrown at the very end, when the cursor is fully reset and can be opened
// again. A second call does nothing.
void TDataCursor::Close(bool discardTemporary) {
  if (!Opened_) return;
  std::exception_ptr failure;
  auto keepGoing = [&](auto step) {
    try {
      step();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  if (IsRemote()) keepGoing([&] { RemoteClose(); });
  keepGoing([&] { FreeAllBlobs(true, true); });
  keepGoing([&] { ClearFilters(); });
  UseRecordSet_ = false;
  RangeActive_ = false;
  LowKey_.fill(0);
  HighKey_.fill(0);
  for (auto* buffer : {&CurrentRecord_, &BeforeImage_, &WorkRecord_, &SpareRecord_}) {
    buffer->clear();
  }
  ReadWindow_.Release();
  Position_ = RangeStart_ = RangeEnd_ = 0;
  Bof_ = Eof_ = false;
  // Changed full-text parameters reach the index file here at the latest, while Table_ is still
  // set; WriteTextIndexParams does nothing without it. The flags are then cleared even if the
  // write failed, and the failure is passed on at the end.
  if (TextParamsChanged_ && Table_ && !IsRemote()) keepGoing([&] { WriteTextIndexParams(); });
  TextParamsChanged_ = TextParamsLoaded_ = false;
  // With the count at 0, one ReleaseReadLock lets go of the lock. Left at 3, say, that call would
  // merely lower it to 2 and the table would be closed with its read lock held.
  ReadDepth_ = 0;
  if (StrictReadLock_) keepGoing([&] { ReleaseReadLock(); });
  if (Table_) {
    TDataTable& table = *Table_;
    keepGoing([&] {
      Database().CloseTable(table, discardTemporary, StatementCursor, PhysicalOrder,
                            ReuseOpenTable);
    });
  }
  Table_ = nullptr;
  LocaleID_ = 0;
  Collation_ = nullptr;
  RecordLength_ = 0;
  FreeFieldList();
  // The navigator works on the tree and the tree on the key layout, so they go in that order.
  Navigator_.reset();
  Tree_.reset();
  KeyLayout_.reset();
  SlotLayouts_.clear();
  IndexSlot_ = 0;
  KeySize_ = 0;
  RemoteKeyed_ = false;
  Opened_ = false;
  if (failure) std::rethrow_exception(failure);
}

// ---- Change detection -----------------------------------------------------

void TDataCursor::SaveChangeCounters() {
  if (!Table_) return;
  SavedCounters_ = {Table_->GetDataChangeCount(), Table_->GetIndexChangeCount(),
                    Table_->HasBlobFields() ? Table_->GetBlobChangeCount() : 0};
}

// Nobody else can change a table held exclusively or read-only on disk, so those cursors skip the
// comparison. The saved counters are those of SaveChangeCounters, in the order data, index, BLOB.
bool TDataCursor::TableChanged() const {
  if (!Table_ || Exclusive || NoLocks) return false;
  // Every read asks: the counters are compared one at a time, the BLOB
  // file's only when the others stay.
  if (Table_->GetDataChangeCount() != SavedCounters_[0] ||
      Table_->GetIndexChangeCount() != SavedCounters_[1]) {
    return true;
  }
  // No BLOB file counts 0 whatever the fields are: the fields are looked at
  // only for a count that is not 0.
  const uint32_t blobChanges = Table_->GetBlobChangeCount();
  // With a BLOB count of 7 but no BLOB fields this compares 0 with the 0 that SaveChangeCounters
  // stored, so the table counts as unchanged.
  return (blobChanges != 0 && Table_->HasBlobFields() ? blobChanges : 0) != SavedCounters_[2];
}

void TDataCursor::RefreshIfChanged() {
  if (RefreshSuspended || !TableChanged()) return;
  // Saved before the rebuild: a change that arrives while the sets are being made differs from
  // these counters and is picked up by the next check.
  SaveChangeCounters();
  RefreshRangeAndFilters();
  ResyncPosition();
}

void TDataCursor::BeginOutermostRead() {
  if (!Table_) Raise(TOLVAN_INDEXCORRUPT);
  // Counted before the refresh, so that reads the refresh makes through BeginRead are nested ones
  // and do not start a refresh of their own.
  if (++ReadDepth_ > 1) return;
  try {
    // A filtered cursor must see every change, or its sets go stale: it
    // reads the counters under the read lock.
    if (GetSession().StrictChangeDetection || BitmapNeeded_) {
      RefreshUnderReadLock();
    } else {
      RefreshIfChanged();
    }
  } catch (...) {
    // Takes back both the count and any lock, so a caller whose BeginRead threw must not call
    // ReleaseReadLock; InRead therefore begins outside its try block.
    ReleaseReadLock();
    throw;
  }
}

void TDataCursor::RefreshUnderReadLock() {
  if (!Table_) return;
  if (!NoLocks && !Exclusive && !StrictReadLock_) {
    Table_->AcquireReadLock();
    // Noted after the lock was obtained: if AcquireReadLock throws, no later release gives back a
    // lock that was not taken.
    StrictReadLock_ = true;
  }
  // A callback may answer otherwise from one read to the next, so its set
  // is built again on each read, changed table or not; not for the reads
  // of a value that an expression is loading (a memo), which would rebuild
  // the sets in the middle of a test.
  if (!RefreshSuspended && !BuildingFilterSets_ && !ComputingNow_ && HasActiveCallbackFilter()) {
    SaveChangeCounters();
    // The reads of the rebuild do not start another.
    BuildingFilterSets_ = true;
    try {
      RefreshRangeAndFilters();
    } catch (...) {
      BuildingFilterSets_ = false;
      throw;
    }
    BuildingFilterSets_ = false;
    // The rebuilt sets may no longer hold the record the cursor stood on, so its place is found
    // again in them.
    ResyncPosition();
    return;
  }
  RefreshIfChanged();
}

void TDataCursor::EndOutermostRead() {
  // A count of 2 drops to 1 and the lock stays; 1 drops to 0 and goes on to the release. A count
  // of 0 also goes on, which Close and Refresh rely on.
  if (ReadDepth_ > 0 && --ReadDepth_ > 0) return;
  if (!Table_) return;
  if (StrictReadLock_) {
    // Cleared first, so that a release that throws is not tried a second time.
    StrictReadLock_ = false;
    Table_->ReleaseReadLock();
  }
  Table_->ReleaseOnDemandReadLock();
}

void TDataCursor::Resync() {
  SaveChangeCounters();
  if (Table_) ResyncPosition();
}

void TDataCursor::Refresh() {
  if (IsRemote()) return RemoteMove(REQUEST_REFRESH, true, true);
  // No read is counted here: from a count of 0, ReleaseReadLock reaches EndOutermostRead, which
  // gives the lock back.
  RefreshUnderReadLock();
  ReleaseReadLock();
}

// ---- Full-text parameters -------------------------------------------------

void TDataCursor::LoadTextIndexParams() {
  if (TextParamsLoaded_) return;
  if (IsRemote()) return RemoteLoadTextIndexParams();
  if (!Table_) Raise(TOLVAN_INDEXCORRUPT);
  // Read into a local first: a failure leaves the cursor's parameters as they were and still
  // marked as not loaded.
  TTextIndexParams params;
  bool present = false;
  try {
    Retry([&] { return ReadRawParamChain(*Table_->IndexFile(), this, params, present); });
  } catch (...) {
    Table_->ReleaseOnDemandReadLock();
    throw;
  }
  Table_->ReleaseOnDemandReadLock();
  // An index file without stored parameters gets the defaults for the table's locale. They are
  // held in memory and not marked changed, so closing does not write them.
  if (!present) {
    TLocaleStringList words(LocaleID_);
    GetDefaultTextIndexParams(words, params.SpaceChars, params.IncludeChars);
    params.StopWords.clear();
    for (size_t i = 0; i < words.Count(); ++i) params.StopWords.push_back(words.Strings(i));
  }
  TextParams_ = std::move(params);
  TextParamsLoaded_ = true;
  TextParamsChanged_ = false;
}

// The reference points into TextParams_, so a later SetTextIndexParams or a reload changes what
// the caller sees.
const std::vector<std::string>& TDataCursor::GetTextIndexStopWords() {
  LoadTextIndexParams();
  return TextParams_.StopWords;
}

const TCharSet& TDataCursor::GetTextIndexSpaceChars() {
  LoadTextIndexParams();
  return TextParams_.SpaceChars;
}

const TCharSet& TDataCursor::GetTextIndexIncludeChars() {
  LoadTextIndexParams();
  return TextParams_.IncludeChars;
}

void TDataCursor::SetTextIndexParams(const std::vector<std::string>* stopWords,
                                     const TCharSet& spaceChars, const TCharSet& includeChars) {
  // Loading first gives a null `stopWords` something to keep, and sets the loaded flag, without
  // which the next getter would read the file's parameters over the new ones.
  LoadTextIndexParams();
  if (stopWords) TextParams_.StopWords = *stopWords;
  TextParams_.SpaceChars = spaceChars;
  TextParams_.IncludeChars = includeChars;
  TextParamsChanged_ = true;
}

// Clearing the changed flag as well keeps Close from writing the dropped parameters to the index
// file.
void TDataCursor::ForgetTextIndexParams() {
  TextParamsChanged_ = false;
  TextParamsLoaded_ = false;
}

void TDataCursor::WriteTextIndexParams() {
  if (!Table_) return;
  TDataTable& table = *Table_;
  // The write lock covers both the chain and the flush, so the lock is not given up between
  // changing the pages and flushing them.
  table.AcquireWriteLock();
  try {
    Retry([&] { return WriteRawParamChain(*table.IndexFile(), this, TextParams_); });
    table.FlushBuffers(false, false, false, false, false);
  } catch (...) {
    table.ReleaseWriteLock();
    throw;
  }
  table.ReleaseWriteLock();
  // Reached on success alone: after a failure the parameters still count as changed, and a direct
  // caller can try again.
  TextParamsChanged_ = false;
}

}  // namespace tolvan
