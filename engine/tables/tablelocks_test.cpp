#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/storage/diskfile.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/rangelocks.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {
namespace {

class TableLocksTest : public TablesTest {
 protected:
  TableLocksTest() {
    TDataDirectory& db = OpenDatabase(*Session);
    Create(db, "emp");
    Create(db, "dept");
    Mine = &Open(db, "emp");
    for (int i = 1; i <= 3; ++i) WriteRecord(*Mine, i);
    Other = &NewSession();
    Theirs = &Open(OpenDatabase(*Other), "emp");
  }
  TDataTable& Open(TDataDirectory& db, const std::string& name) {
    return db.OpenTable(name, "", false, false, false, false, false, false);
  }
  TDataDirectory& MyDatabase() const { return static_cast<TDataDirectory&>(Mine->Database()); }
  TDataDirectory& TheirDatabase() const { return static_cast<TDataDirectory&>(Theirs->Database()); }
  // Lock attempts of the other session give up at once.
  void OtherGivesUpAtOnce() { Other->SetLockRetryCount(0); }

  TDataTable* Mine = nullptr;
  TDataSession* Other = nullptr;
  TDataTable* Theirs = nullptr;
};

TEST_F(TableLocksTest, EdgeCases) {
  struct Case {
    const char* Name;
    std::function<void(TDataTable&)> Action;
    uint16_t Code;
  };
  const std::vector<Case> cases = {
      {"record 0", [](TDataTable& t) { t.LockRecord(0); }, TOLVAN_RECLOCKFAILED},
      {"relock", [](TDataTable& t) { t.LockRecord(2), t.LockRecord(2); }, TOLVAN_RECLOCKFAILED},
      {"unknown unlock", [](TDataTable& t) { t.UnlockRecord(3); }, TOLVAN_UNLOCKFAILED},
      {"unlock record 0", [](TDataTable& t) { t.UnlockRecord(0); }, TOLVAN_UNLOCKFAILED},
      {"table over records", [](TDataTable& t) { t.LockRecord(1), t.LockTable(); }, TOLVAN_LOCKED},
      {"table twice", [](TDataTable& t) { t.LockTable(), t.LockTable(); }, TOLVAN_LOCKED},
      {"unlock of no table", [](TDataTable& t) { t.UnlockTable(); }, TOLVAN_UNLOCKFAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ErrorCodeOf([&] { c.Action(*Mine); }), c.Code);
    Mine->UnlockAllRecords(false);
  }
  for (int32_t n : {0, 1025, -1}) EXPECT_FALSE(Mine->LockSemaphore(n)) << n;
  for (int32_t n : {0, 1025}) EXPECT_FALSE(Mine->UnlockSemaphore(n)) << n;
}

TEST_F(TableLocksTest, LocksOfOneSessionKeepTheOtherOut) {
  OtherGivesUpAtOnce();
  Mine->LockRecord(2);
  EXPECT_EQ(ErrorCodeOf([&] { Theirs->LockRecord(2); }), TOLVAN_RECLOCKFAILED);
  EXPECT_FALSE(Theirs->LockRecord(3));  // another record is free
  EXPECT_EQ(ErrorCodeOf([&] { Theirs->LockTable(); }), TOLVAN_LOCKED);
  Mine->UnlockRecord(2);
  Theirs->LockRecord(2);

  EXPECT_TRUE(Mine->LockSemaphore(7));
  EXPECT_FALSE(Theirs->LockSemaphore(7));
  EXPECT_TRUE(Theirs->LockSemaphore(8));
  EXPECT_FALSE(Theirs->UnlockSemaphore(7));  // not theirs to release
  EXPECT_FALSE(Theirs->LockSemaphore(7));
  EXPECT_TRUE(Mine->UnlockSemaphore(7));
  EXPECT_TRUE(Theirs->LockSemaphore(7));
}

TEST_F(TableLocksTest, WriteLockTakesOverTheReadLock) {
  Mine->AcquireReadLock();
  Mine->AcquireWriteLock();
  EXPECT_EQ(Mine->LockEntry()->Locks() & TDataTableLocks::kRead, 0);
  Mine->ReleaseWriteLock();
  Mine->ReleaseReadLock();
  Theirs->AcquireWriteLock();
  Theirs->ReleaseWriteLock();
}

TEST_F(TableLocksTest, TableLockCoversEveryRecord) {
  Mine->LockTable();
  EXPECT_FALSE(Mine->LockRecord(1));  // no file access, nothing recorded
  EXPECT_FALSE(Mine->IsRecordLocked(1));
  Mine->UnlockRecord(1);
  OtherGivesUpAtOnce();
  EXPECT_EQ(ErrorCodeOf([&] { Theirs->LockRecord(1); }), TOLVAN_RECLOCKFAILED);
  Mine->UnlockTable();
  Theirs->LockRecord(1);
}

TEST_F(TableLocksTest, RetriesFollowTheSessionSettings) {
  Mine->LockRecord(1);
  std::vector<uint32_t> waits;
  Other->SleepHook = [&](uint32_t ms) { waits.push_back(ms); };
  Other->SetLockWaitTime(25);
  const std::pair<uint8_t, size_t> cases[] = {{0, 0}, {3, 3}};
  for (auto [retries, expectedWaits] : cases) {
    waits.clear();
    Other->SetLockRetryCount(retries);
    EXPECT_EQ(ErrorCodeOf([&] { Theirs->LockRecord(1); }), TOLVAN_RECLOCKFAILED);
    EXPECT_EQ(waits, std::vector<uint32_t>(expectedWaits, 25)) << int(retries);
    waits.clear();
    EXPECT_EQ(ErrorCodeOf([&] { Theirs->LockTable(); }), TOLVAN_LOCKED);
    EXPECT_EQ(waits.size(), expectedWaits) << int(retries);
  }
}

// The lock sets grow with the record numbers locked: a record past their
// first size unlocks without an error, inside a transaction and outside it,
// and its lock is free for another session afterwards.
TEST_F(TableLocksTest, HighRecordNumbersUnlockWithoutAnError) {
  OtherGivesUpAtOnce();
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
    TDataDirectory& db = MyDatabase();
    if (inTransaction) db.StartTransaction();
    for (const uint32_t record : {9000u, 30000u}) {
      Mine->LockRecord(record);
      EXPECT_EQ(ErrorCodeOf([&] { Mine->UnlockRecord(record); }), 0) << record;
      EXPECT_EQ(Mine->IsRecordUnlockDeferred(record), inTransaction) << record;
    }
    if (inTransaction) db.Rollback();
    for (const uint32_t record : {9000u, 30000u}) {
      Theirs->LockRecord(record);
      Theirs->UnlockRecord(record);
    }
  }
}

