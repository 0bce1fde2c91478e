#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/sqlexec_fixture.h"
#include "engine/storage/filefaults.h"

namespace tolvan {
namespace {

// A failing read or write anywhere in a SELECT's execution is an engine
// error, leaves the source table as it was, and the prepared statement runs
// again afterwards.
class SqlFaultTest : public SqlExecTest {
 protected:
  SqlFaultTest() {
    MakeTable("s", {MakeField(1, "g", fldINTEGER), MakeField(2, "v", fldINTEGER)});
    std::vector<std::vector<TTestValue>> rows;
    for (int i = 0; i < 40; ++i) rows.push_back({int64_t{i % 4}, int64_t{i}});
    Insert("s", rows);
  }
};

TEST_F(SqlFaultTest, EveryFailedFileOperationIsAnErrorAndTheNextRunSucceeds) {
  const char* texts[] = {"SELECT v FROM s WHERE v > 10",
                         "SELECT g, SUM(v), COUNT(*) FROM s GROUP BY g",
                         "SELECT DISTINCT g FROM s ORDER BY g DESC TOP 2"};
  for (const char* text : texts) {
    auto statement = Prepared(text);
    TDataCursor* cursor = nullptr;
    statement->Execute(cursor);
    const std::vector<std::string> expected = Rows(*cursor);
    for (TFileOp op : {TFileOp::Read, TFileOp::Write}) {
      TFileFaults::Reset();
      statement->Execute(cursor);
      const int64_t count = TFileFaults::Count(op);
      // A re-run always reads; one whose small result stays in the caches
      // writes nothing, so there is no write to fail.
      if (op == TFileOp::Read) {
        EXPECT_GT(count, 0) << text;
      }
      for (int64_t n = 1; n <= count; ++n) {
        {
          TFileFaultScope fault(op, n);
          try {
            statement->Execute(cursor);
          } catch (const ETOLVANEngineError&) {
            // The failure surfaces as an engine error, never as a crash.
          }
        }
        statement->Execute(cursor);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(Rows(*cursor), expected) << text << " after failing operation " << n;
      }
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM s"), std::vector<std::string>{"40"});
  }
}

// A data change in its own transaction whose writes or flushes fail at any
// point, the final commit included, ends with the transaction closed and the
// table as before or as changed, never half of it.
TEST_F(SqlFaultTest, AFailedChangeNeverLeavesItsOwnTransactionOpen) {
  const std::string change = "UPDATE s SET v = v + 100 WHERE g = 1";
  const std::string undo = "UPDATE s SET v = v - 100 WHERE g = 1";
  for (TFileOp op : {TFileOp::Write, TFileOp::Flush}) {
    TFileFaults::Reset();
    Run(change);
    const int64_t count = TFileFaults::Count(op);
    Run(undo);
    for (int64_t n = 1; n <= count; ++n) {
      {
        TFileFaultScope fault(op, n);
        try {
          Run(change);
        } catch (const ETOLVANEngineError&) {
          // The failure is reported; what matters is what it leaves.
        }
      }
      EXPECT_FALSE(Db->InTransaction) << "after failing operation " << n;
      const std::vector<std::string> sum = Query("SELECT SUM(v) FROM s");
      ASSERT_EQ(sum.size(), 1u);
      EXPECT_TRUE(sum[0] == "780" || sum[0] == "1780") << sum[0] << " after " << n;
      if (sum[0] == "1780") Run(undo);
    }
  }
}

}  // namespace
}  // namespace tolvan
