// The shared table's file operations for table maintenance: emptying,
// index backups, header checks, repair and new header settings.
#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/filecopy.h"
#include "engine/storage/openfiles.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

// The parts are joined with no separator added, so Folder must already end in one. Backup and
// restore both build the name here and so agree on it.
std::string IndexBackupPath(const TDataDirectoryBase& database, const std::string& table) {
  return database.Folder + table + database.Settings().TableIndexBackupExtension;
}

}  // namespace

// Cuts the files but leaves their buffers alone; EmptyFiles deals with those afterwards. Index_
// and Blob_ may be null or closed and are then passed over.
void TDataTable::TruncateFiles() {
  for (TBufferedFile* file :
       {static_cast<TBufferedFile*>(Data_.get()), static_cast<TBufferedFile*>(Index_.get()),
        static_cast<TBufferedFile*>(Blob_.get())}) {
    if (file && file->IsOpen()) file->EmptyFile();
  }
}

void TDataTable::EmptyFiles() {
  TruncateFiles();
  for (TBufferedFile* file :
       {static_cast<TBufferedFile*>(Data_.get()), static_cast<TBufferedFile*>(Index_.get()),
        static_cast<TBufferedFile*>(Blob_.get())}) {
    // An emptied table is mostly filled again (a result table at every
    // run): its buffers wait for the new blocks. The records of a table
    // discarded at close (a result) keep theirs listed under their blocks,
    // for the same blocks to take over as the result is written again.
    if (!file || !file->IsOpen()) continue;
    if ((Temporary || DiscardOnClose) && file == Data_.get())
      file->KeepLeftovers();
    else
      file->FreeAllBuffers(/*keepSpares=*/true);
  }
}

// Unlike EmptyFiles, this frees the buffers without asking for spares to be kept.
void TDataTable::EmptyIndexFile() {
  if (!Index_ || !Index_->IsOpen()) return;
  Index_->EmptyFile();
  Index_->FreeAllBuffers();
}

// The copy is made from the index file itself, so changed pages still held in buffers are flushed
// first. Index_ must exist: it is used without a test.
void TDataTable::BackupIndexFile(TDataDirectoryBase& database) {
  FlushBuffers(false, false, false, false, false);
  const std::string backup = IndexBackupPath(database, Name_);
  TOpenFileRegistry& files = Database_.Engine().Files();
  if (files.FileExists(backup, database.IsInMemory())) {
    files.DeleteFile(backup, database.IsInMemory());
  }
  Index_->CopyToNewFile(TCopyCodec::OfEngine(Database_.Engine()), 0, backup, database.IsInMemory());
}

// With skipCopy the open index stays as it is and only the backup file is dealt with: deleted,
// moved to the table's own folder, or left where it lies.
void TDataTable::RestoreIndexBackup(TDataDirectoryBase& database, bool skipCopy,
                                    bool deleteBackup) {
  const std::string backup = IndexBackupPath(database, Name_);
  const bool backupInMemory = database.IsInMemory();
  TOpenFileRegistry& files = Database_.Engine().Files();
  const TCopyCodec codec = TCopyCodec::OfEngine(Database_.Engine());
  if (!skipCopy) {
    int64_t size = 0;
    {
      TEngineFile source(files);
      source.SetFileName(backup);
      source.InMemory = backupInMemory;
      source.Open();
      size = source.GetFileSize();
    }
    // Buffers still holding pages of the old index must go before the file's contents are
    // replaced, or they would stand for blocks that have changed underneath them.
    Index_->FreeAllBuffers();
    Index_->CopyFromFile(codec, backup, backupInMemory);
    {
      // The copy does not shorten the file: a longer index file would keep
      // pages past the backup's end.
      TFileAccess access(*Index_);
      // The empty write at offset size sets the file's end: an 8192-byte backup restored over a
      // 20480-byte index drops the last 12288 bytes.
      Index_->Seek(0, size);
      Index_->WriteBuffer(nullptr, 0);
    }
    // The header and descriptors in memory still describe the replaced index, so both are read
    // again from the restored file.
    Index_->ReadHeader();
    Index_->ReadIndexDescriptors();
    Index_->ResetLimits();
  }
  if (deleteBackup) {
    // A backup that is kept moves home only from a different folder. With equal folders and
    // extensions, own and backup would be one path, and deleting own would destroy the file about
    // to be copied.
    files.DeleteFile(backup, backupInMemory);
  } else if (&database != &Database_ && database.Folder != Database_.Folder) {
    const std::string own = IndexBackupPath(Database_, Name_);
    TEngineFile source(files);
    source.SetFileName(backup);
    source.InMemory = backupInMemory;
    source.Open();
    if (files.FileExists(own, Database_.IsInMemory()))
      files.DeleteFile(own, Database_.IsInMemory());
    source.CopyToNewFile(codec, 0, own, Database_.IsInMemory());
    source.Close();
    // Deleted last, so a copy that throws leaves the backup in its first place.
    files.DeleteFile(backup, backupInMemory);
  }
}

void TDataTable::VerifyHeaders() {
  Data_->Verify();
  // The index is checked against the data file's fields, and not at all while the table is marked
  // as needing repair.
  if (Index_ && Index_->IsOpen() && !NeedsRepair_) Index_->Verify(Data_->Fields());
  if (Blob_ && Blob_->IsOpen()) Blob_->Verify();
}

// A file that is absent or closed leaves its member of the result at the default.
TDataTable::TRepairResult TDataTable::RepairFiles(bool verifyOnly) {
  TRepairResult result;
  result.Data = Data_->Repair(verifyOnly);
  if (Index_ && Index_->IsOpen()) result.Index = Index_->Repair(Data_->Fields(), verifyOnly);
  if (Blob_ && Blob_->IsOpen()) result.Blob = Blob_->Repair(verifyOnly);
  return result;
}

void TDataTable::SetFileLog(std::function<void(const std::string&)> log) {
  if (log) {
    Context_.Log = std::move(log);
  } else {
    // An empty function brings back logging through the database. The lambda captures this, so it
    // must not be called once the table is gone.
    Context_.Log = [this](const std::string& line) { Database_.DoLog(line); };
  }
}

void TDataTable::SetTableInfo(uint32_t localeId, uint16_t userMajor, uint16_t userMinor,
                              uint32_t lastAutoInc, uint32_t blobBlockSize, uint32_t indexPageSize,
                              const std::string& description, const std::string& password,
                              bool encrypted) {
  TDigest checkBlock{};
  if (encrypted) {
    // Made before the header is touched, so an exception here leaves the old settings in place.
    checkBlock = MakePasswordCheckBlock(password);
  } else {
    // Without encryption the password argument is ignored and checkBlock stays zeroed.
    Password_.Clear();
    Context_.Crypto = nullptr;
  }
  Data_->SetTableInfo(localeId, userMajor, userMinor, lastAutoInc, blobBlockSize, indexPageSize,
                      description, encrypted, checkBlock);
}

}  // namespace tolvan