TEST_F(TableLocksTest, UnlocksInsideATransactionWaitForItsEnd) {
  OtherGivesUpAtOnce();
  TDataDirectory& db = MyDatabase();
  db.StartTransaction();
  Mine->LockRecord(1);
  Mine->UnlockRecord(1);
  EXPECT_TRUE(Mine->IsRecordUnlockDeferred(1));
  EXPECT_EQ(ErrorCodeOf([&] { Theirs->LockRecord(1); }), TOLVAN_RECLOCKFAILED);
  Mine->LockRecord(1);  // again, without a file lock
  Mine->UnlockRecord(1);
  // The deferred unlock still counts as a record lock.
  EXPECT_EQ(ErrorCodeOf([&] { Mine->LockTable(); }), TOLVAN_LOCKED);

  // A commit that does not end the transaction keeps the deferred locks.
  db.Commit(false, false);
  EXPECT_TRUE(db.InTransaction);
  EXPECT_TRUE(Mine->IsInTransaction());
  EXPECT_TRUE(Mine->IsRecordUnlockDeferred(1));
  EXPECT_EQ(ErrorCodeOf([&] { Theirs->LockRecord(1); }), TOLVAN_RECLOCKFAILED);
  db.Rollback();
  EXPECT_FALSE(Mine->IsRecordUnlockDeferred(1));
  Theirs->LockRecord(1);
  Theirs->LockRecord(2);
}

