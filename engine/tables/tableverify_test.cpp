// Verify and repair: the log of each kind of finding against its golden
// file (testdata/verify/*.log; the times of the first and last lines are
// written as <when>), the step progress, and what each repair leaves.
// LUMEN_UPDATE_GOLDEN=1 writes the golden files from the logs instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/fielddesc.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/recordlayout.h"
#include "engine/storage/tablefile.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"

namespace tolvan {
namespace {

class TableVerifyTest : public CursorTest {
 protected:
  static std::vector<uint8_t> Memo(size_t size, uint8_t byte) {
    return std::vector<uint8_t>(size, byte);
  }
  static void AppendKind(TDataCursor& cursor, int32_t num, const std::vector<uint8_t>& memo) {
    std::vector<uint8_t> record(cursor.GetRecordBufferLength());
    cursor.InitRecord(record);
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(num));
    cursor.SetFieldData(kNum, record, bytes, sizeof bytes);
    if (!memo.empty()) {
      cursor.OpenBlob(kMemo, record, false, BlobReadWrite, true);
      cursor.PutBlob(kMemo, record, false, 0, static_cast<int64_t>(memo.size()), memo.data());
    }
    cursor.AppendRecord(record);
  }
  // "kinds" (BLOB blocks of 64 bytes) with records num 1..4, each with a
  // memo of 150 + num bytes, record 4 deleted; `uniqueNum` adds a unique
  // index "bynum" on num.
  void Fixture(bool uniqueNum = false) {
    TTableDefinition definition = KindsDefinition();
    if (uniqueNum) {
      definition.IndexCount = 1;
      definition.Indexes[1].Name = "bynum";
      definition.Indexes[1].Unique = 1;
      definition.Indexes[1].FieldNumbers[0] = kNum;
    }
    Create(*Db, "kinds", definition);
    auto cursor = OpenCursor(*Db, "kinds");
    for (int i = 1; i <= 4; ++i) AppendKind(*cursor, i, Memo(150 + i, 'a' + i));
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    cursor->SetToEnd();
    ASSERT_EQ(cursor->GetPriorRecord(record), 0);
    cursor->DeleteRecord(record);
  }
  // Changes physical record `n` in place (its hash made to match again
  // unless `keepHash`) with the table held exclusively.
  void EditRecord(
      uint32_t n,
      const std::function<void(std::span<uint8_t>, const std::vector<TFieldDescriptor>&)>& edit,
      bool keepHash = false) {
    TDataTable& table = Db->OpenTable("kinds", "", true, false, false, false, false, false);
    TRecord* buffer = nullptr;
    ASSERT_TRUE(table.GetRecordBuffer(nullptr, n, TBufferedFile::kNoDirection, false, buffer));
    const auto& fields = table.DataFile().Fields();
    edit(std::span<uint8_t>(buffer->Data(), buffer->Size()), fields);
    if (!keepHash) {
      buffer->SetRecordHash(CalcRecordHash(buffer->Data(), buffer->Size(), fields));
    }
    buffer->SetDirty(true);
    table.ReleaseRecordBuffer(buffer);
    table.FlushBuffers(false, true, false, false, false);
    Db->CloseTable(table, false, false, false, false);
  }
  // Physical record 3's num made 2, as record 2's.
  void CollideRecord3() {
    EditRecord(3, [](std::span<uint8_t> data, const std::vector<TFieldDescriptor>& fields) {
      uint8_t bytes[4];
      PutLE32(bytes, 2);
      PutRawValue(fields[kNum - 1], data.data(), data.size(), bytes);
    });
  }
  uint32_t MemoBlock(uint32_t n) {
    uint32_t block = 0;
    EditRecord(n, [&](std::span<uint8_t> data, const std::vector<TFieldDescriptor>& fields) {
      block = GetLE32(FieldValue(fields[kMemo - 1], data.data(), data.size()));
    });
    return block;
  }
  // Changes the first block of physical record `n`'s memo chain in place.
  void EditFirstMemoBlock(uint32_t n, const std::function<void(TBlock&)>& edit) {
    const uint32_t block = MemoBlock(n);
    TDataTable& table = Db->OpenTable("kinds", "", true, false, false, false, false, false);
    TBlock* first = nullptr;
    ASSERT_TRUE(table.GetBlobBlock(nullptr, block, false, first));
    edit(*first);
    table.ReleaseBlobBlock(first);
    table.FlushBuffers(false, false, false, true, false);
    Db->CloseTable(table, false, false, false, false);
  }

