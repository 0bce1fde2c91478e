#include "engine/tables/datatable.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/base/os.h"
#include "engine/base/pathutils.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/openfiles.h"
#include "engine/tables/tabledefinition.h"
#include "engine/tables/tableswaphold.h"

namespace tolvan {

namespace {

constexpr uint32_t kInitialRecordSetSize = 8192;

}  // namespace

TDataTable::TDataTable(TDataDirectoryBase& database, const std::string& name)
    : Database_(database), Name_(name), Password_(database.Engine()) {
  RecordLocks_.SetSize(kInitialRecordSetSize);
  DeferredUnlocks_.SetSize(kInitialRecordSetSize);
  NotedLocks_.SetSize(kInitialRecordSetSize);
  Semaphores_.SetSize(MAX_SEMAPHORES);
  Context_.Engine = &database.Engine();
  Context_.TableName = GetDisplayName();
  Context_.DatabaseName = GetDatabaseName();
  Context_.ResolvePassword = [this](const TDigest& block) { return ResolvePassword(block); };
  Context_.Now = [] { return UtcNow(); };
  Context_.Log = [this](const std::string& line) { Database_.DoLog(line); };
  Data_ = std::make_unique<TDataFile>(database.Engine().Files(), this, Context_);
}

TDataTable::~TDataTable() {
  // Whatever is still cached is written unless the table is discarded; a
  // failure here has nobody left to report to. A transaction still running
  // (its rollback failed) was never committed: its cached changes and
  // headers are dropped unwritten and its transaction byte goes.
  try {
    if (Opened_) {
      OpenCount_ = 0;
      if (InTransaction_) {
        DropCommitWriteLock();
        Quietly([&] { DiscardBuffers(false, false, false); });
        Quietly([&] { CancelTransaction(); });
        ReleaseAllLocks();
        CloseFiles();
      } else {
        Close(true, true);
      }
    }
  } catch (...) {
  }
  if (Opened_) CloseFiles();
}

void TDataTable::SetName(const std::string& name) {
  Name_ = name;
  Context_.TableName = GetDisplayName();
}

void TDataTable::SetDisplayName(const std::string& name) {
  DisplayName_ = name;
  Context_.TableName = GetDisplayName();
}

void TDataTable::Raise(uint16_t code) const {
  TErrorContext context;
  context.Database = GetDatabaseName();
  context.Table = GetDisplayName();
  RaiseError(code, std::move(context));
}

bool TDataTable::HasBlobFields() const {
  return Data_->IsOpen() ? Data_->GetBlobFieldCount() > 0 : Blob_ != nullptr;
}

// ---- Files ------------------------------------------------------------------

namespace {

std::string TablePath(const TDataDirectoryBase& database, const std::string& name,
                      const std::string& extension) {
  return database.Folder + ExtractBareFileName(name, "") + extension;
}

}  // namespace

void TDataTable::SetFileNames(bool deleteOnClose) {
  const TEngineSettings& s = Database_.Settings();
  auto prepare = [&](TEngineFile* file, const std::string& ext, const std::string& tempExt) {
    if (!file) return;
    file->SetFileName(TablePath(Database_, Name_, Temporary ? tempExt : ext));
    file->Exclusive = Exclusive;
    // Without a usable lock file nobody can keep other writers out, so the
    // table is only read unless this process holds it exclusively.
    file->ReadOnly = Database_.NoLocking && !Exclusive;
    file->InMemory = Database_.IsInMemory();
    file->Temporary = deleteOnClose && Temporary;
  };
  prepare(Data_.get(), s.TableDataExtension, s.TableDataTempExtension);
  prepare(Index_.get(), s.TableIndexExtension, s.TableIndexTempExtension);
  prepare(Blob_.get(), s.TableBlobExtension, s.TableBlobTempExtension);
}

void TDataTable::MakeSizedFiles(uint32_t indexPageSize, uint32_t blobBlockSize) {
  TOpenFileRegistry& files = Database_.Engine().Files();
  if (!Index_ || Index_->GetBlockSize() != indexPageSize) {
    Index_ = std::make_unique<TIndexFile>(files, this, Context_, indexPageSize);
  }
  if (blobBlockSize == 0) {
    Blob_.reset();
  } else if (!Blob_ || Blob_->GetBlockSize() != blobBlockSize) {
    Blob_ = std::make_unique<TBlobFile>(files, this, Context_, blobBlockSize);
  }
}

void TDataTable::Open(bool uncounted, bool verify) {
  if (!uncounted) ++OpenCount_;
  if (Opened_) return;
  // A remote table holds no files: its headers come with the cursor's open
  // reply.
  if (IsRemote()) {
    Opened_ = true;
    return;
  }
  NeedsRepair_ = false;
  Opened_ = true;
  try {
    // Refused while the database is held; a swap of rewritten files that a
    // crash interrupted is finished first. Held until the files are open.
    const TTableOpenGuard guard(Database_, Name_);
    SetFileNames(Temporary);
    Data_->Open();
    // The BLOB file goes with BLOB fields, by the header's count or by the
    // descriptors: a damaged count must not hide the file from a repair,
    // which would then clear every BLOB value and leave the file unchecked.
    const auto& fields = Data_->Fields();
    const bool blobs = Data_->GetBlobFieldCount() > 0 ||
                       std::any_of(fields.begin(), fields.end(), [](const TFieldDescriptor& f) {
                         return f.FieldType == fldBLOB;
                       });
    MakeSizedFiles(Data_->GetIndexPageSize(), blobs ? Data_->GetBlobBlockSize() : 0);
    SetFileNames(Temporary);
    OpenIndexFile();
    if (Blob_) Blob_->Open();
    ReadOnly_ = Data_->ReadOnly || Index_->ReadOnly || (Blob_ && Blob_->ReadOnly);
    ReadOnlyFiles_ =
        Data_->ReadOnlyForced || Index_->ReadOnlyForced || (Blob_ && Blob_->ReadOnlyForced);
    if (ReadOnlyFiles_) ReadOnly_ = true;
    AttachJournal();
    LockEntry_ = nullptr;
    if (!Exclusive && !ReadOnlyFiles_ && Database_.Locks()) {
      LockEntry_ = Database_.Locks()->GetTableLocks(Name_);
      // A table that joined a whole-database transaction while closed: the
      // database holds its transaction byte already.
      if (InTransaction_ && !Database_.RestrictedTransaction) LockEntry_->MarkTransHeld();
    }
    const bool locked = LockEntry_ && LockEntry_->ReadLock();
    try {
      // A change that a killed writer left half done is put back first.
      RecoverHotJournal();
      ReadHeaders();
      if (verify) VerifyHeaders();
    } catch (...) {
      if (locked) Quietly([&] { LockEntry_->ReadUnlock(); });
      throw;
    }
    if (locked) LockEntry_->ReadUnlock();
  } catch (...) {
    // The table is left closed whatever keeps tables open: a failed open
    // holds no files.
    if (!uncounted && OpenCount_ > 0) --OpenCount_;
    CloseFiles();
    throw;
  }
}

void TDataTable::OpenIndexFile() {
  try {
    Index_->Open();
    return;
  } catch (const ETOLVANEngineError& e) {
    if (e.ErrorCode() == TOLVAN_OSENOENT) {
      RecreateIndexFile();
    } else if (e.ErrorCode() == TOLVAN_READERR) {
      // A file long enough for its header and index descriptors failed a
      // read of the disk, not of its own shortness: the file is sound as far
      // as anyone knows, and replacing it would drop every secondary and
      // unique index of the table over a passing fault. The open fails.
      const int64_t size = Index_->IsOpen() ? Index_->GetFileSize() : 0;
      if (size >= IndexDataOffset) {
        Index_->Close();
        throw;
      }
      // A file cut short may still hold the only copy of the secondary and
      // unique indexes: it is kept aside, never replaced, and the open fails
      // with the read error when it cannot be.
      Index_->Close();
      const TEngineSettings& s = Database_.Settings();
      const std::string backup = TablePath(Database_, Name_, s.TableIndexBackupExtension);
      if (Database_.Engine().Files().RenameFile(Index_->FileName(), Database_.IsInMemory(),
                                                backup) != 0) {
        throw;
      }
      Database_.DoLog("The index file of the table '" + GetDisplayName() +
                      "' could not be read; it was kept as '" + backup +
                      "' and an empty index file was made");
      RecreateIndexFile();
    } else {
      throw;
    }
  }
  NeedsRepair_ = true;
}

void TDataTable::RecreateIndexFile() {
  Index_->Close();
  Index_->CreateFile();
  Index_->SetIndexDescriptor(0, DefaultPrimaryIndex());
  Index_->SetIndexDescriptor(TextIndexSlot, EmptyTextIndex());
  Index_->WriteHeader(true);
  Index_->WriteIndexDescriptors(true);
  Index_->Close();
  Index_->Open();
}

void TDataTable::Close(bool discardTemporary, bool uncounted) {
  if (!Opened_) return;
  if (!uncounted && OpenCount_ > 0) --OpenCount_;
  if (InTransaction_ || (Database_.KeepTablesOpen && !uncounted && !Exclusive) || OpenCount_ > 0) {
    return;
  }
  if (IsRemote()) {
    // The server lets go of the session's locks; the record of them goes.
    RecordLocks_.ClearAll();
    TableLocked_ = false;
    Mirrored_ = false;
    Opened_ = false;
    return;
  }
  Quietly([&] { Rollback(); });
  if (Exclusive && !ReadOnly_) {
    if (discardTemporary && (Temporary || DiscardOnClose)) {
      DiscardBuffers(true, false, false);
      // The files go after this close: bytes of the data file held in
      // memory are not written either.
      Data_->DiscardHeldTail();
    } else {
      FlushBuffers(true, false, false, false, false);
    }
  }
  ReleaseAllLocks();
  Quietly([&] { DropEmptyJournal(); });
  CloseFiles();
}

void TDataTable::CloseFiles() {
  HashChecked_.ClearAll();
  Journal_.Detach();
  if (Index_ && Index_->IsOpen()) Index_->Close();
  if (Blob_ && Blob_->IsOpen()) Blob_->Close();
  if (Data_->IsOpen()) Data_->Close();
  LockEntry_ = nullptr;
  NeedsRepair_ = false;
  HeadersWritten_ = false;
  OnDemandReadLock_ = false;
  Opened_ = false;
}

void TDataTable::CreateFiles(const TTableDefinition& definition, bool noReplace) {
  // A remote table's files are the server's: its cursor creates them.
  if (IsRemote()) return;
  const bool blobs = std::any_of(definition.Fields.begin(), definition.Fields.end(),
                                 [](const TFieldDescriptor& f) { return f.IsBlob(); });
  Context_.Crypto = nullptr;
  Password_.Clear();
  MakeSizedFiles(definition.IndexPageSize, blobs ? definition.BlobBlockSize : 0);
  SetFileNames(false);
  std::vector<TEngineFile*> made;
  try {
    TDigest checkBlock{};
    if (definition.Encrypted) {
      Session().AddPassword(definition.Password);
      checkBlock = MakePasswordCheckBlock(definition.Password);
    }
    Data_->NoReplace = noReplace;
    try {
      Data_->CreateFile();
    } catch (const ETOLVANEngineError& e) {
      Data_->NoReplace = false;
      if (noReplace && e.ErrorCode() == TOLVAN_OSEACCES && e.NativeOSError() == EEXIST) {
        Raise(TOLVAN_TABLEEXISTS);
      }
      throw;
    }
    Data_->NoReplace = false;
    made.push_back(Data_.get());
    const uint32_t lastAutoInc =
        definition.LastAutoInc < 0 ? 0 : static_cast<uint32_t>(definition.LastAutoInc);
    Data_->SetTableInfo(definition.LocaleID, definition.UserMajorVersion,
                        definition.UserMinorVersion, lastAutoInc, definition.BlobBlockSize,
                        definition.IndexPageSize, definition.Description, definition.Encrypted,
                        checkBlock);
    Data_->SetFieldDescriptors(definition.Fields);
    Data_->WriteHeader(true);
    Data_->WriteFieldDescriptors();

    Index_->CreateFile();
    made.push_back(Index_.get());
    Index_->SetIndexDescriptor(0, definition.Indexes[0]);
    for (uint8_t slot = 1; slot <= definition.IndexCount; ++slot) {
      Index_->SetIndexDescriptor(slot, definition.Indexes[slot]);
    }
    Index_->SetIndexCount(definition.IndexCount);
    Index_->SetIndexDescriptor(TextIndexSlot, definition.Indexes[TextIndexSlot]);
    Index_->WriteHeader(true);
    Index_->WriteIndexDescriptors(true);

    if (Blob_) {
      Blob_->CreateFile();
      made.push_back(Blob_.get());
      Blob_->WriteHeader(true);
    }
    for (TEngineFile* file : made) {
      if (ForceFlush()) file->Flush();
      file->Close();
    }
  } catch (...) {
    // A data file left alone would open later without its indexes: every
    // file this create made goes again.
    for (TEngineFile* file : made) {
      Quietly([&] { file->Close(); });
      Database_.Engine().Files().DeleteFile(file->FileName(), Database_.IsInMemory());
    }
    Context_.Crypto = nullptr;
    throw;
  }
  Context_.Crypto = nullptr;
  HeadersWritten_ = false;
}

void TDataTable::DeleteFiles() {
  if (IsRemote()) return;
  const TEngineSettings& s = Database_.Settings();
  TOpenFileRegistry& files = Database_.Engine().Files();
  const bool inMemory = Database_.IsInMemory();
  auto path = [&](const std::string& ext, const std::string& tempExt) {
    return TablePath(Database_, Name_, Temporary ? tempExt : ext);
  };
  const std::string data = path(s.TableDataExtension, s.TableDataTempExtension);
  if (int32_t rc = files.DeleteFile(data, inMemory); rc != 0) {
    TErrorContext context;
    context.Database = GetDatabaseName();
    context.Table = data;
    RaiseError(static_cast<uint16_t>(-rc), std::move(context));
  }
  for (const std::string& other : {path(s.TableIndexExtension, s.TableIndexTempExtension),
                                   path(s.TableBlobExtension, s.TableBlobTempExtension)}) {
    if (files.FileExists(other, inMemory)) files.DeleteFile(other, inMemory);
  }
  // The journal beside the table goes with it: a table made later under the
  // name must not meet the old table's change.
  if (!inMemory && !Temporary && files.FileExists(JournalPath(), false)) {
    files.DeleteFile(JournalPath(), false);
  }
}

void TDataTable::RenameFiles(TDataDirectoryBase& target, const std::string& newName,
                             bool toBackup) {
  if (IsRemote()) return;
  const TEngineSettings& s = Database_.Settings();
  TOpenFileRegistry& files = Database_.Engine().Files();
  const bool inMemory = Database_.IsInMemory();
  // The data file goes last: a table is there under its new name (its data
  // file is) only once its index and BLOB files are, so another process
  // that opens it meanwhile never finds it without its indexes.
  const std::pair<std::string, std::string> kinds[] = {
      {s.TableIndexExtension, s.TableIndexBackupExtension},
      {s.TableBlobExtension, s.TableBlobBackupExtension},
      {s.TableDataExtension, s.TableDataBackupExtension}};
  // A table is never left split between two names: when one file cannot
  // be renamed, those renamed before it go back.
  std::vector<std::pair<std::string, std::string>> renamed;
  for (const auto& [ext, backupExt] : kinds) {
    const std::string from = TablePath(Database_, Name_, ext);
    if (!files.FileExists(from, inMemory)) continue;
    const std::string to =
        toBackup ? TablePath(Database_, Name_, backupExt) : TablePath(target, newName, ext);
    if (toBackup && files.FileExists(to, inMemory)) files.DeleteFile(to, inMemory);
    if (int32_t rc = files.RenameFile(from, inMemory, to); rc != 0) {
      for (auto back = renamed.rbegin(); back != renamed.rend(); ++back) {
        files.RenameFile(back->second, inMemory, back->first);
      }
      TErrorContext context;
      context.Database = GetDatabaseName();
      context.Table = from;
      RaiseError(static_cast<uint16_t>(-rc), std::move(context));
    }
    renamed.emplace_back(from, to);
  }
  // The retired journal of the old name holds nothing: it goes.
  if (!inMemory && !Temporary && TRollbackJournal::IsRetired(JournalPath())) {
    files.DeleteFile(JournalPath(), false);
  }
}

// ---- Passwords --------------------------------------------------------------

TCryptoContext* TDataTable::ResolvePassword(const TDigest& checkBlock) {
  for (;;) {
    if (TDataPassword* found = Session().FindPasswordByDigest(checkBlock)) {
      Password_.Assign(*found);
      Context_.Crypto = found->Context();
      return found->Context();
    }
    if (!Session().DoPassword()) Raise(TOLVAN_NOTSUFFTABLERIGHTS);
  }
}

TDigest TDataTable::MakePasswordCheckBlock(const std::string& text) {
  TDataPassword* found = Session().FindPassword(text);
  while (!found) {
    if (!Session().DoPassword()) Raise(TOLVAN_NOTSUFFTABLERIGHTS);
    found = Session().FindPassword(text);
  }
  Password_.Assign(*found);
  Context_.Crypto = found->Context();
  return found->MakeCheckBlock();
}

// ---- Headers and buffers ----------------------------------------------------

void TDataTable::ReadHeaders() {
  Data_->ReadHeader();
  if (Index_ && Index_->IsOpen()) Index_->ReadHeader();
  if (Blob_ && Blob_->IsOpen()) Blob_->ReadHeader();
}

bool TDataTable::RefreshHeaders() {
  if (!Data_->IsOpen() || !Data_->HeaderChanged()) return false;
  HashChecked_.ClearAll();
  // Buffers a walk still holds pinned are only taken out of the caches
  // (bufferedfile.h); they are freed when the walk lets go of them.
  Data_->FreeAllBuffers();
  if (Index_ && Index_->IsOpen()) {
    Index_->ReadHeader();
    Index_->FreeAllBuffers();
  }
  if (Blob_ && Blob_->IsOpen()) {
    Blob_->ReadHeader();
    Blob_->FreeAllBuffers();
  }
  return true;
}

bool TDataTable::FilesChanged() {
  // Inside a transaction, or with the table held exclusively, nobody else
  // writes the files, and the cache holds this session's own changes that
  // are not on disk yet: reading the headers again would drop them.
  bool changed = !InTransaction_ && !Exclusive && RefreshHeaders();
  if (IndexChanges_ != IndexChangesSeen_) {
    IndexChangesSeen_ = IndexChanges_;
    changed = true;
  }
  return changed;
}

void TDataTable::FlushBuffers(bool trim, bool forceDataHeader, bool osFlush, bool forceBlobHeader,
                              bool forceIndexHeader) {
  if (ReadOnly_) return;
  if (InTransaction_) {
    MarkHeadersDirty(forceDataHeader, forceIndexHeader, forceBlobHeader);
    return;
  }
  const bool flushOS = osFlush || ForceFlush();
  Journal_.SetDurable(flushOS);
  try {
    WriteCachedChanges(trim, forceDataHeader, flushOS, forceBlobHeader, forceIndexHeader);
  } catch (...) {
    ChangeTorn_ = true;
    throw;
  }
  // The files are whole: the change is retired (unless a database commit
  // holds it for the other tables of its group).
  ChangeTorn_ = false;
  Journal_.Retire();
}

void TDataTable::WriteCachedChanges(bool trim, bool forceDataHeader, bool flushOS,
                                    bool forceBlobHeader, bool forceIndexHeader) {
  if (flushOS) PrepareDurableWrites(forceDataHeader, forceIndexHeader, forceBlobHeader);
  bool dataHeaderWritten = false;
  bool otherHeaderWritten = false;
  bool dataWritten = false, indexWritten = false, blobWritten = false;
  if (Data_->IsOpen()) {
    bool wrote = Data_->FlushBuffers(false);
    dataHeaderWritten = Data_->WriteHeader(forceDataHeader || wrote);
    dataWritten = Data_->WriteFieldDescriptors() || wrote || dataHeaderWritten;
    if (trim) Data_->TrimBuffers();
  }
  if (Index_ && Index_->IsOpen()) {
    bool wrote = Index_->FlushBuffers(false);
    const bool header = Index_->WriteHeader(forceIndexHeader || wrote);
    otherHeaderWritten = otherHeaderWritten || header;
    indexWritten = Index_->WriteIndexDescriptors(false) || wrote || header;
    if (trim) Index_->TrimBuffers();
  }
  if (Blob_ && Blob_->IsOpen()) {
    bool wrote = Blob_->FlushBuffers(false);
    const bool header = Blob_->WriteHeader(forceBlobHeader || wrote);
    otherHeaderWritten = otherHeaderWritten || header;
    blobWritten = wrote || header;
    if (trim) Blob_->TrimBuffers();
  }
  // The data header's counter is the only change signal other sessions
  // read, so it moves whenever another header was written.
  if (otherHeaderWritten && !dataHeaderWritten && Data_->IsOpen()) {
    Data_->WriteHeader(true);
    dataWritten = true;
  }
  // Each file written is synced once, after every file's writes (the
  // journal holds all their old bytes, synced before the first of them);
  // the change is retired only after.
  if (!flushOS) return;
  if (dataWritten) Data_->Flush();
  if (indexWritten) Index_->Flush();
  if (blobWritten) Blob_->Flush();
}

void TDataTable::PrepareDurableWrites(bool dataHeader, bool indexHeader, bool blobHeader) {
  if (!Journal_.Attached()) return;
  const std::array<TTableFile*, 3> files{Data_.get(), Index_.get(), Blob_.get()};
  const std::array<bool, 3> headers{dataHeader, indexHeader, blobHeader};
  std::array<std::vector<std::pair<int64_t, int32_t>>, 3> ranges;
  bool any = false;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i] || !files[i]->IsOpen()) continue;
    ranges[i] = files[i]->PendingCommitRanges(headers[i]);
    any = any || !ranges[i].empty();
  }
  if (!any) return;
  // Whatever else is written, the data header is too (its change counter).
  if (ranges[0].empty() && Data_->IsOpen()) ranges[0] = Data_->PendingFlushRanges(true);
  for (size_t i = 0; i < files.size(); ++i) {
    if (!ranges[i].empty()) Journal_.PrepareWrites(*files[i], ranges[i]);
  }
  Journal_.SyncPrepared();
}