// A record locked again after its unlock was deferred is held again: the
// end of the transaction leaves it locked, in this table and in the file,
// until it is unlocked.
TEST_F(TableLocksTest, ARecordLockedAgainOutlivesItsTransaction) {
  OtherGivesUpAtOnce();
  TDataDirectory& db = MyDatabase();
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    db.StartTransaction();
    Mine->LockRecord(2);
    Mine->UnlockRecord(2);
    Mine->LockRecord(2);
    EXPECT_FALSE(Mine->IsRecordUnlockDeferred(2));
    if (commit) {
      db.Commit(false, true);
    } else {
      db.Rollback();
    }
    EXPECT_TRUE(Mine->IsRecordLocked(2));
    EXPECT_EQ(ErrorCodeOf([&] { Theirs->LockRecord(2); }), TOLVAN_RECLOCKFAILED);
    Mine->UnlockRecord(2);
    EXPECT_EQ(ErrorCodeOf([&] { Theirs->LockRecord(2); }), 0);
    Theirs->UnlockRecord(2);
  }
}

// The end of a transaction releases its records a run of neighbours at a
// time: another process (a descriptor of its own) finds exactly the
// released records free, and the records still held, between runs or next
// to them, locked; as do the other sessions of this process.
TEST_F(TableLocksTest, EndOfATransactionReleasesExactlyItsDeferredRecords) {
  OtherGivesUpAtOnce();
  const std::vector<uint32_t> released = {1, 2, 3, 5, 6, 9, 10, 11, 12, 20};
  const std::vector<uint32_t> held = {4, 7, 8, 13};
  TDataDirectory& db = MyDatabase();
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    db.StartTransaction();
    for (uint32_t n : released) Mine->LockRecord(n);
    for (uint32_t n : held) Mine->LockRecord(n);
    for (uint32_t n : released) Mine->UnlockRecord(n);
    if (commit) {
      db.Commit(false, true);
    } else {
      db.Rollback();
    }
    const int fd = ::open(Path("emp.dat").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const TLockLayout layout = Mine->DataFile().Table().Limits().Locks;
    for (uint32_t n = 1; n <= 21; ++n) {
      const bool locked = std::find(held.begin(), held.end(), n) != held.end();
      EXPECT_EQ(RangeLockedElsewhere(fd, RecordLockByte(layout, n), 1), locked) << n;
      EXPECT_EQ(ErrorCodeOf([&] { Theirs->LockRecord(n); }), locked ? TOLVAN_RECLOCKFAILED : 0)
          << n;
    }
    ::close(fd);
    Theirs->UnlockAllRecords(false);
    Mine->UnlockAllRecords(false);
    for (uint32_t n = 1; n <= 21; ++n) EXPECT_FALSE(Mine->IsRecordLocked(n)) << n;
    Theirs->LockRecord(4);
    Theirs->LockRecord(13);
    Theirs->UnlockAllRecords(false);
  }
}

// The records another session of this process holds between a table's
// released records (locks of the same descriptor) stay locked past the end
// of the transaction, and release of their own lets go of exactly them. A
// refused release goes record by record; refused again, the records stay
// held and listed, and the release raises.
TEST_F(TableLocksTest, ReleasesKeepWhatOtherSessionsHoldBetweenTheRecords) {
  OtherGivesUpAtOnce();
  struct Case {
    const char* Name;
    bool Commit;
    int64_t RefusedUnlock;  // 0: none
    bool Sticky;
  };
  const std::vector<Case> cases = {
      {"commit", true, 0, false},
      {"rollback", false, 0, false},
      {"their first unlock refused", true, 1, false},
      {"their every unlock refused", true, 1, true},
  };
  const std::vector<uint32_t> mine = {2, 5, 9, 10, 30};
  const std::vector<uint32_t> theirs = {3, 11, 29, 31};
  const TLockLayout layout = Mine->DataFile().Table().Limits().Locks;
  TDataDirectory& db = MyDatabase();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    db.StartTransaction();
    for (uint32_t n : mine) Mine->LockRecord(n);
    for (uint32_t n : theirs) Theirs->LockRecord(n);
    for (uint32_t n : mine) Mine->UnlockRecord(n);
    if (c.Commit) {
      db.Commit(false, true);
    } else {
      db.Rollback();
    }
    const int fd = ::open(Path("emp.dat").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto expectLocked = [&](const std::vector<uint32_t>& locked) {
      for (uint32_t n = 1; n <= 32; ++n) {
        const bool held = std::find(locked.begin(), locked.end(), n) != locked.end();
        EXPECT_EQ(RangeLockedElsewhere(fd, RecordLockByte(layout, n), 1), held) << n;
        EXPECT_EQ(Theirs->IsRecordLocked(n), held) << n;
      }
    };
    expectLocked(theirs);
    uint16_t code = 0;
    {
      TFileFaultScope fault(TFileOp::Unlock, c.RefusedUnlock, c.Sticky);
      code = ErrorCodeOf([&] { Theirs->UnlockAllRecords(false); });
    }
    EXPECT_EQ(code, c.Sticky ? TOLVAN_UNLOCKFAILED : 0);
    expectLocked(c.Sticky ? theirs : std::vector<uint32_t>{});
    Theirs->UnlockAllRecords(false);
    expectLocked({});
    ::close(fd);
  }
}

// Releasing every record lock outside a transaction goes a run of
// neighbours at a time as well: runs that cross the bitmap's words, single
// records between them, and the highest record locked are each released
// whole, and no record around them was ever locked.
TEST_F(TableLocksTest, ReleasingAllRecordsFreesEveryRunWhole) {
  OtherGivesUpAtOnce();
  struct Case {
    const char* Name;
    std::vector<uint32_t> Records;
  };
  const std::vector<Case> cases = {
      {"one run across two words", {30, 31, 32, 33, 34, 35}},
      {"runs and single records", {1, 3, 4, 32, 33, 64, 65, 66, 97, 2049}},
      {"a run across a summary word", {2047, 2048, 2049, 2050}},
  };
  const TLockLayout layout = Mine->DataFile().Table().Limits().Locks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (uint32_t n : c.Records) Mine->LockRecord(n);
    const int fd = ::open(Path("emp.dat").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto held = [&](uint32_t n) {
      return RangeLockedElsewhere(fd, RecordLockByte(layout, n), 1);
    };
    for (uint32_t n = 1; n <= 2051; ++n) {
      const bool locked = std::find(c.Records.begin(), c.Records.end(), n) != c.Records.end();
      ASSERT_EQ(held(n), locked) << n;
    }
    Mine->UnlockAllRecords(false);
    for (uint32_t n = 1; n <= 2051; ++n) {
      EXPECT_FALSE(held(n)) << n;
      EXPECT_FALSE(Mine->IsRecordLocked(n)) << n;
    }
    ::close(fd);
    for (uint32_t n : c.Records) Theirs->LockRecord(n);
    Theirs->UnlockAllRecords(false);
  }
}

// ---- Transactions -------------------------------------------------------------

using TransactionTest = TableLocksTest;

