// Table maintenance through cursors: delete, rename, empty, the data header
// of closed tables, copy and optimize.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tableswap.h"
#include "engine/tables/tableupgrade.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

class TableMaintenanceCursorTest : public CursorTest {
 protected:
  static std::vector<uint8_t> Memo(size_t size, uint8_t byte) {
    return std::vector<uint8_t>(size, byte);
  }
  // Appends a "kinds" record with `num`, a name and (when not empty) a memo.
  static void AppendKind(TDataCursor& cursor, int32_t num, const std::vector<uint8_t>& memo) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.InitRecord(record);
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(num));
    cursor.SetFieldData(kNum, record, bytes, sizeof bytes);
    cursor.SetFieldText(kName, record, "n" + std::to_string(num));
    // An empty memo never opens the blob, and MemoOf later reads such a field as size 0. A filled
    // one is opened for writing first and is still open when AppendRecord takes the record.
    if (!memo.empty()) {
      cursor.OpenBlob(kMemo, record, false, BlobReadWrite, true);
      cursor.PutBlob(kMemo, record, false, 0, static_cast<int64_t>(memo.size()), memo.data());
    }
    cursor.AppendRecord(record);
  }
  static std::vector<uint8_t> MemoOf(TDataCursor& cursor, std::span<uint8_t> record,
                                     int32_t field = kMemo) {
    const int32_t size = cursor.OpenBlob(field, record, false, BlobRead);
    std::vector<uint8_t> value(static_cast<size_t>(size));
    // OpenBlob returned the size, so an empty memo skips the read and comes back as an empty
    // vector. The blob is freed either way, which lets the same buffer serve for the next record.
    if (size > 0) cursor.GetBlob(field, record, false, 0, size, value.data());
    cursor.FreeBlob(field, record, false);
    return value;
  }
  // What a copy must keep of each record: ID, hash, num and memo.
  struct TSeen {
    uint32_t ID;
    TDigest Hash;
    // The name carries the record's number, since AppendKind writes "n" and the number into it:
    // record 3 is "n3".
    std::string Name;
    std::vector<uint8_t> Memo;
    bool operator==(const TSeen&) const = default;
  };
  static std::vector<TSeen> Records(TDataCursor& cursor, int32_t nameField = kName,
                                    int32_t memoField = kMemo) {
    // Walks whatever the cursor shows, in its current order, so ranges and filters shape the
    // result and two results are equal only when the order is too. The walk leaves the cursor at
    // the end; callers that read on must position it again.
    std::vector<TSeen> seen;
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0) {
      seen.push_back({cursor.GetBufferRecordID(record), cursor.GetBufferRecordHash(record),
                      cursor.GetFieldText(nameField, record), MemoOf(cursor, record, memoField)});
    }
    return seen;
  }
  // "kinds" with records 1..count, record 3 deleted when `deleteThird`.
  std::unique_ptr<TDataCursor> FilledKinds(int count, bool exclusive = false) {
    auto cursor = KindsCursor(exclusive);
    // Odd numbers get a memo of 100 + 70 * i bytes, each holding 'a' + i: record 3 has 310 bytes
    // of 'd'. Even numbers get none, so both kinds of record pass through every test. Nothing is
    // deleted here.
    for (int i = 1; i <= count; ++i) {
      AppendKind(*cursor, i,
                 i % 2 ? Memo(100 + 70 * static_cast<size_t>(i), 'a' + i) : std::vector<uint8_t>{});
    }
    return cursor;
  }
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Truncation matters for the damage cases: bytes shorter than the old file must leave a
    // shorter file.
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
};

// ---- Delete and rename refuse what they must ----------------------------------------

struct TRefusalCase {
  const char* Name;
  bool Rename;
};

class TableRefusalTest : public TableMaintenanceCursorTest,
                         public testing::WithParamInterface<TRefusalCase> {
 protected:
  void Act(TDataCursor& cursor) {
    if (GetParam().Rename) {
      cursor.RenameTable("other");
    } else {
      cursor.DeleteTable();
    }
  }
};

