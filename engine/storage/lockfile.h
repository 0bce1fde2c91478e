// The lock file of a database folder: the list of the folder's table names,
// whose positions are the tables' lock slots, and the table read, write and
// transaction locks taken on bytes of it far past its contents. Also the
// record, table and semaphore locks of a data file.
//
// Lock file layout (little-endian):
//
//   offset  width     field
//   0       uint32    change stamp: +1 at every rewrite of the list (after
//                     2147483647 comes 1); 1 after the first write
//   4       uint32    L = 4 + sum of (name length + 1)
//   8       L - 4     the table names in slot order, each a length byte and
//                     the characters; slot 1 first, at most 4096 names
//
// Lock positions: rangelocks.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/storage/enginefile.h"
#include "engine/storage/enginesettings.h"

namespace tolvan {

class TDataDirectoryLocks;

// What the lock file needs of its database.
struct TLockFileDatabase {
  std::string Folder;       // the database folder (for the in-memory database: its name)
  std::string DisplayName;  // the database as error messages name it
  bool InMemory = false;
  // The names of the tables now in the folder, for a new lock file.
  std::function<std::vector<std::string>()> TableNames;
};

// One table's entry in the lock file: its slot and the locks it holds.
class TDataTableLocks {
 public:
  static constexpr uint8_t kRead = 1;
  static constexpr uint8_t kWrite = 2;
  static constexpr uint8_t kTrans = 4;

  TDataTableLocks(TDataDirectoryLocks& owner, int32_t slot, std::string name);

  // True when the read lock was taken now; false when the entry already held
  // a read, write or transaction lock. Raises 10225.
  bool ReadLock();
  void ReadUnlock();  // raises 10226
  // Answers whether the transaction byte was taken now. Raises 10227; a
  // transaction byte taken by the failed call is released first. When the
  // transaction byte is held by another, `transWait` (when given) is told
  // true before the first wait for it and false when the wait ends.
  bool WriteLock(bool withTransByte, const std::function<void(bool)>& transWait = {});
  void WriteUnlock(bool withTransByte);  // raises 10228
  // The write lock (without the transaction byte) when it is free now, with
  // no wait; answers whether it was taken.
  bool TryWriteLock();
  bool TransLock();    // raises 10229
  void TransUnlock();  // raises 10230
  // Notes that the database's whole-database transaction lock covers this
  // entry (an entry made after TransLockAll took it).
  void MarkTransHeld() { Locks_ |= kTrans; }

  std::string GetDatabaseName() const;
  int32_t Slot() const { return Slot_; }
  const std::string& TableName() const { return Name_; }
  uint8_t Locks() const { return Locks_; }

 private:
  friend class TDataDirectoryLocks;
  [[noreturn]] void RaiseTable(uint16_t code) const;
  [[noreturn]] void RaiseDatabase(uint16_t code) const;

  TDataDirectoryLocks& Owner_;
  int32_t Slot_;
  std::string Name_;
  uint8_t Locks_ = 0;
  uint16_t ReadByte_ = 0;
};

// The lock file of one open database.
class TDataDirectoryLocks {
 public:
  static constexpr uint16_t kListRetries = 32768;
  static constexpr uint16_t kListWait = 3;

  // `files` (where the lock file is opened), `settings` and `layout` must
  // outlive the object.
  TDataDirectoryLocks(TOpenFileRegistry& files, const TEngineSettings& settings,
                      const TLockLayout& layout, TLockFileDatabase database);
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Opens (and first creates) the lock file. Locking is turned off only for
  // a read-only folder or medium; any other failure raises.
  void OpenLockFile();
  // The entry of a table, appended to the list (next slot) when new. Raises
  // 9480 when the folder already has 4096 tables.
  TDataTableLocks* GetTableLocks(const std::string& tableName);
  void ReadTableList();
  void WriteTableList();

  void LockListForRead();     // 10221
  void UnlockListForRead();   // 10222
  void LockListForWrite();    // 10223
  void UnlockListForWrite();  // 10224
  void TransLockAll();        // 10229
  void TransUnlockAll();      // 10230
  void WriteLockAll();        // 10229
  void WriteUnlockAll();      // 10230

