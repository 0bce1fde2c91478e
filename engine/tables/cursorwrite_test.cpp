// Record writes of the cursor: append, modify and delete with their keys,
// checks, counters, events and locks, and writes that fail part-way.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/os.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"

namespace tolvan {
namespace {

constexpr int32_t kNum = 2;  // "num" of SmallDefinition

class CursorWriteTest : public CursorTest {
 protected:
  static std::vector<uint8_t> NewRecord(TDataCursor& cursor, int32_t num) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.InitRecord(record);
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(num));
    cursor.SetFieldData(kNum, record, bytes, sizeof bytes);
    cursor.SetFieldText(1, record, "row " + std::to_string(num));
    return record;
  }
  static int32_t NumOf(TDataCursor& cursor, std::span<const uint8_t> record) {
    uint8_t bytes[4] = {};
    cursor.GetFieldData(kNum, record, bytes);
    return static_cast<int32_t>(GetLE32(bytes));
  }
  static void Append(TDataCursor& cursor, int32_t num) {
    auto record = NewRecord(cursor, num);
    cursor.AppendRecord(record);
  }

  // What another session reads from disk: record count, the records in
  // primary-index order with their "num", and whether the tree is sound.
  struct TState {
    uint32_t Count = 0;
    std::vector<std::pair<uint32_t, int32_t>> Records;
    bool Sound = false;
    bool operator==(const TState&) const = default;
  };
  TState ReadState(const std::string& name) {
    TDataSession& session = NewSession();
    TState state;
    {
      auto cursor = OpenCursor(OpenDatabase(session), name);
      TDataTable& table = *cursor->Table();
      state.Count = table.DataFile().GetRecordCount();
      TBTreeNavigator& nav = *cursor->Navigator();
      nav.GotoFirstKey();
      while (!nav.Place().Empty() && !nav.Eof()) {
        const uint32_t n = nav.GetPhysicalRecordNumber();
        state.Records.emplace_back(n, ReadNum(table, n));
        nav.MoveBy(1);
      }
      state.Sound = cursor->Tree()->VerifyTree(table.GetPhysicalRecordCount());
      table.ReleaseOnDemandReadLock();
    }
    Engine.FreeSession(&session);
    return state;
  }
  // Positions the cursor on the record with physical number n.
  static void GoTo(TDataCursor& cursor, uint32_t n) {
    TBTreeNavigator& nav = *cursor.Navigator();
    nav.GotoFirstKey();
    while (!nav.Place().Empty() && !nav.Eof() && nav.GetPhysicalRecordNumber() != n) nav.MoveBy(1);
    cursor.SyncFromNavigator();
    cursor.ReadCurrentRecord();
    cursor.Table()->ReleaseOnDemandReadLock();
  }
};

TEST_F(CursorWriteTest, AppendModifyDeleteReachTheDiskWithTheirKeys) {
  Create(*Db, "emp");
  auto cursor = OpenCursor(*Db, "emp");
  for (int32_t num : {10, 20, 30}) Append(*cursor, num);
  EXPECT_EQ(ReadState("emp"), (TState{3, {{1, 10}, {2, 20}, {3, 30}}, true}));

  GoTo(*cursor, 2);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
  ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
  EXPECT_EQ(NumOf(*cursor, record), 20);
  uint8_t bytes[4];
  PutLE32(bytes, 25);
  cursor->SetFieldData(kNum, record, bytes, sizeof bytes);
  cursor->ModifyRecord(record);
  EXPECT_EQ(ReadState("emp"), (TState{3, {{1, 10}, {2, 25}, {3, 30}}, true}));

  GoTo(*cursor, 1);
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
  cursor->DeleteRecord(record);
  EXPECT_EQ(ReadState("emp"), (TState{2, {{2, 25}, {3, 30}}, true}));
  // The freed record is taken by the next append.
  Append(*cursor, 40);
  EXPECT_EQ(ReadState("emp"), (TState{3, {{2, 25}, {3, 30}, {1, 40}}, true}));
}

TEST_F(CursorWriteTest, RecordIDsAndAutoIncrementCountUp) {
  TTableDefinition definition = SmallDefinition();
  definition.Fields[1].SubType = fldstAUTOINC;
  Create(*Db, "emp", definition);
  auto cursor = OpenCursor(*Db, "emp");
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->InitRecord(record);
  cursor->AppendRecord(record);
  EXPECT_EQ(cursor->GetBufferRecordID(cursor->GetCurrentRecordData()), 1u);
  EXPECT_EQ(NumOf(*cursor, cursor->GetCurrentRecordData()), 1);
  // A given value is kept and lifts the counter.
  record = NewRecord(*cursor, 50);
  cursor->AppendRecord(record);
  cursor->InitRecord(record);
  cursor->AppendRecord(record);
  EXPECT_EQ(NumOf(*cursor, cursor->GetCurrentRecordData()), 51);
  EXPECT_EQ(cursor->GetBufferRecordID(cursor->GetCurrentRecordData()), 3u);
  EXPECT_EQ(cursor->GetSession().LastAutoInc, 51);
}

TEST_F(CursorWriteTest, DuplicateKeyLeavesTableUnchanged) {
  Create(*Db, "emp");
  auto cursor = OpenCursor(*Db, "emp");
  Append(*cursor, 10);
  const TState before = ReadState("emp");
  cursor->KeepRecordIDs = true;
  auto record = NewRecord(*cursor, 11);
  cursor->SetBufferRecordID(record, 1);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->AppendRecord(record); }), TOLVAN_KEYVIOL);
  EXPECT_EQ(ReadState("emp"), before);
}

struct TLimitCase {
  const char* Name;
  uint8_t Type;
  const char* Min;
  const char* Max;
  std::vector<uint8_t> Value;  // empty: NULL
  uint16_t Code;
};

class CursorLimitTest : public CursorWriteTest, public testing::WithParamInterface<TLimitCase> {};

TEST_P(CursorLimitTest, ChecksTheLimits) {
  const TLimitCase& c = GetParam();
  TTableDefinition definition;
  TFieldDescriptor field = MakeField(1, "f", c.Type);
  field.MinValue = c.Min;
  field.MaxValue = c.Max;
  field.Required = 1;
  definition.Fields = {field};
  Create(*Db, "lim", definition);
  auto cursor = OpenCursor(*Db, "lim");
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->InitRecord(record);
  if (!c.Value.empty()) cursor->SetFieldData(1, record, c.Value.data(), c.Value.size());
  EXPECT_EQ(ErrorCodeOf([&] { cursor->AppendRecord(record); }), c.Code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CursorLimitTest,
    testing::Values(
        TLimitCase{"RequiredNull", fldINTEGER, "", "", {}, TOLVAN_REQDERR},
        TLimitCase{"IntegerBelow", fldINTEGER, "5", "", {4, 0, 0, 0}, TOLVAN_MINVALERR},
        TLimitCase{"IntegerAtMinimum", fldINTEGER, "5", "9", {5, 0, 0, 0}, 0},
        TLimitCase{"IntegerAbove", fldINTEGER, "", "9", {10, 0, 0, 0}, TOLVAN_MAXVALERR},
        TLimitCase{"BooleanFalseAtMinimumFalse", fldBOOLEAN, "FALSE", "", {0}, 0},
        TLimitCase{"BooleanTrueAtMinimumFalse", fldBOOLEAN, "false", "", {1}, 0},
        TLimitCase{"BooleanFalseBelowMinimumTrue", fldBOOLEAN, "TRUE", "", {0}, TOLVAN_MINVALERR},
        TLimitCase{"BooleanTrueAboveMaximumFalse", fldBOOLEAN, "", "FALSE", {1}, TOLVAN_MAXVALERR}),
    [](const testing::TestParamInfo<TLimitCase>& info) { return std::string(info.param.Name); });

TEST_F(CursorWriteTest, CurrentDateDefaultInAnyCase) {
  TTableDefinition definition;
  TFieldDescriptor day = MakeField(1, "day", fldDATE);
  day.DefaultValue = "current_date";
  definition.Fields = {day};
  Create(*Db, "d", definition);
  auto cursor = OpenCursor(*Db, "d");
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->InitRecord(record);
  uint8_t bytes[4] = {};
  ASSERT_FALSE(cursor->GetFieldData(1, record, bytes));
  const int32_t today = static_cast<int32_t>(std::floor(LocalNow())) + DATE_DELTA;
  EXPECT_NEAR(static_cast<int32_t>(GetLE32(bytes)), today, 1);
}

TEST_F(CursorWriteTest, ChangedRecordIsRefusedUnderBothProtocols) {
  Create(*Db, "emp");
  auto mine = OpenCursor(*Db, "emp");
  Append(*mine, 10);
  GoTo(*mine, 1);
  std::vector<uint8_t> record(mine->GetRecordBufferLength());
  ASSERT_EQ(mine->GetCurrentRecord(record, false), 0);
  // Another session changes the record after it was read.
  TDataSession& other = NewSession();
  auto theirs = OpenCursor(OpenDatabase(other), "emp");
  GoTo(*theirs, 1);
  std::vector<uint8_t> their(theirs->GetRecordBufferLength());
  ASSERT_EQ(theirs->GetCurrentRecord(their, false), 0);
  ASSERT_EQ(theirs->GetCurrentRecord(their, true), 0);
  uint8_t bytes[4];
  PutLE32(bytes, 99);
  theirs->SetFieldData(kNum, their, bytes, sizeof bytes);
  theirs->ModifyRecord(their);
  for (uint8_t protocol : {lpPessimistic, lpOptimistic}) {
    Session->LockProtocol = protocol;
    EXPECT_EQ(ErrorCodeOf([&] { mine->DeleteRecord(record); }), TOLVAN_KEYORRECDELETED);
  }
  EXPECT_EQ(ReadState("emp").Records, (std::vector<std::pair<uint32_t, int32_t>>{{1, 99}}));
}

TEST_F(CursorWriteTest, ExclusiveCursorStillRefusesADeletedRecord) {
  Create(*Db, "emp");
  auto cursor = OpenCursor(*Db, "emp", true);
  Append(*cursor, 10);
  Append(*cursor, 20);
  GoTo(*cursor, 1);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
  cursor->DeleteRecord(record, false);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->DeleteRecord(record, false); }), TOLVAN_KEYORRECDELETED);
}

TEST_F(CursorWriteTest, RecordErrorRetryRunsTheBeforeTriggerAgain) {
  Create(*Db, "emp");
  auto cursor = OpenCursor(*Db, "emp");
  int beforeInserts = 0, errors = 0;
  Engine.SetTriggerHandler([&](TTriggerKind kind, TDataSessionBase&, TDataDirectory*, TDataCursor*,
                               int32_t, std::span<const uint8_t>, std::span<uint8_t>) {
    if (kind == tkBeforeInsert && ++beforeInserts == 1) RaiseError(TOLVAN_RECLOCKFAILED);
  });
  Engine.SetRecordErrorHandler([&](TRecordErrorKind, TDataSessionBase&, TDataDirectory* database,
                                   TDataCursor*, int32_t recordNo, std::span<uint8_t>,
                                   const std::exception&, TDataAction& action) {
    ++errors;
    EXPECT_NE(database, nullptr);
    EXPECT_EQ(recordNo, -1);
    action = daRetry;
  });
  Append(*cursor, 10);
  EXPECT_EQ(beforeInserts, 2);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(ReadState("emp").Count, 1u);
}

// A write that fails at any of its disk writes leaves the table as it was,
// and the cursor can write again.
enum class TOp { Append, Modify, Delete };
class CursorWriteFaultTest : public CursorWriteTest, public testing::WithParamInterface<TOp> {
 protected:
  // A table of 40 records (enough for a split of the primary index).
  std::unique_ptr<TDataCursor> Fixture(const std::string& name) {
    Create(*Db, name);
    auto cursor = OpenCursor(*Db, name);
    for (int32_t i = 1; i <= 40; ++i) Append(*cursor, i);
    return cursor;
  }
  void Run(TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    switch (GetParam()) {
      case TOp::Append:
        record = NewRecord(cursor, 100);
        cursor.AppendRecord(record);
        return;
      case TOp::Modify: {
        GoTo(cursor, 7);
        ASSERT_EQ(cursor.GetCurrentRecord(record, false), 0);
        ASSERT_EQ(cursor.GetCurrentRecord(record, true), 0);
        uint8_t bytes[4];
        PutLE32(bytes, 700);
        cursor.SetFieldData(kNum, record, bytes, sizeof bytes);
        cursor.ModifyRecord(record);
        return;
      }
      case TOp::Delete:
        GoTo(cursor, 7);
        ASSERT_EQ(cursor.GetCurrentRecord(record, false), 0);
        cursor.DeleteRecord(record);
        return;
    }
  }
};

TEST_P(CursorWriteFaultTest, FailedWriteLeavesTheTableAsBefore) {
  int64_t writes = 0;
  {
    auto cursor = Fixture("count");
    TFileFaults::Reset();
    Run(*cursor);
    writes = TFileFaults::Count(TFileOp::Write);
  }
  ASSERT_GT(writes, 0);
  for (int64_t n = 1; n <= writes; ++n) {
    const std::string name = "t" + std::to_string(n);
    auto cursor = Fixture(name);
    const TState before = ReadState(name);
    {
      TFileFaultScope fault(TFileOp::Write, n);
      EXPECT_EQ(ErrorCodeOf([&] { Run(*cursor); }), TOLVAN_WRITEERR) << n;
    }
    EXPECT_EQ(ReadState(name), before) << "write " << n;
    cursor->CancelRecord();
    Run(*cursor);
    EXPECT_TRUE(ReadState(name).Sound) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Ops, CursorWriteFaultTest,
                         testing::Values(TOp::Append, TOp::Modify, TOp::Delete),
                         [](const testing::TestParamInfo<TOp>& info) {
                           switch (info.param) {
                             case TOp::Append: return "Append";
                             case TOp::Modify: return "Modify";
                             default: return "Delete";
                           }
                         });

}  // namespace
}  // namespace tolvan