// The closed check comes before the header is read, so a valid table is refused just for being
// open, and its file stays.
TEST_P(TableRefusalTest, AnOpenCursorIsRefused) {
  Create(*Db, "emp");
  auto cursor = OpenCursor(*Db, "emp");
  EXPECT_EQ(ErrorCodeOf([&] { Act(*cursor); }), TOLVAN_TABLEOPEN);
  EXPECT_TRUE(fs::exists(Path("emp.dat")));
}

TEST_P(TableRefusalTest, AFileThatIsNoTableIsRefused) {
  // Byte 8 is the version. With 0x41, which is 65, the file counts as newer than the engine's
  // version 6 and is refused before its signature is looked at.
  WriteFile("emp.dat", std::vector<uint8_t>(600, 0x41));
  auto cursor = NewCursor(*Db, "emp");
  EXPECT_EQ(ErrorCodeOf([&] { Act(*cursor); }), TOLVAN_BADSIGNATURE);
  EXPECT_TRUE(fs::exists(Path("emp.dat")));
}

TEST_P(TableRefusalTest, AnEncryptedTableWithoutItsPasswordIsRefused) {
  Create(*Db, "emp", SmallDefinition("rahsia"));
  TDataSession& other = NewSession();
  // The new session has not been given the password, and a handler that returns false ends the
  // search in GetDataHeader at the first miss. A handler that kept returning true without
  // supplying the password would loop.
  other.SetPasswordHandler([] { return false; });
  auto cursor = NewCursor(OpenDatabase(other), "emp");
  EXPECT_EQ(ErrorCodeOf([&] { Act(*cursor); }), TOLVAN_NOTSUFFTABLERIGHTS);
  EXPECT_TRUE(fs::exists(Path("emp.dat")));
  // The cursor works on a database of the other session, so it goes before that session is freed.
  cursor.reset();
  Engine.FreeSession(&other);
}

TEST_P(TableRefusalTest, ASoundClosedTableGoes) {
  Create(*Db, "emp");
  auto cursor = NewCursor(*Db, "emp");
  Act(*cursor);
  EXPECT_FALSE(fs::exists(Path("emp.dat")));
  EXPECT_FALSE(fs::exists(Path("emp.idx")));
  // Both operations remove the old name; only the rename leaves files under the new one, so the
  // expected answer is the parameter itself.
  EXPECT_EQ(fs::exists(Path("other.dat")), GetParam().Rename);
}

INSTANTIATE_TEST_SUITE_P(Operations, TableRefusalTest,
                         testing::Values(TRefusalCase{"Delete", false},
                                         TRefusalCase{"Rename", true}),
                         [](const testing::TestParamInfo<TRefusalCase>& info) {
                           return info.param.Name;
                         });

// ---- Data header of a closed table ----------------------------------------------------

TEST_F(TableMaintenanceCursorTest, ClosedHeaderEqualsTheOpenTablesHeader) {
  // The empty password makes a table without encryption, where GetDataHeader clears the password
  // and returns early; the other one takes it through the session's lookup.
  for (const std::string password : {"", "rahsia"}) {
    const std::string name = password.empty() ? "plain" : "secret";
    Create(*Db, name, SmallDefinition(password));
    std::array<uint8_t, TableHeaderSize> open{}, closed{};
    std::string openPassword, closedPassword;
    {
      // The cursor lives only in this block. Here the header comes from the open table's memory;
      // after the block, the new cursor finds no open table of its own and reads the header from
      // the file.
      auto cursor = OpenCursor(*Db, name);
      cursor->GetDataHeader(open, openPassword, 100);
    }
    auto cursor = NewCursor(*Db, name);
    cursor->GetDataHeader(closed, closedPassword, 100);
    EXPECT_EQ(closed, open) << name;
    // The limit of 100 is longer than either password, so neither is cut.
    EXPECT_EQ(closedPassword, password);
    EXPECT_EQ(openPassword, password);
  }
}

struct THeaderDamage {
  const char* Name;
  size_t Offset;  // SIZE_MAX: the file is cut to `Value` bytes
  uint8_t Value;
};

class ClosedHeaderDamageTest : public TableMaintenanceCursorTest,
                               public testing::WithParamInterface<THeaderDamage> {};

