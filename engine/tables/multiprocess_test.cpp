#include <gtest/gtest.h>

#include <string>

#include "engine/base/errorcodes.h"
#include "engine/base/helperprocess.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {
namespace {

// The helper process that drives a session of its own.
class TSessionDriver : public THelper {
 public:
  TSessionDriver() : THelper(LUMEN_HELPER_SESSIONDRIVER_HELPER) {}
};

std::string Err(uint16_t code) { return "err " + std::to_string(code); }

class MultiProcessTest : public TablesTest {
 protected:
  MultiProcessTest() {
    TDataDirectory& db = OpenDatabase(*Session);
    Create(db, "emp");
    Mine = &db.OpenTable("emp", "", false, false, false, false, false, false);
    for (int i = 1; i <= 3; ++i) WriteRecord(*Mine, i * 10);
    Session->SetLockRetryCount(2);
    Session->SetLockWaitTime(5);
  }
  // The other process, on the same table, giving up after two retries.
  void StartOther() {
    ASSERT_EQ(Other.Ask("open " + Dir), "ok");
    ASSERT_EQ(Other.Ask("retry 2"), "ok");
    ASSERT_EQ(Other.Ask("table emp"), "ok");
  }
  TDataDirectory& Database() const { return static_cast<TDataDirectory&>(Mine->Database()); }

  TDataTable* Mine = nullptr;
  TSessionDriver Other;
};

TEST_F(MultiProcessTest, LocksKeepTheOtherProcessOut) {
  StartOther();
  Mine->LockRecord(1);
  EXPECT_EQ(Other.Ask("lockrec 1"), Err(TOLVAN_RECLOCKFAILED));
  EXPECT_EQ(Other.Ask("lockrec 2"), "ok");
  EXPECT_EQ(Other.Ask("locktable"), Err(TOLVAN_LOCKED));
  EXPECT_EQ(Other.Ask("unlockrec 2"), "ok");
  Mine->UnlockRecord(1);
  EXPECT_EQ(Other.Ask("locktable"), "ok");
  EXPECT_EQ(ErrorCodeOf([&] { Mine->LockRecord(3); }), TOLVAN_RECLOCKFAILED);
  EXPECT_EQ(Other.Ask("unlocktable"), "ok");

  EXPECT_TRUE(Mine->LockSemaphore(5));
  EXPECT_EQ(Other.Ask("sem 5"), "no");
  EXPECT_EQ(Other.Ask("sem 6"), "ok");
  EXPECT_TRUE(Mine->UnlockSemaphore(5));
  EXPECT_EQ(Other.Ask("sem 5"), "ok");
  EXPECT_EQ(Other.Quit(), 0);
}

TEST_F(MultiProcessTest, TheOtherTransactionKeepsWritersOutUntilItCommits) {
  StartOther();
  EXPECT_EQ(Other.Ask("start emp"), "ok");
  EXPECT_EQ(Other.Ask("append 99"), "ok");
  // Writers wait for its transaction byte; readers go on and see nothing yet.
  EXPECT_EQ(ErrorCodeOf([&] { Mine->AcquireWriteLock(); }), TOLVAN_WRITELOCK);
  EXPECT_FALSE(Mine->AcquireReadLock());
  Mine->ReleaseReadLock();
  EXPECT_EQ(Mine->DataFile().GetRecordCount(), 3u);
  EXPECT_EQ(ErrorCodeOf([&] { Database().StartTransaction(); }), TOLVAN_TRANSLOCK);
  EXPECT_FALSE(Database().InTransaction);

  EXPECT_EQ(Other.Ask("commit"), "ok");
  EXPECT_TRUE(Mine->AcquireReadLock());
  EXPECT_EQ(Mine->DataFile().GetRecordCount(), 4u);
  EXPECT_EQ(ReadNum(*Mine, 4), 99);
  Mine->ReleaseReadLock();
  Database().StartTransaction();
  Database().Rollback();
  EXPECT_EQ(Other.Quit(), 0);
}

TEST_F(MultiProcessTest, OurCommitIsSeenThere) {
  StartOther();
  Database().StartTransaction();
  WriteRecord(*Mine, 77);
  EXPECT_EQ(Other.Ask("count"), "3");
  EXPECT_EQ(Other.Ask("append 5"), Err(TOLVAN_WRITELOCK));
  Database().Commit(false, true);
  EXPECT_EQ(Other.Ask("count"), "4");
  EXPECT_EQ(Other.Ask("read 4"), "77");
  EXPECT_EQ(Other.Quit(), 0);
}

TEST_F(MultiProcessTest, TableCreatedHereOpensThereAtOnce) {
  Create(Database(), "fresh");
  ASSERT_EQ(Other.Ask("open " + Dir), "ok");
  EXPECT_EQ(Other.Ask("table fresh"), "ok");
  EXPECT_EQ(Other.Ask("count"), "0");
  EXPECT_EQ(Other.Quit(), 0);
}

// The records a transaction appends are locked in the file before its
// commit writes them: after a commit whose first write failed the other
// process is refused each of them, and after the commit or the rollback it
// gets each. A lock the other process holds on a record the transaction
// goes on to append refuses the commit before anything is written.
TEST_F(MultiProcessTest, AppendedRecordsAreLockedBeforeOurCommitWrites) {
  StartOther();
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    Database().StartTransaction();
    const uint32_t first = AppendUnderLock(*Mine, 100);
    for (int32_t value = 101; value < 105; ++value) AppendUnderLock(*Mine, value);
    {
      TFileFaultScope fault(TFileOp::Write, 1, true);
      EXPECT_EQ(ErrorCodeOf([&] { Database().Commit(false, true); }), TOLVAN_WRITEERR);
    }
    for (uint32_t n = first; n < first + 5; ++n) {
      EXPECT_EQ(Other.Ask("lockrec " + std::to_string(n)), Err(TOLVAN_RECLOCKFAILED)) << n;
    }
    if (commit) {
      Database().Commit(false, true);
    } else {
      Database().Rollback();
    }
    for (uint32_t n = first; n < first + 5; ++n) {
      EXPECT_EQ(Other.Ask("lockrec " + std::to_string(n)), "ok") << n;
      EXPECT_EQ(Other.Ask("unlockrec " + std::to_string(n)), "ok") << n;
    }
  }
  EXPECT_EQ(Other.Ask("count"), "8");

