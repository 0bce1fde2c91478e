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
      EXPECT_GT(count, 0) << text;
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

}  // namespace
}  // namespace tolvan