TEST_P(ClosedHeaderDamageTest, RaisesTableNotValid) {
  Create(*Db, "emp");
  std::vector<uint8_t> bytes = ReadFileBytes(Path("emp.dat"));
  // One parameter type serves two kinds of damage: with SIZE_MAX, Value is the new file length,
  // otherwise it is the byte written at Offset.
  if (GetParam().Offset == SIZE_MAX) {
    bytes.resize(GetParam().Value);
  } else {
    bytes[GetParam().Offset] = GetParam().Value;
  }
  WriteFile("emp.dat", bytes);
  auto cursor = NewCursor(*Db, "emp");
  std::array<uint8_t, TableHeaderSize> header{};
  std::string password;
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetDataHeader(header, password, 100); }),
            TOLVAN_BADSIGNATURE);
}

// Each case stops at a different check of ReadClosedDataHeader. No bytes leave no version to read;
// 200 bytes hold the version but not the full header; 7 is one above the current version; offset
// 12 is the fourth byte of the signature digest that starts at 9; and a description length of 101
// is one more than its field holds.
INSTANTIATE_TEST_SUITE_P(Damage, ClosedHeaderDamageTest,
                         testing::Values(THeaderDamage{"Empty", SIZE_MAX, 0},
                                         THeaderDamage{"CutShort", SIZE_MAX, 200},
                                         THeaderDamage{"NewerVersion", 8, 7},
                                         THeaderDamage{"ForeignSignature", 12, 0x5A},
                                         THeaderDamage{"DescriptionLengthBeyondItsField", 71, 101}),
                         [](const testing::TestParamInfo<THeaderDamage>& info) {
                           return info.param.Name;
                         });

TEST_F(TableMaintenanceCursorTest, AnOldVersionIsReadAsItsMappedHeader) {
  Create(*Db, "emp");
  std::vector<uint8_t> bytes = ReadFileBytes(Path("emp.dat"));
  // Version 5 sends the reader to the mapping branch. The other bytes still have the version 6
  // layout, which does no harm to the comparison, because both sides decode the same bytes in the
  // old layout.
  bytes[8] = 5;
  WriteFile("emp.dat", bytes);
  auto cursor = NewCursor(*Db, "emp");
  std::array<uint8_t, TableHeaderSize> header{}, expected{};
  std::string password;
  cursor->GetDataHeader(header, password, 100);
  MapOldDataHeader(DecodeOldDataHeader(bytes.data()), Engine.SignatureDigest(), expected);
  EXPECT_EQ(header, expected);
  // The caller sees the current version in the mapped header, not the 5 stored in the file.
  EXPECT_EQ(header[8], 6);
}

// ---- Empty ----------------------------------------------------------------------------

TEST_F(TableMaintenanceCursorTest, EmptyingLeavesNoRecordAndKeepsTheDefinition) {
  // The cursor must be exclusive, otherwise EmptyTable raises before it touches anything.
  auto cursor = FilledKinds(4, true);
  cursor->EmptyTable();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  // EmptyTable ends by moving to the beginning, so no positioning is needed before this read.
  EXPECT_EQ(cursor->GetNextRecord(record), TOLVAN_EOF);
  AppendKind(*cursor, 9, Memo(80, 'z'));
  EXPECT_EQ(Records(*cursor).size(), 1u);
  // Closing and opening again shows that the emptied files, and not just the cursor's state, hold
  // the one new record with its memo.
  cursor->Close();
  auto again = OpenCursor(*Db, "kinds");
  const auto seen = Records(*again);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Memo, Memo(80, 'z'));
  EXPECT_EQ(again->GetFieldCount(), 9);
}

// The cursor's range outlives the emptying: records appended afterwards show
// only when their keys lie in it.
TEST_F(TableMaintenanceCursorTest, EmptyingKeepsTheRange) {
  auto cursor = FilledKinds(6, true);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  // After SetToBegin the first read gives record 1, so the second read puts the low bookmark on
  // record 2. Three more reads reach record 5 for the high one, and the range shows 2, 3, 4 and 5.
  cursor->SetToBegin();
  cursor->GetNextRecord(record);
  cursor->GetNextRecord(record);
  const auto low = cursor->GetBookmark();
  for (int i = 0; i < 3; ++i) cursor->GetNextRecord(record);
  const auto high = cursor->GetBookmark();
  cursor->SetRangeKeys(low.data(), high.data());
  ASSERT_EQ(Records(*cursor).size(), 4u);
  cursor->EmptyTable();
  EXPECT_TRUE(Records(*cursor).empty());
  for (int i = 0; i < 6; ++i) AppendKind(*cursor, 20 + i, {});
  const auto shown = Records(*cursor);
  // The count is only bounded: fewer than the six appended records may show. What the range must
  // guarantee is checked in the loop, that no record with an ID outside 2 to 5 appears.
  EXPECT_LT(shown.size(), 6u);
  for (const TSeen& seen : shown) {
    EXPECT_TRUE(seen.ID >= 2 && seen.ID <= 5) << seen.ID;
  }
}

