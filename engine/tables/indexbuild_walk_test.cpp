// Adding indexes to a filled table: key sizes, the index-error handler and
// what a stop or a failure leaves behind, progress, and the preconditions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/engineerror.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/indexdesc.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;

TIndexDescriptor Definition(const std::string& name, const std::vector<uint16_t>& fields,
                            bool unique) {
  TIndexDescriptor d;
  d.Name = name;
  d.Unique = unique ? 1 : 0;
  for (size_t i = 0; i < fields.size(); ++i) d.FieldNumbers[i] = fields[i];
  return d;
}

class IndexAddTest : public CursorTest {
 protected:
  // `table` (name CHAR(10), num INTEGER) with one record per value of `nums`
  // at records 1.., written to disk, and an exclusive cursor on it.
  std::unique_ptr<TDataCursor> Filled(const std::vector<int32_t>& nums,
                                      const std::string& table = "emp") {
    Create(*Db, table);
    auto cursor = OpenCursor(*Db, table, true);
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    for (int32_t num : nums) {
      cursor->InitRecord(record);
      cursor->SetFieldText(1, record, "row " + std::to_string(num));
      uint8_t bytes[4];
      PutLE32(bytes, static_cast<uint32_t>(num));
      cursor->SetFieldData(2, record, bytes, sizeof bytes);
      cursor->AppendRecord(record);
    }
    cursor->FlushBuffers(true, false, true, true, true);
    return cursor;
  }

  // The physical records in the order of index `slot`; the cursor is left
  // on that index.
  static std::vector<uint32_t> Walk(TDataCursor& cursor, uint8_t slot) {
    cursor.SelectIndex(slot);
    std::vector<uint32_t> links;
    TBTreeNavigator& nav = *cursor.Navigator();
    nav.GotoFirstKey();
    while (!nav.Place().Empty() && !nav.Eof()) {
      links.push_back(nav.GetPhysicalRecordNumber());
      nav.MoveBy(1);
    }
    EXPECT_TRUE(cursor.Tree()->VerifyTree(cursor.Table()->GetPhysicalRecordCount()));
    cursor.Table()->ReleaseOnDemandReadLock();
    return links;
  }

  std::vector<uint8_t> Bytes(const std::string& file) const {
    std::ifstream in(Path(file), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool BackupExists(const std::string& table = "emp") const {
    return fs::exists(Path(table + ".ibk"));
  }
};

TEST_F(IndexAddTest, KeySizeIsTheKeyWidthsPlusNullBytesAndTheRecordIDOfANonUniqueIndex) {
  TTableDefinition definition = SmallDefinition();
  definition.Fields.push_back(MakeField(3, "amount", fldFLOAT));
  Create(*Db, "pay", definition);
  auto cursor = OpenCursor(*Db, "pay", true);
  TIndexFile& index = *cursor->Table()->IndexFile();
  ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("ByNumAmount", {2, 3}, false)));
  EXPECT_EQ(index.GetIndexDescriptor(1).KeySize, 18);
  EXPECT_EQ(index.GetIndexDescriptor(1).FieldCount, 2);
  ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("UniqueNumAmount", {2, 3}, true)));
  EXPECT_EQ(index.GetIndexDescriptor(2).KeySize, 14);
  ASSERT_TRUE(cursor->AddPrimaryIndex(Definition("", {2}, true)));
  EXPECT_EQ(index.GetIndexDescriptor(0).KeySize, 5);
  EXPECT_EQ(index.GetIndexDescriptor(0).Name, "");
  EXPECT_FALSE(cursor->IsDefaultPrimaryIndex());
  // An empty table gets the definitions and no pages.
  EXPECT_EQ(index.GetRootPage(1), 0u);
  EXPECT_EQ(cursor->Table()->GetIndexPageCount(), 0u);
  // A key field that is a BLOB or no field at all is refused before a record
  // is read, and leaves no copy of the index file behind.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->AddSecondaryIndex(Definition("Bad", {9}, false)); }),
            TOLVAN_INVALIDIDXDESC);
  EXPECT_FALSE(BackupExists("pay"));
  EXPECT_EQ(cursor->GetIndexCount(), 2);
}