  struct TRun {
    bool Result;
    std::vector<std::string> Log;
    std::vector<std::pair<std::string, int>> Steps;
  };
  TRun Repair(bool verifyOnly, bool undelete = false, bool rebuild = false) {
    auto cursor = NewCursor(*Db, "kinds");
    cursor->Exclusive = true;
    TRun run;
    cursor->SetLogHandler([&](const std::string& line) { run.Log.push_back(line); });
    cursor->SetStepProgressHandler(
        [&](const std::string& status, int percent) { run.Steps.emplace_back(status, percent); });
    run.Result = cursor->RepairTable(verifyOnly, false, undelete, rebuild);
    return run;
  }
  // The log with the times of its first and last lines made <when>.
  static std::string Normalised(const std::vector<std::string>& log) {
    std::string text;
    for (std::string line : log) {
      const size_t at = line.rfind(" at ");
      if ((line.rfind("Verification of table ", 0) == 0 ||
           line.rfind("Repair of table ", 0) == 0) &&
          at != std::string::npos) {
        line = line.substr(0, at) + " at <when>";
      }
      text += line + "\n";
    }
    return text;
  }
  static void ExpectGolden(const std::string& name, const std::vector<std::string>& log) {
    const std::string path = std::string(LUMEN_TABLES_TESTDATA) + "/verify/" + name + ".log";
    const std::string actual = Normalised(log);
    if (const char* update = std::getenv("LUMEN_UPDATE_GOLDEN"); update && *update == '1') {
      std::ofstream(path, std::ios::binary) << actual;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << path;
  }
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> Contents(
      const std::string& table = "kinds") {
    auto cursor = OpenCursor(*Db, table);
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> rows;
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    while (cursor->GetNextRecord(record) == 0) {
      uint8_t bytes[4] = {};
      cursor->GetFieldData(kNum, record, bytes);
      const int32_t size = cursor->OpenBlob(kMemo, record, false, BlobRead);
      std::vector<uint8_t> memo(static_cast<size_t>(size));
      if (size > 0) cursor->GetBlob(kMemo, record, false, 0, size, memo.data());
      cursor->FreeBlob(kMemo, record, false);
      rows.emplace_back(static_cast<int32_t>(GetLE32(bytes)), memo);
    }
    return rows;
  }
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> ExpectedRows(std::vector<int32_t> nums) {
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> rows;
    for (int32_t num : nums)
      rows.emplace_back(num, Memo(150 + static_cast<size_t>(num), 'a' + num));
    return rows;
  }
};

TEST_F(TableVerifyTest, ASoundTableLogsOnlyItsStartAndEnd) {
  Fixture();
  const TRun run = Repair(true);
  EXPECT_TRUE(run.Result);
  ExpectGolden("sound", run.Log);
  // Each step ends at 100; the record pass climbs to it.
  using TStep = std::pair<std::string, int>;
  const std::vector<TStep> expected = {{"Verifying headers", 0},
                                       {"Verifying headers", 100},
                                       {"Verifying record, index, and BLOB data", 25},
                                       {"Verifying record, index, and BLOB data", 50},
                                       {"Verifying record, index, and BLOB data", 75},
                                       {"Verifying record, index, and BLOB data", 100},
                                       {"Verifying index data", 100}};
  EXPECT_EQ(run.Steps, expected);
  const TRun repair = Repair(false);
  EXPECT_TRUE(repair.Result);
  ASSERT_FALSE(repair.Steps.empty());
  EXPECT_EQ(repair.Steps.front(), (TStep{"Repairing headers", 0}));
  EXPECT_EQ(repair.Steps.back(), (TStep{"Repairing index data", 100}));
}

// A header that claims far more record slots than the file holds: the
// verify reports the count once and walks only the slots the file has,
// without reading (or keeping an ID list for) the missing ones.
TEST_F(TableVerifyTest, ASlotCountBeyondTheFileWalksOnlyTheSlotsItHolds) {
  Fixture();
  std::vector<uint8_t> data = ReadFileBytes(Path("kinds.dat"));
  constexpr size_t kNextPhysicalRecordAt = 29;  // in the data file's header
  PutLE32(data.data() + kNextPhysicalRecordAt, 0x7FFFFFF0u);
  WriteFileBytes(Path("kinds.dat"), data);
  const TRun run = Repair(true);
  EXPECT_FALSE(run.Result);
  EXPECT_EQ(run.Log.size(), 3u) << testing::PrintToString(run.Log);
  EXPECT_EQ(run.Log[1], "Physical record count not correct");
  EXPECT_FALSE(Repair(false).Result);
  EXPECT_EQ(Contents(), ExpectedRows({1, 2, 3}));
  EXPECT_TRUE(Repair(true).Result);
}

TEST_F(TableVerifyTest, ADuplicateRecordIDGetsANewOne) {
  Fixture();
  EditRecord(2, [](std::span<uint8_t> data, const auto&) { SetRecordID(data.data(), 1); });
  const TRun run = Repair(false);
  EXPECT_FALSE(run.Result);
  ExpectGolden("duplicate_record_id", run.Log);
  // Record 2 now has the next ID and comes last in the primary index.
  EXPECT_EQ(Contents(), ExpectedRows({1, 3, 2}));
  EXPECT_TRUE(Repair(true).Result);
}

// Record IDs that no record may have: each gets a new one, after which the
// table verifies clean.
struct TBadIDCase {
  const char* Name;
  uint32_t ID;
};

void PrintTo(const TBadIDCase& c, std::ostream* out) { *out << c.Name; }

class TableVerifyBadIDTest : public TableVerifyTest,
                             public testing::WithParamInterface<TBadIDCase> {};

TEST_P(TableVerifyBadIDTest, GetsANewIDAndVerifiesClean) {
  Fixture();
  const uint32_t bad = GetParam().ID;
  EditRecord(2, [&](std::span<uint8_t> data, const auto&) { SetRecordID(data.data(), bad); });
  const TRun run = Repair(false);
  EXPECT_FALSE(run.Result);
  EXPECT_NE(std::find(run.Log.begin(), run.Log.end(),
                      "Record ID " + std::to_string(bad) +
                          " for physical record # 2 is invalid, error fixed"),
            run.Log.end())
      << testing::PrintToString(run.Log);
  EXPECT_EQ(Contents(), ExpectedRows({1, 3, 2}));
  const TRun after = Repair(true);
  EXPECT_TRUE(after.Result) << testing::PrintToString(after.Log);
}

INSTANTIATE_TEST_SUITE_P(IDs, TableVerifyBadIDTest,
                         testing::Values(TBadIDCase{"Zero", 0}, TBadIDCase{"Duplicate", 1},
                                         TBadIDCase{"BeyondTheLargest", 0x80000000u},
                                         TBadIDCase{"AllBits", 0xFFFFFFFFu}),
                         [](const auto& info) { return std::string(info.param.Name); });

// IDs far apart and out of physical order are each accepted once; a later
// slot repeating any of them, whichever came first, is the finding.
TEST_F(TableVerifyTest, IDsOutOfOrderAreAcceptedOnceAndTheirRepeatsFound) {
  Fixture();
  const uint32_t ids[] = {2147483647u, 70000u, 5u, 70000u};
  for (uint32_t n = 1; n <= 4; ++n) {
    EditRecord(n,
               [&](std::span<uint8_t> data, const auto&) { SetRecordID(data.data(), ids[n - 1]); });
  }
  const TRun run = Repair(true);
  EXPECT_FALSE(run.Result);
  std::vector<std::string> invalid;
  for (const std::string& line : run.Log) {
    if (line.rfind("Record ID ", 0) == 0) invalid.push_back(line);
  }
  EXPECT_EQ(invalid,
            std::vector<std::string>{"Record ID 70000 for physical record # 4 is invalid"});

  EditRecord(4, [](std::span<uint8_t> data, const auto&) { SetRecordID(data.data(), 6); });
  for (const std::string& line : Repair(true).Log)
    EXPECT_EQ(line.rfind("Record ID ", 0), std::string::npos) << line;
}

// The header's ID counter lags behind the IDs in use: the record whose ID is
// mended must not take the ID of a record seen before it.
TEST_F(TableVerifyTest, ANewIDPassesOverTheIDsSeenWhenTheCounterLags) {
  Fixture();
  EditRecord(3, [](std::span<uint8_t> data, const auto&) { SetRecordID(data.data(), 0); });
  std::vector<uint8_t> bytes = ReadFileBytes(Path("kinds.dat"));
  constexpr size_t kLastRecordIDAt = 33;  // in the data file's header
  PutLE32(bytes.data() + kLastRecordIDAt, 1);
  WriteFileBytes(Path("kinds.dat"), bytes);
  EXPECT_FALSE(Repair(false).Result);
  EXPECT_EQ(Contents(), ExpectedRows({1, 2, 3}));
  const TRun after = Repair(true);
  EXPECT_TRUE(after.Result) << testing::PrintToString(after.Log);
}

TEST_F(TableVerifyTest, AnIndexMissingAKeyIsFoundAndRebuilt) {
  Fixture();
  {
    auto cursor = OpenCursor(*Db, "kinds", true);
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    cursor->SetToBegin();
    cursor->GetNextRecord(record);
    cursor->GetNextRecord(record);
    const std::vector<uint8_t> key = cursor->GetBookmark();
    cursor->Tree()->DeleteKey(key.data());
    cursor->Table()->FlushBuffers(false, false, false, false, true);
  }
  const TRun verify = Repair(true);
  EXPECT_FALSE(verify.Result);
  ExpectGolden("index_missing_key_verify", verify.Log);
  const TRun repair = Repair(false);
  EXPECT_FALSE(repair.Result);
  ExpectGolden("index_missing_key_repair", repair.Log);
  EXPECT_EQ(Contents(), ExpectedRows({1, 2, 3}));
  EXPECT_TRUE(Repair(true).Result);
}

TEST_F(TableVerifyTest, ARebuildAskedForKeepsTheResult) {
  Fixture();
  const TRun run = Repair(false, false, true);
  EXPECT_TRUE(run.Result);
  ExpectGolden("rebuild_asked", run.Log);
  bool rebuilding = false;
  for (const auto& [status, percent] : run.Steps)
    rebuilding = rebuilding || status == "Rebuilding indexes";
  EXPECT_TRUE(rebuilding);
  EXPECT_EQ(Contents(), ExpectedRows({1, 2, 3}));
}

TEST_F(TableVerifyTest, ABlobSizeMismatchTakesTheBytesFound) {
  Fixture();
  EditFirstMemoBlock(2, [](TBlock& first) { first.SetBlobSize(first.GetBlobSize() + 500); });
  const TRun run = Repair(false);
  EXPECT_FALSE(run.Result);
  ExpectGolden("blob_size_mismatch", run.Log);
  EXPECT_EQ(Contents(), ExpectedRows({1, 2, 3}));
  EXPECT_TRUE(Repair(true).Result);
}

// The first block of a chain says it holds no bytes yet links on: the chain
// ends there with no bytes found, and the repaired record holds a NULL memo
// rather than a value of total 0 that the next verify refuses.
TEST_F(TableVerifyTest, AChainWithNoBytesBecomesANullValue) {
  Fixture();
  EditFirstMemoBlock(2, [](TBlock& first) { first.SetUsedBytes(0); });
  EXPECT_FALSE(Repair(false).Result);
  auto expected = ExpectedRows({1, 2, 3});
  expected[1].second.clear();
  EXPECT_EQ(Contents(), expected);
  const TRun after = Repair(true);
  EXPECT_TRUE(after.Result) << testing::PrintToString(after.Log);
}

TEST_F(TableVerifyTest, ATotalTooSmallKeepsTheWholeChain) {
  Fixture();
  EditFirstMemoBlock(2, [](TBlock& first) { first.SetBlobSize(10); });
  const TRun run = Repair(false);
  EXPECT_FALSE(run.Result);
  ASSERT_EQ(run.Log.size(), 3u);
  EXPECT_EQ(run.Log[1],
            "BLOB size mismatch in BLOB file for physical record # 2 (logical record ID of 2), "
            "error fixed");
  EXPECT_EQ(Contents(), ExpectedRows({1, 2, 3}));
}

TEST_F(TableVerifyTest, AnUndeleteRecoversTheFreedChain) {
  Fixture();
  const TRun run = Repair(false, true);
  EXPECT_FALSE(run.Result);
  ExpectGolden("undelete_recovers_chain", run.Log);
  EXPECT_EQ(Contents(), ExpectedRows({1, 2, 3, 4}));
  EXPECT_TRUE(Repair(true).Result);
}

TEST_F(TableVerifyTest, AnUndeleteWhoseBlocksWereReusedLeavesTheMemoNull) {
  Fixture();
  {
    // The freed blocks of record 4 go to record 1's new, longer memo.
    auto cursor = OpenCursor(*Db, "kinds");
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    ASSERT_EQ(cursor->GetNextRecord(record), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(record, true), 0);
    const auto memo = Memo(400, 'q');
    cursor->OpenBlob(kMemo, record, false, BlobReadWrite, true);
    cursor->TruncateBlob(kMemo, record, false, 0);
    cursor->PutBlob(kMemo, record, false, 0, static_cast<int64_t>(memo.size()), memo.data());
    cursor->ModifyRecord(record);
  }
  const TRun run = Repair(false, true);
  EXPECT_FALSE(run.Result);
  ASSERT_GE(run.Log.size(), 2u);
  EXPECT_EQ(run.Log[1],
            "Could not recover BLOB data for field memo in physical record # 4 "
            "(logical record ID of 4)");
  auto rows = Contents();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].second, Memo(400, 'q'));
  EXPECT_TRUE(rows[3].second.empty());
  // Nothing of the table shares a block with the free chain any more.
  EXPECT_TRUE(Repair(true).Result);
}

