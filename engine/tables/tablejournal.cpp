// The shared open table's side of the rollback journal (rollbackjournal.h):
// attaching it to the table's files, ending a change, and playing back a
// journal that a killed writer left behind before anything of the table is
// read.
#include "engine/base/engineerror.h"
#include "engine/base/pathutils.h"
#include "engine/storage/dataengine.h"
#include "engine/tables/datatable.h"

namespace tolvan {

std::string TDataTable::JournalPath() const {
  return Database_.Folder + ExtractBareFileName(Name_, "") + TableJournalExtension;
}

void TDataTable::AttachJournal() {
  Journal_.Detach();
  ChangeTorn_ = false;
  // A change nobody else can see, or can never make, needs no journal: a
  // table held exclusively and discarded at its close (a query's result)
  // is never read again after a crash.
  if (Database_.IsInMemory() || Temporary || (DiscardOnClose && Exclusive) || ReadOnly_ ||
      IsRemote())
    return;
  Journal_.Attach(Database_.Engine().Files(), JournalPath(),
                  {Data_.get(), Index_.get(), Blob_.get()});
}

void TDataTable::EndJournalledChange() {
  if (!Journal_.Open() || Journal_.Held()) return;
  if (ChangeTorn_) {
    // The files may be half written: the next lock, ours included, puts
    // them back from the journal.
    Journal_.Abandon();
    ChangeTorn_ = false;
  } else {
    Journal_.Retire();
  }
}

void TDataTable::DropEmptyJournal() {
  if (!Journal_.Attached() || Journal_.Open()) return;
  const std::string& path = Journal_.Path();
  if (!TRollbackJournal::IsRetired(path)) return;
  // Only while no writer can be making its change: a process between
  // opening the retired file and locking it would write to a deleted file.
  // A table held exclusively has no other writer; a shared one is deleted
  // from under the write lock, taken only when free now.
  bool tookWrite = false;
  if (LockEntry_ && !TableLocked_) {
    if (LockEntry_->Locks() != 0 || !LockEntry_->TryWriteLock()) return;
    tookWrite = true;
  } else if (!Exclusive) {
    return;
  }
  if (TRollbackJournal::IsRetired(path)) Database_.Engine().Files().DeleteFile(path, false);
  if (tookWrite) Quietly([&] { LockEntry_->WriteUnlock(false); });
}

bool TDataTable::RecoverHotJournal() {
  if (!Journal_.Attached() || Journal_.Open()) return false;
  if (!TRollbackJournal::Exists(Journal_.Path())) return false;
  // Only a holder of the write lock (or of the whole table) knows that the
  // journal's writer is gone: a live writer holds that lock while it writes.
  const uint8_t held = LockEntry_ ? LockEntry_->Locks() : 0;
  bool tookWrite = false;
  const bool heldRead = (held & TDataTableLocks::kRead) != 0;
  if (LockEntry_ && !TableLocked_ && !(held & TDataTableLocks::kWrite)) {
    if (heldRead) LockEntry_->ReadUnlock();
    try {
      LockEntry_->WriteLock(false);
    } catch (...) {
      if (heldRead) Quietly([&] { LockEntry_->ReadLock(); });
      throw;
    }
    tookWrite = true;
  } else if (!LockEntry_ && !Exclusive) {
    return false;
  }
  bool recovered = false;
  try {
    recovered = TRollbackJournal::Recover(Database_.Engine().Files(), Journal_.Path(),
                                          {Data_.get(), Index_.get(), Blob_.get()});
  } catch (...) {
    if (tookWrite) {
      Quietly([&] { LockEntry_->WriteUnlock(false); });
      if (heldRead) Quietly([&] { LockEntry_->ReadLock(); });
    }
    throw;
  }
  if (tookWrite) {
    LockEntry_->WriteUnlock(false);
    if (heldRead) LockEntry_->ReadLock();
  }
  if (recovered) {
    Database_.DoLog("The table '" + GetDisplayName() +
                    "' was put back as it was before a change that did not finish");
    // A transaction's own cached changes cannot stand on files changed
    // under them.
    if (InTransaction_) MarkRollbackOnly();
    DiscardBuffers(false, true, true);
  }
  return recovered;
}

}  // namespace tolvan