  // One byte at areaStart + r - 1, r drawn from 1..65534 until a byte is
  // free; up to retries + 1 attempts, `wait` ms apart.
  bool LockRandomByte(uint16_t& byte, uint16_t retries, uint16_t wait, int64_t areaStart);
  bool UnlockRandomByte(uint16_t byte, int64_t areaStart);
  bool LockRegionRetry(uint16_t retries, uint16_t wait, int64_t length, int64_t offset);
  bool UnlockRegion(int64_t length, int64_t offset);

  bool LockingDisabled() const { return Disabled_; }
  const std::string& DatabaseName() const { return Database_.DisplayName; }
  const TEngineSettings& Settings() const { return Settings_; }
  const TLockLayout& Layout() const { return Layout_; }
  TEngineFile& LockFile() { return *File_; }
  uint32_t Stamp() const { return Stamp_; }
  size_t EntryCount() const { return Entries_.size(); }
  // Replaces the random source that draws read-lock bytes (1..65534 wanted).
  void SetRandom(std::function<uint32_t()> random) { Random_ = std::move(random); }

 private:
  uint16_t DrawByte();
  static std::string NameKey(const std::string& name);
  TDataTableLocks* FindEntry(const std::string& name) const;
  void AddEntry(const std::string& name);
  [[noreturn]] void RaiseDatabase(uint16_t code) const;

  const TEngineSettings& Settings_;
  const TLockLayout& Layout_;
  TLockFileDatabase Database_;
  std::unique_ptr<TEngineFile> File_;
  std::vector<uint8_t> Scratch_;
  uint32_t Stamp_ = 0;
  uint16_t ListReadByte_ = 0;
  std::vector<std::unique_ptr<TDataTableLocks>> Entries_;
  std::unordered_map<std::string, TDataTableLocks*> Index_;  // by upper-cased name
  bool Disabled_ = false;
  std::mt19937 Generator_;
  std::function<uint32_t()> Random_;
};

// Record, table and semaphore locks of a data file: one attempt each; they
// answer whether the lock was granted or released.
bool LockRecord(TEngineFile& dataFile, const TLockLayout& layout, int64_t record);
bool UnlockRecord(TEngineFile& dataFile, const TLockLayout& layout, int64_t record);
// Locks records first..last in one call, each listed alone (so that each
// can be released alone); refused, with none taken, when any is held.
bool LockRecords(TEngineFile& dataFile, const TLockLayout& layout, int64_t first, int64_t last);
// Releases the locks of records first..last, every one held, in one call.
bool UnlockRecords(TEngineFile& dataFile, const TLockLayout& layout, int64_t first, int64_t last);
// Releases the locks of the runs of records (first, last), ascending and
// apart, every record held, with one fault-counted call (neighbouring runs
// mostly with one system unlock, TBaseFile::UnlockRegionList). Answers how
// many runs were released, counted from the last one back (their bytes come
// first): all, or none when a run lies outside the table's records.
size_t UnlockRecordRuns(TEngineFile& dataFile, const TLockLayout& layout,
                        std::span<const std::pair<uint32_t, uint32_t>> runs);
bool LockAllRecords(TEngineFile& dataFile, const TLockLayout& layout);
bool UnlockAllRecords(TEngineFile& dataFile, const TLockLayout& layout);
bool LockSemaphore(TEngineFile& dataFile, const TLockLayout& layout, int32_t n);
bool UnlockSemaphore(TEngineFile& dataFile, const TLockLayout& layout, int32_t n);

// The waiting mark of a record: its holder takes it while it waits for the
// table's transaction byte, which only a transaction holds. A transaction
// that waits for the record and finds the mark taken waits for a writer
// that waits for the transaction itself.
bool MarkRecordHolderWaiting(TEngineFile& dataFile, const TLockLayout& layout, int64_t record,
                             bool waiting);
// Whether another holds the waiting mark of the record. Asked without taking
// the mark: a holder marking itself at that moment must not be refused, or
// the transaction would wait for it until its retries ran out.
bool RecordHolderWaiting(TEngineFile& dataFile, const TLockLayout& layout, int64_t record);

}  // namespace tolvan