  const auto data = ReadFileBytes(Path("emp.dat"));
  EXPECT_EQ(Other.Ask("lockrec 11"), "ok");
  Database().StartTransaction();
  for (int32_t value = 9; value <= 12; ++value) AppendUnderLock(*Mine, value);
  EXPECT_EQ(ErrorCodeOf([&] { Database().Commit(false, true); }), TOLVAN_RECLOCKFAILED);
  EXPECT_TRUE(Database().InTransaction);
  EXPECT_EQ(ReadFileBytes(Path("emp.dat")), data);
  EXPECT_EQ(Other.Ask("count"), "8");
  EXPECT_EQ(Other.Ask("unlockrec 11"), "ok");
  Database().Commit(false, true);
  EXPECT_EQ(Other.Ask("count"), "12");
  EXPECT_EQ(Other.Ask("read 11"), "11");
  EXPECT_EQ(Other.Quit(), 0);
}

// While the other process appends in a transaction, it holds record locks
// that keep our table lock out, as it did with every record locked at once;
// its records are ours to lock once it committed.
TEST_F(MultiProcessTest, TheOtherTransactionsAppendsKeepOurTableLockOut) {
  StartOther();
  ASSERT_EQ(Other.Ask("cursor emp"), "ok");
  ASSERT_EQ(Other.Ask("start emp"), "ok");
  for (int value = 100; value < 105; ++value) {
    ASSERT_EQ(Other.Ask("add " + std::to_string(value)), "ok");
  }
  EXPECT_EQ(ErrorCodeOf([&] { Mine->LockTable(); }), TOLVAN_LOCKED);
  EXPECT_EQ(ErrorCodeOf([&] { Mine->LockRecord(4); }), TOLVAN_RECLOCKFAILED);
  EXPECT_EQ(Other.Ask("commit"), "ok");
  for (uint32_t n = 4; n <= 8; ++n) EXPECT_EQ(ErrorCodeOf([&] { Mine->LockRecord(n); }), 0) << n;
  Mine->UnlockAllRecords(false);
  Mine->LockTable();
  Mine->UnlockTable();
  EXPECT_EQ(Other.Quit(), 0);
}