// What the index-error handler does with duplicates of a new unique index
// on "num" over the values 10, 20, 10, 30, 20.
enum class THandler { None, Forwarder, Continue, Stop, ContinueThenStop, ContinueStopAsking };

struct TDuplicateCase {
  const char* Name;
  bool Primary;
  THandler Handler;
  bool DeleteDuplicates;
  uint16_t Code;                      // the build's error, 0 when none
  bool Built;                         // answered when no error
  int Calls;                          // handler calls
  std::vector<uint32_t> LiveRecords;  // in primary order afterwards
};

class IndexDuplicateTest : public IndexAddTest,
                           public testing::WithParamInterface<TDuplicateCase> {};

TEST_P(IndexDuplicateTest, DuplicatesAreAskedAboutDeletedOrStopTheBuild) {
  const TDuplicateCase& c = GetParam();
  auto cursor = Filled({10, 20, 10, 30, 20});
  const auto dataBefore = Bytes("emp.dat"), indexBefore = Bytes("emp.idx");
  std::vector<std::string> calls;
  if (c.Handler != THandler::None) {
    cursor->SetIndexErrorHandler(
        [&](uint8_t kind, const std::string& index, bool& stopAsking, bool& keepGoing) {
          calls.push_back(std::to_string(kind) + " " + index);
          switch (c.Handler) {
            case THandler::Forwarder: return false;
            case THandler::Stop: keepGoing = false; break;
            case THandler::ContinueThenStop: keepGoing = calls.size() < 2; break;
            case THandler::ContinueStopAsking: stopAsking = true; break;
            default: break;
          }
          return true;
        });
  }
  const TIndexDescriptor definition = Definition("ByNum", {2}, true);
  bool built = false;
  uint16_t code = 0;
  std::string errorIndex;
  try {
    built = c.Primary ? cursor->AddPrimaryIndex(definition, c.DeleteDuplicates)
                      : cursor->AddSecondaryIndex(definition, c.DeleteDuplicates);
  } catch (const ETOLVANEngineError& error) {
    code = error.ErrorCode();
    errorIndex = error.Context().Index;
  }
  EXPECT_EQ(code, c.Code);
  EXPECT_EQ(built, c.Built);
  EXPECT_EQ(static_cast<int>(calls.size()), c.Calls);
  const std::string name = c.Primary ? "Primary" : "ByNum";
  for (const std::string& call : calls) EXPECT_EQ(call, "1 " + name);
  if (code != 0) {
    EXPECT_EQ(errorIndex, name);
  }
  EXPECT_FALSE(BackupExists());
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), c.LiveRecords.size());
  if (c.Code != 0 || !c.Built) {
    // Nothing of the build is left: both files as they were on disk.
    EXPECT_EQ(Bytes("emp.idx"), indexBefore);
    EXPECT_EQ(Bytes("emp.dat"), dataBefore);
    EXPECT_TRUE(cursor->IsDefaultPrimaryIndex());
    EXPECT_EQ(cursor->GetIndexCount(), 0);
  } else {
    // The first record of each value stays, in the new index and the others.
    EXPECT_EQ(Walk(*cursor, c.Primary ? 0 : 1), (std::vector<uint32_t>{1, 2, 4}));
    if (!c.Primary) {
      EXPECT_EQ(Walk(*cursor, 0), c.LiveRecords);
    }
  }
  // The cursor stands before the first record of its index again.
  cursor->SelectIndex(0);
  cursor->SetToBegin();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  uint32_t seen = 0;
  while (cursor->GetNextRecord(record) == 0) ++seen;
  EXPECT_EQ(seen, c.LiveRecords.size());
}

const std::vector<uint32_t> kAll{1, 2, 3, 4, 5}, kFirsts{1, 2, 4};

