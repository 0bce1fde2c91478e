// Stepping through records and bookmarks, in index and in physical order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/storage/datafilebytes.h"
#include "engine/storage/filefaults.h"
#include "engine/storage/indexfile.h"
#include "engine/tables/cursornav_fixture.h"

namespace tolvan {
namespace {

class CursorNavTest : public CursorNavFixture, public testing::WithParamInterface<bool> {
 protected:
  using CursorNavFixture::Fixture;
  std::unique_ptr<TDataCursor> Fixture() { return Fixture(GetParam()); }
};

TEST_P(CursorNavTest, NextFromBofAndPriorFromEofVisitTheLiveRecords) {
  auto cursor = Fixture();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<int32_t> forward, backward;
  while (cursor->GetNextRecord(record) == 0) forward.push_back(Num(*cursor, record));
  EXPECT_TRUE(cursor->IsEOF());
  EXPECT_EQ(cursor->GetNextRecord(record), TOLVAN_EOF);
  EXPECT_EQ(record, std::vector<uint8_t>(record.size(), 0));
  while (cursor->GetPriorRecord(record) == 0) backward.push_back(Num(*cursor, record));
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_EQ(forward, (std::vector<int32_t>{10, 20, 40, 50}));
  EXPECT_EQ(backward, (std::vector<int32_t>{50, 40, 20, 10}));
  cursor->SetToEnd();
  ASSERT_EQ(cursor->GetPriorRecord(record), 0);
  EXPECT_EQ(Num(*cursor, record), 50);
  // Past the end a step forward stays there.
  cursor->SetToEnd();
  EXPECT_EQ(cursor->GetNextRecord(record), TOLVAN_EOF);
  EXPECT_TRUE(cursor->IsEOF());
}

// The server side takes the client's place before each request, wherever
// the server cursor stood before (at either end, on a record).
TEST_P(CursorNavTest, SyncToBookmarkTakesTheClientsPlace) {
  auto client = Fixture();
  auto server = NewCursor(*Db, "emp");
  server->PhysicalOrder = GetParam();
  server->Open();
  std::vector<uint8_t> record(client->GetRecordBufferLength());
  struct Case {
    const char* What;
    int Steps;  // the client's steps forward from the beginning
    bool Bof, Eof;
    int32_t Next, Prior;  // what a step each way gives then; 0: none
  } cases[] = {{"on a record", 2, false, false, 40, 10},
               {"on the last record", 4, false, false, 0, 40},
               {"before the first", 2, true, false, 10, 0},
               {"past the last", 2, false, true, 0, 50}};
  const char* starts[] = {"server before the first", "server past the last",
                          "server on the first record"};
  for (const Case& c : cases) {
    client->SetToBegin();
    for (int i = 0; i < c.Steps; ++i) ASSERT_EQ(client->GetNextRecord(record), 0);
    for (int start = 0; start < 3; ++start) {
      for (bool forward : {true, false}) {
        SCOPED_TRACE(std::string(c.What) + ", " + starts[start] +
                     (forward ? ", forward" : ", backward"));
        if (start == 1) {
          server->SetToEnd();
        } else {
          server->SetToBegin();
          if (start == 2) {
            ASSERT_EQ(server->GetNextRecord(record), 0);
          }
        }
        server->SyncToBookmark(client->GetBookmark(), c.Bof, c.Eof);
        EXPECT_EQ(server->IsBOF(), c.Bof);
        EXPECT_EQ(server->IsEOF(), c.Eof);
        const uint16_t code =
            forward ? server->GetNextRecord(record) : server->GetPriorRecord(record);
        const int32_t wanted = forward ? c.Next : c.Prior;
        EXPECT_EQ(code == 0 ? Num(*server, record) : 0, wanted);
      }
    }
  }
}

TEST_P(CursorNavTest, SetToCursorStandsOnTheOtherCursorsRecord) {
  auto cursor = Fixture();
  auto other = OpenCursor(*Db, "emp");
  std::vector<uint8_t> record(other->GetRecordBufferLength());
  // The other cursor before its first record has none to give.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetToCursor(*other); }), TOLVAN_RECNOTFOUND);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(other->GetNextRecord(record), 0);
  cursor->SetToCursor(*other);
  EXPECT_EQ(Num(*cursor, cursor->GetCurrentRecordData()), 40);
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  EXPECT_EQ(Num(*cursor, record), 50);
  // Once the record is gone this cursor cannot stand on it.
  auto writer = OpenCursor(*Db, "emp");
  ASSERT_TRUE(writer->SetToBookmark(Bookmark(*writer, 4)));
  ASSERT_EQ(writer->GetCurrentRecord(record, false), 0);
  writer->DeleteRecord(record);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetToCursor(*other); }), TOLVAN_RECNOTFOUND);
}

TEST_P(CursorNavTest, BookmarksLeadBackToTheirRecord) {
  auto cursor = Fixture();
  EXPECT_EQ(cursor->GetBookmarkSize(), GetParam() ? 4u : 5u);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  const std::vector<uint8_t> second = cursor->GetBookmark();
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  const std::vector<uint8_t> third = cursor->GetBookmark();
  EXPECT_EQ(cursor->CompareBookmarks(second, third), -1);
  EXPECT_EQ(cursor->CompareBookmarks(third, second), 1);
  EXPECT_EQ(cursor->CompareBookmarks(second, second), 0);
  EXPECT_TRUE(cursor->SetToBookmark(second));
  EXPECT_EQ(Num(*cursor, cursor->GetCurrentRecordData()), 20);
  // The deleted record's bookmark finds no record of its own.
  EXPECT_FALSE(cursor->SetToBookmark(Bookmark(*cursor, 3)));
}

// Another cursor deletes the record this one stands on: a step from there
// comes to the record next to it either way, passing none by.
TEST_P(CursorNavTest, AStepFromARecordAnotherCursorDeletedPassesNoneBy) {
  auto cursor = Fixture();
  auto writer = NewCursor(*Db, "emp");
  writer->PhysicalOrder = GetParam();
  writer->Open();
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  const auto deleteCurrent = [&] {
    std::vector<uint8_t> gone(writer->GetRecordBufferLength());
    ASSERT_TRUE(writer->SetToBookmark(cursor->GetBookmark()));
    ASSERT_EQ(writer->GetCurrentRecord(gone, false), 0);
    writer->DeleteRecord(gone);
  };
  const auto step = [&](bool forward) {
    const uint16_t code = forward ? cursor->GetNextRecord(record) : cursor->GetPriorRecord(record);
    return code == 0 ? Num(*cursor, record) : 0;
  };
  ASSERT_EQ(step(true), 10);
  ASSERT_EQ(step(true), 20);
  deleteCurrent();
  EXPECT_EQ(step(true), 40);
  EXPECT_EQ(step(true), 50);
  EXPECT_EQ(step(false), 40);
  deleteCurrent();
  EXPECT_EQ(step(false), 10);
  EXPECT_EQ(step(true), 50);
  // The last record gone: nothing comes after it, the one before it before.
  deleteCurrent();
  EXPECT_EQ(step(true), 0);
  EXPECT_EQ(step(false), 10);
  EXPECT_EQ(step(false), 0);
}

// A step hands over the record it stands on, the same as a read of the
// current record gives, with that record's number in its header; the
// bookmark written into a caller's bytes is the one GetBookmark gives,
// zeros off the records.
TEST_P(CursorNavTest, AStepReadsTheRecordItStandsOnAndItsBookmark) {
  auto cursor = Fixture();
  std::vector<uint8_t> stepped(cursor->GetRecordBufferLength());
  std::vector<uint8_t> current(cursor->GetRecordBufferLength());
  const auto expectPlace = [&](const char* where) {
    SCOPED_TRACE(where);
    std::vector<uint8_t> written(cursor->GetBookmarkSize() + 2, 0xEE);
    cursor->WriteBookmark(written);
    const std::vector<uint8_t> bookmark = cursor->GetBookmark();
    EXPECT_TRUE(std::equal(bookmark.begin(), bookmark.end(), written.begin()));
    // Bytes past the bookmark stay as they were.
    EXPECT_EQ(written[bookmark.size()], 0xEE);
    if (cursor->IsBOF() || cursor->IsEOF()) return;
    ASSERT_EQ(cursor->GetCurrentRecord(current, false), 0);
    EXPECT_EQ(stepped, current);
    EXPECT_EQ(cursor->GetBufferRecordNumber(stepped), cursor->GetPhysicalRecordNumber());
    EXPECT_TRUE(cursor->SetToBookmark(bookmark));
  };
  expectPlace("before the first");
  std::vector<int32_t> forward, backward;
  while (cursor->GetNextRecord(stepped) == 0) {
    forward.push_back(Num(*cursor, stepped));
    expectPlace("forward");
  }
  expectPlace("past the last");
  while (cursor->GetPriorRecord(stepped) == 0) {
    backward.push_back(Num(*cursor, stepped));
    expectPlace("backward");
  }
  EXPECT_EQ(forward, (std::vector<int32_t>{10, 20, 40, 50}));
  EXPECT_EQ(backward, (std::vector<int32_t>{50, 40, 20, 10}));
  std::vector<uint8_t> shorter(cursor->GetBookmarkSize() - 1);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->WriteBookmark(shorter); }), TOLVAN_INVALIDBLOBLEN);
}

// Walks the whole set forward and back, each from a cold cache: every
// record of `expected` comes once, in order, and the reads are runs, fewer
// than `maxReads` (a third of the records unless given).
void ExpectWalksInRuns(TDataCursor& cursor, const std::vector<int32_t>& expected,
                       int64_t maxReads = 0) {
  std::vector<uint8_t> record(cursor.GetRecordBufferLength());
  cursor.FlushBuffers(true, false, true, true, true);
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    cursor.Table()->DiscardBuffers(true, false, false);
    forward ? cursor.SetToBegin() : cursor.SetToEnd();
    TFileFaults::Reset();
    std::vector<int32_t> seen;
    while ((forward ? cursor.GetNextRecord(record) : cursor.GetPriorRecord(record)) == 0) {
      uint8_t num[4] = {};
      cursor.GetFieldData(2, record, num);
      seen.push_back(static_cast<int32_t>(GetLE32(num)));
    }
    if (!forward) std::reverse(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected);
    // Record by record, a read per record at least; in runs of half the
    // cache, a read of the run and one of the header for every eight.
    EXPECT_LT(TFileFaults::Count(TFileOp::Read),
              maxReads > 0 ? maxReads : static_cast<int64_t>(expected.size() / 3));
  }
}

// A walk in physical order through a table its data cache cannot hold reads
// the records it steps to in runs, either way, and still hands over every
// live record once, in order.
TEST_F(CursorNavFixture, APhysicalWalkReadsInRuns) {
  Engine.ChangeSettings([](TEngineSettings& s) { s.MaxTableDataBufferCount = 16; });
  auto cursor = Fixture(true);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  // The first one appended takes the place of the deleted record 3.
  std::vector<int32_t> expected = {10, 20, 60, 40, 50};
  for (int32_t num = 60; num <= 2000; num += 10) {
    AppendNum(*cursor, record, num);
    if (num > 60) expected.push_back(num);
  }
  ExpectWalksInRuns(*cursor, expected);
}

// A walk in the primary index, whose keys follow the records in the file,
// through a table its data cache cannot hold reads the records it steps to
// in runs of the keys ahead in the leaf, either way.
TEST_F(CursorNavFixture, AnIndexWalkReadsTheKeysAheadInRuns) {
  Engine.ChangeSettings([](TEngineSettings& s) { s.MaxTableDataBufferCount = 16; });
  auto cursor = Fixture(false);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<int32_t> expected = {10, 20, 40, 50};
  for (int32_t num = 60; num <= 2000; num += 10) {
    AppendNum(*cursor, record, num);
    expected.push_back(num);
  }
  ExpectWalksInRuns(*cursor, expected);
}

// Short records under leaves of many keys, in a cache with room for long
// runs: an index walk reads as far as the keys of the leaf go, in fewer
// reads (index pages counted) than runs of 256 records would take.
TEST_F(CursorNavFixture, AnIndexWalkOverShortRecordsReadsALeafsRecordsAtOnce) {
  Engine.ChangeSettings([](TEngineSettings& s) {
    s.MaxTableDataBufferCount = 8192;
    s.MaxTableDataBufferSize = 8 << 20;
  });
  TTableDefinition definition = SmallDefinition();
  definition.IndexPageSize = MaxIndexPageSize;
  Create(*Db, "short", definition);
  auto cursor = OpenCursor(*Db, "short");
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<int32_t> expected;
  for (int32_t num = 1; num <= 4000; ++num) {
    AppendNum(*cursor, record, num);
    expected.push_back(num);
  }
  ExpectWalksInRuns(*cursor, expected, static_cast<int64_t>(expected.size() / 256));
}

// Index walks from a cold cache over keys whose records mostly follow one
// another in the file, with keys out of file order and records whose keys
// lie elsewhere (gaps): in a small cache and in one with room for a leaf's
// records, either way, every record comes once, in order, in as many reads
// as the runs of the keys ahead take, counted with each key taken in turn,
// a run going on just past the last one taking twice its blocks.
TEST_F(CursorNavFixture, IndexWalkRunsOverFollowingAndBrokenLinksReadAsCounted) {
  struct TCase {
    const char* Name;
    int32_t Buffers;
    int64_t Reads[2];  // forward, backward
  };
  const TCase cases[] = {{"small", 16, {576, 511}}, {"large", 8192, {13, 100}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Engine.ChangeSettings([&](TEngineSettings& s) {
      s.MaxTableDataBufferCount = c.Buffers;
      s.MaxTableDataBufferSize = 8 << 20;
    });
    // The primary index on num.
    TTableDefinition definition = SmallDefinition();
    definition.IndexPageSize = MaxIndexPageSize;
    definition.Indexes[0].Unique = 1;
    definition.Indexes[0].FieldCount = 1;
    definition.Indexes[0].FieldNumbers[0] = 2;
    Create(*Db, c.Name, definition);
    auto cursor = OpenCursor(*Db, c.Name);
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    std::vector<int32_t> expected;
    for (int32_t n = 1; n <= 3000; ++n) {
      // Every 97th record's key comes before the one of the record ahead
      // of it; every 61st record's key after all the others.
      const int32_t num = 10 * n - (n % 97 == 0 ? 15 : 0) + (n % 61 == 0 ? 1000000 : 0);
      AppendNum(*cursor, record, num);
      expected.push_back(num);
    }
    std::sort(expected.begin(), expected.end());
    cursor->FlushBuffers(true, false, true, true, true);
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(forward ? "forward" : "backward");
      cursor->Table()->DiscardBuffers(true, false, false);
      forward ? cursor->SetToBegin() : cursor->SetToEnd();
      TFileFaults::Reset();
      std::vector<int32_t> seen;
      while ((forward ? cursor->GetNextRecord(record) : cursor->GetPriorRecord(record)) == 0) {
        seen.push_back(Num(*cursor, record));
      }
      if (!forward) std::reverse(seen.begin(), seen.end());
      EXPECT_EQ(seen, expected);
      EXPECT_EQ(TFileFaults::Count(TFileOp::Read), c.Reads[forward ? 0 : 1]);
    }
  }
}

// A temporary table of its cursor alone, walked in index order through a
// data cache that cannot hold it, takes the records the cache does not hold
// from the cursor's window rather than from buffers, and answers as a walk
// of a table that is not temporary (through the cache) does: the same
// records, record numbers, positions and bookmarks, either way, with the
// records changed during the walk as they are now, whether the change is
// still in the cache or only on disk.
TEST_F(CursorNavFixture, AWalkThroughTheWindowAnswersAsTheCache) {
  Engine.ChangeSettings([](TEngineSettings& s) { s.MaxTableDataBufferCount = 16; });
  std::vector<std::unique_ptr<TDataCursor>> cursors;
  for (const bool temporary : {true, false}) {
    auto cursor = NewCursor(*Db, temporary ? "temp" : "kept");
    cursor->Temporary = temporary;
    cursor->Exclusive = true;
    cursor->CreateTable(SmallDefinition(), {}, true);
    cursor->Open();
    std::vector<uint8_t> record(cursor->GetRecordBufferLength());
    for (int32_t num = 1; num <= 600; ++num) AppendNum(*cursor, record, num);
    cursor->FlushBuffers(true, false, false, false, false);
    cursor->SelectIndex(0);
    cursors.push_back(std::move(cursor));
  }
  TDataCursor& temp = *cursors[0];
  TDataCursor& kept = *cursors[1];
  // Record n's num set in the cache (its hash with it), as a write of this
  // process leaves it until its flush; with `written` flushed, and the cache
  // then dropped.
  auto change = [](TDataCursor& cursor, uint32_t n, int32_t num, bool written) {
    TDataTable& table = *cursor.Table();
    TRecord* buffer = nullptr;
    ASSERT_TRUE(table.GetRecordBuffer(&cursor, n, TBufferedFile::kNoDirection, false, buffer));
    std::vector<uint8_t> bytes(buffer->Data(), buffer->Data() + buffer->Size());
    uint8_t value[4];
    PutLE32(value, static_cast<uint32_t>(num));
    cursor.SetFieldData(2, bytes, value, sizeof value);
    cursor.SetBufferRecordHash(bytes, cursor.ComputeRecordHash(bytes));
    buffer->SetData(bytes.data());
    table.ReleaseRecordBuffer(buffer);
    if (!written) return;
    table.DataFile().FlushBuffers(false);
    table.DataFile().FreeAllBuffers();
  };
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    std::vector<uint8_t> a(temp.GetRecordBufferLength()), b(kept.GetRecordBufferLength());
    for (TDataCursor* cursor : {&temp, &kept}) forward ? cursor->SetToBegin() : cursor->SetToEnd();
    for (uint32_t step = 1;; ++step) {
      const uint16_t ra = forward ? temp.GetNextRecord(a) : temp.GetPriorRecord(a);
      ASSERT_EQ(ra, forward ? kept.GetNextRecord(b) : kept.GetPriorRecord(b)) << step;
      if (ra != 0) break;
      ASSERT_EQ(a, b) << step;
      ASSERT_EQ(temp.Navigator()->GetRecordNumber(), kept.Navigator()->GetRecordNumber());
      ASSERT_EQ(temp.GetBookmark(), kept.GetBookmark());
      const uint32_t n = temp.GetBufferRecordNumber(a);
      if (step == 300) {
        // The walk's record came through the window, not the cache.
        EXPECT_EQ(temp.Table()->DataFile().CachedBuffer(n), nullptr);
        EXPECT_NE(kept.Table()->DataFile().CachedBuffer(n), nullptr);
      }
      if (step % 50 != 10) continue;
      // A record a few steps on, then the next but one.
      const uint32_t ahead = forward ? n + 3 : n - 3;
      const uint32_t further = forward ? n + 5 : n - 5;
      const int32_t num = -static_cast<int32_t>(step);
      for (TDataCursor* cursor : {&temp, &kept}) {
        change(*cursor, ahead, num, false);
        change(*cursor, further, num - 1, true);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, CursorNavTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "PhysicalOrder" : "PrimaryIndex";
                         });

}  // namespace
}  // namespace tolvan

namespace tolvan {
namespace {

class CursorRangeTest : public CursorNavTest {};

TEST_F(CursorRangeTest, RangeOfKeysLimitsTheSetAndResetBringsAllBack) {
  auto cursor = Fixture(false);
  const auto low = Bookmark(*cursor, 2), high = Bookmark(*cursor, 5);
  cursor->SetRangeKeys(low.data(), high.data());
  EXPECT_EQ(cursor->Navigator()->GetRecordCount(), 3u);
  std::vector<uint8_t> record(cursor->GetRecordBufferLength());
  std::vector<int32_t> seen;
  while (cursor->GetNextRecord(record) == 0) seen.push_back(Num(*cursor, record));
  EXPECT_EQ(seen, (std::vector<int32_t>{20, 40, 50}));
  // A start above the end holds nothing.
  cursor->SetRangeKeys(high.data(), low.data());
  EXPECT_EQ(cursor->GetNextRecord(record), TOLVAN_EOF);
  cursor->ResetRange();
  EXPECT_EQ(cursor->Navigator()->GetRecordCount(), 4u);
}

}  // namespace
}  // namespace tolvan