// A commit killed before the BLOB header's last write leaves the free chain
// starting at blocks that a memo took since: verify finds it, repair links
// the free blocks (record 4's, which the chain lost) anew, and memos written
// after the repair take only free blocks, never an acknowledged memo's.
TEST_F(TableVerifyTest, AFreeChainReachingABlockInUseIsFoundAndMended) {
  Fixture();
  const uint32_t used = MemoBlock(2);
  uint32_t blocks = 0;
  {
    TDataTable& table = Db->OpenTable("kinds", "", true, false, false, false, false, false);
    ASSERT_NE(table.BlobFile()->GetFreeHead(), 0u);
    table.BlobFile()->SetFreeBlock(used);
    table.FlushBuffers(false, false, false, true, false);
    blocks = table.GetBlobBlockCount();
    Db->CloseTable(table, false, false, false, false);
  }
  const std::string line =
      "Free block chain in BLOB file reaches block # " + std::to_string(used) + ", which is in use";
  const TRun verify = Repair(true);
  EXPECT_FALSE(verify.Result);
  EXPECT_NE(std::find(verify.Log.begin(), verify.Log.end(), line), verify.Log.end())
      << testing::PrintToString(verify.Log);
  const TRun repair = Repair(false);
  EXPECT_FALSE(repair.Result);
  EXPECT_NE(std::find(repair.Log.begin(), repair.Log.end(), line + ", error fixed"),
            repair.Log.end())
      << testing::PrintToString(repair.Log);
  const TRun after = Repair(true);
  EXPECT_TRUE(after.Result) << testing::PrintToString(after.Log);
  {
    // Record 4's four freed blocks hold the next memo of the same length.
    auto cursor = OpenCursor(*Db, "kinds");
    AppendKind(*cursor, 4, Memo(154, 'a' + 4));
    EXPECT_EQ(cursor->Table()->GetBlobBlockCount(), blocks);
    for (int32_t num = 5; num <= 12; ++num) {
      AppendKind(*cursor, num, Memo(150 + static_cast<size_t>(num), 'a' + num));
    }
  }
  EXPECT_EQ(Contents(), ExpectedRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_TRUE(Repair(true).Result);
}

TEST_F(TableVerifyTest, AUniqueCollisionKeepsTheRecordInASideTable) {
  Fixture(true);
  CollideRecord3();
  const TRun run = Repair(false);
  EXPECT_FALSE(run.Result);
  ExpectGolden("unique_collision", run.Log);
  const auto rows = Contents();
  EXPECT_EQ(rows, ExpectedRows({1, 2}));
  // The record taken out is whole in the side table, its memo included.
  auto side = OpenCursor(*Db, "kinds_collided");
  std::vector<uint8_t> record(side->GetRecordBufferLength());
  ASSERT_EQ(side->GetNextRecord(record), 0);
  EXPECT_EQ(side->GetBufferRecordID(record), 3u);
  const int32_t size = side->OpenBlob(kMemo, record, false, BlobRead);
  std::vector<uint8_t> memo(static_cast<size_t>(size));
  side->GetBlob(kMemo, record, false, 0, size, memo.data());
  side->FreeBlob(kMemo, record, false);
  EXPECT_EQ(memo, Memo(153, 'a' + 3));
  EXPECT_EQ(side->GetNextRecord(record), TOLVAN_EOF);
  side.reset();
  EXPECT_TRUE(Repair(true).Result);
}

// Physical record 3 made to collide with record 2 on the unique index, as
// the collision test above; then one byte of a field descriptor in the data
// file damaged, as a damaged header holds it: a compression level that the
// data file never reads but a new table refuses. The side table still takes
// the record.
struct TSideDefinitionCase {
  const char* Name;
  int32_t Field;
  uint8_t Level;
};

void PrintTo(const TSideDefinitionCase& c, std::ostream* out) { *out << c.Name; }

class TableVerifySideDefinitionTest : public TableVerifyTest,
                                      public testing::WithParamInterface<TSideDefinitionCase> {};

TEST_P(TableVerifySideDefinitionTest, ACollidingRecordIsKeptDespiteADamagedDescriptor) {
  const TSideDefinitionCase& c = GetParam();
  Fixture(true);
  CollideRecord3();
  std::vector<uint8_t> bytes = ReadFileBytes(Path("kinds.dat"));
  bytes[TableHeaderSize + FieldDescriptorSize * static_cast<size_t>(c.Field - 1) + 479] = c.Level;
  WriteFileBytes(Path("kinds.dat"), bytes);
  const TRun run = Repair(false);
  EXPECT_FALSE(run.Result);
  EXPECT_NE(std::find(run.Log.begin(), run.Log.end(),
                      "Error rebuilding index keys for physical record # 3 (logical record ID of "
                      "3), error fixed but physical record deleted, a copy is kept in table "
                      "kinds_collided"),
            run.Log.end())
      << testing::PrintToString(run.Log);
  EXPECT_EQ(Contents(), ExpectedRows({1, 2}));
  const auto kept = Contents("kinds_collided");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].first, 2);
  EXPECT_EQ(kept[0].second, Memo(153, 'a' + 3));
  EXPECT_TRUE(Repair(true).Result);
}