bool TDataTable::GetIndexPage(TDataCursor* cursor, uint8_t slot, uint32_t page, TPage*& buffer) {
  TBuffer* got = nullptr;
  buffer = nullptr;
  if (!Index_->GetBuffer(cursor, slot, page, false, TBufferedFile::kNoDirection, got)) return false;
  buffer = static_cast<TPage*>(got);
  return true;
}

bool TDataTable::GetBlobBlock(TDataCursor* cursor, uint32_t block, bool readAhead,
                              TBlock*& buffer) {
  TBuffer* got = nullptr;
  buffer = nullptr;
  if (!Blob_) Raise(TOLVAN_MEMOCORRUPT);
  if (!Blob_->GetBuffer(cursor, 0, block, readAhead, TBufferedFile::kForward, got)) return false;
  buffer = static_cast<TBlock*>(got);
  return true;
}

void TDataTable::MarkHeadersDirty(bool data, bool index, bool blob) {
  if (data && Data_->IsOpen()) Data_->MarkHeaderDirty();
  if (index && Index_ && Index_->IsOpen()) Index_->MarkHeaderDirty();
  if (blob && Blob_ && Blob_->IsOpen()) Blob_->MarkHeaderDirty();
}

void TDataTable::NoteRecordHashChecked(uint32_t record) {
  if (record == 0) return;
  // Grown by halves at least, as appends ask record by record.
  if (record > HashChecked_.Size()) {
    const uint32_t size = HashChecked_.Size();
    HashChecked_.SetSize(std::max({record, Data_->GetBlockCount(), size + size / 2, 1024u}));
  }
  HashChecked_.SetBit(record);
}

void TDataTable::DiscardBuffers(bool trim, bool rereadHeaders, bool rereadIndexDescriptors) {
  HashChecked_.ClearAll();
  for (TBufferedFile* file :
       {static_cast<TBufferedFile*>(Data_.get()), static_cast<TBufferedFile*>(Index_.get()),
        static_cast<TBufferedFile*>(Blob_.get())}) {
    if (!file || !file->IsOpen()) continue;
    file->FreeAllBuffers();
    if (trim) file->TrimBuffers();
    if (rereadHeaders) file->ReadHeader();
  }
  if (rereadIndexDescriptors && Index_ && Index_->IsOpen()) Index_->ReadIndexDescriptors();
}

void TDataTable::FlushOSBuffers() {
  if (ReadOnly_ || ForceFlush()) return;
  if (Data_->IsOpen()) Data_->Flush();
  if (Index_ && Index_->IsOpen()) Index_->Flush();
  if (Blob_ && Blob_->IsOpen()) Blob_->Flush();
}

}  // namespace tolvan