TEST_F(TransactionTest, NothingReachesTheDiskBeforeCommit) {
  TDataDirectory& db = MyDatabase();
  const auto before = ReadFileBytes(Path("emp.dat"));
  db.StartTransaction();
  Mine->AcquireWriteLock();
  ASSERT_TRUE(AppendRecord(*Mine, 4));
  Mine->FlushBuffers(true, true, true, true, true);
  Mine->ReleaseWriteLock();
  EXPECT_EQ(ReadFileBytes(Path("emp.dat")), before);
  EXPECT_EQ(Mine->DataFile().GetRecordCount(), 4u);
  // Others read on meanwhile, but cannot write.
  EXPECT_FALSE(Theirs->AcquireReadLock());
  Theirs->ReleaseReadLock();
  EXPECT_EQ(ErrorCodeOf([&] { Theirs->AcquireWriteLock(); }), TOLVAN_WRITELOCK);

  db.Commit(false, true);
  EXPECT_FALSE(db.InTransaction);
  EXPECT_NE(ReadFileBytes(Path("emp.dat")), before);
  EXPECT_TRUE(Theirs->AcquireReadLock());
  EXPECT_EQ(Theirs->DataFile().GetRecordCount(), 4u);
  Theirs->ReleaseReadLock();
  EXPECT_EQ(ReadNum(*Theirs, 4), 4);
}

TEST_F(TransactionTest, RollbackRestoresHeadersAndCache) {
  TDataDirectory& db = MyDatabase();
  const uint32_t counter = Mine->GetDataChangeCount();
  db.StartTransaction();
  ASSERT_TRUE(AppendRecord(*Mine, 4));
  Mine->FlushBuffers(false, true, false, false, false);
  EXPECT_EQ(Mine->DataFile().GetRecordCount(), 4u);
  db.Rollback();
  EXPECT_EQ(Mine->DataFile().GetRecordCount(), 3u);
  EXPECT_EQ(Mine->DataFile().GetNextPhysicalRecord(), 4u);
  EXPECT_EQ(Mine->GetDataChangeCount(), counter);
  EXPECT_EQ(Mine->DataFile().BufferCount(), 0u);
  EXPECT_EQ(ReadNum(*Mine, 3), 3);
}

TEST_F(TransactionTest, CommitWithoutEndWritesAndGoesOn) {
  TDataDirectory& db = MyDatabase();
  db.StartTransaction();
  ASSERT_TRUE(AppendRecord(*Mine, 4));
  db.Commit(false, false);
  EXPECT_TRUE(db.InTransaction);
  ASSERT_TRUE(AppendRecord(*Mine, 5));
  db.Rollback();  // drops only what came after the commit
  EXPECT_EQ(Mine->DataFile().GetRecordCount(), 4u);
  EXPECT_EQ(ReadNum(*Mine, 4), 4);
}

TEST_F(TransactionTest, RestrictedListJoinsInSlotOrderAndDropsItsTablesAfter) {
  TDataDirectory& db = MyDatabase();
  // "dept" gets its lock slot after "emp": listed first, it still joins last.
  const std::vector<std::string> tables = {"DEPT.dat", "emp"};
  db.StartTransaction(false, &tables);
  EXPECT_TRUE(db.RestrictedTransaction);
  TDataTable* dept = db.FindTable("dept");
  ASSERT_NE(dept, nullptr);
  EXPECT_EQ(dept->OpenCount(), 0);
  ASSERT_EQ(db.TransactionTables().size(), 2u);
  EXPECT_EQ(db.TransactionTables()[0], Mine);
  EXPECT_EQ(db.TransactionTables()[1], dept);
  EXPECT_LT(Mine->LockEntry()->Slot(), dept->LockEntry()->Slot());
  // Only the listed tables are held: another session writes elsewhere.
  TDataTable& theirDept = Open(TheirDatabase(), "dept");
  EXPECT_EQ(ErrorCodeOf([&] { Theirs->AcquireWriteLock(); }), TOLVAN_WRITELOCK);
  EXPECT_EQ(ErrorCodeOf([&] { theirDept.AcquireWriteLock(); }), TOLVAN_WRITELOCK);
  db.Commit(true, true);
  EXPECT_EQ(db.FindTable("dept"), nullptr);
  EXPECT_EQ(db.FindTable("emp"), Mine);
  theirDept.AcquireWriteLock();
  theirDept.ReleaseWriteLock();
}

