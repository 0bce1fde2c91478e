// Record writes of the cursor: append, modify and delete with their keys,
// checks, counters, events and locks, and writes that fail part-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/os.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafile_fixture.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/enginesettings.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"

namespace tolvan {
namespace {

constexpr int32_t kNum = 2;  // "num" of SmallDefinition

class CursorWriteTest : public CursorTest {
 protected:
  static std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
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
  // Whether a session of its own gets record n of `name` at its first try.
  bool OtherSessionLocks(const std::string& name, uint32_t n) {
    TDataSession& session = NewSession();
    session.SetLockRetryCount(0);
    bool locked = false;
    {
      auto cursor = OpenCursor(OpenDatabase(session), name);
      locked = ErrorCodeOf([&] { cursor->Table()->LockRecord(n); }) == 0;
      if (locked) cursor->Table()->UnlockRecord(n);
    }
    Engine.FreeSession(&session);
    return locked;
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

// A duplicate in a secondary unique index is found before anything changes:
// both files on disk stay byte for byte, and the free chain keeps its head.
TEST_F(CursorWriteTest, DuplicateSecondaryKeyLeavesFilesAndFreeChainUnchanged) {
  TTableDefinition definition = SmallDefinition();
  definition.IndexCount = 2;
  definition.Indexes[1].Name = "byname";
  definition.Indexes[1].FieldNumbers[0] = 1;
  definition.Indexes[2].Name = "bynum";
  definition.Indexes[2].Unique = 1;
  definition.Indexes[2].FieldNumbers[0] = 2;
  Create(*Db, "emp", definition);
  auto cursor = OpenCursor(*Db, "emp");
  for (int32_t num : {10, 20, 30}) Append(*cursor, num);
  GoTo(*cursor, 2);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
  cursor->DeleteRecord(record);
  const std::string data = ReadFileBytes(Path("emp.dat"));
  const std::string index = ReadFileBytes(Path("emp.idx"));
  record = NewRecord(*cursor, 30);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->AppendRecord(record); }), TOLVAN_KEYVIOL);
  EXPECT_EQ(ReadFileBytes(Path("emp.dat")), data);
  EXPECT_EQ(ReadFileBytes(Path("emp.idx")), index);
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), 2u);
  EXPECT_EQ(cursor->Table()->DataFile().GetNextFreeRecord(), 2u);
  Append(*cursor, 40);
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 2u);
}

// A write whose key is taken in any unique index is refused before it
// changes anything, whichever index holds the duplicate, on an append and on
// an edit that changes the key: both files on disk stay byte for byte. The
// table: the primary index on "num", one on "name" (unique or not), and one
// that allows duplicates on "name" again.
struct TUniqueCase {
  const char* Name;
  bool NameUnique;
  bool Modify;  // edit record 1 ("row 10", 10), else append
  int32_t Num;
  const char* Text;
  uint16_t Code;
};

class CursorUniqueKeyTest : public CursorWriteTest,
                            public testing::WithParamInterface<TUniqueCase> {};

TEST_P(CursorUniqueKeyTest, DuplicateInAnyIndexIsRefusedBeforeAnythingChanges) {
  const TUniqueCase& c = GetParam();
  TTableDefinition definition = SmallDefinition();
  definition.Indexes[0].FieldNumbers[0] = kNum;
  definition.IndexCount = 2;
  definition.Indexes[1].Name = "byname";
  definition.Indexes[1].Unique = c.NameUnique ? 1 : 0;
  definition.Indexes[1].FieldNumbers[0] = 1;
  definition.Indexes[2].Name = "bynamealso";
  definition.Indexes[2].FieldNumbers[0] = 1;
  Create(*Db, "emp", definition);
  auto cursor = OpenCursor(*Db, "emp");
  for (int32_t num : {10, 20, 30}) Append(*cursor, num);
  const std::string data = ReadFileBytes(Path("emp.dat"));
  const std::string index = ReadFileBytes(Path("emp.idx"));
  const TState before = ReadState("emp");

  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  if (c.Modify) {
    GoTo(*cursor, 1);
    ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
  } else {
    cursor->InitRecord(record);
  }
  uint8_t bytes[4];
  PutLE32(bytes, static_cast<uint32_t>(c.Num));
  cursor->SetFieldData(kNum, record, bytes, sizeof bytes);
  cursor->SetFieldText(1, record, c.Text);
  EXPECT_EQ(
      ErrorCodeOf([&] { c.Modify ? cursor->ModifyRecord(record) : cursor->AppendRecord(record); }),
      c.Code);
  if (c.Code != 0) {
    EXPECT_EQ(ReadFileBytes(Path("emp.dat")), data);
    EXPECT_EQ(ReadFileBytes(Path("emp.idx")), index);
    EXPECT_EQ(ReadState("emp"), before);
    cursor->CancelRecord();
  }
  // Refused or not, the table takes a record of new keys in every index.
  Append(*cursor, 40);
  const TState after = ReadState("emp");
  EXPECT_TRUE(after.Sound);
  EXPECT_EQ(after.Count, before.Count + (!c.Modify && c.Code == 0 ? 2u : 1u));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CursorUniqueKeyTest,
    testing::Values(
        TUniqueCase{"AppendTakenInPrimary", true, false, 20, "new", TOLVAN_KEYVIOL},
        TUniqueCase{"AppendTakenInSecondary", true, false, 99, "row 20", TOLVAN_KEYVIOL},
        TUniqueCase{"AppendTakenInBoth", true, false, 30, "row 30", TOLVAN_KEYVIOL},
        TUniqueCase{"AppendNew", true, false, 99, "new", 0},
        TUniqueCase{"AppendTakenInTheOnlyUniqueIndex", false, false, 20, "row 20", TOLVAN_KEYVIOL},
        TUniqueCase{"AppendNewToTheOnlyUniqueIndex", false, false, 99, "row 20", 0},
        TUniqueCase{"EditToTakenPrimary", true, true, 20, "row 10", TOLVAN_KEYVIOL},
        TUniqueCase{"EditToTakenSecondary", true, true, 10, "row 30", TOLVAN_KEYVIOL},
        TUniqueCase{"EditToTakenInBoth", true, true, 20, "row 20", TOLVAN_KEYVIOL},
        TUniqueCase{"EditKeepingItsKeys", true, true, 10, "row 10", 0},
        TUniqueCase{"EditToNewKeys", true, true, 11, "other", 0},
        TUniqueCase{"EditToTakenInTheOnlyUniqueIndex", false, true, 30, "row 10", TOLVAN_KEYVIOL}),
    [](const testing::TestParamInfo<TUniqueCase>& info) { return std::string(info.param.Name); });

// A unique index whose key holds the record ID: records of equal "num" differ
// by their IDs, so appends with new IDs all go in; a record that brings the
// ID of a stored one (kept IDs) is still refused when the rest of its key is
// taken too, and one that brings an ID above every stored one goes in.
TEST_F(CursorWriteTest, UniqueKeyHoldingTheRecordIDIsStillCheckedForKeptIDs) {
  TTableDefinition definition = SmallDefinition();
  definition.Indexes[0].FieldNumbers[0] = 1;
  definition.IndexCount = 1;
  definition.Indexes[1].Name = "bynumid";
  definition.Indexes[1].Unique = 1;
  definition.Indexes[1].FieldNumbers[0] = kNum;
  definition.Indexes[1].FieldNumbers[1] = RECORDID_FIELDNO;
  Create(*Db, "emp", definition);
  auto cursor = OpenCursor(*Db, "emp");
  auto appendNamed = [&](const char* name, int32_t num, uint32_t id) {
    std::vector<uint8_t> record = NewRecord(*cursor, num);
    cursor->SetFieldText(1, record, name);
    if (id != 0) cursor->SetBufferRecordID(record, id);
    return ErrorCodeOf([&] { cursor->AppendRecord(record); });
  };
  EXPECT_EQ(appendNamed("a", 7, 0), 0);
  EXPECT_EQ(appendNamed("b", 7, 0), 0);
  EXPECT_EQ(appendNamed("c", 7, 0), 0);
  cursor->KeepRecordIDs = true;
  const std::string data = ReadFileBytes(Path("emp.dat"));
  const std::string index = ReadFileBytes(Path("emp.idx"));
  EXPECT_EQ(appendNamed("d", 7, 2), TOLVAN_KEYVIOL);
  EXPECT_EQ(ReadFileBytes(Path("emp.dat")), data);
  EXPECT_EQ(ReadFileBytes(Path("emp.idx")), index);
  cursor->CancelRecord();
  EXPECT_EQ(appendNamed("e", 8, 2), 0);
  EXPECT_EQ(appendNamed("f", 7, 9), 0);
  const TState after = ReadState("emp");
  EXPECT_TRUE(after.Sound);
  EXPECT_EQ(after.Count, 5u);
}

// An appended record is written whole, whatever its buffer held before: a
// cache of two record buffers, taken over again and again from records of
// other lengths of name, writes the same records as a cache that holds them
// all.
TEST_F(CursorWriteTest, AppendsThroughReusedBuffersWriteTheSameRecords) {
  auto fill = [&](const std::string& name, int32_t buffers) {
    Engine.ChangeSettings([&](TEngineSettings& s) { s.MaxTableDataBufferCount = buffers; });
    Create(*Db, name);
    auto cursor = OpenCursor(*Db, name);
    for (int32_t i = 1; i <= 60; ++i) {
      auto record = NewRecord(*cursor, i);
      cursor->SetFieldText(1, record, std::string(static_cast<size_t>(i % 10), 'x'));
      cursor->AppendRecord(record);
    }
    const std::string bytes = ReadFileBytes(Path(name + ".dat"));
    // The records, after the header (its time of writing differs) and the
    // field descriptors.
    return bytes.substr(std::min<size_t>(bytes.size(), 512 + 768 * 2));
  };
  const std::string reused = fill("small", 2);
  const std::string fresh = fill("large", 8192);
  EXPECT_EQ(reused.size(), fresh.size());
  EXPECT_TRUE(reused == fresh);
}

// Records appended as a run inside a transaction (AppendRecords) leave
// everything as the same records appended one by one do: both headers with
// their change counters, the record locks the transaction notes and
// defers, the cursor's place and bounds, and after the commit every byte of
// both files but the data header's time of writing. A record the run
// cannot take (its ID is the first record's) fails with the error its own
// append gives, the records before it standing. A record whose block is
// locked ahead of the appends is left by the run to its own append, which
// the lock refuses. A second index gets each record's own key too; made
// unique, its key is looked up before each append of the run as before the
// first, and one that is the first record's fails as the ID does.
struct TRunCase {
  const char* Name;
  int32_t Records;
  int32_t Duplicate = 0;  // the record (1-based) given the first record's ID; 0: none
  int32_t Held = 0;       // the record (1-based) whose block is locked first; 0: none
  bool SecondIndex = false;  // an index on "num" besides the primary one
  int32_t DuplicateNum = 0;  // the record (1-based) given the first record's "num" (the
                             // second index unique); 0: none
};

std::ostream& operator<<(std::ostream& out, const TRunCase& c) { return out << c.Name; }

class CursorAppendRunTest : public CursorWriteTest, public testing::WithParamInterface<TRunCase> {
 protected:
  struct TSeen {
    uint16_t Error = 0;
    size_t Appended = 0;
    std::array<uint8_t, TableHeaderSize> Data{}, Index{};
    uint32_t RangeEnd = 0, Position = 0, Physical = 0;
    bool Bof = false, Eof = false, RollbackOnly = false;
    std::vector<int> Locks;  // per record: held, deferred and noted, as bits
    std::string DataBytes, IndexBytes;
    bool operator==(const TSeen&) const = default;
  };

  TSeen Fill(const std::string& name, bool run) {
    const TRunCase& c = GetParam();
    TTableDefinition definition = SmallDefinition();
    if (c.SecondIndex) {
      definition.IndexCount = 1;
      definition.Indexes[1].Name = "bynum";
      definition.Indexes[1].FieldNumbers[0] = kNum;
      definition.Indexes[1].Unique = c.DuplicateNum != 0 ? 1 : 0;
    }
    Create(*Db, name, definition);
    auto cursor = OpenCursor(*Db, name);
    Db->StartTransaction();
    // The transaction's first append takes its record lock in the file.
    Append(*cursor, 0);
    if (c.Held != 0) cursor->LockRecord(static_cast<uint32_t>(c.Held) + 1);
    const size_t stride = cursor->GetRecordBufferLength();
    std::vector<uint8_t> records(stride * static_cast<size_t>(c.Records));
    cursor->KeepRecordIDs = true;
    for (int32_t i = 0; i < c.Records; ++i) {
      auto record = NewRecord(*cursor, i + 1 == c.DuplicateNum ? 1 : i + 1);
      cursor->SetBufferRecordID(record, i + 1 == c.Duplicate ? 1 : static_cast<uint32_t>(i + 2));
      std::copy(record.begin(), record.end(), records.begin() + static_cast<ptrdiff_t>(i * stride));
    }
    TSeen seen;
    seen.Error = ErrorCodeOf([&] {
      if (run) {
        cursor->AppendRecords(records.data(), stride, static_cast<size_t>(c.Records), true,
                              seen.Appended);
        // The records the run leaves go one by one, as its callers append them.
        for (size_t i = seen.Appended; i < static_cast<size_t>(c.Records); ++i) {
          cursor->AppendRecord({records.data() + i * stride, stride}, false);
          ++seen.Appended;
        }
        return;
      }
      for (int32_t i = 0; i < c.Records; ++i) {
        cursor->AppendRecord({records.data() + i * stride, stride}, false);
        ++seen.Appended;
      }
    });
    TDataTable& table = *cursor->Table();
    seen.Data = table.DataFile().GetHeader();
    seen.Index = table.IndexFile()->GetHeader();
    seen.RangeEnd = cursor->GetRangeEnd();
    seen.Position = cursor->GetPosition();
    seen.Physical = cursor->GetPhysicalRecordNumber();
    seen.Bof = cursor->IsBOF();
    seen.Eof = cursor->IsEOF();
    seen.RollbackOnly = table.IsRollbackOnly();
    for (uint32_t n = 1; n <= static_cast<uint32_t>(c.Records) + 2; ++n) {
      seen.Locks.push_back(int{table.IsRecordLocked(n)} |
                           int{table.IsRecordUnlockDeferred(n)} << 1 |
                           int{table.IsRecordLockNoted(n)} << 2);
    }
    Db->Commit(false, true);
    cursor->Close();
    seen.DataBytes = ReadFileBytes(Path(name + ".dat"));
    seen.IndexBytes = ReadFileBytes(Path(name + ".idx"));
    // The time of the data header's last writing.
    constexpr size_t updated = 63;
    seen.DataBytes.replace(updated, 8, 8, '\0');
    std::fill_n(seen.Data.begin() + updated, 8, 0);
    return seen;
  }
};

TEST_P(CursorAppendRunTest, LeavesWhatAppendsOneByOneLeave) {
  const TRunCase& c = GetParam();
  const TSeen single = Fill("single", false);
  const TSeen runs = Fill("runs", true);
  const int32_t duplicate = c.Duplicate ? c.Duplicate : c.DuplicateNum;
  EXPECT_EQ(single.Error, duplicate ? TOLVAN_KEYVIOL : (c.Held ? TOLVAN_RECLOCKFAILED : 0));
  const int32_t failed = duplicate ? duplicate : c.Held;
  EXPECT_EQ(single.Appended, static_cast<size_t>(failed ? failed - 1 : c.Records));
  EXPECT_EQ(runs.Error, single.Error);
  EXPECT_EQ(runs.Appended, single.Appended);
  EXPECT_EQ(runs.Data, single.Data);
  EXPECT_EQ(runs.Index, single.Index);
  EXPECT_EQ(runs.RangeEnd, single.RangeEnd);
  EXPECT_EQ(runs.Locks, single.Locks);
  EXPECT_TRUE(runs == single);
}

INSTANTIATE_TEST_SUITE_P(Runs, CursorAppendRunTest,
                         testing::Values(TRunCase{"Whole", 40}, TRunCase{"DuplicateFirst", 5, 1},
                                         TRunCase{"DuplicateLater", 40, 23},
                                         TRunCase{"HeldAhead", 40, 0, 9},
                                         TRunCase{"SecondIndex", 40, 0, 0, true},
                                         TRunCase{"SecondUniqueDuplicateLater", 40, 0, 0, true, 23}),
                         [](const testing::TestParamInfo<TRunCase>& info) {
                           return info.param.Name;
                         });

// A run that reaches the block the engine's limits refuse stops at the
// record appends one by one stop at, with their error (TOLVAN_TABLEFULL),
// the records before it kept: the run's blocks are taken without the growth
// check below the room the limits leave, and with it from there on. The
// header is set so that the records take the last blocks that may be
// appended; small files meet the file size limit, large ones the count.
TEST_F(CursorWriteTest, AppendRunStopsAtTheBlockTheLimitsRefuse) {
  for (const bool large : {false, true}) {
    Engine.ChangeSettings([&](TEngineSettings& s) { s.LargeFileSupport = large; });
    for (const bool run : {false, true}) {
      SCOPED_TRACE(std::string(large ? "large files, " : "small files, ") +
                   (run ? "a run" : "one by one"));
      const std::string name = std::string("full") + (large ? "L" : "S") + (run ? "R" : "1");
      Create(*Db, name, SmallDefinition());
      auto cursor = OpenCursor(*Db, name);
      Db->StartTransaction();
      Append(*cursor, 0);
      TDataFile& file = cursor->Table()->DataFile();
      const TGrowthLimit limit =
          GrowthLimitOf(ComputeEngineLimits(large), file.GetDataOffset(), file.GetRecordLength());
      ASSERT_EQ(limit.CountFirst, large);
      auto header = file.GetHeader();
      PutLE32(&header[29], limit.LastToGrow - 1);  // the next new block
      file.RestoreHeader(header);
      const size_t stride = cursor->GetRecordBufferLength();
      constexpr size_t kRecords = 5;
      std::vector<uint8_t> records(stride * kRecords);
      for (size_t i = 0; i < kRecords; ++i) {
        const auto record = NewRecord(*cursor, static_cast<int32_t>(i + 1));
        std::copy(record.begin(), record.end(), records.begin() + static_cast<ptrdiff_t>(i * stride));
      }
      size_t appended = 0;
      const uint16_t error = ErrorCodeOf([&] {
        if (run) cursor->AppendRecords(records.data(), stride, kRecords, true, appended);
        for (; appended < kRecords; ++appended)
          cursor->AppendRecord({records.data() + appended * stride, stride}, false);
      });
      // Blocks up to lastToGrow + 1 are taken, the one after refused.
      EXPECT_EQ(error, TOLVAN_TABLEFULL);
      EXPECT_EQ(appended, 3u);
      EXPECT_EQ(file.GetBlockCount(), limit.LastToGrow + 1);
      EXPECT_EQ(file.GetRecordCount(), 4u);
      Db->Rollback();
    }
  }
}

// The value is written as the field's default text (empty: NULL), so each
// case reads like the limits themselves.
struct TLimitCase {
  const char* Name;
  uint8_t Type;
  const char* Min;
  const char* Max;
  const char* Value;
  uint16_t Code;
  bool Required = false;
};

class CursorLimitTest : public CursorWriteTest, public testing::WithParamInterface<TLimitCase> {};

TEST_P(CursorLimitTest, ChecksTheLimits) {
  const TLimitCase& c = GetParam();
  TTableDefinition definition;
  TFieldDescriptor field = MakeField(1, "f", c.Type, c.Type == fldSTRING ? fldstVARCHAR : 0,
                                     c.Type == fldSTRING ? 10 : 0);
  if (c.Type == fldBCD) field.Decimals = 2;
  field.MinValue = c.Min;
  field.MaxValue = c.Max;
  field.DefaultValue = c.Value;
  field.Required = c.Required ? 1 : 0;
  definition.Fields = {field};
  Create(*Db, "lim", definition);
  auto cursor = OpenCursor(*Db, "lim");
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->InitRecord(record);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->AppendRecord(record); }), c.Code);
  // A refused record leaves nothing behind.
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), c.Code == 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CursorLimitTest,
    testing::Values(
        TLimitCase{"RequiredNull", fldINTEGER, "", "", "", TOLVAN_REQDERR, true},
        TLimitCase{"RequiredStringNull", fldSTRING, "", "", "", TOLVAN_REQDERR, true},
        TLimitCase{"NullIntegerSkipsTheLimits", fldINTEGER, "5", "9", "", 0},
        TLimitCase{"NullStringIsBelowItsMinimum", fldSTRING, "b", "", "", TOLVAN_MINVALERR},
        TLimitCase{"StringBelow", fldSTRING, "b", "", "a", TOLVAN_MINVALERR},
        TLimitCase{"StringAtLimits", fldSTRING, "b", "b", "b", 0},
        TLimitCase{"StringAbove", fldSTRING, "", "m", "z", TOLVAN_MAXVALERR},
        TLimitCase{"DateBelow", fldDATE, "2024-01-01", "", "2023-12-31", TOLVAN_MINVALERR},
        TLimitCase{"DateAtLimits", fldDATE, "2024-01-01", "2024-01-01", "2024-01-01", 0},
        TLimitCase{"DateAbove", fldDATE, "", "2024-01-01", "2024-01-02", TOLVAN_MAXVALERR},
        TLimitCase{"TimeBelow", fldTIME, "08:00", "", "07:59:59", TOLVAN_MINVALERR},
        TLimitCase{"TimeAbove", fldTIME, "", "17:00", "17:00:01", TOLVAN_MAXVALERR},
        TLimitCase{"TimeStampBelow", fldTIMESTAMP, "2024-01-01 08:00", "", "2024-01-01 07:00",
                   TOLVAN_MINVALERR},
        TLimitCase{"TimeStampAtLimits", fldTIMESTAMP, "2024-01-01 08:00", "2024-01-01 08:00",
                   "2024-01-01 08:00", 0},
        TLimitCase{"TimeStampAbove", fldTIMESTAMP, "", "2024-01-01 08:00", "2024-01-02",
                   TOLVAN_MAXVALERR},
        TLimitCase{"SmallIntBelow", fldSMALLINT, "-5", "", "-6", TOLVAN_MINVALERR},
        TLimitCase{"SmallIntAbove", fldSMALLINT, "", "-5", "-4", TOLVAN_MAXVALERR},
        TLimitCase{"WordBelow", fldWORD, "100", "", "99", TOLVAN_MINVALERR},
        TLimitCase{"WordAbove", fldWORD, "", "60000", "60001", TOLVAN_MAXVALERR},
        TLimitCase{"IntegerBelow", fldINTEGER, "5", "", "4", TOLVAN_MINVALERR},
        TLimitCase{"IntegerAtLimits", fldINTEGER, "5", "5", "5", 0},
        TLimitCase{"IntegerAbove", fldINTEGER, "", "9", "10", TOLVAN_MAXVALERR},
        // Beyond what a double holds exactly: the full 64-bit values compare.
        TLimitCase{"LargeIntBelow", fldLARGEINT, "9000000000000000001", "", "9000000000000000000",
                   TOLVAN_MINVALERR},
        TLimitCase{"LargeIntAbove", fldLARGEINT, "", "-9000000000000000001", "-9000000000000000000",
                   TOLVAN_MAXVALERR},
        TLimitCase{"FloatBelow", fldFLOAT, "1.5", "", "1.25", TOLVAN_MINVALERR},
        TLimitCase{"FloatAtLimits", fldFLOAT, "1.5", "1.5", "1.5", 0},
        TLimitCase{"FloatAbove", fldFLOAT, "", "1.5", "1.75", TOLVAN_MAXVALERR},
        TLimitCase{"BcdBelow", fldBCD, "2.50", "", "2.49", TOLVAN_MINVALERR},
        TLimitCase{"BcdAtLimits", fldBCD, "2.50", "2.5", "2.50", 0},
        TLimitCase{"BcdAbove", fldBCD, "", "9.99", "10", TOLVAN_MAXVALERR},
        // FALSE orders below TRUE.
        TLimitCase{"BooleanFalseAtMinimumFalse", fldBOOLEAN, "FALSE", "", "FALSE", 0},
        TLimitCase{"BooleanTrueAtMinimumFalse", fldBOOLEAN, "false", "", "TRUE", 0},
        TLimitCase{"BooleanFalseBelowMinimumTrue", fldBOOLEAN, "TRUE", "", "FALSE",
                   TOLVAN_MINVALERR},
        TLimitCase{"BooleanTrueAboveMaximumFalse", fldBOOLEAN, "", "FALSE", "TRUE",
                   TOLVAN_MAXVALERR}),
    [](const testing::TestParamInfo<TLimitCase>& info) { return std::string(info.param.Name); });

// Checks on some fields of a wider record: each field's check is made on its
// own value, the first failing field in field order raises, on an append and
// on a modify alike. An empty value is NULL.
struct TFieldChecksCase {
  const char* Name;
  const char* Second;  // at most 9
  const char* Fourth;  // required
  const char* Fifth;   // at least 5
  uint16_t Code;
};

class CursorFieldChecksTest : public CursorWriteTest,
                              public testing::WithParamInterface<TFieldChecksCase> {};

TEST_P(CursorFieldChecksTest, ChecksEachFieldOnItsOwnValue) {
  const TFieldChecksCase& c = GetParam();
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "a", fldINTEGER), MakeField(2, "b", fldINTEGER),
                       MakeField(3, "c", fldSTRING, fldstVARCHAR, 10),
                       MakeField(4, "d", fldINTEGER), MakeField(5, "e", fldINTEGER)};
  definition.Fields[1].MaxValue = "9";
  definition.Fields[3].Required = 1;
  definition.Fields[4].MinValue = "5";
  Create(*Db, "checks", definition);
  auto cursor = OpenCursor(*Db, "checks");
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  const auto set = [&](int32_t field, const char* text) {
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(std::atoi(text)));
    cursor->SetFieldData(field, record, *text ? bytes : nullptr, sizeof bytes);
  };
  // The unchecked fields hold values the checks would refuse (the string
  // NULL).
  const auto fill = [&] {
    set(1, "100");
    set(2, c.Second);
    set(4, c.Fourth);
    set(5, c.Fifth);
  };
  cursor->InitRecord(record);
  fill();
  EXPECT_EQ(ErrorCodeOf([&] { cursor->AppendRecord(record); }), c.Code) << "append";

  // A kept record, then modified to the case's values.
  cursor->InitRecord(record);
  for (const int32_t field : {2, 4, 5}) set(field, "5");
  cursor->AppendRecord(record);
  const uint32_t count = cursor->Table()->DataFile().GetRecordCount();
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
  ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
  fill();
  EXPECT_EQ(ErrorCodeOf([&] { cursor->ModifyRecord(record); }), c.Code) << "modify";
  if (c.Code != 0) cursor->CancelRecord();
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CursorFieldChecksTest,
    testing::Values(TFieldChecksCase{"AllKept", "9", "0", "5", 0},
                    TFieldChecksCase{"NullsOfUnrequiredFieldsKept", "", "1", "", 0},
                    TFieldChecksCase{"SecondAboveItsMaximum", "10", "1", "5", TOLVAN_MAXVALERR},
                    TFieldChecksCase{"FourthRequired", "1", "", "5", TOLVAN_REQDERR},
                    TFieldChecksCase{"FifthBelowItsMinimum", "1", "1", "4", TOLVAN_MINVALERR},
                    TFieldChecksCase{"FirstFailingFieldRaises", "10", "", "4", TOLVAN_MAXVALERR},
                    TFieldChecksCase{"RequiredBeforeMinimum", "", "", "4", TOLVAN_REQDERR}),
    [](const testing::TestParamInfo<TFieldChecksCase>& info) {
      return std::string(info.param.Name);
    });

// The special defaults read the (injected) clock; the names in any case.
TEST_F(CursorWriteTest, CurrentDateDefaultInAnyCase) {
  // 2024-03-15 10:30 local time, whatever the machine's offset from UTC.
  const double local = 45366.4375;
  const double offset = LocalNow() - UtcNow();
  SetUtcNowSource([&] { return local - offset; });
  struct TReset {
    ~TReset() { SetUtcNowSource({}); }
  } reset;
  TTableDefinition definition;
  TFieldDescriptor day = MakeField(1, "day", fldDATE);
  day.DefaultValue = "current_date";
  TFieldDescriptor stamp = MakeField(2, "stamp", fldTIMESTAMP);
  stamp.DefaultValue = "Current_Date";
  definition.Fields = {day, stamp};
  Create(*Db, "d", definition);
  auto cursor = OpenCursor(*Db, "d");
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->InitRecord(record);
  const int32_t today = 45366 + DATE_DELTA;
  uint8_t bytes[8] = {};
  ASSERT_FALSE(cursor->GetFieldData(1, record, bytes));
  EXPECT_EQ(static_cast<int32_t>(GetLE32(bytes)), today);
  ASSERT_FALSE(cursor->GetFieldData(2, record, bytes));
  EXPECT_EQ(GetLEDouble(bytes), static_cast<double>(today) * MSECS_PER_DAY);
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

TEST_F(CursorWriteTest, ExclusiveCursorRefusesToEditADeletedRecord) {
  Create(*Db, "emp");
  auto cursor = OpenCursor(*Db, "emp", true);
  Append(*cursor, 10);
  Append(*cursor, 20);
  GoTo(*cursor, 1);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
  const std::vector<uint8_t> read = record;
  cursor->DeleteRecord(record, false);
  for (uint8_t protocol : {lpPessimistic, lpOptimistic}) {
    Session->LockProtocol = protocol;
    record = read;
    EXPECT_EQ(ErrorCodeOf([&] { cursor->GetCurrentRecord(record, true); }), TOLVAN_KEYORRECDELETED);
  }
  // The freed slot stays on the free chain once: the next append takes it,
  // the one after that a new block.
  Append(*cursor, 30);
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 1u);
  Append(*cursor, 40);
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 3u);
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), 3u);
  EXPECT_EQ(cursor->Table()->DataFile().GetNextFreeRecord(), 4u);
}

// An Exclusive cursor's writes stay in the cache: the data file on disk is
// what it was until a forced flush or the close.
TEST_F(CursorWriteTest, ExclusiveAppendsReachTheDiskOnlyWhenForcedOrClosed) {
  Create(*Db, "emp");
  const std::string path = Path("emp.dat");
  auto cursor = OpenCursor(*Db, "emp", true);
  const std::string empty = ReadFileBytes(path);
  for (int32_t num : {10, 20, 30}) Append(*cursor, num);
  EXPECT_EQ(ReadFileBytes(path), empty);
  cursor->FlushBuffers(true, false, true, true, true);
  const std::string flushed = ReadFileBytes(path);
  EXPECT_NE(flushed, empty);
  Append(*cursor, 40);
  EXPECT_EQ(ReadFileBytes(path), flushed);
  cursor->Close();
  EXPECT_NE(ReadFileBytes(path), flushed);
  EXPECT_EQ(ReadState("emp").Records,
            (std::vector<std::pair<uint32_t, int32_t>>{{1, 10}, {2, 20}, {3, 30}, {4, 40}}));
}

// Cursors of one session share the table's record locks: a record that one
// cursor edits cannot be edited or deleted through another (10258).
TEST_F(CursorWriteTest, SecondCursorOfTheSessionCannotLockTheEditedRecord) {
  Create(*Db, "emp");
  Session->SetLockRetryCount(2);
  Session->SetLockWaitTime(10);
  auto first = OpenCursor(*Db, "emp");
  auto second = OpenCursor(*Db, "emp");
  for (int32_t num : {10, 20}) Append(*first, num);
  GoTo(*first, 1);
  GoTo(*second, 1);
  std::vector<uint8_t> mine(first->GetRecordBufferLength()), theirs(mine.size());
  ASSERT_EQ(first->GetCurrentRecord(mine, false), 0);
  ASSERT_EQ(second->GetCurrentRecord(theirs, false), 0);
  ASSERT_EQ(first->GetCurrentRecord(mine, true), 0);
  EXPECT_EQ(ErrorCodeOf([&] { second->GetCurrentRecord(theirs, true); }), TOLVAN_RECLOCKFAILED);
  EXPECT_EQ(ErrorCodeOf([&] { second->DeleteRecord(theirs); }), TOLVAN_RECLOCKFAILED);
  first->CancelRecord();
  ASSERT_EQ(second->GetCurrentRecord(theirs, true), 0);
  second->CancelRecord();
  EXPECT_EQ(ReadState("emp").Count, 2u);
}

// A write through another cursor of the session moves the shared table's
// counters at once: the change check of the next read needs no disk access.
TEST_F(CursorWriteTest, WriteOfAnotherCursorOfTheSessionIsSeenFromTheCounters) {
  Create(*Db, "emp");
  auto reader = OpenCursor(*Db, "emp");
  auto writer = OpenCursor(*Db, "emp");
  Append(*writer, 10);
  EXPECT_TRUE(reader->TableChanged());
  reader->RefreshIfChanged();
  EXPECT_FALSE(reader->TableChanged());
  EXPECT_EQ(reader->GetRangeEnd(), 1u);
  // The writer's own change is not taken for a foreign one.
  EXPECT_FALSE(writer->TableChanged());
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

// An after trigger that fails finds the change written: the record-error
// event hears of it, yet the write is neither run again (though the event
// answers retry) nor reported as failed.
TEST_F(CursorWriteTest, AfterTriggerErrorNeitherRepeatsNorFailsTheWrite) {
  Create(*Db, "emp");
  auto cursor = OpenCursor(*Db, "emp");
  Append(*cursor, 10);
  // The trigger fails once a step, so that a repeated write shows.
  TTriggerKind failing = tkAfterInsert;
  bool armed = false;
  int errors = 0;
  Engine.SetTriggerHandler([&](TTriggerKind kind, TDataSessionBase&, TDataDirectory*, TDataCursor*,
                               int32_t, std::span<const uint8_t>, std::span<uint8_t>) {
    if (kind != failing || !armed) return;
    armed = false;
    RaiseError(TOLVAN_RECLOCKFAILED);
  });
  Engine.SetRecordErrorHandler([&](TRecordErrorKind, TDataSessionBase&, TDataDirectory*,
                                   TDataCursor*, int32_t, std::span<uint8_t>, const std::exception&,
                                   TDataAction& action) {
    ++errors;
    action = daRetry;
  });
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  const struct {
    TTriggerKind Failing;
    std::function<void()> Write;
    TState After;
  } steps[] = {
      {tkAfterInsert, [&] { Append(*cursor, 20); }, {2, {{1, 10}, {2, 20}}, true}},
      {tkAfterUpdate,
       [&] {
         GoTo(*cursor, 2);
         ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
         ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
         uint8_t bytes[4];
         PutLE32(bytes, 25);
         cursor->SetFieldData(kNum, record, bytes, sizeof bytes);
         cursor->ModifyRecord(record);
       },
       {2, {{1, 10}, {2, 25}}, true}},
      {tkAfterDelete,
       [&] {
         GoTo(*cursor, 1);
         ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
         cursor->DeleteRecord(record);
       },
       {1, {{2, 25}}, true}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(static_cast<int>(step.Failing));
    failing = step.Failing;
    armed = true;
    errors = 0;
    EXPECT_EQ(ErrorCodeOf(step.Write), 0);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(ReadState("emp"), step.After);
  }
}

// The append fails on the lock of its new record, which another session
// holds; the handler frees it and answers retry: the whole append runs again,
// its before-insert trigger included, and succeeds.
TEST_F(CursorWriteTest, RecordErrorRetryAfterALockFailureAppends) {
  Create(*Db, "emp");
  Session->SetLockRetryCount(0);
  auto cursor = OpenCursor(*Db, "emp");
  Append(*cursor, 10);
  TDataSession& other = NewSession();
  auto theirs = OpenCursor(OpenDatabase(other), "emp");
  theirs->Table()->LockRecord(2);
  int beforeInserts = 0, afterInserts = 0, errors = 0;
  Engine.SetTriggerHandler([&](TTriggerKind kind, TDataSessionBase&, TDataDirectory*, TDataCursor*,
                               int32_t, std::span<const uint8_t>, std::span<uint8_t>) {
    beforeInserts += kind == tkBeforeInsert;
    afterInserts += kind == tkAfterInsert;
  });
  Engine.SetRecordErrorHandler([&](TRecordErrorKind kind, TDataSessionBase&, TDataDirectory*,
                                   TDataCursor*, int32_t, std::span<uint8_t>,
                                   const std::exception& error, TDataAction& action) {
    ++errors;
    EXPECT_EQ(kind, ekInsert);
    const auto* engineError = dynamic_cast<const ETOLVANEngineError*>(&error);
    EXPECT_TRUE(engineError && engineError->ErrorCode() == TOLVAN_RECLOCKFAILED);
    theirs->Table()->UnlockRecord(2);
    action = daRetry;
  });
  Append(*cursor, 20);
  EXPECT_EQ(beforeInserts, 2);
  EXPECT_EQ(afterInserts, 1);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(ReadState("emp").Records,
            (std::vector<std::pair<uint32_t, int32_t>>{{1, 10}, {2, 20}}));
}

// Deletes through one cursor while indexes are dropped and added under it:
// the keys each delete takes out follow the indexes as they stand, and in
// the end every index holds exactly the records left, in its own order.
TEST_F(CursorWriteTest, DeletesFollowTheIndexesAsTheyComeAndGo) {
  // "name" is one of 13 letters, shared by many records; "num" is unique.
  auto nameOf = [](int32_t num) { return std::string(1, static_cast<char>('a' + num * 7 % 13)); };
  auto index = [](const char* name, std::initializer_list<uint16_t> fields) {
    TIndexDescriptor desc;
    desc.Name = name;
    std::copy(fields.begin(), fields.end(), desc.FieldNumbers.begin());
    return desc;
  };
  TTableDefinition definition = SmallDefinition();
  definition.Indexes[0].FieldNumbers[0] = kNum;
  definition.IndexCount = 2;
  definition.Indexes[1] = index("byname", {1});
  definition.Indexes[2] = index("bynamenum", {1, kNum});
  Create(*Db, "emp", definition);
  auto cursor = OpenCursor(*Db, "emp", true);
  constexpr int32_t kRecords = 300;
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  for (int32_t num = 1; num <= kRecords; ++num) {
    record = NewRecord(*cursor, num);
    cursor->SetFieldText(1, record, nameOf(num));
    cursor->AppendRecord(record);
  }

  // Record n holds num n (appended in order, its record ID n too).
  std::vector<int32_t> order(kRecords);
  std::iota(order.begin(), order.end(), 1);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::set<int32_t> left(order.begin(), order.end());
  for (size_t i = 0; i < 200; ++i) {
    if (i == 60) cursor->DeleteIndex("byname");  // "bynamenum" moves down a slot
    if (i == 120) {
      ASSERT_TRUE(cursor->AddSecondaryIndex(index("byname", {1})));
    }
    const int32_t num = order[i];
    GoTo(*cursor, static_cast<uint32_t>(num));
    ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
    ASSERT_EQ(NumOf(*cursor, record), num);
    cursor->DeleteRecord(record, i % 3 == 0);
    left.erase(num);
    ASSERT_EQ(cursor->Navigator()->GetRecordCount(), left.size()) << "delete " << i;
  }

  // Each index in its order: by num; by name and num; by name and record ID.
  using TKey = std::pair<std::string, int32_t>;
  const std::vector<std::function<TKey(int32_t)>> keyOf = {[](int32_t num) {
                                                             return TKey{"", num};
                                                           },
                                                           [&](int32_t num) {
                                                             return TKey{nameOf(num), num};
                                                           },
                                                           [&](int32_t num) {
                                                             return TKey{nameOf(num), num};
                                                           }};
  ASSERT_EQ(cursor->GetIndexCount(), 2);
  for (uint8_t slot = 0; slot < keyOf.size(); ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    std::vector<int32_t> expected(left.begin(), left.end());
    std::sort(expected.begin(), expected.end(),
              [&](int32_t a, int32_t b) { return keyOf[slot](a) < keyOf[slot](b); });
    cursor->SelectIndex(slot);
    cursor->SetToBegin();
    std::vector<int32_t> walked;
    while (cursor->GetNextRecord(record) == 0) walked.push_back(NumOf(*cursor, record));
    EXPECT_EQ(walked, expected);
    EXPECT_TRUE(cursor->Tree()->VerifyTree(cursor->Table()->GetPhysicalRecordCount()));
  }
}

// Appends and key-changing modifies through one cursor, walking the active
// index or not, while indexes are dropped and added under it or another
// cursor of the session writes between: the cursor's count follows every
// write, the keys each write puts in follow the indexes as they stand, and in
// the end every index holds exactly the records, in its own order.
struct TAppendsCase {
  const char* Name;
  bool IndexesComeAndGo;  // the cursor is Exclusive then
  bool OtherWrites;
};
class CursorAppendsTest : public CursorWriteTest,
                          public testing::WithParamInterface<TAppendsCase> {};

TEST_P(CursorAppendsTest, AppendsAndModifiesFollowTheIndexes) {
  const TAppendsCase& test = GetParam();
  // "name" is one of 13 letters, shared by many records; "num" is unique.
  auto nameOf = [](int32_t num) { return std::string(1, static_cast<char>('a' + num * 7 % 13)); };
  auto index = [](const char* name, std::initializer_list<uint16_t> fields) {
    TIndexDescriptor desc;
    desc.Name = name;
    std::copy(fields.begin(), fields.end(), desc.FieldNumbers.begin());
    return desc;
  };
  TTableDefinition definition = SmallDefinition();
  definition.IndexPageSize = 1024;
  definition.Indexes[0].FieldNumbers[0] = kNum;
  definition.IndexCount = 2;
  definition.Indexes[1] = index("byname", {1});
  definition.Indexes[2] = index("bynamenum", {1, kNum});
  Create(*Db, "emp", definition);
  auto cursor = OpenCursor(*Db, "emp", test.IndexesComeAndGo);
  auto other = test.OtherWrites ? OpenCursor(*Db, "emp") : nullptr;
  std::vector<int32_t> nums;  // by physical record number - 1
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  auto append = [&](TDataCursor& by, int32_t num, bool reposition) {
    record = NewRecord(by, num);
    by.SetFieldText(1, record, nameOf(num));
    by.AppendRecord(record, reposition);
    nums.push_back(num);
  };
  for (int32_t i = 0; i < 300; ++i) {
    if (test.IndexesComeAndGo && i == 100) cursor->DeleteIndex("byname");
    if (test.IndexesComeAndGo && i == 200) {
      ASSERT_TRUE(cursor->AddSecondaryIndex(index("byname", {1})));
    }
    if (other && i % 25 == 24) append(*other, 1000 + i, true);
    if (i % 7 == 6) {
      // The num of a record appended earlier moves past every other.
      const auto n = static_cast<uint32_t>(i * 37 % nums.size() + 1);
      GoTo(*cursor, n);
      ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
      ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
      const int32_t num = nums[n - 1] + 10000;
      uint8_t bytes[4];
      PutLE32(bytes, static_cast<uint32_t>(num));
      cursor->SetFieldData(kNum, record, bytes, sizeof bytes);
      cursor->SetFieldText(1, record, nameOf(num));
      cursor->ModifyRecord(record, true, false, i % 2 == 0);
      nums[n - 1] = num;
    } else {
      append(*cursor, i + 1, i % 3 == 0);
    }
    ASSERT_EQ(cursor->Navigator()->GetRecordCount(), nums.size()) << "write " << i;
  }

  // Each index in its order: by num; by name and num; by name and record ID
  // (the physical record number here).
  using TKey = std::pair<std::string, int32_t>;
  const std::vector<std::function<TKey(size_t)>> keyOf = {
      [&](size_t r) {
        return TKey{"", nums[r]};
      },
      [&](size_t r) {
        return TKey{nameOf(nums[r]), nums[r]};
      },
      [&](size_t r) {
        return TKey{nameOf(nums[r]), static_cast<int32_t>(r)};
      }};
  // After the drop and add, "byname" (by name and record ID) is the last.
  const std::vector<size_t> order =
      test.IndexesComeAndGo ? std::vector<size_t>{0, 1, 2} : std::vector<size_t>{0, 2, 1};
  ASSERT_EQ(cursor->GetIndexCount(), 2);
  for (uint8_t slot = 0; slot < order.size(); ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    std::vector<size_t> records(nums.size());
    std::iota(records.begin(), records.end(), 0);
    const auto& key = keyOf[order[slot]];
    std::sort(records.begin(), records.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    std::vector<int32_t> expected;
    for (size_t r : records) expected.push_back(nums[r]);
    cursor->SelectIndex(slot);
    cursor->SetToBegin();
    std::vector<int32_t> walked;
    while (cursor->GetNextRecord(record) == 0) walked.push_back(NumOf(*cursor, record));
    EXPECT_EQ(walked, expected);
    EXPECT_TRUE(cursor->Tree()->VerifyTree(cursor->Table()->GetPhysicalRecordCount()));
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, CursorAppendsTest,
                         testing::Values(TAppendsCase{"IndexesComeAndGo", true, false},
                                         TAppendsCase{"AnotherCursorWrites", false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// After an append the cursor stands where a search for the new record's key
// lands: same leaf, slot, position and leaf copy, over trees of several
// levels whose leaves split under the appends, in an index of unique keys
// and one of shared names, with and without a range that leaves some of the
// appended keys out.
struct TAppendPlaceCase {
  const char* Name;
  uint8_t ActiveSlot;  // 0: by num; 1: by name (and record ID)
  bool Shuffled;
  bool Ranged;  // nums 200..400 only
};
class CursorAppendPlaceTest : public CursorWriteTest,
                              public testing::WithParamInterface<TAppendPlaceCase> {};

TEST_P(CursorAppendPlaceTest, AnAppendStandsWhereASearchForItsKeyLands) {
  const TAppendPlaceCase& test = GetParam();
  auto nameOf = [](int32_t num) { return std::string(1, static_cast<char>('a' + num * 7 % 13)); };
  TTableDefinition definition = SmallDefinition();
  definition.IndexPageSize = 1024;
  definition.Indexes[0].FieldNumbers[0] = kNum;
  definition.IndexCount = 1;
  definition.Indexes[1].Name = "byname";
  definition.Indexes[1].FieldNumbers[0] = 1;
  Create(*Db, "emp", definition);
  auto cursor = OpenCursor(*Db, "emp");
  cursor->SelectIndex(test.ActiveSlot);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<uint8_t> key(cursor->GetKeySize());
  if (test.Ranged) {
    std::vector<uint8_t> low = NewRecord(*cursor, 200), high = NewRecord(*cursor, 400);
    std::vector<uint8_t> lowKey(key.size()), highKey(key.size());
    cursor->GetKeyLayout()->BuildKey(low.data(), low.size(), lowKey.data());
    cursor->GetKeyLayout()->BuildKey(high.data(), high.size(), highKey.data());
    cursor->SetRangeKeys(lowKey.data(), highKey.data());
  }
  std::vector<int32_t> nums(600);
  std::iota(nums.begin(), nums.end(), 1);
  if (test.Shuffled) std::shuffle(nums.begin(), nums.end(), std::mt19937(11));
  for (int32_t num : nums) {
    record = NewRecord(*cursor, num);
    cursor->SetFieldText(1, record, nameOf(num));
    cursor->AppendRecord(record);
    TBTreeNavigator& nav = *cursor->Navigator();
    const TBTreePlace after = nav.Place();
    // Outside the range the cursor stands on the range's nearest record;
    // the key is then the appended record's own.
    if (!test.Ranged || (num >= 200 && num <= 400)) {
      ASSERT_EQ(cursor->GetCurrentRecord(record, false), 0);
      ASSERT_EQ(NumOf(*cursor, record), num);
    }
    cursor->GetKeyLayout()->BuildKey(record.data(), record.size(), key.data());
    nav.GotoKey(key.data(), true, false);
    const TBTreePlace& found = nav.Place();
    ASSERT_EQ(after.LeafPage, found.LeafPage) << "num " << num;
    ASSERT_EQ(after.Slot, found.Slot) << "num " << num;
    ASSERT_EQ(after.Position, found.Position) << "num " << num;
    ASSERT_EQ(after.Bof, found.Bof) << "num " << num;
    ASSERT_EQ(after.Eof, found.Eof) << "num " << num;
    ASSERT_TRUE(after.Leaf == found.Leaf) << "num " << num;
  }
  EXPECT_TRUE(cursor->Tree()->VerifyTree(cursor->Table()->GetPhysicalRecordCount()));
}

INSTANTIATE_TEST_SUITE_P(Orders, CursorAppendPlaceTest,
                         testing::Values(TAppendPlaceCase{"ByNumInKeyOrder", 0, false, false},
                                         TAppendPlaceCase{"ByNumShuffled", 0, true, false},
                                         TAppendPlaceCase{"ByNumShuffledInARange", 0, true, true},
                                         TAppendPlaceCase{"ByNameShuffled", 1, true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// After an append the place, its leaf not copied yet, answers the appended
// key and record, and a step from it (at once, or after another cursor's
// append into the same leaf) lands on the key's neighbour in index order.
TEST_F(CursorWriteTest, AnAppendedPlaceStepsToItsNeighbours) {
  TTableDefinition definition = SmallDefinition();
  definition.IndexPageSize = 1024;
  definition.Indexes[0].FieldNumbers[0] = kNum;
  definition.IndexCount = 0;
  Create(*Db, "emp", definition);
  auto cursor = OpenCursor(*Db, "emp");
  auto other = OpenCursor(*Db, "emp");
  std::vector<int32_t> nums(400);
  std::iota(nums.begin(), nums.end(), 1);
  std::shuffle(nums.begin(), nums.end(), std::mt19937(5));
  std::set<int32_t> written;
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<uint8_t> key(cursor->GetKeySize());
  for (size_t i = 0; i < nums.size(); ++i) {
    // Even nums through the cursor, the odd one above through the other.
    const int32_t num = nums[i] * 2;
    record = NewRecord(*cursor, num);
    cursor->AppendRecord(record);
    written.insert(num);
    uint32_t n = 0;
    const uint8_t* at = cursor->Navigator()->CurrentKeyAndRecord(n);
    cursor->GetKeyLayout()->BuildKey(record.data(), record.size(), key.data());
    ASSERT_NE(at, nullptr) << "num " << num;
    ASSERT_EQ(std::memcmp(at, key.data(), key.size()), 0) << "num " << num;
    ASSERT_EQ(n, cursor->Table()->GetPhysicalRecordCount()) << "num " << num;
    if (i % 3 == 1) {
      Append(*other, num + 1);
      written.insert(num + 1);
    }
    const bool forward = i % 2 == 0;
    const auto it = written.find(num);
    const bool any = forward ? std::next(it) != written.end() : it != written.begin();
    const uint16_t code =
        forward ? cursor->GetNextRecord(record) : cursor->GetPriorRecord(record);
    if (!any) {
      ASSERT_NE(code, 0) << "num " << num;
      continue;
    }
    ASSERT_EQ(code, 0) << "num " << num;
    ASSERT_EQ(NumOf(*cursor, record), forward ? *std::next(it) : *std::prev(it)) << "num " << num;
  }
  EXPECT_TRUE(cursor->Tree()->VerifyTree(cursor->Table()->GetPhysicalRecordCount()));
}

// A write that fails at any of its disk writes leaves the table as it was,
// and the cursor can write again.
enum class TOp { Append, Modify, Delete };
class CursorWriteFaultTest : public CursorWriteTest, public testing::WithParamInterface<TOp> {
 protected:
  // A table of 40 records (enough for a split of the primary index), with a
  // secondary index on "num" whose pages a write reads only after its first
  // change.
  std::unique_ptr<TDataCursor> Fixture(const std::string& name) {
    TTableDefinition definition = SmallDefinition();
    definition.IndexCount = 1;
    definition.Indexes[1].Name = "bynum";
    definition.Indexes[1].FieldNumbers[0] = kNum;
    Create(*Db, name, definition);
    auto cursor = OpenCursor(*Db, name);
    for (int32_t i = 1; i <= 40; ++i) Append(*cursor, i);
    return cursor;
  }
  // The disk writes of the operation, counted on a fixture of its own.
  int64_t CountWrites() {
    auto cursor = Fixture("count");
    TFileFaults::Reset();
    Run(*cursor);
    return TFileFaults::Count(TFileOp::Write);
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
  const int64_t writes = CountWrites();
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

// Inside a transaction the changes live in the cache: a write that fails at
// a read after its first change leaves the transaction fit only for a
// rollback (writes and the commit refused with 9218), and the rollback
// brings back the table as it was. A failure before the first change leaves
// the transaction going.
TEST_P(CursorWriteFaultTest, InsideATransactionOnlyTheRollbackFollowsAFailedWrite) {
  int64_t reads = 0;
  {
    auto cursor = Fixture("count");
    Db->StartTransaction();
    cursor->Table()->DiscardBuffers(true, false, false);
    TFileFaults::Reset();
    Run(*cursor);
    reads = TFileFaults::Count(TFileOp::Read);
    Db->Rollback();
  }
  ASSERT_GT(reads, 0);
  bool sawRollbackOnly = false;
  for (int64_t n = 1; n <= reads; ++n) {
    const std::string name = "t" + std::to_string(n);
    auto cursor = Fixture(name);
    const TState before = ReadState(name);
    Db->StartTransaction();
    cursor->Table()->DiscardBuffers(true, false, false);
    {
      TFileFaultScope fault(TFileOp::Read, n);
      EXPECT_EQ(ErrorCodeOf([&] { Run(*cursor); }), TOLVAN_READERR) << n;
    }
    cursor->CancelRecord();
    if (cursor->Table()->IsRollbackOnly()) {
      sawRollbackOnly = true;
      auto record = NewRecord(*cursor, 500);
      EXPECT_EQ(ErrorCodeOf([&] { cursor->AppendRecord(record); }), TOLVAN_WRITEERR) << n;
      EXPECT_EQ(ErrorCodeOf([&] { Db->Commit(false, true); }), TOLVAN_WRITEERR) << n;
      EXPECT_TRUE(Db->InTransaction) << n;
      Db->Rollback();
    } else {
      Db->Commit(false, true);
    }
    EXPECT_EQ(ReadState(name), before) << "read " << n;
    Run(*cursor);
    EXPECT_TRUE(ReadState(name).Sound) << n;
  }
  EXPECT_TRUE(sawRollbackOnly);
}

// A write that fails gives back the record lock it took itself, under both
// protocols and at every disk write; a pessimistic edit keeps the lock it
// took when it began until it is cancelled, as it stays open for a retry.
TEST_P(CursorWriteFaultTest, AFailedWriteKeepsOnlyTheLockOfTheOpenEdit) {
  const int64_t writes = CountWrites();
  ASSERT_GT(writes, 0);
  const uint32_t record = GetParam() == TOp::Append ? 41 : 7;
  for (const uint8_t protocol : {lpOptimistic, lpPessimistic}) {
    Session->SetLockProtocol(protocol);
    const bool editHolds = protocol == lpPessimistic && GetParam() == TOp::Modify;
    for (int64_t n = 1; n <= writes; ++n) {
      SCOPED_TRACE("protocol " + std::to_string(protocol) + ", write " + std::to_string(n));
      const std::string name = "p" + std::to_string(protocol) + "w" + std::to_string(n);
      auto cursor = Fixture(name);
      {
        TFileFaultScope fault(TFileOp::Write, n);
        EXPECT_EQ(ErrorCodeOf([&] { Run(*cursor); }), TOLVAN_WRITEERR);
      }
      EXPECT_EQ(cursor->Table()->IsRecordLocked(record), editHolds);
      EXPECT_EQ(OtherSessionLocks(name, record), !editHolds);
      cursor->CancelRecord();
      EXPECT_FALSE(cursor->Table()->IsRecordLocked(record));
      EXPECT_TRUE(OtherSessionLocks(name, record));
    }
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
