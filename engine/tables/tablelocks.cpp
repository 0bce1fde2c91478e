// The lock side of the shared open table: table read and write locks of the
// lock file, record locks, the table lock and semaphores of the data file,
// and the table's part of a transaction.
//
// Lock escalation. A transaction that has taken more than the session's
// LockEscalationCount record locks (1,000 unless set; 0 turns it off) on one
// table tries, without waiting, to take that table's lock (every record
// byte of the data file) in place of them: one system call over the bytes
// it holds, refused when any other session or process holds a record or
// the table there. Granted, the record locks become that one lock, held to
// the end of the transaction, and no more record lock is taken or released
// on the table until then: a long run (a month's update of every pay row)
// makes no lock call per row. Refused, the transaction goes on with record
// locks as before and tries again after as many more. A small transaction
// (a clerk's save) never gets there.
//
// While it holds the escalated lock, another workstation (another process,
// or another session of this one, as a server's) finds every record of the
// table locked: its record lock is refused after its retries with 10258
// "Cannot lock record in the table", its table lock with 10241 "Cannot lock
// the table", exactly as under a table lock taken with LockTable; both are
// retried by the callers as they are today, and succeed once the
// transaction commits or rolls back.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/firsterror.h"
#include "engine/tables/datatable.h"

namespace tolvan {

namespace {

// The first record of `set` above `record`; UINT32_MAX when none.
uint32_t FirstAbove(const TRecordsBitmap& set, uint32_t record) {
  return set.FindNext(record) ? record : UINT32_MAX;
}

std::vector<uint32_t> Members(const TRecordsBitmap& set) {
  std::vector<uint32_t> members;
  uint32_t position = 0;
  while (set.FindNext(position)) members.push_back(position);
  return members;
}

// The runs of consecutive records in `set`, ascending, as (first, last).
// Each run costs one search for its first record and a look at each word
// it spans: a transaction's locks are mostly a few long runs (appended, or
// walked in key order), which a search per record, each starting over from
// the summary, made cost several times the file calls.
using TRecordRuns = std::vector<std::pair<uint32_t, uint32_t>>;

TRecordRuns Runs(const TRecordsBitmap& set) {
  TRecordRuns runs;
  uint32_t position = 0;
  while (set.FindNext(position)) {
    const uint32_t last = set.RunEnd(position);
    runs.emplace_back(position, last);
    position = last;
  }
  return runs;
}

// Calls `each` (first, last) for every run of `runs`, the snapshot taken
// before the first call: `each` may change the set the runs came from.
template <typename Each>
void ForEachRun(const TRecordRuns& runs, Each each) {
  for (const auto& [first, last] : runs) each(first, last);
}

}  // namespace

// ---- Read and write locks ---------------------------------------------------

bool TDataTable::AcquireReadLock() {
  if (!LockEntry_ || TableLocked_) return false;
  if (!LockEntry_->ReadLock()) return false;
  const bool recovered = RecoverHotJournal();
  return RefreshHeaders() || recovered;
}

void TDataTable::ReleaseReadLock() {
  if (!LockEntry_ || TableLocked_) return;
  LockEntry_->ReadUnlock();
}

bool TDataTable::AcquireWriteLock() {
  if (!LockEntry_ || TableLocked_) return false;
  // The write lock covers the whole read area, this entry's own read byte
  // included: a read lock still held would keep it out.
  if (LockEntry_->Locks() & TDataTableLocks::kRead) {
    LockEntry_->ReadUnlock();
    OnDemandReadLock_ = false;
  }
  // A writer outside a transaction that holds records and must wait for a
  // transaction to end marks them meanwhile: the transaction, should it
  // wait for one of them, would wait for ever (see LockRecord).
  const auto markHeld = [this](bool waiting) {
    for (uint32_t record : Members(RecordLocks_)) {
      Data_->MarkRecordHolderWaiting(record, waiting);
    }
  };
  const bool marks = !InTransaction_ && UsesFileLocks() && RecordLocks_.CountSet() > 0;
  if (!LockEntry_->WriteLock(!InTransaction_, marks ? markHeld : std::function<void(bool)>{})) {
    return false;
  }
  const bool recovered = RecoverHotJournal();
  return RefreshHeaders() || recovered;
}

void TDataTable::ReleaseWriteLock() {
  // An exclusive table's change runs on to its next flush.
  if (LockEntry_) EndJournalledChange();
  if (!LockEntry_ || TableLocked_) return;
  LockEntry_->WriteUnlock(!InTransaction_);
}

bool TDataTable::AcquireReadLock(TDataCursor* /*cursor*/) {
  if (Session().StrictChangeDetection || OnDemandReadLock_) return true;
  if (!LockEntry_ || TableLocked_) return true;
  if (!LockEntry_->ReadLock()) return true;
  OnDemandReadLock_ = true;
  const bool recovered = RecoverHotJournal();
  return !RefreshHeaders() && !recovered;
}

void TDataTable::ReleaseOnDemandReadLock() {
  if (!OnDemandReadLock_) return;
  OnDemandReadLock_ = false;
  ReleaseReadLock();
}

// ---- Record locks, table lock and semaphores --------------------------------

bool TDataTable::LockWithRetries(const std::function<bool()>& attempt) {
  const uint8_t retries = Session().LockRetryCount;
  for (uint32_t failures = 0;; ++failures) {
    if (attempt()) return true;
    if (failures >= retries) return false;
    Session().LockWait();
  }
}

void TDataTable::CoverLockSets(uint32_t record) {
  // Appends lock rising numbers one by one: the sets grow past the record,
  // not to it, so that they are not resized at every record.
  constexpr uint64_t kAhead = 4096;
  if (record <= RecordLocks_.Size()) return;
  const auto size = static_cast<uint32_t>(std::min<uint64_t>(record + kAhead, UINT32_MAX));
  for (TRecordsBitmap* set : {&RecordLocks_, &DeferredUnlocks_, &NotedLocks_}) set->SetSize(size);
}

bool TDataTable::LockRecord(uint32_t record) {
  if (Escalated_ && record != 0) {
    // Under the escalated lock the record is held all along; the caller's
    // hold is noted so that it outlasts the transaction as it would have.
    CoverLockSets(record);
    RecordLocks_.SetBit(record);
    return false;
  }
  if (TableLocked_ || TableUnlockDeferred_) return false;
  if (record == 0 || RecordLocks_.GetBit(record)) Raise(TOLVAN_RECLOCKFAILED);
  CoverLockSets(record);
  bool changed = false;
  // A record whose unlock this transaction deferred still holds its lock.
  const bool deferred = DeferredUnlocks_.GetBit(record);
  if (!deferred && UsesFileLocks()) {
    if (MayNoteLock(record)) {
      NotedLocks_.SetBit(record);
    } else {
      changed = TakeRecordLock(record);
      if (InTransaction_) HoldsRecordLock_ = true;
    }
  }
  RecordLocks_.SetBit(record);
  if (deferred) DeferredUnlocks_.ClearBit(record);
  if (InTransaction_ && !deferred) NoteTransactionLock();
  return changed;
}

void TDataTable::NoteTransactionLock() {
  const uint32_t limit = Session().LockEscalationCount;
  if (limit == 0 || !UsesFileLocks() || Escalated_) return;
  if (NextEscalationAt_ == 0) NextEscalationAt_ = limit;
  if (++TransLockCount_ <= NextEscalationAt_) return;
  NextEscalationAt_ = TransLockCount_ + limit;
  TryEscalateLocks();
}

void TDataTable::TryEscalateLocks() {
  // The bytes this table holds in the file: its record locks and deferred
  // unlocks (never both for one record), but not the noted ones, which the
  // file has not seen.
  const size_t held = static_cast<size_t>(RecordLocks_.CountSet()) + DeferredUnlocks_.CountSet() -
                      NotedLocks_.CountSet();
  if (!Data_->LockAllRecordsOver(held)) return;
  // The table lock holds every record's byte now: the records are let go
  // with it when the transaction ends (UnlockAllRecords), as a table lock
  // released inside the transaction is. Records a caller still holds stay
  // listed, to be taken alone again then.
  DeferredUnlocks_.ClearAll();
  NotedLocks_.ClearAll();
  TableLocked_ = false;
  TableUnlockDeferred_ = true;
  Escalated_ = true;
}

bool TDataTable::MayNoteLock(uint32_t record) const {
  // A record past every block the files hold was appended in this
  // transaction: no other session can read it, nor so find it to ask for
  // its lock, before the commit writes it. Writers wait for the transaction
  // byte, which this table holds; readers wait for the commit's write lock,
  // which the commit takes after the noted locks (LockNotedRecords). The
  // record lock held in the file keeps another's table lock refused as it
  // would be with every record locked at once.
  return InTransaction_ && HoldsRecordLock_ && record > SeenBlocks_ && LockEntry_ &&
         (LockEntry_->Locks() & TDataTableLocks::kTrans);
}

bool TDataTable::NoteAppendLock(uint32_t record, TAppendLockRun* run) {
  // Both calls do nothing under the table lock.
  if (TableLocked_ || TableUnlockDeferred_) return true;
  if (record == 0 || !UsesFileLocks()) return false;
  if (!run || record <= run->After || record >= run->HeldFrom) {
    if (RecordLocks_.GetBit(record) || DeferredUnlocks_.GetBit(record)) return false;
    if (run) run->HeldFrom = std::min(FirstAbove(RecordLocks_, record),
                                      FirstAbove(DeferredUnlocks_, record));
  }
  if (!MayNoteLock(record)) return false;
  CoverLockSets(record);
  NotedLocks_.SetBit(record);
  // The unlock inside the transaction is deferred.
  DeferredUnlocks_.SetBit(record);
  // The sets gained this record only: the records after it up to HeldFrom
  // are still clear.
  if (run) run->After = record;
  return true;
}

bool TDataTable::TakeRecordLock(uint32_t record) {
  // The read lock is held only while the record lock is taken, and let go
  // during each wait, so that the holder of the record can take the write
  // lock and finish its change. With strict change detection the read
  // operation already holds it: it is let go during the waits as well
  // (else waiters that keep retrying starve the holder's post) and taken
  // again before the next attempt.
  const bool strict = Session().StrictChangeDetection;
  bool changed = false;
  uint32_t failures = 0;
  for (;;) {
    if (!strict) changed = AcquireReadLock() || changed;
    const bool granted = Data_->LockRecord(record);
    if (!strict) ReleaseReadLock();
    if (granted) return changed;
    if (++failures > Session().LockRetryCount) Raise(TOLVAN_RECLOCKFAILED);
    // The holder waits for this transaction to end: waiting for it would
    // close a cycle that only the retry count breaks. Refused at once,
    // the transaction can be rolled back and the holder go on.
    if (InTransaction_ && Data_->RecordHolderWaiting(record)) {
      CycleRecord_ = record;
      Raise(TOLVAN_RECLOCKFAILED);
    }
    const bool heldRead =
        strict && LockEntry_ && !TableLocked_ && LockEntry_->Locks() == TDataTableLocks::kRead;
    if (heldRead) ReleaseReadLock();
    Session().LockWait();
    if (heldRead) changed = AcquireReadLock() || changed;
  }
}

void TDataTable::LockNotedRecords() {
  if (NotedLocks_.Empty()) return;
  // Mostly one run of appended neighbours: one file call each. A run the
  // file refuses goes record by record, each waiting as LockRecord waits;
  // a refusal raises with the records taken so far held and the others
  // still noted, so that the commit can be tried again or rolled back.
  // The runs are every noted record: those taken by one file call leave
  // the set together at the end (before the error, on a refusal).
  const TRecordRuns runs = Runs(NotedLocks_);
  size_t taken = 0;
  const auto forgetTaken = [&] {
    for (size_t i = 0; i < taken; ++i) {
      for (uint32_t record = runs[i].first; record <= runs[i].second; ++record)
        NotedLocks_.ClearBit(record);
    }
  };
  try {
    for (const auto& [first, last] : runs) {
      if (!Data_->LockRecords(first, last)) {
        for (uint32_t record = first; record <= last; ++record) {
          TakeRecordLock(record);
          NotedLocks_.ClearBit(record);
        }
      }
      ++taken;
    }
  } catch (...) {
    forgetTaken();
    throw;
  }
  NotedLocks_.ClearAll();
}

void TDataTable::DropNotedLocks() {
  // The records never reached the files. A lock a caller still holds past
  // the transaction is taken in the file now, as it would have been all
  // along; refused there, it is lost with the record.
  for (uint32_t record : Members(NotedLocks_)) {
    if (RecordLocks_.GetBit(record)) {
      bool taken = false;
      Quietly([&] { taken = Data_->LockRecord(record); });
      if (!taken) RecordLocks_.ClearBit(record);
    }
    DeferredUnlocks_.ClearBit(record);
  }
  NotedLocks_.ClearAll();
}

void TDataTable::UnlockRecord(uint32_t record) {
  if (Escalated_) {
    if (record <= RecordLocks_.Size()) RecordLocks_.ClearBit(record);
    return;
  }
  if (TableLocked_ || TableUnlockDeferred_) return;
  if (record != 0 && (RecordLocks_.GetBit(record) || DeferredUnlocks_.GetBit(record))) {
    if (InTransaction_) {
      // Others must not see the record free before the transaction ends.
      DeferredUnlocks_.SetBit(record);
      RecordLocks_.ClearBit(record);
      return;
    }
    if (!UsesFileLocks() || Data_->UnlockRecord(record)) {
      RecordLocks_.ClearBit(record);
      DeferredUnlocks_.ClearBit(record);
      return;
    }
  }
  Raise(TOLVAN_UNLOCKFAILED);
}

void TDataTable::UnlockAllRecords(bool endOfTransaction) {
  // Every lock is let go that can be: a refused one stays held (and listed,
  // so that a later release tries it again) and the first refusal is raised
  // at the end.
  TFirstError failure;
  if (endOfTransaction) {
    failure.Run([&] { UnlockRecordRuns(Runs(DeferredUnlocks_)); });
    if (TableUnlockDeferred_) failure.Run([&] { UnlockTable(); });
    if (Escalated_) failure.Run([&] { RetakeHeldRecords(); });
  } else {
    failure.Run([&] { UnlockRecordRuns(Runs(RecordLocks_)); });
    if (TableLocked_) failure.Run([&] { UnlockTable(); });
  }
  failure.Raise();
}

void TDataTable::RetakeHeldRecords() {
  // The escalated lock is gone; the records callers still hold are taken
  // alone, a run with one call. A record another process took in between
  // is lost to its holder, as a noted lock refused at the end is
  // (DropNotedLocks).
  Escalated_ = false;
  if (!UsesFileLocks()) return;
  for (const auto& [first, last] : Runs(RecordLocks_)) {
    if (Data_->LockRecords(first, last)) continue;
    for (uint32_t record = first; record <= last; ++record) {
      bool taken = false;
      Quietly([&] { taken = Data_->LockRecord(record); });
      if (!taken) RecordLocks_.ClearBit(record);
    }
  }
}

void TDataTable::UnlockRecordRuns(const TRecordRuns& runs) {
  // The runs of consecutive numbers are released together by one call,
  // which lets neighbouring runs go with one system unlock where the records
  // between them are held by no one in this process (lockfile.h): other
  // processes cannot tell it from one call per record. Runs the file
  // refuses go one by one, and a run refused again record by record, which
  // raises as UnlockRecord does once every record has been tried.
  const bool byRuns = !TableLocked_ && !TableUnlockDeferred_ && !InTransaction_ && UsesFileLocks();
  // A released record leaves both sets. Mostly one of them is empty (the
  // held set at the end of a transaction, the deferred one outside it), and
  // an empty set's bits are not cleared one by one. Only an unlock inside a
  // transaction adds to a set (it defers), and there nothing is released by
  // runs.
  const bool held = !RecordLocks_.Empty();
  const bool deferred = !DeferredUnlocks_.Empty();
  const auto released = [&](uint32_t first, uint32_t last) {
    for (uint32_t record = first; record <= last; ++record) {
      if (held) RecordLocks_.ClearBit(record);
      if (deferred) DeferredUnlocks_.ClearBit(record);
    }
  };
  // The runs released together are the last ones.
  const size_t refused = runs.size() - (byRuns ? Data_->UnlockRecordRuns(runs) : 0);
  for (size_t i = refused; i < runs.size(); ++i) released(runs[i].first, runs[i].second);
  TFirstError failure;
  for (size_t i = 0; i < refused; ++i) {
    const auto [first, last] = runs[i];
    if (byRuns && last > first && Data_->UnlockRecords(first, last)) {
      released(first, last);
      continue;
    }
    for (uint32_t record = first; record <= last; ++record) {
      failure.Run([&] { UnlockRecord(record); });
    }
  }
  failure.Raise();
}

bool TDataTable::LockTable() {
  if (TableLocked_ || RecordLocks_.CountSet() > 0 || DeferredUnlocks_.CountSet() > 0) {
    Raise(TOLVAN_LOCKED);
  }
  bool changed = false;
  if (!TableUnlockDeferred_ && UsesFileLocks()) {
    if (!LockWithRetries([&] { return Data_->LockAllRecords(); })) Raise(TOLVAN_LOCKED);
    if (LockEntry_ && LockEntry_->Locks() == 0) changed = RefreshHeaders();
  }
  TableLocked_ = true;
  TableUnlockDeferred_ = false;
  return changed;
}

void TDataTable::UnlockTable() {
  if (TableLocked_ || TableUnlockDeferred_) {
    if (InTransaction_) {
      TableLocked_ = false;
      TableUnlockDeferred_ = true;
      return;
    }
    if (!UsesFileLocks() || Data_->UnlockAllRecords()) {
      TableLocked_ = false;
      TableUnlockDeferred_ = false;
      return;
    }
  }
  Raise(TOLVAN_UNLOCKFAILED);
}

bool TDataTable::LockSemaphore(int32_t n) {
  if (n < 1 || n > MAX_SEMAPHORES) return false;
  if (UsesFileLocks() && !LockWithRetries([&] { return Data_->LockSemaphore(n); })) return false;
  Semaphores_.SetBit(static_cast<uint32_t>(n));
  return true;
}

bool TDataTable::UnlockSemaphore(int32_t n) {
  // Only a semaphore this table holds: sessions of one process (a server's
  // clients) share the file's lock ranges, so the range alone would let one
  // release another's.
  if (n < 1 || n > MAX_SEMAPHORES || !Semaphores_.GetBit(static_cast<uint32_t>(n))) return false;
  if (UsesFileLocks() && !Data_->UnlockSemaphore(n)) return false;
  Semaphores_.ClearBit(static_cast<uint32_t>(n));
  return true;
}

void TDataTable::UnlockAllSemaphores() {
  for (uint32_t n : Members(Semaphores_)) UnlockSemaphore(static_cast<int32_t>(n));
}

void TDataTable::ReleaseAllLocks() {
  // The files close right after: their locks go with the descriptors, so a
  // failed release is no reason to stop. Noted records hold no file lock.
  for (uint32_t record : Members(NotedLocks_)) {
    RecordLocks_.ClearBit(record);
    DeferredUnlocks_.ClearBit(record);
  }
  NotedLocks_.ClearAll();
  HoldsRecordLock_ = false;
  for (const TRecordsBitmap* set : {&RecordLocks_, &DeferredUnlocks_}) {
    ForEachRun(Runs(*set), [&](uint32_t first, uint32_t last) {
      bool released = false;
      if (last > first) Quietly([&] { released = Data_->UnlockRecords(first, last); });
      if (released) return;
      for (uint32_t record = first; record <= last; ++record) {
        Quietly([&] { Data_->UnlockRecord(record); });
      }
    });
  }
  RecordLocks_.ClearAll();
  DeferredUnlocks_.ClearAll();
  Escalated_ = false;
  if (TableLocked_ || TableUnlockDeferred_) Quietly([&] { Data_->UnlockAllRecords(); });
  TableLocked_ = TableUnlockDeferred_ = false;
  Quietly([&] { UnlockAllSemaphores(); });
  Semaphores_.ClearAll();
  OnDemandReadLock_ = false;
  if (LockEntry_) {
    Quietly([&] { LockEntry_->ReadUnlock(); });
    Quietly([&] { LockEntry_->WriteUnlock(false); });
  }
}

// ---- Transactions -----------------------------------------------------------

void TDataTable::StartTransaction() {
  if (ReadOnly_ || InTransaction_) return;
  HoldsRecordLock_ = false;
  TransLockCount_ = NextEscalationAt_ = 0;
  Escalated_ = false;
  SeenBlocks_ = kNoSeenBlocks;
  if (UsesFileLocks()) {
    if (Exclusive && Opened_) FlushBuffers(false, false, false, false, false);
    if (Database_.RestrictedTransaction) {
      // A byte taken here goes again when the headers cannot be read: the
      // table does not join, and no other session may be kept out for it.
      if (LockEntry_ && LockEntry_->TransLock()) {
        try {
          RefreshHeaders();
        } catch (...) {
          Quietly([&] { LockEntry_->TransUnlock(); });
          throw;
        }
        NoteSeenBlocks();
      }
    } else {
      // The database holds the transaction bytes of all tables already.
      if (LockEntry_) LockEntry_->MarkTransHeld();
      RefreshHeaders();
      NoteSeenBlocks();
    }
  }
  RollbackOnly_ = false;
  InTransaction_ = true;
}

void TDataTable::NoteSeenBlocks() {
  // Just read from the files (RefreshHeaders reads the data header), or
  // just written to them by a commit. Only ever raised: a commit that is
  // taken back may leave the files longer than the cache.
  if (!Data_->IsOpen()) return;
  const uint32_t blocks = Data_->GetBlockCount();
  SeenBlocks_ = SeenBlocks_ == kNoSeenBlocks ? blocks : std::max(SeenBlocks_, blocks);
}

void TDataTable::LetCycleHolderThrough() {
  const uint32_t record = CycleRecord_;
  CycleRecord_ = 0;
  if (record == 0 || InTransaction_ || !Data_ || !Data_->IsOpen() || !UsesFileLocks()) return;
  for (uint32_t waits = 0; waits < Session().LockRetryCount; ++waits) {
    if (!Data_->RecordHolderWaiting(record)) return;
    Session().LockWait();
  }
}

void TDataTable::CheckNotRollbackOnly() const {
  if (RollbackOnly_ && InTransaction_) Raise(TOLVAN_WRITEERR);
}

void TDataTable::Commit(bool osFlush, bool endTransaction) {
  try {
    CommitWrite(osFlush);
  } catch (...) {
    CommitAbandon();
    throw;
  }
  CommitEnd(endTransaction);
}

void TDataTable::CommitWrite(bool osFlush) {
  if (ReadOnly_ || !InTransaction_) return;
  CheckNotRollbackOnly();
  if (!UsesFileLocks()) return;
  // A failure anywhere leaves the table inside its transaction, with its
  // cached changes, deferred locks and transaction byte, so that the commit
  // can be retried or rolled back.
  LockNotedRecords();
  if (Database_.RestrictedTransaction && LockEntry_ && !CommitWriteLocked_) {
    LockEntry_->WriteLock(false);
    CommitWriteLocked_ = true;
  }
  InTransaction_ = false;
  try {
    FlushBuffers(false, false, osFlush, false, false);
  } catch (...) {
    InTransaction_ = true;
    throw;
  }
  InTransaction_ = true;
  NoteSeenBlocks();
}

void TDataTable::CommitAbandon() {
  if (ReadOnly_ || !InTransaction_) return;
  if (UsesFileLocks()) MarkHeadersDirty(true, true, true);
  DropCommitWriteLock();
}

void TDataTable::DropCommitWriteLock() {
  if (!CommitWriteLocked_) return;
  CommitWriteLocked_ = false;
  Quietly([&] { LockEntry_->WriteUnlock(false); });
}

void TDataTable::CommitEnd(bool endTransaction) {
  if (ReadOnly_ || !InTransaction_) return;
  // The changes are committed: every step runs whatever an earlier one
  // met, so that the table leaves the transaction with no lock kept that
  // could be let go, and the first failure is raised at the end.
  TFirstError failure;
  if (UsesFileLocks()) {
    if (endTransaction) {
      // Everything is written: the trim only lets go of clean blocks.
      InTransaction_ = false;
      failure.Run([&] { FlushBuffers(true, false, false, false, false); });
    }
    if (CommitWriteLocked_) {
      CommitWriteLocked_ = false;
      failure.Run([&] { LockEntry_->WriteUnlock(false); });
    }
    if (endTransaction && Database_.RestrictedTransaction && LockEntry_) {
      failure.Run([&] { LockEntry_->TransUnlock(); });
    }
  }
  InTransaction_ = !endTransaction;
  // A commit that keeps the transaction open lets no lock go: inside a
  // transaction every unlock is deferred again, so walking the deferred
  // records (all of them since the transaction began) would change nothing
  // and make a long run of interval commits cost the square of its records.
  if (endTransaction) {
    EndTransactionLocks();
    failure.Run([&] { UnlockAllRecords(true); });
  }
  failure.Raise();
}

void TDataTable::EndTransactionLocks() {
  DropNotedLocks();
  HoldsRecordLock_ = false;
  SeenBlocks_ = kNoSeenBlocks;
}

std::vector<TEngineFile*> TDataTable::OpenFiles() const {
  std::vector<TEngineFile*> files;
  if (Data_ && Data_->IsOpen()) files.push_back(Data_.get());
  if (Index_ && Index_->IsOpen()) files.push_back(Index_.get());
  if (Blob_ && Blob_->IsOpen()) files.push_back(Blob_.get());
  return files;
}

void TDataTable::Rollback() {
  if (ReadOnly_ || !InTransaction_) return;
  DropCommitWriteLock();
  // The headers are read again before the table leaves the transaction: a
  // failed read leaves it inside, with its transaction byte, so that the
  // rollback can be run again. Left outside with the transaction's headers,
  // the table would go on counting records the files do not hold, and no
  // change of the files would ever make it read them again.
  if (UsesFileLocks() && Opened_) DiscardBuffers(true, true, true);
  CancelTransaction();
}

void TDataTable::CancelTransaction() {
  if (ReadOnly_ || !InTransaction_) return;
  InTransaction_ = false;
  RollbackOnly_ = false;
  EndTransactionLocks();
  UnlockAllRecords(true);
  if (Database_.RestrictedTransaction && LockEntry_ && UsesFileLocks()) LockEntry_->TransUnlock();
}

}  // namespace tolvan