TEST_F(TransactionTest, WholeDatabaseTransactionsExcludeEachOther) {
  MyDatabase().StartTransaction();
  EXPECT_EQ(ErrorCodeOf([&] { TheirDatabase().StartTransaction(); }), TOLVAN_TRANSLOCK);
  EXPECT_FALSE(TheirDatabase().InTransaction);
  MyDatabase().Commit(false, true);
  TheirDatabase().StartTransaction();
  TheirDatabase().Rollback();
}

// A commit whose flush fails keeps the table in its transaction with its
// changes, so that nothing is half-done: retrying the commit writes it all.
TEST_F(TransactionTest, FailedCommitStaysInTheTransaction) {
  TDataDirectory& db = MyDatabase();
  const std::vector<std::string> tables = {"emp"};
  db.StartTransaction(false, &tables);
  ASSERT_TRUE(AppendRecord(*Mine, 4));
  {
    TFileFaultScope fault(TFileOp::Write, 1, true);
    EXPECT_EQ(ErrorCodeOf([&] { db.Commit(false, true); }), TOLVAN_WRITEERR);
  }
  EXPECT_TRUE(db.InTransaction);
  EXPECT_TRUE(Mine->IsInTransaction());
  EXPECT_EQ(Mine->LockEntry()->Locks() & TDataTableLocks::kWrite, 0);
  EXPECT_NE(Mine->LockEntry()->Locks() & TDataTableLocks::kTrans, 0);
  // The write lock went: others read on.
  Theirs->AcquireReadLock();
  Theirs->ReleaseReadLock();
  db.Commit(false, true);
  EXPECT_FALSE(Mine->IsInTransaction());
  EXPECT_TRUE(Theirs->AcquireReadLock());
  EXPECT_EQ(ReadNum(*Theirs, 4), 4);
  Theirs->ReleaseReadLock();
}

TEST_F(TransactionTest, FailedWholeDatabaseCommitReleasesTheWriteAreas) {
  TDataDirectory& db = MyDatabase();
  db.StartTransaction();
  ASSERT_TRUE(AppendRecord(*Mine, 4));
  {
    TFileFaultScope fault(TFileOp::Write, 1, true);
    EXPECT_EQ(ErrorCodeOf([&] { db.Commit(false, true); }), TOLVAN_WRITEERR);
  }
  EXPECT_TRUE(db.InTransaction);
  EXPECT_TRUE(Mine->IsInTransaction());
  Theirs->AcquireReadLock();  // no write area is left locked
  Theirs->ReleaseReadLock();
  EXPECT_EQ(ErrorCodeOf([&] { TheirDatabase().StartTransaction(); }), TOLVAN_TRANSLOCK);
  db.Commit(false, true);
  EXPECT_TRUE(Theirs->AcquireReadLock());
  EXPECT_EQ(ReadNum(*Theirs, 4), 4);
  Theirs->ReleaseReadLock();
  TheirDatabase().StartTransaction();
  TheirDatabase().Rollback();
}