// A transaction that locks more records of a table than the session's
// escalation count (1,000 unless set) takes the table lock in their place
// when it is free: no lock call for any later record, the other process
// refused every record and the table until the commit, and everything
// granted after it but the record still held here (as an edit holds its
// record past the transaction). A small transaction never escalates; one
// whose table lock is refused (the other process holds a record) goes on
// with record locks to its commit. Each record but the first is locked and
// let go again, as an UPDATE writes row after row.
TEST_F(MultiProcessTest, ManyRecordLocksInATransactionBecomeTheTableLock) {
  constexpr uint32_t kRecords = 1500;
  Mine->AcquireWriteLock();
  for (int32_t value = 4; value <= static_cast<int32_t>(kRecords); ++value) {
    while (!AppendRecord(*Mine, value)) {
    }
  }
  Mine->FlushBuffers(false, false, false, false, false);
  Mine->ReleaseWriteLock();
  StartOther();
  struct TCase {
    const char* What;
    uint32_t Locked;      // records 1 .. Locked locked in the transaction
    uint32_t OtherHolds;  // a record the other process holds meanwhile; 0: none
    bool Escalates;
  } cases[] = {{"1,500 records", kRecords, 0, true},
               {"10 records", 10, 0, false},
               {"the table lock refused", 1200, kRecords, false}};
  const std::string beyond = "lockrec " + std::to_string(kRecords - 10);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.OtherHolds) {
      ASSERT_EQ(Other.Ask("lockrec " + std::to_string(c.OtherHolds)), "ok");
    }
    Database().StartTransaction();
    TFileFaults::Reset();
    int64_t callsAtEscalation = -1;
    for (uint32_t n = 1; n <= c.Locked; ++n) {
      Mine->LockRecord(n);
      if (n > 1) Mine->UnlockRecord(n);
      if (Mine->LocksEscalated() && callsAtEscalation < 0) {
        callsAtEscalation = TFileFaults::Count(TFileOp::Lock);
        EXPECT_EQ(n, 1001u);
      }
    }
    EXPECT_EQ(Mine->LocksEscalated(), c.Escalates);
    if (c.Escalates) {
      // Not one lock call for the 499 records after it.
      EXPECT_EQ(TFileFaults::Count(TFileOp::Lock), callsAtEscalation);
      EXPECT_EQ(Other.Ask(beyond), Err(TOLVAN_RECLOCKFAILED));
      EXPECT_EQ(Other.Ask("locktable"), Err(TOLVAN_LOCKED));
    } else {
      // Every record lock taken in the file, one call each at least.
      EXPECT_GE(TFileFaults::Count(TFileOp::Lock), static_cast<int64_t>(c.Locked));
      EXPECT_EQ(Other.Ask("lockrec 2"), Err(TOLVAN_RECLOCKFAILED));
      if (!c.OtherHolds) {
        EXPECT_EQ(Other.Ask(beyond), "ok");
        EXPECT_EQ(Other.Ask("unlock" + beyond.substr(4)), "ok");
      }
    }
    Database().Commit(false, true);
    EXPECT_EQ(Other.Ask("lockrec 1"), Err(TOLVAN_RECLOCKFAILED));
    EXPECT_EQ(Other.Ask("lockrec 2"), "ok");
    EXPECT_EQ(Other.Ask("unlockrec 2"), "ok");
    Mine->UnlockRecord(1);
    EXPECT_EQ(Other.Ask("lockrec 1"), "ok");
    EXPECT_EQ(Other.Ask("unlockrec 1"), "ok");
    if (c.OtherHolds) {
      EXPECT_EQ(Other.Ask("unlockrec " + std::to_string(c.OtherHolds)), "ok");
    }
    EXPECT_EQ(Other.Ask("locktable"), "ok");
    EXPECT_EQ(Other.Ask("unlocktable"), "ok");
  }
  EXPECT_EQ(Other.Quit(), 0);
}

// A folder where no lock file can be made: tables are read, read-only and
// without locks, and the set of tables cannot change.
TEST_F(MultiProcessTest, DatabaseWithoutLockFileOnlyReads) {
  Database().CloseTable(*Mine, false, false, false, false);
  const std::string readOnly = Other.Ask("readonly " + Dir);
  if (readOnly != "ok") GTEST_SKIP() << "no private read-only mount here: " << readOnly;
  ASSERT_EQ(Other.Ask("open " + Dir), "ok");
  EXPECT_EQ(Other.Ask("nolocking"), "yes");
  EXPECT_EQ(Other.Ask("table emp"), "ok");
  EXPECT_EQ(Other.Ask("read 2"), "20");
  EXPECT_EQ(Other.Ask("mode"), "1 1 0");
  EXPECT_EQ(Other.Ask("start"), "ok");
  EXPECT_EQ(Other.Ask("rollback"), "ok");
  EXPECT_EQ(Other.Ask("create other"), Err(TOLVAN_OSEACCES));
  EXPECT_EQ(Other.Ask("delete emp"), Err(TOLVAN_OSEACCES));
  EXPECT_EQ(Other.Ask("rename emp staff"), Err(TOLVAN_OSEACCES));
  EXPECT_EQ(Other.Quit(), 0);
}

}  // namespace
}  // namespace tolvan