TEST_F(TableMaintenanceCursorTest, EmptyingNeedsAnExclusiveCursor) {
  auto cursor = FilledKinds(2);
  // The access check precedes the freeing of blobs and the emptying of files, so the refusal costs
  // no record.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->EmptyTable(); }), TOLVAN_NEEDEXCLACCESS);
  EXPECT_EQ(Records(*cursor).size(), 2u);
}

// ---- Copy -----------------------------------------------------------------------------

TEST_F(TableMaintenanceCursorTest, CopyOfARangeTakesExactlyTheVisibleRecords) {
  auto cursor = FilledKinds(6);
  // The records carry numbers up to 6, so a 77 in the copy can only come from the source's counter
  // and not from the copied values.
  cursor->SetLastAutoIncValue(77);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  // Records 2..5 of the primary index (by RecordID) are visible.
  cursor->SetToBegin();
  cursor->GetNextRecord(record);
  cursor->GetNextRecord(record);
  const auto low = cursor->GetBookmark();
  for (int i = 0; i < 3; ++i) cursor->GetNextRecord(record);
  const auto high = cursor->GetBookmark();
  cursor->SetRangeKeys(low.data(), high.data());
  const auto visible = Records(*cursor);
  ASSERT_EQ(visible.size(), 4u);
  // The range ends at record 5 while the source holds 6, so the copy cannot work this value out
  // from its own records; it has to take it over.
  const uint32_t nextID = cursor->GetNextRecordIDValue();

  // Starting at -1 makes the test fail when the handler is never called.
  int last = -1;
  cursor->SetProgressHandler([&](int percent) { last = percent; });
  cursor->CopyTable("", "copy", false, true);
  EXPECT_EQ(last, 100);

  auto copy = OpenCursor(*Db, "copy");
  EXPECT_EQ(Records(*copy), visible);
  EXPECT_EQ(copy->GetNextRecordIDValue(), nextID);
  EXPECT_EQ(copy->GetLastAutoIncValue(), 77u);
  // The data file's own count shows that the two hidden records were left out of the copy, not
  // merely kept out of view.
  EXPECT_EQ(copy->Table()->DataFile().GetRecordCount(), 4u);
}

TEST_F(TableMaintenanceCursorTest, CopyOfARangeAndAFilterTakesExactlyTheVisibleRecords) {
  auto cursor = FilledKinds(8);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  // Records 2..7 of the primary index, and of those the odd numbers.
  cursor->SetToBegin();
  cursor->GetNextRecord(record);
  cursor->GetNextRecord(record);
  const auto low = cursor->GetBookmark();
  // Five reads after record 2 put the high bookmark on record 7.
  for (int i = 0; i < 5; ++i) cursor->GetNextRecord(record);
  const auto high = cursor->GetBookmark();
  cursor->SetRangeKeys(low.data(), high.data());
  // Number 1 passes the filter but lies before the range, and 2, 4 and 6 lie in the range but fail
  // the filter. Only a copy that honours both ends with 3, 5 and 7.
  TFilter* odd = cursor->AddFilter(nullptr, "num IN (1, 3, 5, 7)", nullptr, false, {}, false, false,
                                   false, false);
  cursor->ActivateFilter(odd);
  const auto visible = Records(*cursor);
  ASSERT_EQ(visible.size(), 3u);  // 3, 5 and 7

  cursor->CopyTable("", "copy", false, true);
  auto copy = OpenCursor(*Db, "copy");
  EXPECT_EQ(Records(*copy), visible);
  EXPECT_EQ(copy->Table()->DataFile().GetRecordCount(), 3u);
}

TEST_F(TableMaintenanceCursorTest, CopyIntoAnotherFolderKeepsBlobsAndIndexes) {
  auto cursor = FilledKinds(3);
  const auto all = Records(*cursor);
  ScratchDir elsewhere{"lumen_tables_copy"};
  cursor->CopyTable(elsewhere.Path().string(), "copy", false, true);
  TDataDirectory& other = Session->OpenDataDirectory("", elsewhere.Path().string());
  auto copy = OpenCursor(other, "copy");
  // Comparing whole records covers the memos of records 1 and 3, 170 and 310 bytes long, so the
  // blob file must have come along.
  EXPECT_EQ(Records(*copy), all);
  // The cursor is released before the directory it works on is closed.
  copy.reset();
  Session->CloseDataDirectory(other);
}

TEST_F(TableMaintenanceCursorTest, CopyPairsEachFieldWithItsSourceWhenAFieldIsHidden) {
  auto cursor = FilledKinds(3);
  // Hiding "name" moves every later field one place forward in the copy.
  cursor->SetFieldHidden(kName, true);
  cursor->CopyTable("", "copy", false, false);
  auto copy = OpenCursor(*Db, "copy");
  // One of the 9 fields is hidden, and the copy leaves it out altogether.
  ASSERT_EQ(copy->GetFieldCount(), 8);
  EXPECT_EQ(copy->GetFieldDesc(1).Name, "code");
  EXPECT_EQ(copy->GetFieldDesc(kMemo - 1).Name, "memo");
  std::vector<uint8_t> record(copy->GetRecordBufferLength());
  copy->SetToBegin();
  // Counts up with the records and doubles as the number each must hold. Ending at 4 shows that
  // exactly three were read.
  int32_t expected = 1;
  while (copy->GetNextRecord(record) == 0) {
    uint8_t bytes[4] = {};
    EXPECT_FALSE(copy->GetFieldData(kNum - 1, record, bytes));
    EXPECT_EQ(static_cast<int32_t>(GetLE32(bytes)), expected);
    // A memo paired with the wrong source would show in its size: 170 bytes for number 1, none for
    // 2 and 310 for 3.
    EXPECT_EQ(MemoOf(*copy, record, kMemo - 1).size(), expected % 2 ? 100 + 70u * expected : 0u);
    // The record differs from its source's: its hash is its own.
    EXPECT_EQ(copy->GetBufferRecordHash(record), copy->ComputeRecordHash(record));
    ++expected;
  }
  EXPECT_EQ(expected, 4);
}

// ---- Optimize -------------------------------------------------------------------------

class OptimizeTest : public TableMaintenanceCursorTest {
 protected:
  // "kinds" with an index "bynum" descending on num, 10 records appended in
  // num order 1..10 and records 3 and 7 deleted.
  std::vector<TSeen> Fixture() {
    TTableDefinition definition = KindsDefinition();
    definition.IndexCount = 1;
    definition.Indexes[1].Name = "bynum";
    definition.Indexes[1].FieldNumbers[0] = kNum;
    // The descending index runs against the order of appending, so a rewrite in index order can be
    // told from one that leaves the records where they were.
    definition.Indexes[1].DescendingFields[0] = 1;
    Create(*Db, "kinds", definition);
    auto cursor = OpenCursor(*Db, "kinds");
    for (int i = 1; i <= 10; ++i) {
      AppendKind(*cursor, i,
                 i % 2 ? Memo(100 + 70 * static_cast<size_t>(i), 'a' + i) : std::vector<uint8_t>{});
    }
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    cursor->SetToBegin();
    int n = 0;
    while (cursor->GetNextRecord(record) == 0) {
      // The counter rises once in each pass, on the left of the "or", and the right side tests the
      // same value. It counts steps, which equal the numbers here because the walk follows the
      // order of appending. Both deleted records had memos, so the blob file has gaps as well.
      if (++n == 3 || n == 7) cursor->DeleteRecord(record);
    }
    return Records(*cursor);
  }
  std::unique_ptr<TDataCursor> ClosedExclusive() {
    auto cursor = NewCursor(*Db, "kinds");
    // Set while the cursor is closed; OptimizeTable refuses an open cursor and also one without
    // this flag.
    cursor->Exclusive = true;
    return cursor;
  }
};