// Records appended in a transaction are locked in the file before the
// commit's first write: a commit whose first write fails leaves every one
// locked, seen from another descriptor and another session. Meanwhile
// another session's table lock is refused, and at the end of the
// transaction their locks go as every other record's do.
TEST_F(TransactionTest, AppendedRecordsAreLockedBeforeTheCommitWrites) {
  struct Case {
    const char* Name;
    bool Restricted;
    bool Commit;
  };
  const Case cases[] = {{"restricted, committed", true, true},
                        {"restricted, rolled back", true, false},
                        {"whole database, committed", false, true},
                        {"whole database, rolled back", false, false}};
  OtherGivesUpAtOnce();
  TDataDirectory& db = MyDatabase();
  const TLockLayout layout = Mine->DataFile().Table().Limits().Locks;
  const int fd = ::open(Path("emp.dat").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::vector<std::string> tables = {"emp"};
  uint32_t count = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    db.StartTransaction(false, c.Restricted ? &tables : nullptr);
    std::vector<uint32_t> appended;
    for (int32_t value = 100; value < 106; ++value) {
      appended.push_back(AppendUnderLock(*Mine, value));
    }
    EXPECT_EQ(ErrorCodeOf([&] { Theirs->LockTable(); }), TOLVAN_LOCKED);
    {
      TFileFaultScope fault(TFileOp::Write, 1, true);
      EXPECT_EQ(ErrorCodeOf([&] { db.Commit(false, true); }), TOLVAN_WRITEERR);
    }
    ASSERT_TRUE(db.InTransaction);
    for (uint32_t n : appended) {
      EXPECT_TRUE(RangeLockedElsewhere(fd, RecordLockByte(layout, n), 1)) << n;
      EXPECT_EQ(ErrorCodeOf([&] { Theirs->LockRecord(n); }), TOLVAN_RECLOCKFAILED) << n;
    }
    if (c.Commit) {
      db.Commit(false, true);
      count += static_cast<uint32_t>(appended.size());
    } else {
      db.Rollback();
    }
    for (uint32_t n = 1; n <= appended.back() + 1; ++n) {
      EXPECT_FALSE(RangeLockedElsewhere(fd, RecordLockByte(layout, n), 1)) << n;
      EXPECT_EQ(ErrorCodeOf([&] { Theirs->LockRecord(n); }), 0) << n;
    }
    Theirs->UnlockAllRecords(false);
    Theirs->AcquireReadLock();
    EXPECT_EQ(Theirs->DataFile().GetRecordCount(), count);
    Theirs->ReleaseReadLock();
    if (c.Commit) {
      EXPECT_EQ(ReadNum(*Theirs, appended.back()), 105);
    }
  }
  ::close(fd);
}

// A record lock that another session holds for a record this transaction
// goes on to append refuses the commit before anything is written; the
// transaction runs on, and commits once the lock is gone.
TEST_F(TransactionTest, AnAppendedRecordLockedElsewhereRefusesTheCommit) {
  Session->SetLockRetryCount(0);
  TDataDirectory& db = MyDatabase();
  const auto data = ReadFileBytes(Path("emp.dat"));
  const auto index = ReadFileBytes(Path("emp.idx"));
  Theirs->LockRecord(6);
  db.StartTransaction();
  for (int32_t value = 4; value <= 7; ++value) AppendUnderLock(*Mine, value);
  EXPECT_EQ(ErrorCodeOf([&] { db.Commit(false, true); }), TOLVAN_RECLOCKFAILED);
  EXPECT_TRUE(db.InTransaction);
  EXPECT_TRUE(Mine->IsInTransaction());
  EXPECT_EQ(ReadFileBytes(Path("emp.dat")), data);
  EXPECT_EQ(ReadFileBytes(Path("emp.idx")), index);
  Theirs->UnlockRecord(6);
  db.Commit(false, true);
  EXPECT_TRUE(Theirs->AcquireReadLock());
  EXPECT_EQ(Theirs->DataFile().GetRecordCount(), 7u);
  Theirs->ReleaseReadLock();
  EXPECT_EQ(ReadNum(*Theirs, 6), 6);
  Theirs->LockRecord(7);
}

// A record that other sessions can read is locked at once, also when an
// append takes it: here a deleted record's slot, reused.
TEST_F(TransactionTest, AnAppendThatReusesADeletedSlotLocksItAtOnce) {
  OtherGivesUpAtOnce();
  FreeRecordAt(*Mine, 2);
  TDataDirectory& db = MyDatabase();
  db.StartTransaction();
  // An edit's lock, held to the end of the transaction.
  Mine->LockRecord(3);
  Mine->UnlockRecord(3);
  EXPECT_EQ(AppendUnderLock(*Mine, 20), 2u);
  EXPECT_EQ(AppendUnderLock(*Mine, 40), 4u);
  EXPECT_EQ(ErrorCodeOf([&] { Theirs->LockRecord(2); }), TOLVAN_RECLOCKFAILED);
  db.Rollback();
  Theirs->LockRecord(2);
}

}  // namespace
}  // namespace tolvan