INSTANTIATE_TEST_SUITE_P(
    Handlers, IndexDuplicateTest,
    testing::Values(TDuplicateCase{"NoHandlerStopsWith9729", false, THandler::None, false,
                                   TOLVAN_KEYVIOL, false, 0, kAll},
                    TDuplicateCase{"ForwarderWithoutHandlerStops", false, THandler::Forwarder,
                                   false, TOLVAN_KEYVIOL, false, 1, kAll},
                    TDuplicateCase{"ContinueDeletesTheLater", false, THandler::Continue, false, 0,
                                   true, 2, kFirsts},
                    TDuplicateCase{"StopRestores", false, THandler::Stop, false, 0, false, 1, kAll},
                    TDuplicateCase{"StopAfterAContinueDeletesNothing", false,
                                   THandler::ContinueThenStop, false, 0, false, 2, kAll},
                    TDuplicateCase{"DoNotAskAgainDeletesTheRest", false,
                                   THandler::ContinueStopAsking, false, 0, true, 1, kFirsts},
                    TDuplicateCase{"DeleteDuplicatesNeverAsks", false, THandler::Stop, true, 0,
                                   true, 0, kFirsts},
                    TDuplicateCase{"PrimaryContinue", true, THandler::Continue, false, 0, true, 2,
                                   kFirsts},
                    TDuplicateCase{"PrimaryNoHandler", true, THandler::None, false, TOLVAN_KEYVIOL,
                                   false, 0, kAll}),
    [](const testing::TestParamInfo<TDuplicateCase>& info) { return info.param.Name; });

// Records what a build asks of the full-text index.
class TRemovedTextKeys : public ITextIndexUpkeep {
 public:
  bool AddRecord(TDataCursor&, uint32_t, std::span<const uint8_t>) override { return false; }
  bool UpdateRecord(TDataCursor&, uint32_t, std::span<const uint8_t>,
                    std::span<const uint8_t>) override {
    return false;
  }
  bool RemoveRecord(TDataCursor&, uint32_t record, std::span<const uint8_t>) override {
    Removed.push_back(record);
    return true;
  }
  std::vector<uint32_t> Removed;
};

TEST_F(IndexAddTest, ADeletedDuplicateTakesItsBlobsAndTextKeysAlong) {
  auto cursor = KindsCursor(true);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  for (int32_t num : {1, 2, 1}) {
    cursor->InitRecord(record);
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(num));
    cursor->SetFieldData(kNum, record, bytes, sizeof bytes);
    const std::vector<uint8_t> memo(500, static_cast<uint8_t>('a' + num));
    cursor->OpenBlob(kMemo, record, false, BlobReadWrite, true);
    cursor->PutBlob(kMemo, record, false, 0, static_cast<int64_t>(memo.size()), memo.data());
    cursor->AppendRecord(record);
  }
  TBlobFile& blobs = *cursor->Table()->BlobFile();
  ASSERT_EQ(blobs.GetFreeHead(), 0u);
  TRemovedTextKeys text;
  cursor->TextIndexUpkeep = &text;
  cursor->SetIndexErrorHandler([](uint8_t, const std::string&, bool&, bool&) { return true; });
  ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("ByNum", {kNum}, true)));
  EXPECT_EQ(text.Removed, (std::vector<uint32_t>{3}));
  // The deleted record's memo went to the free chain.
  EXPECT_NE(blobs.GetFreeHead(), 0u);
  EXPECT_EQ(Walk(*cursor, 1), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), 2u);
}

TEST_F(IndexAddTest, ProgressReportsEachStepOnce) {
  Session->SetProgressSteps(4);
  struct Case {
    std::vector<int32_t> Nums;
    std::vector<int32_t> Reports;
  } cases[] = {{{1, 2, 3, 4}, {25, 50, 75, 100}}, {{1, 2, 3}, {33, 66, 100}}, {{}, {}}};
  int table = 0;
  for (const Case& c : cases) {
    auto cursor = Filled(c.Nums, "t" + std::to_string(table++));
    std::vector<int32_t> reports;
    cursor->SetProgressHandler([&](uint16_t percent) { reports.push_back(percent); });
    ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("ByNum", {2}, false)));
    EXPECT_EQ(reports, c.Reports) << c.Nums.size() << " records";
    EXPECT_EQ(Walk(*cursor, 1).size(), c.Nums.size());
  }
}

// Errors other than a duplicate: every page the new index needs is refused
// (a free-chain head outside the file).
TEST_F(IndexAddTest, OtherErrorsStopWithoutHandlerAndDeleteTheRecordWhenPassedOver) {
  auto cursor = Filled({10, 20, 30});
  TIndexFile& index = *cursor->Table()->IndexFile();
  index.SetFreePage(index.GetBlockCount() + 50);
  cursor->FlushBuffers(true, false, false, true, false);
  const auto indexBefore = Bytes("emp.idx");
  EXPECT_EQ(ErrorCodeOf([&] { cursor->AddSecondaryIndex(Definition("ByNum", {2}, false)); }),
            TOLVAN_INDEXCORRUPT);
  EXPECT_EQ(Bytes("emp.idx"), indexBefore);
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), 3u);
  EXPECT_EQ(cursor->GetIndexCount(), 0);

  std::vector<std::string> calls;
  cursor->SetIndexErrorHandler([&](uint8_t kind, const std::string& name, bool& stopAsking, bool&) {
    calls.push_back(std::to_string(kind) + " [" + name + "]");
    stopAsking = true;
    return true;
  });
  ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("ByNum", {2}, false)));
  EXPECT_EQ(calls, (std::vector<std::string>{"0 []"}));
  // No record is left that an index does not hold.
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), 0u);
  EXPECT_TRUE(Walk(*cursor, 0).empty());
  EXPECT_TRUE(Walk(*cursor, 1).empty());
}

// A build that fails at any write or read leaves index and data files as
// they were; the next attempt works.
TEST_F(IndexAddTest, FailureAtAnyFileOperationLeavesTheFilesAsTheyWere) {
  std::vector<int32_t> nums;
  for (int32_t i = 0; i < 150; ++i) nums.push_back((i * 7919) % 1000);
  auto cursor = Filled(nums);
  for (TFileOp op : {TFileOp::Write, TFileOp::Read}) {
    const auto dataBefore = Bytes("emp.dat"), indexBefore = Bytes("emp.idx");
    int64_t n = 1;
    for (; n < 2000; ++n) {
      uint16_t code = 0;
      {
        TFileFaultScope fault(op, n);
        code = ErrorCodeOf([&] { cursor->AddSecondaryIndex(Definition("ByNum", {2}, false)); });
      }
      if (code == 0) break;
      SCOPED_TRACE(testing::Message() << (op == TFileOp::Write ? "write " : "read ") << n);
      ASSERT_EQ(Bytes("emp.idx"), indexBefore);
      ASSERT_EQ(Bytes("emp.dat"), dataBefore);
      ASSERT_EQ(cursor->GetIndexCount(), 0);
      ASSERT_EQ(Walk(*cursor, 0).size(), nums.size());
    }
    // The build does reach the files, so some attempts did fail.
    EXPECT_GT(n, 1);
    ASSERT_LT(n, 2000);
    EXPECT_EQ(Walk(*cursor, 1).size(), nums.size());
    cursor->DeleteIndex("ByNum");
    cursor->FlushBuffers(true, false, false, true, true);
  }
}

TEST_F(IndexAddTest, DeleteIndexDropsOneIndexAndFreesItsPages) {
  std::vector<int32_t> nums;
  for (int32_t i = 0; i < 300; ++i) nums.push_back((i * 7919) % 1000);
  auto cursor = Filled(nums);
  TDataTable& table = *cursor->Table();
  TIndexFile& index = *table.IndexFile();
  ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("ByNum", {2}, false)));
  ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("ByName", {1}, false)));
  const uint32_t pages = table.GetIndexPageCount();
  cursor->SelectIndex(2);
  // Trimmed and in any case.
  cursor->DeleteIndex(" bynum ");
  EXPECT_FALSE(cursor->IndexExists("ByNum"));
  EXPECT_EQ(cursor->GetIndexCount(), 1);
  EXPECT_EQ(index.GetIndexDescriptor(1).Name, "ByName");
  EXPECT_NE(index.GetFreePage(), 0u);
  EXPECT_EQ(cursor->GetIndexSlot(), 0);
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_EQ(Walk(*cursor, 1).size(), nums.size());
  // The freed pages serve the next index.
  ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("ByNum", {2}, false)));
  EXPECT_EQ(table.GetIndexPageCount(), pages);
  EXPECT_EQ(Walk(*cursor, 2).size(), nums.size());
  EXPECT_FALSE(BackupExists());
}

// A cursor keeps the key layouts of its writes between records: after an
// index is added, dropped, or another one takes its slot, the next writes
// keep every index as it stands then.
TEST_F(IndexAddTest, WritesAfterAnIndexChangeKeepTheIndexesAsTheyStandThen) {
  auto cursor = Filled({30, 10, 20});
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  auto append = [&](int32_t num, const std::string& name) {
    cursor->InitRecord(record);
    cursor->SetFieldText(1, record, name);
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(num));
    cursor->SetFieldData(2, record, bytes, sizeof bytes);
    cursor->AppendRecord(record);
  };
  ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("ByNum", {2}, true)));
  append(5, "e");  // record 4
  EXPECT_EQ(Walk(*cursor, 1), (std::vector<uint32_t>{4, 2, 3, 1}));
  // The unique index refuses a second 5 at once.
  cursor->InitRecord(record);
  uint8_t five[4];
  PutLE32(five, 5);
  cursor->SetFieldData(2, record, five, sizeof five);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->AppendRecord(record); }), TOLVAN_KEYVIOL);

  cursor->DeleteIndex("ByNum");
  ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("ByName", {1}, false)));  // slot 1 again
  append(5, "a");  // record 5: a second 5 is fine now
  EXPECT_EQ(Walk(*cursor, 1), (std::vector<uint32_t>{5, 4, 2, 3, 1}));
  cursor->DeleteIndex("ByName");
  append(7, "z");  // record 6
  EXPECT_EQ(Walk(*cursor, 0).size(), 6u);
}

// A cursor keeps the key layout of the index it leaves for the next
// selection of that index: back from physical order it walks the index as
// before, and after another index took the slot, in the new index's order.
TEST_F(IndexAddTest, AnIndexSelectedAgainWalksInTheOrderItHasThen) {
  auto cursor = Filled({30, 10, 20});
  ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("ByNum", {2}, false)));
  const std::vector<uint32_t> rising{2, 3, 1};
  EXPECT_EQ(Walk(*cursor, 1), rising);
  EXPECT_EQ(Walk(*cursor, 1), rising);
  cursor->SelectIndex(PhysicalOrderSlot);
  EXPECT_EQ(Walk(*cursor, 1), rising);
  cursor->SelectIndex(PhysicalOrderSlot);
  cursor->DeleteIndex("ByNum");
  TIndexDescriptor falling = Definition("ByNum", {2}, false);
  falling.Descending = 1;
  falling.DescendingFields[0] = 1;
  ASSERT_TRUE(cursor->AddSecondaryIndex(falling));  // slot 1 again
  EXPECT_EQ(Walk(*cursor, 1), (std::vector<uint32_t>{1, 3, 2}));
  cursor->SelectIndex(PhysicalOrderSlot);
  EXPECT_EQ(Walk(*cursor, 1), (std::vector<uint32_t>{1, 3, 2}));
}

// The tree and navigator of an index the cursor leaves wait for its next
// selection: taken back, they stand as new ones would, without the range,
// place or counts they had.
TEST_F(IndexAddTest, AnIndexSelectedAgainStartsWithoutItsFormerRangeOrPlace) {
  auto cursor = Filled({30, 10, 20});
  ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("ByNum", {2}, false)));
  cursor->SelectIndex(1);
  TBTreeNavigator& nav = *cursor->Navigator();
  nav.GotoFirstKey();
  nav.MoveBy(1);
  ASSERT_EQ(nav.GetPhysicalRecordNumber(), 3u);
  const std::vector<uint8_t> key(nav.GetCurrentKey(), nav.GetCurrentKey() + cursor->GetKeySize());
  cursor->SetRangeKeys(key.data(), key.data());
  ASSERT_EQ(cursor->Navigator()->GetRecordCount(), 1u);
  cursor->Table()->ReleaseOnDemandReadLock();
  for (int again = 0; again < 2; ++again) {
    cursor->SelectIndex(PhysicalOrderSlot);
    cursor->SelectIndex(1);
    const TBTreeNavigator& back = *cursor->Navigator();
    EXPECT_TRUE(back.Place().Empty());
    EXPECT_FALSE(back.RangeActive());
    EXPECT_EQ(back.StartPosition(), 1u);
    EXPECT_EQ(back.EndPosition(), 3u);
    EXPECT_EQ(Walk(*cursor, 1), (std::vector<uint32_t>{2, 3, 1}));
  }
}

TEST_F(IndexAddTest, DeletingThePrimaryIndexGoesBackToTheDefaultIndexRebuilt) {
  auto cursor = Filled({50, 40, 30, 20, 10});
  const uint32_t pages = cursor->Table()->GetIndexPageCount();
  ASSERT_TRUE(cursor->AddPrimaryIndex(Definition("", {2}, true)));
  // The default index's pages served the new one.
  EXPECT_EQ(cursor->Table()->GetIndexPageCount(), pages);
  EXPECT_EQ(Walk(*cursor, 0), (std::vector<uint32_t>{5, 4, 3, 2, 1}));
  cursor->DeleteIndex("");
  EXPECT_TRUE(cursor->IsDefaultPrimaryIndex());
  EXPECT_EQ(Walk(*cursor, 0), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), 5u);
  EXPECT_EQ(cursor->Table()->GetIndexPageCount(), pages);
  // The default index stays as it is.
  const auto indexBefore = Bytes("emp.idx");
  cursor->DeleteIndex("");
  cursor->FlushBuffers(true, false, false, false, false);
  EXPECT_EQ(Bytes("emp.idx"), indexBefore);
  EXPECT_EQ(Walk(*cursor, 0).size(), 5u);
}

TEST_F(IndexAddTest, DeleteAllIndexesLeavesTheDefaultPrimaryIndex) {
  auto cursor = Filled({3, 1, 2});
  ASSERT_TRUE(cursor->AddPrimaryIndex(Definition("", {2}, true)));
  ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("ByName", {1}, false)));
  ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("ByNum", {2}, false)));
  cursor->SelectIndex(2);
  cursor->DeleteAllIndexes();
  EXPECT_EQ(cursor->GetIndexCount(), 0);
  EXPECT_TRUE(cursor->IsDefaultPrimaryIndex());
  EXPECT_EQ(cursor->GetIndexSlot(), 0);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 1u);
  EXPECT_EQ(Walk(*cursor, 0), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_FALSE(BackupExists());
}

// Deleting duplicates after the walk changes all three files; a failure at
// any write or read on the way leaves each as it was (its header written
// again: the change counter moved on, so that other users see the put-back
// state as a change).
TEST_F(IndexAddTest, FailureWhileDuplicatesAreDeletedPutsBackEveryFile) {
  for (TFileOp op : {TFileOp::Write, TFileOp::Read}) {
    const std::string table = op == TFileOp::Write ? "writes" : "reads";
    SCOPED_TRACE(table);
    Create(*Db, table, KindsDefinition());
    auto cursor = OpenCursor(*Db, table, true);
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    for (int32_t i = 0; i < 12; ++i) {
      cursor->InitRecord(record);
      uint8_t bytes[4];
      PutLE32(bytes, static_cast<uint32_t>(i % 4));
      cursor->SetFieldData(kNum, record, bytes, sizeof bytes);
      const std::vector<uint8_t> memo(300, static_cast<uint8_t>('a' + i));
      cursor->OpenBlob(kMemo, record, false, BlobReadWrite, true);
      cursor->PutBlob(kMemo, record, false, 0, static_cast<int64_t>(memo.size()), memo.data());
      cursor->AppendRecord(record);
    }
    cursor->FlushBuffers(true, false, true, true, true);
    // The files without their change counters and the data header's time
    // of its last write.
    auto contents = [&](const std::string& extension) {
      std::vector<uint8_t> bytes = Bytes(table + extension);
      if (bytes.size() < TableHeaderSize) return bytes;
      std::fill_n(bytes.begin(), 4, 0);
      if (extension == ".dat") std::fill_n(bytes.begin() + 63, 8, 0);
      return bytes;
    };
    const std::vector<std::string> files = {".dat", ".idx", ".blb"};
    std::vector<std::vector<uint8_t>> before;
    for (const std::string& file : files) before.push_back(contents(file));
    const TIndexDescriptor definition = Definition("ByNum", {kNum}, true);
    int64_t n = 1;
    for (; n < 2000; ++n) {
      uint16_t code = 0;
      {
        TFileFaultScope fault(op, n);
        code = ErrorCodeOf([&] { cursor->AddSecondaryIndex(definition, true); });
      }
      if (code == 0) break;
      SCOPED_TRACE(testing::Message() << "failing operation " << n);
      for (size_t f = 0; f < files.size(); ++f) {
        ASSERT_EQ(contents(files[f]), before[f]) << files[f];
      }
      ASSERT_EQ(cursor->Table()->DataFile().GetRecordCount(), 12u);
      ASSERT_EQ(Walk(*cursor, 0).size(), 12u);
      ASSERT_EQ(cursor->GetIndexCount(), 0);
    }
    EXPECT_GT(n, 1);
    ASSERT_LT(n, 2000);
    EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), 4u);
    EXPECT_EQ(Walk(*cursor, 1), (std::vector<uint32_t>{1, 2, 3, 4}));
  }
}

// A build commits the transaction it finds open, whose record the new index
// then holds.
TEST_F(IndexAddTest, BuildCommitsAnOpenTransactionFirst) {
  auto cursor = Filled({1, 2});
  Db->StartTransaction();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->InitRecord(record);
  cursor->AppendRecord(record);
  ASSERT_TRUE(cursor->AddSecondaryIndex(Definition("ByNum", {2}, false)));
  EXPECT_FALSE(Db->InTransaction);
  EXPECT_EQ(Walk(*cursor, 1).size(), 3u);
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), 3u);
}

TEST_F(IndexAddTest, PreconditionsComeBeforeAnyChange) {
  Filled({1, 2}).reset();
  struct Case {
    const char* What;
    bool Exclusive, ReadOnly;
    uint16_t Code;
  } cases[] = {{"shared", false, false, TOLVAN_NEEDEXCLACCESS},
               {"shared and read-only", false, true, TOLVAN_NEEDEXCLACCESS},
               {"read-only", true, true, TOLVAN_OSEACCES}};
  const auto indexBefore = Bytes("emp.idx");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto cursor = NewCursor(*Db, "emp");
    cursor->Exclusive = c.Exclusive;
    cursor->ReadOnly = c.ReadOnly;
    cursor->Open();
    const TIndexDescriptor definition = Definition("ByNum", {2}, false);
    EXPECT_EQ(ErrorCodeOf([&] { cursor->AddSecondaryIndex(definition); }), c.Code);
    EXPECT_EQ(ErrorCodeOf([&] { cursor->AddPrimaryIndex(definition); }), c.Code);
    EXPECT_EQ(ErrorCodeOf([&] { cursor->DeleteIndex("ByNum"); }), c.Code);
    EXPECT_EQ(ErrorCodeOf([&] { cursor->DeleteAllIndexes(); }), c.Code);
  }
  auto cursor = OpenCursor(*Db, "emp", true);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->DeleteIndex("Nowhere"); }), TOLVAN_INVALIDINDEXNAME);
  EXPECT_EQ(Bytes("emp.idx"), indexBefore);
  EXPECT_FALSE(BackupExists());
}

}  // namespace
}  // namespace tolvan
