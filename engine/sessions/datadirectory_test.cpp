#include "engine/sessions/datadirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/pathutils.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/cursor.h"
#include "engine/tables/tables_fixture.h"

namespace tolvan {
namespace {

// How a cursor takes its table: as a table or dataset does, as an SQL
// statement does for the tables it reads and writes, or reusing the shared
// table uncounted.
struct TOpenKind {
  const char* Name;
  bool StatementCursor;
  bool ReuseOpenTable;
};

class TransactionJoinTest : public TablesTest, public testing::WithParamInterface<TOpenKind> {
 protected:
  TransactionJoinTest() {
    Db = &OpenDatabase(*Session);
    Create(*Db, "emp");
    // Only the file is left: the table is opened for the first time later.
    Db->ForgetClosedTable("emp");
  }

  // Opens "emp" the way of the parameter and appends a record with `num`.
  std::unique_ptr<TDataCursor> OpenAndAppend(int32_t num) {
    auto cursor = std::make_unique<TDataCursor>(*Db);
    cursor->SetTableName("emp");
    cursor->StatementCursor = GetParam().StatementCursor;
    cursor->ReuseOpenTable = GetParam().ReuseOpenTable;
    cursor->Open();
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    cursor->InitRecord(record);
    cursor->SetFieldText(1, record, "row " + std::to_string(num));
    cursor->SetFieldText(2, record, std::to_string(num));
    cursor->AppendRecord(record);
    return cursor;
  }

  // The record count another session reads from the files.
  uint32_t CountOnDisk() {
    TDataSession& other = NewSession();
    TDataDirectory& db = OpenDatabase(other);
    TDataTable& table = db.OpenTable("emp", "", false, false, false, false, false, false);
    table.AcquireReadLock();
    const uint32_t count = table.DataFile().GetRecordCount();
    table.ReleaseReadLock();
    Engine.FreeSession(&other);
    return count;
  }

  TDataDirectory* Db = nullptr;
};

// A table opened for the first time while a transaction over the whole
// database runs joins it, whoever opens it: nothing reaches the disk before
// the commit, and a rollback drops its changes.
TEST_P(TransactionJoinTest, TableOpenedInsideTheTransactionFollowsItsEnd) {
  const auto before = ReadFileBytes(Path("emp.dat"));
  Db->StartTransaction();
  auto cursor = OpenAndAppend(1);
  EXPECT_TRUE(cursor->Table()->IsInTransaction());
  EXPECT_EQ(ReadFileBytes(Path("emp.dat")), before);
  Db->Rollback();
  cursor.reset();
  EXPECT_EQ(ReadFileBytes(Path("emp.dat")), before);
  EXPECT_EQ(CountOnDisk(), 0u);

  Db->StartTransaction();
  cursor = OpenAndAppend(2);
  cursor.reset();
  EXPECT_EQ(CountOnDisk(), 0u);
  Db->Commit(false, true);
  EXPECT_EQ(CountOnDisk(), 1u);
}

// A commit whose writes fail keeps the late-joined table inside the
// transaction with its changes: a rollback then drops them all, and a
// retried commit writes them all.
TEST_P(TransactionJoinTest, FailedCommitKeepsTheLateTableInTheTransaction) {
  for (const bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "retried commit" : "rollback");
    Db->StartTransaction();
    auto cursor = OpenAndAppend(3);
    {
      TFileFaultScope fault(TFileOp::Write, 1, true);
      EXPECT_EQ(ErrorCodeOf([&] { Db->Commit(false, true); }), TOLVAN_WRITEERR);
    }
    EXPECT_TRUE(Db->InTransaction);
    EXPECT_TRUE(cursor->Table()->IsInTransaction());
    if (retry) {
      Db->Commit(false, true);
    } else {
      Db->Rollback();
    }
    cursor.reset();
    EXPECT_EQ(CountOnDisk(), retry ? 1u : 0u);
  }
}

using TransactionTest = TablesTest;

// A table listed but closed when the transaction starts (just created)
// joins it closed; opened later, its lock entry knows that the database
// holds its transaction byte, so that it takes no read locks of its own.
TEST_F(TransactionTest, ListedClosedTableOpensWithItsTransactionByteHeld) {
  TDataDirectory& db = OpenDatabase(*Session);
  Create(db, "emp");
  db.StartTransaction();
  TDataTable& table = db.OpenTable("emp", "", false, false, false, false, false, false);
  ASSERT_TRUE(table.IsInTransaction());
  ASSERT_NE(table.LockEntry(), nullptr);
  EXPECT_NE(table.LockEntry()->Locks() & TDataTableLocks::kTrans, 0);
  EXPECT_FALSE(table.AcquireReadLock());
  EXPECT_EQ(table.LockEntry()->Locks() & TDataTableLocks::kRead, 0);
  table.ReleaseReadLock();
  db.Rollback();
  db.CloseTable(table, false, false, false, false);
}

// Table names are at most 60 characters: a longer one is refused wherever a
// table is named, so two long names sharing their first 60 characters never
// reach one table.
TEST_F(TransactionTest, TableNamesLongerThanSixtyCharactersAreRefused) {
  TDataDirectory& db = OpenDatabase(*Session);
  const std::string sixty(60, 'p');
  Create(db, sixty);
  EXPECT_TRUE(db.TableExists(sixty, false));
  const std::string longer = sixty + "ayroll";
  const auto refused = [](const std::function<void()>& action) {
    try {
      action();
      ADD_FAILURE() << "not refused";
    } catch (const ETOLVANEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TOLVAN_TABLENAMETOOLONG) << e.what();
    }
  };
  refused([&] { Create(db, longer); });
  refused([&] { db.OpenTable(longer, "", false, false, false, false, false, false); });
  refused([&] { db.TableExists(longer, false); });
  refused([&] { db.DeleteTable(longer); });
  refused([&] { db.RenameTable(sixty, db, false, longer); });
  const std::vector<std::string> listed{longer};
  refused([&] { db.StartTransaction(false, &listed); });
  EXPECT_TRUE(db.TableExists(sixty, false));  // nothing touched the 60-character table
}