TEST_F(OptimizeTest, RewritesInIndexOrderAndKeepsBackups) {
  const auto before = Fixture();
  auto cursor = ClosedExclusive();
  // The upper-case name must find "bynum". The result counts the records kept: 10 less the 2
  // deleted.
  EXPECT_EQ(cursor->OptimizeTable("BYNUM", false, false), 8u);
  EXPECT_FALSE(cursor->IsOpen());
  for (const char* backup : {"kinds.dbk", "kinds.ibk", "kinds.bbk"}) {
    EXPECT_TRUE(fs::exists(Path(backup))) << backup;
  }
  EXPECT_FALSE(fs::exists(Path(std::string("kinds") + TableSwapNoteExtension)));
  auto after = OpenCursor(*Db, "kinds");
  // A newly opened cursor reads by the primary index, so the order it sees is unchanged although
  // the records have moved in the file.
  EXPECT_EQ(Records(*after), before);
  // Physical order is now the index's: num 10 first.
  after->Close();
  after->PhysicalOrder = true;
  after->Open();
  std::vector<uint8_t> record(after->GetRecordBufferLength());
  after->SetToBegin();
  ASSERT_EQ(after->GetNextRecord(record), 0);
  EXPECT_EQ(after->GetFieldText(kName, record), "n10");
  // The places of the two deleted records are gone from the file: 8 are left, not 10.
  EXPECT_EQ(after->Table()->GetPhysicalRecordCount(), 8u);
  EXPECT_TRUE(after->Table()->RepairFiles(true).Data);
}

TEST_F(OptimizeTest, WithoutBackupNoBackupFilesStay) {
  const auto before = Fixture();
  auto cursor = ClosedExclusive();
  // The second argument switches the backups off, and the empty name asks for no particular index.
  EXPECT_EQ(cursor->OptimizeTable("", true, false), 8u);
  for (const char* backup : {"kinds.dbk", "kinds.ibk", "kinds.bbk"}) {
    EXPECT_FALSE(fs::exists(Path(backup))) << backup;
  }
  auto after = OpenCursor(*Db, "kinds");
  EXPECT_EQ(Records(*after), before);
}

TEST_F(OptimizeTest, ATableInMemoryIsOptimizedInMemory) {
  TDataDirectory& memory = Session->OpenDataDirectory("Memory", "");
  Create(memory, "kinds", KindsDefinition());
  std::vector<TSeen> before;
  {
    // The block closes this cursor before the table is optimized, which calls for exclusive use.
    auto cursor = OpenCursor(memory, "kinds");
    for (int i = 1; i <= 5; ++i) AppendKind(*cursor, i, Memo(90 * static_cast<size_t>(i), 'm'));
    before = Records(*cursor);
  }
  auto cursor = NewCursor(memory, "kinds");
  cursor->Exclusive = true;
  std::vector<int> reported;
  cursor->SetProgressHandler([&](int percent) { reported.push_back(percent); });
  EXPECT_EQ(cursor->OptimizeTable("", true, false), 5u);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 100);
  // Progress may repeat a value but must never fall back, and its last report is 100.
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  auto after = OpenCursor(memory, "kinds");
  EXPECT_EQ(Records(*after), before);
  // Both cursors go before the directory is closed.
  after.reset();
  cursor.reset();
  Session->CloseDataDirectory(memory);
}

TEST_F(OptimizeTest, ChecksComeFirst) {
  Fixture();
  // The cursor is opened as exclusive, so the refusal can only concern its being open. The next
  // one is closed but shared, and the third passes both checks and fails on the index name.
  auto open = OpenCursor(*Db, "kinds", true);
  EXPECT_EQ(ErrorCodeOf([&] { open->OptimizeTable("", false, false); }), TOLVAN_TABLEOPEN);
  open.reset();
  auto shared = NewCursor(*Db, "kinds");
  EXPECT_EQ(ErrorCodeOf([&] { shared->OptimizeTable("", false, false); }), TOLVAN_NEEDEXCLACCESS);
  auto cursor = ClosedExclusive();
  EXPECT_EQ(ErrorCodeOf([&] { cursor->OptimizeTable("nosuch", false, false); }),
            TOLVAN_INVALIDINDEXNAME);
  EXPECT_FALSE(cursor->IsOpen());
  // Nothing of a work table is left.
  for (const auto& entry : fs::directory_iterator(Dir)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".dat" || ext == ".idx" || ext == ".blb") {
      EXPECT_EQ(entry.path().stem().string(), "kinds") << entry.path();
    }
  }
}

// A table whose auto-increment counter lies beyond the largest INTEGER, as
// damage leaves it: its copy, its optimized table and the table an
// alteration rebuilds take the counter their copied values give them, as
// repair would set it, and the next insert is numbered.
enum class TMadeBy { Copy, Optimize, Alter };

struct TDamagedCounterCase {
  const char* Name;
  uint32_t Counter;  // as patched into the data header
  TMadeBy MadeBy;
};

// GoogleTest finds this function by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const TDamagedCounterCase& c, std::ostream* out) { *out << c.Name; }

class TableDamagedCounterTest : public TableMaintenanceCursorTest,
                                public testing::WithParamInterface<TDamagedCounterCase> {};

TEST_P(TableDamagedCounterTest, TheNewTableTakesRows) {
  const TDamagedCounterCase& c = GetParam();
  TTableDefinition definition = KindsDefinition();
  // Field numbers start at 1 and the vector at 0, hence the step back. The records below bring
  // their own numbers 1 to 3.
  definition.Fields[kNum - 1].SubType = fldstAUTOINC;
  Create(*Db, "kinds", definition);
  {
    auto cursor = OpenCursor(*Db, "kinds");
    for (int i = 1; i <= 3; ++i) AppendKind(*cursor, i, {});
  }
  std::vector<uint8_t> bytes = ReadFileBytes(Path("kinds.dat"));
  constexpr size_t kLastAutoIncAt = 37;  // in the data file's header
  // The inner block has closed the cursor, so the patch goes into a file that the test itself no
  // longer holds open. The counter is stored as four bytes, lowest first.
  PutLE32(bytes.data() + kLastAutoIncAt, c.Counter);
  WriteFileBytes(Path("kinds.dat"), bytes);
  if (c.MadeBy == TMadeBy::Copy) {
    auto cursor = OpenCursor(*Db, "kinds");
    cursor->CopyTable("", "copy", false, true);
  } else {
    auto cursor = NewCursor(*Db, "kinds");
    cursor->Exclusive = true;
    if (c.MadeBy == TMadeBy::Optimize) {
      EXPECT_EQ(cursor->OptimizeTable("", true, false), 3u);
    } else {
      // A longer name field: the whole table is rebuilt.
      TTableDefinition longer = definition;
      longer.Fields[kName - 1].Size = 30;
      longer.LastAutoInc = -1;
      cursor->AlterTable(longer, nullptr, true);
    }
  }
  auto cursor = OpenCursor(*Db, c.MadeBy == TMadeBy::Copy ? "copy" : "kinds");
  // The highest copied number is 3, and the new table must start from it instead of the patched
  // counter.
  EXPECT_EQ(cursor->GetLastAutoIncValue(), 3u);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->InitRecord(record);
  // The record is appended as InitRecord left it, with no number set, so the table has to supply
  // the next one, 4.
  cursor->AppendRecord(record);
  cursor->SetToEnd();
  ASSERT_EQ(cursor->GetPriorRecord(record), 0);
  uint8_t num[4] = {};
  ASSERT_FALSE(cursor->GetFieldData(kNum, record, num));
  EXPECT_EQ(GetLE32(num), 4u);
  EXPECT_EQ(cursor->GetLastAutoIncValue(), 4u);
}

// 0x80000000 is 2147483648, one more than the largest signed 32-bit number. 0xFFFFFFF0 lies 16
// below the point where an unsigned 32-bit counter wraps to 0.
INSTANTIATE_TEST_SUITE_P(
    Counters, TableDamagedCounterTest,
    testing::Values(TDamagedCounterCase{"CopyBeyondEveryValue", 0x80000000u, TMadeBy::Copy},
                    TDamagedCounterCase{"CopyFarBeyond", 0xFFFFFFF0u, TMadeBy::Copy},
                    TDamagedCounterCase{"OptimizeBeyondEveryValue", 0x80000000u, TMadeBy::Optimize},
                    TDamagedCounterCase{"AlterBeyondEveryValue", 0x80000000u, TMadeBy::Alter}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan
