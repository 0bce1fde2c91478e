// Cursor open and close, options, change detection and full-text parameters.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "engine/storage/blobfile.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/readonlyfile_fixture.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

TEST_F(CursorTest, TableNameLosesDataExtensionAndIsCutTo60) {
  auto cursor = NewCursor(*Db, std::string(70, 'x') + ".DAT");
  EXPECT_EQ(cursor->GetTableName(), std::string(60, 'x'));
  cursor->SetTableName("  emp.dat ");
  EXPECT_EQ(cursor->GetTableName(), "emp");
}

TEST_F(CursorTest, SetTableNameOfOpenCursorRaises10031) {
  Create(*Db, "emp");
  auto cursor = OpenCursor(*Db, "emp");
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetTableName("other"); }), TOLVAN_TABLEOPEN);
  EXPECT_EQ(cursor->GetTableName(), "emp");
}

TEST_F(CursorTest, CursorTakesAHandleInItsSession) {
  Create(*Db, "emp");
  auto cursor = OpenCursor(*Db, "emp");
  EXPECT_NE(cursor->Handle(), 0u);
  EXPECT_EQ(Session->HandleTable()->FindAs<TDataCursor>(cursor->Handle()), cursor.get());
}

TEST_F(CursorTest, TwoCursorsOfASessionShareOneTable) {
  Create(*Db, "emp");
  auto one = OpenCursor(*Db, "emp");
  auto two = OpenCursor(*Db, "emp");
  ASSERT_NE(one->Table(), nullptr);
  EXPECT_EQ(one->Table(), two->Table());
  EXPECT_EQ(one->Table()->OpenCount(), 2);
  EXPECT_EQ(one->Table()->UseCount(), 2);
  two->Close();
  EXPECT_EQ(one->Table()->OpenCount(), 1);
  EXPECT_EQ(one->Table()->UseCount(), 1);
  one->Close();
  EXPECT_EQ(Db->FindTable("emp"), nullptr);
}

TEST_F(CursorTest, ReadOnlyComesFromAReadOnlyTable) {
  Create(*Db, "emp");
  Db->NoLocking = true;  // a database that cannot lock opens its tables read-only
  auto cursor = OpenCursor(*Db, "emp");
  EXPECT_TRUE(cursor->ReadOnly);
  EXPECT_FALSE(cursor->NoLocks);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CheckWritable(); }), TOLVAN_OSEACCES);
}

TEST_F(CursorTest, NoLocksComesFromReadOnlyFiles) {
  Create(*Db, "emp");
  TReadOnlyFile data(Path("emp.dat")), index(Path("emp.idx"));
  if (!data.Ok() || !index.Ok()) GTEST_SKIP() << "files cannot be made read-only here";
  auto cursor = OpenCursor(*Db, "emp");
  EXPECT_TRUE(cursor->NoLocks);
  EXPECT_TRUE(cursor->ReadOnly);
  EXPECT_FALSE(cursor->TableChanged());
}

TEST_F(CursorTest, PhysicalOrderOpensOnSlot255WithFourByteKeys) {
  Create(*Db, "emp");
  auto cursor = NewCursor(*Db, "emp");
  cursor->PhysicalOrder = true;
  cursor->Open();
  EXPECT_EQ(cursor->GetIndexSlot(), PhysicalOrderSlot);
  EXPECT_EQ(cursor->GetKeySize(), 4);
  EXPECT_TRUE(cursor->IsBOF());
  auto normal = OpenCursor(*Db, "emp");
  EXPECT_EQ(normal->GetIndexSlot(), 0);
  EXPECT_EQ(normal->GetKeySize(), 5);  // the default primary index on RecordID
}

TEST_F(CursorTest, ExclusiveCursorNeverSeesChanges) {
  Create(*Db, "emp");
  auto cursor = OpenCursor(*Db, "emp", true);
  WriteRecord(*cursor->Table(), 1);
  EXPECT_FALSE(cursor->TableChanged());
}

TEST_F(CursorTest, OpenOfAMissingTableLeavesTheCursorClosed) {
  auto cursor = NewCursor(*Db, "nothing");
  EXPECT_EQ(ErrorCodeOf([&] { cursor->Open(); }), TOLVAN_OSENOENT);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(Db->FindTable("nothing"), nullptr);
}

TEST_F(CursorTest, FailedReadDuringOpenLeavesNothingOpen) {
  Create(*Db, "emp");
  // Reads 1 and 2 are of the data file: the open fails.
  for (int64_t n = 1; n <= 2; ++n) {
    auto cursor = NewCursor(*Db, "emp");
    {
      TFileFaultScope fault(TFileOp::Read, n);
      EXPECT_NE(ErrorCodeOf([&] { cursor->Open(); }), 0) << n;
    }
    EXPECT_FALSE(cursor->IsOpen()) << n;
    if (TDataTable* table = Db->FindTable("emp")) {
      EXPECT_EQ(table->OpenCount(), 0) << n;
      EXPECT_EQ(table->UseCount(), 0) << n;
    }
  }
  // Read 3 is of the index file, whole on disk: the open fails too, and the
  // file stays as it is (only a file cut short is put aside and remade).
  {
    const auto index = ReadFileBytes(Path("emp.idx"));
    auto cursor = NewCursor(*Db, "emp");
    {
      TFileFaultScope fault(TFileOp::Read, 3);
      EXPECT_EQ(ErrorCodeOf([&] { cursor->Open(); }), TOLVAN_READERR);
    }
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_FALSE(fs::exists(Path("emp.ibk")));
    EXPECT_EQ(ReadFileBytes(Path("emp.idx")), index);
  }
  auto cursor = OpenCursor(*Db, "emp");
  EXPECT_TRUE(cursor->IsOpen());
}

TEST_F(CursorTest, ChangedTextIndexParamsAreWrittenAtCloseAndReadBack) {
  Create(*Db, "emp");
  auto cursor = OpenCursor(*Db, "emp", true);
  const std::vector<std::string> words = {"dan", "atau", "yang"};
  TCharSet spaces{};
  IncludeChar(spaces, ' ');
  IncludeChar(spaces, ';');
  TCharSet includes{};
  IncludeChar(includes, '#');
  cursor->SetTextIndexParams(&words, spaces, includes);
  cursor->Close();
  cursor->Open();
  EXPECT_EQ(cursor->GetTextIndexStopWords(), words);
  EXPECT_EQ(cursor->GetTextIndexSpaceChars(), spaces);
  EXPECT_EQ(cursor->GetTextIndexIncludeChars(), includes);
}

TEST_F(CursorTest, HeaderChangeOfAnotherSessionIsSeenAfterAReadLock) {
  Create(*Db, "emp");
  auto mine = OpenCursor(*Db, "emp");
  TDataSession& other = NewSession();
  auto theirs = OpenCursor(OpenDatabase(other), "emp");
  EXPECT_FALSE(mine->TableChanged());
  WriteIndexedRecord(*theirs, 7);
  // Only counters held in memory are compared until the headers are re-read.
  EXPECT_FALSE(mine->TableChanged());
  mine->Table()->AcquireReadLock();
  mine->Table()->ReleaseReadLock();
  EXPECT_TRUE(mine->TableChanged());
  mine->RefreshIfChanged();
  EXPECT_FALSE(mine->TableChanged());
  EXPECT_EQ(mine->GetRangeEnd(), 1u);
}

// The BLOB file's counter is compared on its own: a change that moved only
// that counter is a change of the table.
TEST_F(CursorTest, ChangeOfTheBlobFileAloneIsSeen) {
  Create(*Db, "kinds", KindsDefinition());
  auto cursor = OpenCursor(*Db, "kinds");
  TBlobFile& blob = *cursor->Table()->BlobFile();
  EXPECT_FALSE(cursor->TableChanged());
  std::array<uint8_t, TableHeaderSize> header = blob.GetHeader();
  PutLE32(header.data(), GetLE32(header.data()) + 1);
  blob.RestoreHeader(header);
  EXPECT_TRUE(cursor->TableChanged());
  cursor->RefreshIfChanged();
  EXPECT_FALSE(cursor->TableChanged());
}

TEST_F(CursorTest, StrictChangeDetectionSeesChangesAtTheStartOfARead) {
  Create(*Db, "emp");
  auto mine = OpenCursor(*Db, "emp");
  TDataSession& other = NewSession();
  auto theirs = OpenCursor(OpenDatabase(other), "emp");
  WriteIndexedRecord(*theirs, 7);
  Session->SetStrictChangeDetection(true);
  mine->BeginRead();
  mine->ReleaseReadLock();
  EXPECT_EQ(mine->GetRangeEnd(), 1u);
  EXPECT_FALSE(mine->TableChanged());
}

// A shared cursor's read takes in a change made since its last one: another
// session's, once the headers show it (read again by the read's own lock
// under strict change detection, by an earlier read lock of the table, as
// any read of the session that reached the files takes, under lazy
// detection), and another cursor's of the same session. The record read
// and the place are the table's as it now stands.
enum class TChangeBy { OtherSessionLazy, OtherSessionStrict, OtherCursor };

class CursorChangeReadTest : public CursorTest, public ::testing::WithParamInterface<TChangeBy> {
 protected:
  // "num" of SmallDefinition.
  static int32_t Num(TDataCursor& cursor, std::span<const uint8_t> record) {
    uint8_t bytes[4] = {};
    cursor.GetFieldData(2, record, bytes);
    return static_cast<int32_t>(GetLE32(bytes));
  }
};

TEST_P(CursorChangeReadTest, ASharedCursorsNextReadTakesInTheChange) {
  const TChangeBy change = GetParam();
  Create(*Db, "emp");
  auto mine = OpenCursor(*Db, "emp");
  for (int32_t value : {1, 2}) WriteIndexedRecord(*mine, value);
  std::vector<uint8_t> record(mine->GetRecordBufferLength());
  mine->SetToBegin();
  ASSERT_EQ(mine->GetNextRecord(record), 0);
  // Another session adds a record; another cursor here deletes the current
  // one.
  int32_t value = 1;
  uint32_t count = 3;
  if (change == TChangeBy::OtherCursor) {
    auto theirs = OpenCursor(*Db, "emp");
    theirs->SetToBegin();
    ASSERT_EQ(theirs->GetNextRecord(record), 0);
    theirs->DeleteRecord(record);
    value = 2;
    count = 1;
  } else {
    TDataSession& other = NewSession();
    WriteIndexedRecord(*OpenCursor(OpenDatabase(other), "emp"), 7);
  }
  Session->SetStrictChangeDetection(change == TChangeBy::OtherSessionStrict);
  if (change == TChangeBy::OtherSessionLazy) {
    mine->Table()->AcquireReadLock();
    mine->Table()->ReleaseReadLock();
  }
  ASSERT_EQ(mine->GetCurrentRecord(record, false), 0);
  EXPECT_EQ(Num(*mine, record), value);
  EXPECT_FALSE(mine->TableChanged());
  EXPECT_EQ(mine->GetPosition(), 1u);
  EXPECT_EQ(mine->GetRangeEnd(), count);
  Session->SetStrictChangeDetection(false);
}

INSTANTIATE_TEST_SUITE_P(Changes, CursorChangeReadTest,
                         ::testing::Values(TChangeBy::OtherSessionLazy,
                                           TChangeBy::OtherSessionStrict, TChangeBy::OtherCursor),
                         [](const auto& info) {
                           switch (info.param) {
                             case TChangeBy::OtherSessionLazy:
                               return "OtherSessionLazy";
                             case TChangeBy::OtherSessionStrict:
                               return "OtherSessionStrict";
                             default:
                               return "OtherCursor";
                           }
                         });

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// A database (or its whole session) that goes away first closes its cursors:
// they no longer reach its tables, and are still safe to use and destroy.
TEST_F(CursorTest, CursorsOutliveTheirDatabase) {
  Create(*Db, "emp");
  TDataSession& other = NewSession();
  TDataDirectory& db = OpenDatabase(other);
  auto cursor = OpenCursor(db, "emp");
  auto closed = NewCursor(db, "emp");
  other.CloseDataDirectory(db);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(ErrorCodeOf([&] { cursor->Open(); }), TOLVAN_OSENOENT);
  EXPECT_EQ(ErrorCodeOf([&] { closed->GetBlobBlockSize(); }), TOLVAN_OSENOENT);
  auto survivor = OpenCursor(OpenDatabase(NewSession()), "emp");
  Engine.FreeSession(&survivor->GetSession());
  EXPECT_FALSE(survivor->IsOpen());
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

// Writing the full-text parameters at close fails: the cursor still closes,
// gives its table back and reports the failure; the table opens again.
TEST_F(CursorTest, FailedParameterWriteAtCloseStillCloses) {
  Create(*Db, "emp");
  auto cursor = OpenCursor(*Db, "emp", true);
  const std::vector<std::string> words = {"dan"};
  cursor->SetTextIndexParams(&words, cursor->GetTextIndexSpaceChars(),
                             cursor->GetTextIndexIncludeChars());
  {
    TFileFaultScope fault(TFileOp::Write, 1, true);
    EXPECT_NE(ErrorCodeOf([&] { cursor->Close(); }), 0);
  }
  EXPECT_FALSE(cursor->IsOpen());
  if (TDataTable* table = Db->FindTable("emp")) {
    EXPECT_EQ(table->OpenCount(), 0);
  }
  cursor->Open();
  EXPECT_TRUE(cursor->IsOpen());
}

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

struct TUseCase {
  const char* Name;
  bool Statement;
  bool Physical;
  bool Reuse;
  uint16_t Opens;
  uint16_t Uses;
};

void PrintTo(const TUseCase& c, std::ostream* out) { *out << c.Name; }

class CursorUseTest : public CursorTest, public testing::WithParamInterface<TUseCase> {};

// The shared table counts a use only when statement cursor and physical
// order are both set or both clear; reuse-open-table takes it uncounted.
TEST_P(CursorUseTest, CountsTheTablesUse) {
  const TUseCase& c = GetParam();
  Create(*Db, "emp");
  auto holder = OpenCursor(*Db, "emp");
  auto cursor = NewCursor(*Db, "emp");
  cursor->StatementCursor = c.Statement;
  cursor->PhysicalOrder = c.Physical;
  cursor->ReuseOpenTable = c.Reuse;
  cursor->Open();
  TDataTable* table = cursor->Table();
  EXPECT_EQ(table, holder->Table());
  EXPECT_EQ(table->OpenCount(), 1 + c.Opens);
  EXPECT_EQ(table->UseCount(), 1 + c.Uses);
  cursor->Close();
  EXPECT_EQ(table->OpenCount(), 1);
  EXPECT_EQ(table->UseCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Options, CursorUseTest,
    testing::Values(TUseCase{"Plain", false, false, false, 1, 1},
                    TUseCase{"StatementCursor", true, false, false, 1, 0},
                    TUseCase{"PhysicalOrder", false, true, false, 1, 0},
                    TUseCase{"StatementInPhysicalOrder", true, true, false, 1, 1},
                    TUseCase{"ReuseOpenTable", false, false, true, 0, 0}),
    [](const testing::TestParamInfo<TUseCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

TEST_F(CursorTest, RemoteBranchesGoThroughTheSessionSeam) {
  TDataSession& remote = NewSession();
  remote.SetRemote(true);
  remote.RemoteHost = "payroll-server";
  TRemoteDatabase database(remote);
  EXPECT_EQ(ErrorCodeOf([&] { TDataCursor cursor(database); }), TOLVAN_REMOTECONNECT);
  TDataCursor cursor(database, true);
  cursor.SetTableName("emp");
  std::array<uint8_t, TableHeaderSize> header{};
  std::string password;
  std::vector<TFieldDescriptor> fields(1);
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"Open", [&] { cursor.Open(); }},
      {"TableSize", [&] { cursor.GetTableSize(); }},
      {"DataHeader", [&] { cursor.GetDataHeader(header, password, 10); }},
      {"FreeAllBlobs", [&] { cursor.FreeAllBlobs(true, false); }},
      {"Refresh", [&] { cursor.Refresh(); }},
      {"ImportTable", [&] { cursor.ImportTable("in.txt", ',', fields, "", "", '.', false, true); }},
      {"ExportTable",
       [&] { cursor.ExportTable("out.txt", ',', fields, "", "", '.', false, true); }},
      {"SaveToStream", [&] { cursor.SaveToStream(0, true); }},
      {"LoadFromStream", [&] { cursor.LoadFromStream({}, 0, true, true); }},
  };
  for (const auto& [name, step] : steps) {
    EXPECT_EQ(ErrorCodeOf(step), TOLVAN_REMOTECONNECT) << name;
  }
  EXPECT_FALSE(cursor.IsOpen());
}

}  // namespace
}  // namespace tolvan