// Query result tables are temporary and never written: they stay out of a
// running transaction, so that a rollback does not take a result away.
TEST_F(TransactionTest, TemporaryTableStaysOutOfAWholeDatabaseTransaction) {
  TDataDirectory& db = OpenDatabase(*Session);
  Create(db, "scratch");
  db.ForgetClosedTable("scratch");
  db.StartTransaction();
  TDataTable& table = db.OpenTable("scratch", "", true, true, false, false, false, false);
  EXPECT_FALSE(table.IsInTransaction());
  db.CloseTable(table, true, false, false, false);
  db.Rollback();
}

// Without a usable lock file only exclusive tables are writable, and they
// are written as they change: a transaction over them could not be rolled
// back, so it is refused. Over read-only tables it stays a no-operation.
TEST_F(TransactionTest, NoLockFileRefusesATransactionOverAWritableTable) {
  TDataDirectory& db = OpenDatabase(*Session);
  Create(db, "emp");
  Create(db, "dept");
  db.ForgetClosedTable("emp");
  db.ForgetClosedTable("dept");
  db.NoLocking = true;
  TDataTable& shared = db.OpenTable("dept", "", false, false, false, false, false, false);
  ASSERT_TRUE(shared.IsReadOnly());
  db.StartTransaction();
  db.Rollback();
  TDataTable& exclusive = db.OpenTable("emp", "", true, false, false, false, false, false);
  ASSERT_FALSE(exclusive.IsReadOnly());
  try {
    db.StartTransaction();
    ADD_FAILURE() << "not refused";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_TRANSLOCK);
    EXPECT_NE(std::string(e.what()).find(RemoveTrailingBackslash(db.Folder)), std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(db.InTransaction);
  db.CloseTable(exclusive, false, false, false, false);
  db.CloseTable(shared, false, false, false, false);
}

INSTANTIATE_TEST_SUITE_P(OpenKinds, TransactionJoinTest,
                         testing::Values(TOpenKind{"Table", false, false},
                                         TOpenKind{"Statement", true, false},
                                         TOpenKind{"ReusedTable", false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan
