// The shared open table: the one object per physical table in an open
// database, shared by every cursor and statement of the session that uses
// it. It owns the table's data, index and BLOB files with their caches, the
// table password, the table's entry in the lock file and the record locks,
// table lock and semaphores the session holds; it opens, creates, deletes
// and renames the files, detects changes by other users through the data
// header's change counter, and runs the table's part of a transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/recordsbitmap.h"
#include "engine/storage/blobfile.h"
#include "engine/storage/datafile.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/rollbackjournal.h"
#include "engine/tables/btree.h"
#include "engine/tables/tableservices.h"

namespace tolvan {

struct TTableDefinition;

class TDataTable : public IBufferedFileOwner, public IBTreeChanges {
 public:
  TDataTable(TDataDirectoryBase& database, const std::string& name);
  // Closes uncounted; locks and files go with the object.
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // ---- Flags the database sets before opening ----
  bool Exclusive = false;
  bool Temporary = false;
  bool DiscardOnClose = false;

  // ---- Remote mirror (remotetable.cpp): a remote table holds no files,
  // only the headers and descriptors the server sends and a record of the
  // locks the client believes it holds ----
  // The read-only and files-read-only flags, then the data header with its
  // descriptors, the index header with its descriptors and the BLOB header.
  void ReadHeadersFromReply(TReplyReader& reply, int32_t serverVersion);
  bool IsMirrored() const { return Mirrored_; }
  void NoteRemoteRecordLock(uint32_t record, bool locked);
  void NoteRemoteTableLock(bool locked) { TableLocked_ = locked; }

  // ---- Names and counts ----
  const std::string& Name() const { return Name_; }
  void SetName(const std::string& name);
  void SetDisplayName(const std::string& name);
  std::string GetDisplayName() const { return DisplayName_.empty() ? Name_ : DisplayName_; }
  std::string GetDatabaseName() const { return Database_.GetDisplayLocation(); }
  TDataDirectoryBase& Database() const { return Database_; }
  TTableSessionBase& Session() const { return Database_.Session; }
  uint16_t OpenCount() const { return OpenCount_; }
  uint16_t UseCount() const { return UseCount_; }
  void IncUseCount() { ++UseCount_; }
  void DecUseCount() {
    if (UseCount_ > 0) --UseCount_;
  }
  bool IsOpened() const { return Opened_; }
  bool IsReadOnly() const { return ReadOnly_; }
  bool IsReadOnlyFiles() const { return ReadOnlyFiles_; }
  bool NeedsRepair() const { return NeedsRepair_; }
  bool IsInTransaction() const { return InTransaction_; }
  bool IsRemote() const { return Database_.IsRemote(); }
  TDataTableLocks* LockEntry() const { return LockEntry_; }

  // ---- Files ----
  // Counts one open unless `uncounted` and opens the files unless open: a
  // missing data file raises 11010; a missing index file is recreated empty
  // and the table marked needs-repair, one that fails a read is first kept
  // under the index backup extension (the open fails with the read error
  // when it cannot be). Without a usable lock file the table opens read-only
  // unless exclusive. `verify` checks the headers. A failed open leaves the
  // table closed.
  void Open(bool uncounted, bool verify);
  // One open less unless `uncounted`; the files close only when no opens
  // remain, the table is not in a transaction and (for a counted close of a
  // table that is not exclusive) the database does not keep tables open. An
  // exclusive table writes its cache first, or with `discardTemporary` drops
  // it when the table is temporary or discarded at its close.
  void Close(bool discardTemporary, bool uncounted);
  // Creates the files of a new table from a checked definition and leaves
  // them closed; a failure deletes whatever files it made. With `noReplace`
  // an existing data file (also one another process makes meanwhile) is
  // refused with 13060 and left alone.
  void CreateFiles(const TTableDefinition& definition, bool noReplace = false);
  void DeleteFiles();
  // Into `target` under `newName`, or to the backup extensions.
  void RenameFiles(TDataDirectoryBase& target, const std::string& newName, bool toBackup);
  // Gives the three file objects their names and options.
  void SetFileNames(bool deleteOnClose);
  TDataFile& DataFile() { return *Data_; }
  TIndexFile* IndexFile() { return Index_.get(); }
  TBlobFile* BlobFile() { return Blob_.get(); }
  bool HasBlobFields() const;

  // ---- Passwords ----
  // The cipher context of the session password whose check matches the data
  // header's block; asks the password handler while none does; 10498.
  TCryptoContext* ResolvePassword(const TDigest& checkBlock);
  // The check block of a session password (asking the handler for it).
  TDigest MakePasswordCheckBlock(const std::string& text);
  const TDataPassword& Password() const { return Password_; }

  // ---- Maintenance (tablemaintenance.cpp) ----
  // Each open file cut back to its data offset, its header reset (to be
  // written by the next flush).
  void TruncateFiles();
  // TruncateFiles, then every cached buffer dropped.
  void EmptyFiles();
  // The index file alone emptied, its cached pages dropped; descriptors stay.
  void EmptyIndexFile();
  // Flushes, then copies the index file to the table's index backup name in
  // `database`'s folder (replacing an older backup there).
  void BackupIndexFile(TDataDirectoryBase& database);
  // Copies the index backup in `database` back into the index file unless
  // `skipCopy`; then deletes the backup, or (without `deleteBackup`) moves a
  // backup that lies in another database's folder into the table's own.
  void RestoreIndexBackup(TDataDirectoryBase& database, bool skipCopy, bool deleteBackup);
  // The header checks of the three files (the index file is skipped while
  // the table needs repair); raises at the first fault.
  void VerifyHeaders();
  struct TRepairResult {
    bool Data = true;
    bool Index = true;
    bool Blob = true;  // true without a BLOB file
  };
  // Each file's repair (or, with `verifyOnly`, its check), logging through
  // the database's log.
  TRepairResult RepairFiles(bool verifyOnly);
  // Where the lines of the files' checks go: `log`, or (empty) the
  // database's log.
  void SetFileLog(std::function<void(const std::string&)> log);
  // Rewrites the settings of the data header (alter table).
  void SetTableInfo(uint32_t localeId, uint16_t userMajor, uint16_t userMinor, uint32_t lastAutoInc,
                    uint32_t blobBlockSize, uint32_t indexPageSize, const std::string& description,
                    const std::string& password, bool encrypted);

  // ---- Headers and buffers ----
  void ReadHeaders();
  // Re-reads the data header; when its change counter moved, every cached
  // buffer is dropped and the other headers re-read. Answers whether it moved.
  bool RefreshHeaders();
  void FlushBuffers(bool trim, bool forceDataHeader, bool osFlush, bool forceBlobHeader,
                    bool forceIndexHeader);
  void MarkHeadersDirty(bool data, bool index, bool blob);
  void DiscardBuffers(bool trim, bool rereadHeaders, bool rereadIndexDescriptors);
  void FlushOSBuffers();
  // The 4-byte counter at the start of each header (0 without the file).
  uint32_t GetDataChangeCount() const { return Data_->GetChangeCount(); }
  uint32_t GetIndexChangeCount() const { return Index_ ? Index_->GetChangeCount() : 0; }
  uint32_t GetBlobChangeCount() const { return Blob_ ? Blob_->GetChangeCount() : 0; }
  // Block counts and expected sizes (data offset plus blocks).
  uint32_t GetPhysicalRecordCount() const { return Data_->GetBlockCount(); }
  uint32_t GetIndexPageCount() const { return Index_ ? Index_->GetBlockCount() : 0; }
  uint32_t GetBlobBlockCount() const { return Blob_ ? Blob_->GetBlockCount() : 0; }
  int64_t GetDataFileSize() const { return Data_->GetExpectedFileSize(); }
  int64_t GetIndexFileSize() const { return Index_ ? Index_->GetExpectedFileSize() : 0; }
  int64_t GetBlobFileSize() const { return Blob_ ? Blob_->GetExpectedFileSize() : 0; }

  // ---- Cached blocks: pinned until released; false means the files changed
  // on disk (the caches were dropped) and the caller must start its step over.
  bool GetRecordBuffer(TDataCursor* cursor, uint32_t record, int direction, bool readAhead,
                       TRecord*& buffer) {
    TBuffer* got = nullptr;
    buffer = nullptr;
    if (!Data_->GetBuffer(cursor, 0, record, readAhead, direction, got)) return false;
    buffer = static_cast<TRecord*>(got);
    return true;
  }
  void ReleaseRecordBuffer(TRecord* buffer) { Data_->ReleaseBuffer(buffer); }
  bool GetIndexPage(TDataCursor* cursor, uint8_t slot, uint32_t page, TPage*& buffer);
  void ReleaseIndexPage(TPage* page) { Index_->ReleaseBuffer(page); }
  bool GetBlobBlock(TDataCursor* cursor, uint32_t block, bool readAhead, TBlock*& buffer);
  void ReleaseBlobBlock(TBlock* block) { Blob_->ReleaseBuffer(block); }

  // ---- Records found to match their hash since the files last changed
  // under this table (by another writer, or a discard of the caches): a
  // reader digests each record once, not at every read or load of its
  // buffer. This process writes every record with its hash.
  bool RecordHashChecked(uint32_t record) const { return HashChecked_.GetBit(record); }
  void NoteRecordHashChecked(uint32_t record);

  // ---- Locks (tablelocks.cpp) ----
  bool IsRecordLocked(uint32_t record) const { return RecordLocks_.GetBit(record); }
  bool IsRecordUnlockDeferred(uint32_t record) const { return DeferredUnlocks_.GetBit(record); }
  bool IsTableLocked() const { return TableLocked_; }
  bool HoldsRecordLocks() const { return !RecordLocks_.Empty(); }
  // Whether this transaction's record locks became the table lock.
  bool LocksEscalated() const { return Escalated_; }
  // Answers whether the headers changed meanwhile.
  bool LockRecord(uint32_t record);
  void UnlockRecord(uint32_t record);
  void UnlockAllRecords(bool endOfTransaction);
  bool LockTable();
  void UnlockTable();
  bool LockSemaphore(int32_t n);
  bool UnlockSemaphore(int32_t n);
  void UnlockAllSemaphores();
  bool AcquireReadLock();
  bool AcquireWriteLock();
  void ReleaseReadLock();
  void ReleaseWriteLock();
  // Releases the read lock the cache took on demand for a cursor operation.
  void ReleaseOnDemandReadLock();
  bool HoldsOnDemandReadLock() const { return OnDemandReadLock_; }

  // Takes in the file the locks of records appended in the transaction that
  // LockRecord only noted (see MayNoteLock), a run of neighbours per call;
  // a refusal raises 10258 with the rest still noted. CommitWrite calls it
  // before it writes; a database commit calls it for every table first, so
  // that a refusal comes before any table is written.
  void LockNotedRecords();
  bool IsRecordLockNoted(uint32_t record) const { return NotedLocks_.GetBit(record); }
  // LockRecord and UnlockRecord of `record` at once, as an append in the
  // transaction takes the lock of its new record and lets go of it again,
  // where the lock is only noted (MayNoteLock) and so neither call reaches
  // the file: true then, false (nothing done) otherwise.
  // The records of a run of appends rise one by one, and nothing else
  // changes the record sets between them: `run` (kept by the caller, empty
  // at the run's start) holds where the sets were last searched, so that
  // the records below the first one they hold are not looked up each.
  struct TAppendLockRun {
    // No record in (After, HeldFrom) is held or has its unlock deferred.
    uint32_t After = 0, HeldFrom = 0;
  };
  bool NoteAppendLock(uint32_t record, TAppendLockRun* run = nullptr);

  // ---- Transactions (tablelocks.cpp) ----
  void StartTransaction();
  // After a transaction's record lock was refused to break a wait cycle:
  // waits, as a record lock waits, until that record's holder no longer
  // waits for a transaction, so that the next transaction does not take the
  // lock the holder waits for before it. Called before a transaction takes
  // its locks.
  void LetCycleHolderThrough();
  // CommitWrite, then CommitEnd; a failed write abandons the commit
  // (CommitAbandon) and passes the error on.
  void Commit(bool osFlush, bool endTransaction);
  // The two halves of a commit, so that a database can write all its tables
  // before any ends its transaction. CommitWrite writes every cached change
  // and header (forced to disk with `osFlush`) and stays in the
  // transaction; in a restricted transaction it takes the table's write
  // lock and keeps it. CommitEnd trims the cache when ending, lets go of the
  // write lock, the transaction byte (restricted, ending) and the deferred
  // record locks. CommitAbandon, after a failed write, lets go of the write
  // lock only and marks the headers to be written again: the table stays in
  // its transaction with its changes, for a retry or a rollback.
  void CommitWrite(bool osFlush);
  void CommitEnd(bool endTransaction);
  void CommitAbandon();
  // The table's open files (data, index, BLOB), for a commit's journal.
  std::vector<TEngineFile*> OpenFiles() const;

  // ---- Rollback journal on disk (tablejournal.cpp, rollbackjournal.h) ----
  // The journal of the table's changes; not attached for in-memory,
  // temporary and read-only tables.
  TRollbackJournal& Journal() { return Journal_; }
  std::string JournalPath() const;
  // Plays back a journal that a writer left behind, when the table's locks
  // show that writer gone: with the table exclusive or the write lock held
  // now, or else by taking the write lock for the time of it (the read lock
  // this table held is taken again after). The cached blocks are dropped
  // and the headers read again. Answers whether a journal was played back.
  bool RecoverHotJournal();
  // Deletes the retired journal beside the table at its close, when no
  // other writer can be using it (rollbackjournal.h).
  void DropEmptyJournal();
  void Rollback();
  // Leaves a transaction in which nothing was changed (one that failed to
  // start): locks go as in Rollback, but no buffer is dropped and no header
  // read, so that it cannot fail.
  void CancelTransaction();
  // A write that failed after its first change inside the transaction: the
  // cached state can no longer be trusted, so writes and the commit are
  // refused with 9218 until the rollback.
  void MarkRollbackOnly() { RollbackOnly_ = InTransaction_; }
  bool IsRollbackOnly() const { return RollbackOnly_; }
  // Raises 9218 while the transaction may only be rolled back.
  void CheckNotRollbackOnly() const;

  // ---- IBufferedFileOwner ----
  bool InTransaction() const override { return InTransaction_; }
  bool IsExclusive() const override { return Exclusive; }
  bool FilesWritten() const override { return HeadersWritten_; }
  void MarkFilesWritten() override { HeadersWritten_ = true; }
  bool ForceFlush() const override { return Session().ForceBufferFlush; }
  bool AcquireReadLock(TDataCursor* cursor) override;

  // ---- IBTreeChanges ----
  // True when another process changed the files (the buffers are then
  // dropped and the headers re-read) or a cursor of this table changed the
  // index pages since the last time a walk asked.
  bool FilesChanged() override;
  // Called by a cursor after it changed index pages, so that the walk of
  // another cursor that meets the change starts over instead of failing.
  void NoteIndexChange() { ++IndexChanges_; }
  // How many index changes were noted so far: a cursor whose bounds and
  // place were found at one count knows the index unchanged by this
  // table's users while the count stays.
  uint64_t IndexChangeCount() const { return IndexChanges_; }

 private:
  // Runs `step` and swallows an engine error: for the steps of a close that
  // must go on whatever one of them meets.
  template <typename Step>
  static void Quietly(Step step) {
    try {
      step();
    } catch (const ETOLVANEngineError&) {
    }
  }
  [[noreturn]] void Raise(uint16_t code) const;
  // Lets go of the write lock CommitWrite kept, if any, quietly: for a
  // commit abandoned or rolled back, which must not fail on it.
  void DropCommitWriteLock();
  // The index file and BLOB file objects for the sizes of the data header.
  void MakeSizedFiles(uint32_t indexPageSize, uint32_t blobBlockSize);
  void OpenIndexFile();
  // Replaces a missing or unreadable index file by an empty one.
  void RecreateIndexFile();
  void CloseFiles();
  void AttachJournal();
  // FlushBuffers outside a transaction: every cached change and header
  // written in place (forced to disk with `flushOS`).
  void WriteCachedChanges(bool trim, bool forceDataHeader, bool flushOS, bool forceBlobHeader,
                          bool forceIndexHeader);
  // Before a durable flush's first write: every file's writes (its dirty
  // blocks, and its header when changed or forced) told to the journal,
  // which syncs them once.
  void PrepareDurableWrites(bool dataHeader, bool indexHeader, bool blobHeader);
  // The end of a change that may have left the journal open (the write
  // lock let go): retired when the files are whole, else left for the next
  // lock to play back.
  void EndJournalledChange();
  void ReleaseAllLocks();
  // Unlocks the records of `runs` (first, last; ascending, each record
  // held) as UnlockRecord does, a run of neighbours in one file call where
  // it can.
  void UnlockRecordRuns(const std::vector<std::pair<uint32_t, uint32_t>>& runs);
  bool LockWithRetries(const std::function<bool()>& attempt);
  // The record's lock taken in the file, waiting as the session's retries
  // allow; answers whether the headers changed meanwhile. Raises 10258.
  bool TakeRecordLock(uint32_t record);
  // Past the session's escalation count of record locks in a transaction:
  // the table lock in their place when it is free now (tablelocks.cpp).
  void NoteTransactionLock();
  void TryEscalateLocks();
  void RetakeHeldRecords();
  // Grows the three record lock sets together so that they hold `record`.
  // They keep one size: a record held in one of them is cleared from the
  // others too, and a set refuses to clear a record past its size.
  void CoverLockSets(uint32_t record);
  // Whether the lock of `record` may be noted instead of taken: a record
  // appended in this transaction, which no other session can see before the
  // commit writes it.
  bool MayNoteLock(uint32_t record) const;
  // Noted locks of a transaction that ends without writing them go.
  void DropNotedLocks();
  // The lock state of a transaction that ends: noted locks dropped, no
  // record lock held for it, the seen blocks unknown.
  void EndTransactionLocks();
  // Records the data file's block count as the files hold it now.
  void NoteSeenBlocks();
  bool UsesFileLocks() const { return !IsRemote(); }

  TDataDirectoryBase& Database_;
  std::string Name_;
  std::string DisplayName_;
  uint16_t OpenCount_ = 0;
  uint16_t UseCount_ = 0;
  bool Opened_ = false;
  bool ReadOnly_ = false;
  bool ReadOnlyFiles_ = false;
  bool NeedsRepair_ = false;
  bool Mirrored_ = false;
  uint64_t IndexChanges_ = 0, IndexChangesSeen_ = 0;
  bool InTransaction_ = false;
  bool RollbackOnly_ = false;
  bool CommitWriteLocked_ = false;  // CommitWrite holds the write lock
  bool HeadersWritten_ = false;
  bool TableLocked_ = false;
  bool TableUnlockDeferred_ = false;
  bool OnDemandReadLock_ = false;
  TDataTableLocks* LockEntry_ = nullptr;
  TRecordsBitmap RecordLocks_;
  TRecordsBitmap DeferredUnlocks_;
  TRecordsBitmap HashChecked_;
  uint32_t CycleRecord_ = 0;  // the record last refused to break a wait cycle
  // Record locks taken in the transaction, the count at which escalation
  // is tried next, and whether it succeeded.
  uint32_t TransLockCount_ = 0;
  uint32_t NextEscalationAt_ = 0;
  bool Escalated_ = false;
  // Locks of records appended in the transaction, held in RecordLocks_ or
  // DeferredUnlocks_ but not yet taken in the file (LockNotedRecords).
  TRecordsBitmap NotedLocks_;
  // A record lock taken in the file during the transaction, held to its end.
  bool HoldsRecordLock_ = false;
  // The data file's block count as other sessions can read it during the
  // transaction (at its start or last commit); records past it exist only
  // in this table's cache.
  static constexpr uint32_t kNoSeenBlocks = UINT32_MAX;
  uint32_t SeenBlocks_ = kNoSeenBlocks;
  TRecordsBitmap Semaphores_;
  TDataPassword Password_;
  TTableFileContext Context_;
  std::unique_ptr<TDataFile> Data_;
  std::unique_ptr<TIndexFile> Index_;
  std::unique_ptr<TBlobFile> Blob_;
  // Last, so that it lets go of the files before they go.
  TRollbackJournal Journal_;
  bool ChangeTorn_ = false;  // a flush failed since the change began
};

}  // namespace tolvan