INSTANTIATE_TEST_SUITE_P(Levels, TableVerifySideDefinitionTest,
                         testing::Values(TSideDefinitionCase{"OnAnInteger", kNum, 1},
                                         TSideDefinitionCase{"AboveNineOnABlob", kPic, 200}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A repair whose copy of a colliding record fails (any one write of the file
// layer failing in turn) is refused, never reported done: a repair that
// returns leaves a table that verifies clean, and a later repair keeps every
// record, in the table or in a side table.
TEST_F(TableVerifyTest, AFailedCopyOfACollidingRecordRefusesTheRepair) {
  Fixture(true);
  CollideRecord3();
  const std::filesystem::path folder(Dir), saved = folder / "saved";
  std::filesystem::create_directory(saved);
  for (const char* ext : {".dat", ".idx", ".blb"})
    std::filesystem::copy_file(folder / ("kinds" + std::string(ext)),
                               saved / ("kinds" + std::string(ext)));
  auto restore = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind("kinds_collided", 0) == 0)
        std::filesystem::remove(entry.path());
    }
    for (const auto& entry : std::filesystem::directory_iterator(saved)) {
      std::filesystem::copy_file(entry.path(), folder / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  };
  TFileFaults::Reset();
  Repair(false);
  const int64_t writes = TFileFaults::Count(TFileOp::Write);
  ASSERT_GT(writes, 0);
  auto expected = ExpectedRows({1, 2});
  expected.emplace_back(2, Memo(153, 'a' + 3));
  std::sort(expected.begin(), expected.end());
  int refused = 0;
  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    restore();
    bool returned = false;
    {
      TFileFaultScope fault(TFileOp::Write, n);
      try {
        Repair(false);
        returned = true;
      } catch (const ETOLVANEngineError&) {
        ++refused;
      }
    }
    if (returned) {
      EXPECT_TRUE(Repair(true).Result);
    }
    Repair(false);
    auto rows = Contents();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string file = entry.path().filename().string();
      if (file.rfind("kinds_collided", 0) != 0 || entry.path().extension() != ".dat") continue;
      try {
        const auto kept = Contents(entry.path().stem().string());
        rows.insert(rows.end(), kept.begin(), kept.end());
      } catch (const ETOLVANEngineError&) {
        // A side table whose making failed holds nothing.
      }
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_TRUE(std::includes(rows.begin(), rows.end(), expected.begin(), expected.end()));
    EXPECT_TRUE(Repair(true).Result);
  }
  EXPECT_GT(refused, 0);
}

// A damaged BLOB header claiming the largest block count: the checks go by
// the blocks the file holds (a claim must not size their lists), so a memo
// that starts past the file's end is a bad reference, dropped by the repair.
TEST_F(TableVerifyTest, ABlockCountBeyondTheFileChecksOnlyTheBlocksItHolds) {
  Fixture();
  uint32_t blocks = 0;
  {
    auto cursor = OpenCursor(*Db, "kinds");
    blocks = cursor->Table()->GetBlobBlockCount();
  }
  EditRecord(1, [&](std::span<uint8_t> data, const std::vector<TFieldDescriptor>& fields) {
    auto* slot = const_cast<uint8_t*>(FieldValue(fields[kMemo - 1], data.data(), data.size()));
    PutLE32(slot, blocks + 3);
  });
  std::vector<uint8_t> bytes = ReadFileBytes(Path("kinds.blb"));
  PutLE32(bytes.data() + 29, 0x7fffffff);  // the header's next block number
  WriteFileBytes(Path("kinds.blb"), bytes);
  const std::string line =
      "Invalid BLOB offset into BLOB file for physical record # 1 (logical record ID of 1)";
  const TRun verify = Repair(true);
  EXPECT_FALSE(verify.Result);
  EXPECT_NE(std::find(verify.Log.begin(), verify.Log.end(), line), verify.Log.end())
      << testing::PrintToString(verify.Log);
  const TRun repair = Repair(false);
  EXPECT_NE(std::find(repair.Log.begin(), repair.Log.end(), line + ", error fixed"),
            repair.Log.end())
      << testing::PrintToString(repair.Log);
  EXPECT_TRUE(Repair(true).Result);
  auto expected = ExpectedRows({1, 2, 3});
  expected[0].second.clear();
  EXPECT_EQ(Contents(), expected);
}

TEST_F(TableVerifyTest, ADeletedRecordThatStillNamesABlockIsCleared) {
  Fixture();
  const uint32_t block = MemoBlock(1);
  EditRecord(
      4,
      [&](std::span<uint8_t> data, const std::vector<TFieldDescriptor>& fields) {
        auto* slot = const_cast<uint8_t*>(FieldValue(fields[kMemo - 1], data.data(), data.size()));
        PutLE32(slot, block);
      },
      true);
  const std::string line =
      "Invalid BLOB offset into BLOB file for physical record # 4 (logical record ID of 4)";
  const TRun verify = Repair(true);
  EXPECT_FALSE(verify.Result);
  EXPECT_EQ(verify.Log, (std::vector<std::string>{verify.Log.front(), line, verify.Log.back()}));
  const TRun repair = Repair(false);
  EXPECT_FALSE(repair.Result);
  ASSERT_EQ(repair.Log.size(), 3u);
  EXPECT_EQ(repair.Log[1], line + ", error fixed");
  EXPECT_TRUE(Repair(true).Result);
  EXPECT_EQ(Contents(), ExpectedRows({1, 2, 3}));
}

TEST_F(TableVerifyTest, AnEncryptedTableVerifiesAndRepairs) {
  TTableDefinition definition = KindsDefinition();
  definition.Encrypted = true;
  definition.Password = "rahsia";
  Create(*Db, "kinds", definition);
  {
    auto cursor = OpenCursor(*Db, "kinds");
    for (int i = 1; i <= 3; ++i) AppendKind(*cursor, i, Memo(150 + i, 'a' + i));
  }
  EXPECT_TRUE(Repair(true).Result);
  EXPECT_TRUE(Repair(false, false, true).Result);
  EXPECT_EQ(Contents(), ExpectedRows({1, 2, 3}));
}

// An auto-increment counter below the highest stored value or beyond the
// largest INTEGER, as damage leaves it: verify finds it, repair sets it to the
// highest positive stored value, and the next insert is numbered, or refused
// with 9731 when the stored values have spent the range.
struct TAutoIncCase {
  const char* Name;
  int32_t ThirdValue;  // "num" of physical record 3 (1 and 2 hold 1 and 2)
  uint32_t Counter;    // as patched into the data header
  uint32_t Repaired;   // the counter after the repair
  uint16_t InsertCode;
  int32_t Inserted;  // the number the insert gives, when it succeeds
};

void PrintTo(const TAutoIncCase& c, std::ostream* out) { *out << c.Name; }

class TableVerifyAutoIncTest : public TableVerifyTest,
                               public testing::WithParamInterface<TAutoIncCase> {};

TEST_P(TableVerifyAutoIncTest, ACounterOutsideItsRangeIsFoundAndMended) {
  const TAutoIncCase& c = GetParam();
  TTableDefinition definition = KindsDefinition();
  definition.Fields[kNum - 1].SubType = fldstAUTOINC;
  Create(*Db, "kinds", definition);
  {
    auto cursor = OpenCursor(*Db, "kinds");
    for (int i = 1; i <= 3; ++i) AppendKind(*cursor, i, {});
  }
  EditRecord(3, [&](std::span<uint8_t> data, const std::vector<TFieldDescriptor>& fields) {
    uint8_t bytes[4];
    PutLE32(bytes, static_cast<uint32_t>(c.ThirdValue));
    PutRawValue(fields[kNum - 1], data.data(), data.size(), bytes);
  });
  std::vector<uint8_t> bytes = ReadFileBytes(Path("kinds.dat"));
  constexpr size_t kLastAutoIncAt = 37;  // in the data file's header
  PutLE32(bytes.data() + kLastAutoIncAt, c.Counter);
  WriteFileBytes(Path("kinds.dat"), bytes);

  const std::string finding =
      "Invalid next available auto-increment value of " + std::to_string(c.Counter);
  const TRun verify = Repair(true);
  EXPECT_FALSE(verify.Result);
  EXPECT_NE(std::find(verify.Log.begin(), verify.Log.end(), finding), verify.Log.end())
      << testing::PrintToString(verify.Log);
  const TRun repair = Repair(false);
  EXPECT_FALSE(repair.Result);
  EXPECT_NE(std::find(repair.Log.begin(), repair.Log.end(), finding + ", error fixed"),
            repair.Log.end())
      << testing::PrintToString(repair.Log);
  const TRun after = Repair(true);
  EXPECT_TRUE(after.Result) << testing::PrintToString(after.Log);

  auto cursor = OpenCursor(*Db, "kinds");
  EXPECT_EQ(cursor->GetLastAutoIncValue(), c.Repaired);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  cursor->InitRecord(record);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->AppendRecord(record); }), c.InsertCode);
  if (c.InsertCode == 0) {
    cursor->SetToEnd();
    ASSERT_EQ(cursor->GetPriorRecord(record), 0);
    uint8_t num[4] = {};
    ASSERT_FALSE(cursor->GetFieldData(kNum, record, num));
    EXPECT_EQ(static_cast<int32_t>(GetLE32(num)), c.Inserted);
    EXPECT_EQ(cursor->GetLastAutoIncValue(), static_cast<uint32_t>(c.Inserted));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Counters, TableVerifyAutoIncTest,
    testing::Values(TAutoIncCase{"BelowTheHighestValue", 7, 2u, 7u, 0, 8},
                    TAutoIncCase{"BeyondEveryValue", 3, 0x80000000u, 3, 0, 4},
                    // The counter an insert of -5 moved as unsigned: the value does not count.
                    TAutoIncCase{"MovedByANegativeValue", -5, 4294967291u, 2, 0, 3},
                    TAutoIncCase{"WithTheLargestIntegerStored", 2147483647, 0x80000000u,
                                 2147483647u, TOLVAN_MAXVALERR, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// The data file's header claims no BLOB fields though its descriptors hold
// two: the repair mends the count and keeps every memo, because the BLOB
// file is opened by the descriptors too.
constexpr size_t kBlobFieldCountAt = 49;  // in the data file's header

TEST_F(TableVerifyTest, ABlobFieldCountOfZeroKeepsTheMemos) {
  Fixture();
  std::vector<uint8_t> data = ReadFileBytes(Path("kinds.dat"));
  PutLE16(data.data() + kBlobFieldCountAt, 0);
  WriteFileBytes(Path("kinds.dat"), data);
  const TRun run = Repair(false);
  EXPECT_FALSE(run.Result);
  EXPECT_EQ(Contents(), ExpectedRows({1, 2, 3}));
  const TRun after = Repair(true);
  EXPECT_TRUE(after.Result) << testing::PrintToString(after.Log);
}

// The same damage with a BLOB file that cannot be read: the repair is
// refused and leaves the files as they were, where it once reported success
// and left a table that no longer opened.
TEST_F(TableVerifyTest, ABlobFieldCountOfZeroWithABadBlobFileIsRefused) {
  Fixture();
  std::vector<uint8_t> data = ReadFileBytes(Path("kinds.dat"));
  PutLE16(data.data() + kBlobFieldCountAt, 0);
  WriteFileBytes(Path("kinds.dat"), data);
  std::vector<uint8_t> blobs = ReadFileBytes(Path("kinds.blb"));
  blobs[8] = 8;  // the file version
  WriteFileBytes(Path("kinds.blb"), blobs);
  EXPECT_NE(ErrorCodeOf([&] { Repair(false); }), 0);
  EXPECT_EQ(ReadFileBytes(Path("kinds.dat")), data);
  EXPECT_EQ(ReadFileBytes(Path("kinds.blb")), blobs);
}

TEST_F(TableVerifyTest, RepairNeedsAClosedExclusiveCursor) {
  Fixture();
  auto shared = NewCursor(*Db, "kinds");
  EXPECT_EQ(ErrorCodeOf([&] { shared->RepairTable(true, false, false, false); }),
            TOLVAN_NEEDEXCLACCESS);
  auto open = OpenCursor(*Db, "kinds", true);
  EXPECT_EQ(ErrorCodeOf([&] { open->RepairTable(true, false, false, false); }), TOLVAN_TABLEOPEN);
}

}  // namespace
}  // namespace tolvan
