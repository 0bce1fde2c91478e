// Result tables filled through TResultAppender against twins filled row by
// row through the cursor's append: the same records at the same places, the
// same header counters, the same order, positions and bookmarks in every
// index, sound trees, and later writes that work on the built trees.
#include "engine/tables/resultappend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/base/testsupport.h"
#include "engine/storage/datafile.h"
#include "engine/storage/datafile_fixture.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/enginesettings.h"
#include "engine/storage/indexfile.h"
#include "engine/storage/keylayout.h"
#include "engine/tables/btree.h"
#include "engine/tables/btreenav.h"
#include "engine/tables/cursor_fixture.h"
#include "engine/tables/datatable.h"

namespace tolvan {
namespace {

constexpr uint8_t kCompressFull = 3, kCompressDupByte = 1;

// "name" VARCHAR(12), "num" INTEGER; primary index (num, RecordID) as a
// result's ordering index, a case-insensitive non-unique "ByName" and, with
// `hashIndex`, a "Hash" index on RecordHash as DISTINCT has (without it the
// appender makes the rows' digests several at a time); small pages for deep
// trees.
TTableDefinition ResultDefinition(bool hashIndex = true) {
  TTableDefinition def;
  def.Fields = {MakeField(1, "name", fldSTRING, fldstVARCHAR, 12), MakeField(2, "num", fldINTEGER)};
  TIndexDescriptor primary;
  primary.Unique = 1;
  primary.Compression = kCompressFull;
  primary.FieldCount = 2;
  primary.FieldNumbers[0] = 2;
  primary.FieldNumbers[1] = static_cast<uint16_t>(RecordIDFieldNo);
  def.Indexes[0] = primary;
  TIndexDescriptor byName;
  byName.Name = "ByName";
  byName.CaseInsensitive = 1;
  byName.Compression = kCompressFull;
  byName.FieldCount = 1;
  byName.FieldNumbers[0] = 1;
  def.Indexes[1] = byName;
  TIndexDescriptor hash;
  hash.Name = "Hash";
  hash.Compression = kCompressDupByte;
  hash.FieldCount = 1;
  hash.FieldNumbers[0] = static_cast<uint16_t>(RecordHashFieldNo);
  if (hashIndex) def.Indexes[2] = hash;
  def.IndexCount = hashIndex ? 2 : 1;
  def.Indexes[TextIndexSlot] = EmptyTextIndex();
  def.IndexPageSize = 1024;
  return def;
}

struct TAppendCase {
  const char* Name;
  int Rows;
  bool Shuffled;
  // Bytes of keys gathered before the rest go through the cursor's append.
  size_t Cap = size_t{64} << 20;
  bool HashIndex = true;
  // The rows bring their own RecordIDs (KeepRecordIDs), out of order.
  bool KeptIDs = false;
  // The data cache's buffer count limit (0: the fixture's): rows past it
  // are written in runs when no key holds the digest.
  uint32_t Buffers = 0;
  // Rows the table held, read through, before it was emptied for these.
  int Before = 0;
  // The rows the appender is told to expect (0: none told).
  size_t Expected = 0;
};

class ResultAppendTest : public CursorTest, public testing::WithParamInterface<TAppendCase> {
 protected:
  std::unique_ptr<TDataCursor> NewResult(const std::string& name) {
    auto cursor = NewCursor(*Db, name);
    cursor->Temporary = true;
    cursor->Exclusive = true;
    cursor->NoTriggers = true;
    cursor->CreateTable(ResultDefinition(GetParam().HashIndex), {}, true);
    cursor->Open();
    return cursor;
  }

  // Row i: a num with many repeats (RecordID orders them) and a name whose
  // case varies.
  static std::vector<uint8_t> Row(TDataCursor& cursor, int value) {
    std::vector<uint8_t> row(cursor.GetRecordBufferLength());
    cursor.InitRecord(row);
    const std::string name = (value % 2 ? "Row " : "row ") + std::to_string(value % 97);
    cursor.SetFieldData(1, row, reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1);
    const int32_t num = value / 3;
    cursor.SetFieldData(2, row, reinterpret_cast<const uint8_t*>(&num), sizeof num);
    return row;
  }

  static void ExpectSoundTrees(TDataCursor& cursor) {
    TDataTable& table = *cursor.Table();
    TIndexFile& file = *table.IndexFile();
    for (uint8_t slot = 0; slot <= file.GetIndexCount(); ++slot) {
      const TKeyLayout layout(file.GetIndexDescriptor(slot), slot, table.DataFile().Fields(),
                              cursor.GetLocaleID());
      TBTree tree(file, slot, layout, &table, &cursor);
      EXPECT_TRUE(tree.VerifyTree(table.GetPhysicalRecordCount())) << "slot " << int(slot);
      EXPECT_EQ(tree.TotalCount(), table.DataFile().GetRecordCount()) << "slot " << int(slot);
    }
  }

  // The records' bytes on disk, every buffered change written first.
  static std::vector<uint8_t> DiskRecords(TDataCursor& cursor) {
    cursor.FlushBuffers(true, false, false, false, false);
    TDataFile& file = cursor.Table()->DataFile();
    std::vector<uint8_t> bytes(size_t{file.GetBlockCount()} * file.GetRecordLength());
    if (!bytes.empty())
      file.ReadBufferAt(file.GetDataOffset(), bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
  }

  // Both tables hold the same records and show them alike in every index.
  static void ExpectSameTables(TDataCursor& built, TDataCursor& twin) {
    TDataFile& a = built.Table()->DataFile();
    TDataFile& b = twin.Table()->DataFile();
    EXPECT_EQ(a.GetRecordCount(), b.GetRecordCount());
    EXPECT_EQ(a.GetLastRecordID(), b.GetLastRecordID());
    EXPECT_EQ(a.GetLastAutoInc(), b.GetLastAutoInc());
    EXPECT_EQ(a.GetNextFreeRecord(), b.GetNextFreeRecord());
    std::vector<uint8_t> x(built.GetRecordBufferLength()), y(twin.GetRecordBufferLength());
    std::vector<uint8_t> slots{PhysicalOrderSlot};
    for (uint8_t slot = 0; slot <= built.Table()->IndexFile()->GetIndexCount(); ++slot)
      slots.push_back(slot);
    for (uint8_t slot : slots) {
      built.SelectIndex(slot);
      twin.SelectIndex(slot);
      if (built.Navigator()) {
        EXPECT_EQ(built.Navigator()->GetRecordCount(), twin.Navigator()->GetRecordCount());
      }
      for (bool forward : {true, false}) {
        forward ? built.SetToBegin() : built.SetToEnd();
        forward ? twin.SetToBegin() : twin.SetToEnd();
        int seen = 0;
        for (;;) {
          const uint16_t ra = forward ? built.GetNextRecord(x) : built.GetPriorRecord(x);
          const uint16_t rb = forward ? twin.GetNextRecord(y) : twin.GetPriorRecord(y);
          ASSERT_EQ(ra, rb) << "slot " << int(slot) << " row " << seen;
          if (ra != 0) break;
          ASSERT_EQ(x, y) << "slot " << int(slot) << " row " << seen;
          if (built.Navigator()) {
            ASSERT_EQ(built.Navigator()->GetRecordNumber(), twin.Navigator()->GetRecordNumber());
          }
          ASSERT_EQ(built.GetBookmark(), twin.GetBookmark());
          ++seen;
        }
        EXPECT_EQ(seen, static_cast<int>(a.GetRecordCount()));
      }
    }
  }
};

TEST_P(ResultAppendTest, GivesTheTableRowByRowAppendsGive) {
  const TAppendCase& c = GetParam();
  if (c.Buffers != 0)
    Engine.ChangeSettings([&](TEngineSettings& s) { s.MaxTableDataBufferCount = c.Buffers; });
  auto built = NewResult("built");
  auto twin = NewResult("twin");
  if (c.Before > 0) {
    {
      TResultAppender appender(*built, c.Cap);
      for (int value = 0; value < c.Before; ++value) {
        auto row = Row(*built, 100000 + value);
        appender.Append(row);
      }
    }
    built->SelectIndex(PhysicalOrderSlot);
    std::vector<uint8_t> row(built->GetRecordBufferLength());
    built->SetToBegin();
    while (built->GetNextRecord(row) == 0) {
    }
    built->EmptyTable();
  }
  std::vector<int> values(static_cast<size_t>(c.Rows));
  for (int i = 0; i < c.Rows; ++i) values[static_cast<size_t>(i)] = i;
  if (c.Shuffled) std::shuffle(values.begin(), values.end(), std::mt19937(7));
  built->KeepRecordIDs = twin->KeepRecordIDs = c.KeptIDs;
  {
    TResultAppender appender(*built, c.Cap, c.Expected);
    EXPECT_TRUE(appender.Gathering());
    for (int value : values) {
      auto row = Row(*built, value);
      auto same = Row(*twin, value);
      if (c.KeptIDs) {
        built->SetBufferRecordID(row, static_cast<uint32_t>(10 + 2 * value));
        twin->SetBufferRecordID(same, static_cast<uint32_t>(10 + 2 * value));
      }
      appender.Append(row);
      twin->AppendRecord(same, false, false, true, true, true);
      EXPECT_EQ(built->GetBufferRecordNumber(row), twin->GetBufferRecordNumber(same));
    }
    appender.Finish();
  }
  built->KeepRecordIDs = twin->KeepRecordIDs = false;
  EXPECT_TRUE(DiskRecords(*built) == DiskRecords(*twin));
  EXPECT_EQ(built->Table()->DataFile().GetFileSize(), twin->Table()->DataFile().GetFileSize());
  ExpectSoundTrees(*built);
  ExpectSameTables(*built, *twin);

  // The built trees take later writes: appends that split full pages and
  // deletes that merge them.
  for (int value = c.Rows; value < c.Rows + 300; ++value) {
    auto row = Row(*built, value);
    built->AppendRecord(row, false);
    auto same = Row(*twin, value);
    twin->AppendRecord(same, false);
  }
  for (TDataCursor* cursor : {built.get(), twin.get()}) {
    cursor->SelectIndex(PhysicalOrderSlot);
    std::vector<uint8_t> row(cursor->GetRecordBufferLength());
    cursor->SetToBegin();
    int n = 0;
    while (cursor->GetNextRecord(row) == 0) {
      if (++n % 3 != 0) continue;
      ASSERT_EQ(cursor->GetCurrentRecord(row, true), 0);
      cursor->DeleteRecord(row, false);
    }
  }
  ExpectSoundTrees(*built);
  ExpectSameTables(*built, *twin);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ResultAppendTest,
    testing::Values(TAppendCase{"None", 0, false}, TAppendCase{"One", 1, false},
                    TAppendCase{"OneLeaf", 12, true}, TAppendCase{"ManyPagesInOrder", 1500, false},
                    TAppendCase{"ManyPagesShuffled", 1500, true},
                    TAppendCase{"PastTheKeyCap", 1500, true, 4000},
                    TAppendCase{"OneNoDigestKey", 1, false, size_t{64} << 20, false},
                    TAppendCase{"ManyPagesNoDigestKey", 1500, true, size_t{64} << 20, false},
                    TAppendCase{"PastTheKeyCapNoDigestKey", 1503, true, 4000, false},
                    TAppendCase{"KeptRecordIDsShuffled", 1500, true, size_t{64} << 20, false, true},
                    TAppendCase{"PastTheBuffers", 1500, true, size_t{64} << 20, false, false, 16},
                    TAppendCase{"PastTheBuffersManyRuns", 13000, false, size_t{64} << 20, false,
                                false, 16},
                    TAppendCase{"PastTheBuffersAndTheKeyCap", 1503, true, 4000, false, false, 16},
                    TAppendCase{"PastTheBuffersDigestKey", 1500, true, size_t{64} << 20, true,
                                false, 16},
                    TAppendCase{"RefilledFewer", 1500, true, size_t{64} << 20, false, false, 0,
                                2000},
                    TAppendCase{"RefilledMoreDigestKey", 1500, true, size_t{64} << 20, true,
                                false, 0, 700},
                    TAppendCase{"RefilledPastTheBuffers", 1500, true, size_t{64} << 20, false,
                                false, 16, 3000},
                    TAppendCase{"ExpectedAsMany", 1500, true, size_t{64} << 20, true, false, 16,
                                0, 1500},
                    TAppendCase{"ExpectedFewer", 1500, true, size_t{64} << 20, false, false, 0, 0,
                                700},
                    TAppendCase{"ExpectedMore", 1500, false, size_t{64} << 20, false, false, 16, 0,
                                5000},
                    TAppendCase{"ExpectedPastTheKeyCap", 1503, true, 4000, false, false, 16, 0,
                                1503}),
    [](const auto& info) { return std::string(info.param.Name); });

// A result table whose "num" is required or limited refuses the row the
// cursor's append refuses, with the same error, after taking the rows before
// (the first row's num is 5).
struct TCheckedCase {
  const char* Name;
  bool Required;
  const char* Min;
  const char* Max;
  bool Null;  // the second row's num is NULL, else Num
  int32_t Num;
  uint16_t Code;
};

class ResultAppendCheckTest : public CursorTest, public testing::WithParamInterface<TCheckedCase> {
 protected:
  void CheckRows(bool hashIndex, int before);
};

// Also past the data cache's buffers, where rows without a digest key are
// put together in their slots of a run: a refused row leaves its slot to
// the row after it.
TEST_P(ResultAppendCheckTest, RefusesTheRowsTheCursorRefuses) {
  Engine.ChangeSettings([&](TEngineSettings& s) { s.MaxTableDataBufferCount = 16; });
  for (const bool hashIndex : {true, false}) {
    for (const int before : {1, 40}) {
      SCOPED_TRACE(std::string(hashIndex ? "digest key, " : "no digest key, ") +
                   std::to_string(before) + " rows before");
      CheckRows(hashIndex, before);
    }
  }
}

void ResultAppendCheckTest::CheckRows(bool hashIndex, int before) {
  const TCheckedCase& c = GetParam();
  TTableDefinition definition = ResultDefinition(hashIndex);
  definition.Fields[1].Required = c.Required ? 1 : 0;
  definition.Fields[1].MinValue = c.Min;
  definition.Fields[1].MaxValue = c.Max;
  auto cursor =
      NewCursor(*Db, std::string(hashIndex ? "checked" : "nodigest") + std::to_string(before));
  cursor->Temporary = true;
  cursor->Exclusive = true;
  cursor->NoTriggers = true;
  cursor->CreateTable(definition, {}, true);
  cursor->Open();
  auto row = [&](const int32_t* num) {
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    cursor->InitRecord(record);
    cursor->SetFieldData(2, record, reinterpret_cast<const uint8_t*>(num), num ? 4 : 0);
    return record;
  };
  TResultAppender appender(*cursor);
  ASSERT_TRUE(appender.Gathering());
  const int32_t five = 5, six = 6;
  for (int i = 0; i < before; ++i) {
    auto first = row(&five);
    appender.Append(first);
  }
  auto refused = row(c.Null ? nullptr : &c.Num);
  const uint32_t taken = static_cast<uint32_t>(before) + (c.Code == 0 ? 1u : 0u);
  EXPECT_EQ(ErrorCodeOf([&] { appender.Append(refused); }), c.Code);
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), taken);
  // A refused row leaves the appender going through the cursor's append.
  auto after = row(&six);
  appender.Append(after);
  // The rows taken are whole, their digests made, whatever became of the
  // one after them.
  appender.Finish();
  cursor->SelectIndex(PhysicalOrderSlot);
  cursor->SetToBegin();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<int32_t> nums;
  while (cursor->GetNextRecord(record) == 0) {
    EXPECT_EQ(cursor->GetBufferRecordHash(record), cursor->ComputeRecordHash(record));
    int32_t num = 0;
    EXPECT_FALSE(cursor->GetFieldData(
        2, record, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&num), sizeof num)));
    nums.push_back(num);
  }
  std::vector<int32_t> expected(static_cast<size_t>(before), five);
  if (c.Code == 0) expected.push_back(c.Num);
  expected.push_back(six);
  EXPECT_EQ(nums, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultAppendCheckTest,
    testing::Values(TCheckedCase{"RequiredNull", true, "", "", true, 0, TOLVAN_REQDERR},
                    TCheckedCase{"BelowTheMinimum", false, "5", "", false, 4, TOLVAN_MINVALERR},
                    TCheckedCase{"AboveTheMaximum", false, "", "9", false, 10, TOLVAN_MAXVALERR},
                    TCheckedCase{"WithinTheLimits", true, "5", "9", false, 9, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// Rows written in runs, or through the cache's buffers (a digest key keeps
// them there), stop at the engine's limits where the cursor's appends stop:
// the file size limits small files, the record count large ones. The header
// is set so that the rows take the last two blocks that may be appended,
// the last block may still grow, and the row after it is refused
// (TOLVAN_TABLEFULL), the rows before it kept.
TEST_F(CursorTest, ResultAppenderStopsAtTheBlockTheLimitsRefuse) {
  for (const auto& [large, digestKey] : {std::pair{false, false}, std::pair{true, false},
                                         std::pair{false, true}, std::pair{true, true}}) {
    SCOPED_TRACE(std::string(large ? "large files" : "small files") +
                 (digestKey ? ", through the cache" : ", in runs"));
    Engine.ChangeSettings([&](TEngineSettings& s) {
      s.LargeFileSupport = large;
      s.MaxTableDataBufferCount = 16;
    });
    auto cursor = NewCursor(*Db, std::string("full") + (large ? "L" : "S") + (digestKey ? "D" : ""));
    cursor->Temporary = true;
    cursor->Exclusive = true;
    cursor->NoTriggers = true;
    cursor->CreateTable(ResultDefinition(digestKey), {}, true);
    cursor->Open();
    TDataFile& file = cursor->Table()->DataFile();
    const TGrowthLimit limit =
        GrowthLimitOf(ComputeEngineLimits(large), file.GetDataOffset(), file.GetRecordLength());
    ASSERT_EQ(limit.CountFirst, large);
    const uint32_t lastToGrow = limit.LastToGrow;
    TResultAppender appender(*cursor);
    ASSERT_TRUE(appender.Gathering());
    auto header = file.GetHeader();
    PutLE32(&header[29], lastToGrow - 1);  // the next new block
    file.RestoreHeader(header);
    std::vector<uint8_t> row(cursor->GetRecordBufferLength());
    for (uint32_t count = lastToGrow - 2; count <= lastToGrow + 1; ++count) {
      SCOPED_TRACE(count);
      ASSERT_EQ(file.GetBlockCount(), count);
      cursor->InitRecord(row);
      const uint16_t error = ErrorCodeOf([&] { appender.Append(row); });
      EXPECT_EQ(error, count <= lastToGrow ? 0 : TOLVAN_TABLEFULL);
      EXPECT_EQ(file.GetBlockCount(), count <= lastToGrow ? count + 1 : count);
    }
    EXPECT_EQ(file.GetRecordCount(), 3u);
  }
}

// A table that is not an empty temporary result of this cursor alone takes
// every row through the cursor's append.
TEST_F(CursorTest, ResultAppenderPassesRowsOnWhenTheTableDoesNotQualify) {
  auto cursor = NewCursor(*Db, "kept");
  cursor->Exclusive = true;
  cursor->NoTriggers = true;
  cursor->CreateTable(ResultDefinition(), {}, true);
  cursor->Open();
  TResultAppender appender(*cursor);
  EXPECT_FALSE(appender.Gathering());
  std::vector<uint8_t> row(cursor->GetRecordBufferLength());
  cursor->InitRecord(row);
  appender.Append(row);
  EXPECT_EQ(cursor->Table()->DataFile().GetRecordCount(), 1u);
  cursor->SelectIndex(0);
  ASSERT_NE(cursor->Navigator(), nullptr);
  EXPECT_EQ(cursor->Navigator()->GetRecordCount(), 1u);
}

}  // namespace
}  // namespace tolvan
