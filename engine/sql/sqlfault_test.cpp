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

// A plain ORDER BY over an index takes the source's steps inside a leaf
// with the cursor's place settled after them; with a progress handler the
// same statement takes every step the general way. On a table with deleted
// records whose records do not fit the record cache (the walk reads ahead
// from the file, the result is written through), both give the same rows
// with the same reads and writes and leave the source cursor on the same
// place; a run failed at any read or write (an append's among them) leaves
// it settled on the record the run had reached.
class SqlIndexWalkTest : public SqlExecTest {
 protected:
  SqlIndexWalkTest() {
    Engine.ChangeSettings([](TEngineSettings& s) { s.MaxTableDataBufferCount = 64; });
    TIndexDescriptor primary;
    primary.Unique = 1;
    primary.FieldCount = 1;
    primary.FieldNumbers[0] = 1;
    MakeTable("w",
              {MakeField(1, "id", fldINTEGER), MakeField(2, "g", fldINTEGER),
               MakeField(3, "v", fldINTEGER)},
              {primary});
    // Ids in runs of 16 records in file order, the runs out of it: the
    // walk reads a run ahead at a miss, then jumps about the file.
    std::vector<std::vector<TTestValue>> rows;
    for (int64_t i = 0; i < kRows; ++i)
      rows.push_back({(i / 16 * 37 % (kRows / 16)) * 16 + i % 16, i % 5, i});
    Insert("w", rows);
    Run("DELETE FROM w WHERE g = 2");
  }

  struct TPlace {
    bool Bof = false, Eof = false;
    uint32_t Record = 0, Position = 0;
    uint8_t Slot = 0;
    std::vector<uint8_t> Bookmark, Current, Buffer;
    bool operator==(const TPlace&) const = default;
  };

  static TPlace PlaceOf(TDataCursor& cursor) {
    const std::span<uint8_t> current = cursor.GetCurrentRecordData();
    return {cursor.IsBOF(),       cursor.IsEOF(),      cursor.GetPhysicalRecordNumber(),
            cursor.GetPosition(), cursor.GetIndexSlot(), cursor.GetBookmark(),
            {current.begin(), current.end()}, {}};
  }

  // The source cursor's place, and its record buffer.
  static TPlace SourcePlace(TQueryStatement& statement) {
    TSourceTable& source = *statement.Query->SourceTables.at(0);
    TPlace place = PlaceOf(*source.Cursor);
    place.Buffer = source.RecordBuffer;
    return place;
  }

  // The place a cursor of its own takes on the bookmark of the source
  // cursor: where a settled place stands.
  TPlace PlaceAtBookmarkOf(TQueryStatement& statement) {
    TDataCursor& source = *statement.Query->SourceTables.at(0)->Cursor;
    TDataCursor cursor(*Db);
    cursor.SetTableName("w");
    cursor.Open();
    cursor.SelectIndex(source.GetIndexSlot());
    cursor.SetToBookmark(source.GetBookmark(), true);
    return PlaceOf(cursor);
  }

  static constexpr int64_t kRows = 188 * 16;
};

TEST_F(SqlIndexWalkTest, TheWalkGivesTheGeneralPathsRowsReadsWritesAndPlace) {
  const char* text = "SELECT id, v FROM w ORDER BY id";
  auto stepped = Prepared(text);
  auto general = Prepared(text);
  int reports = 0;
  general->QueryProgressHandler = [&](uint16_t, bool&) { ++reports; };
  TDataCursor* cursor = nullptr;
  // Each way run twice: the second run starts from the caches its own way
  // left, and counts its reads and writes.
  struct TRun {
    std::vector<std::string> Rows;
    int64_t Reads = 0, Writes = 0;
    TPlace Place;
  } runs[2];
  for (int way = 0; way < 2; ++way) {
    TQueryStatement& statement = way == 0 ? *general : *stepped;
    statement.Execute(cursor);
    TFileFaults::Reset();
    statement.Execute(cursor);
    runs[way] = {Rows(*cursor), TFileFaults::Count(TFileOp::Read),
                 TFileFaults::Count(TFileOp::Write), SourcePlace(statement)};
  }
  EXPECT_GT(reports, 0);
  ASSERT_EQ(runs[0].Rows.size(), static_cast<size_t>(kRows - (kRows + 2) / 5));
  EXPECT_EQ(runs[1].Rows, runs[0].Rows);
  EXPECT_GT(runs[0].Reads, 0);
  EXPECT_GT(runs[0].Writes, 0);
  EXPECT_EQ(runs[1].Reads, runs[0].Reads);
  EXPECT_EQ(runs[1].Writes, runs[0].Writes);
  EXPECT_TRUE(runs[1].Place.Eof);
  EXPECT_EQ(runs[1].Place, runs[0].Place);
  // Failures spread over the run, reads of the source and writes of the
  // result.
  for (TFileOp op : {TFileOp::Read, TFileOp::Write}) {
    const int64_t count = op == TFileOp::Read ? runs[1].Reads : runs[1].Writes;
    int failures = 0;
    for (int64_t n = 1; n <= count; n += std::max<int64_t>(1, count / 7)) {
      SCOPED_TRACE(std::to_string(static_cast<int>(op)) + " " + std::to_string(n));
      bool failed = false;
      {
        TFileFaultScope fault(op, n);
        try {
          stepped->Execute(cursor);
        } catch (const ETOLVANEngineError&) {
          failed = true;
        }
      }
      failures += failed;
      // A failure after the walk (the result's last writes) leaves the
      // source at its end, as a whole run does; so does a run that makes
      // fewer reads than the one counted (it starts from other caches).
      const TPlace place = SourcePlace(*stepped);
      if (place.Eof) {
        EXPECT_EQ(place, runs[0].Place);
      } else {
        const TPlace settled = PlaceAtBookmarkOf(*stepped);
        EXPECT_EQ(place.Bof, settled.Bof);
        EXPECT_EQ(place.Record, settled.Record);
        EXPECT_EQ(place.Position, settled.Position);
      }
      stepped->Execute(cursor);
      EXPECT_EQ(Rows(*cursor), runs[0].Rows);
    }
    EXPECT_GE(failures, 5);
  }
}

}  // namespace
}  // namespace tolvan
