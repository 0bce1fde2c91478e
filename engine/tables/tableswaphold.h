// The database-wide hold: while one process replaces many of a folder's
// table files at once, no table of the folder may be opened anywhere.
//
// The hold is a write lock on one reserved byte of the database's lock file,
// just below the lock file's area of all table write locks (lockfile.h,
// rangelocks.h): DatabaseHoldByte. Every table open takes a read lock on the
// same byte for the length of the open (TTableOpenGuard), so the open is
// refused with 11013 while the hold is taken, and the hold waits until the
// opens under way have their files open, where an exclusive open of each
// file then finds them. Both locks go through a descriptor of the lock file
// of their own: open-file-description locks of different descriptors
// exclude each other within one process too, and die with their process.
//
// The open guard also finishes, before anything of the table is read, a
// swap of the folder's files (tableswapfolder.h) and one of the table's own
// files (tableswap.h) that a crash left behind.
#pragma once

#include <cstdint>
#include <string>

#include "engine/tables/tableservices.h"

namespace tolvan {

// The reserved byte of the lock file.
int64_t DatabaseHoldByte(const TLockLayout& layout);

// One lock on the hold byte through a descriptor of its own; let go when the
// object goes.
class THoldByteLock {
 public:
  THoldByteLock() = default;
  ~THoldByteLock() { Release(); }
  THoldByteLock(const THoldByteLock&) = delete;
  THoldByteLock& operator=(const THoldByteLock&) = delete;

  // One attempt at the lock on `database`'s hold byte: shared (a read lock)
  // or exclusive (a write lock). True as well when the database has no
  // usable lock file (in memory, remote, read-only medium, no locking):
  // nothing can be held there; the same when the lock file was deleted.
  // Raises the OS error when the lock file cannot be opened.
  bool Take(TDataDirectoryBase& database, bool exclusive);
  // Take, again up to the lock file's write-lock retry count, the write-lock
  // wait apart.
  bool TakeRetrying(TDataDirectoryBase& database, bool exclusive);
  void Release();
  bool Held() const { return Fd_ >= 0; }

 private:
  int Fd_ = -1;
};

// The database's hold, taken by the one who replaces the folder's files.
class TDatabaseHold {
 public:
  explicit TDatabaseHold(TDataDirectoryBase& database) : Database_(database) {}
  // Waits for the table opens under way; false when it cannot be had
  // (another process holds the database, or opens kept coming).
  bool Take() { return Lock_.TakeRetrying(Database_, true); }
  void Release() { Lock_.Release(); }

 private:
  TDataDirectoryBase& Database_;
  THoldByteLock Lock_;
};

// Stands around the opening of a table's files: raises 11013 (naming the
// table) while the database is held; finishes a pending swap of the folder
// (under the hold, taken for that moment) and of the table; keeps the read
// lock on the hold byte until it goes.
class TTableOpenGuard {
 public:
  TTableOpenGuard(TDataDirectoryBase& database, const std::string& table);
  TTableOpenGuard(const TTableOpenGuard&) = delete;
  TTableOpenGuard& operator=(const TTableOpenGuard&) = delete;

 private:
  THoldByteLock Lock_;
};

}  // namespace tolvan
