// The read-ahead of a remote cursor with the default read size: a walk
// fetches growing blocks, so that reading many records takes few round
// trips, while a refresh still shows what other sessions changed.
#include <algorithm>
#include <functional>
#include <vector>

#include "engine/tables/remotecursor.h"
#include "server/remote_cursor_fixture.h"

namespace tolvan {

// The requests a walk of `rows` records makes when each block asks for
// twice the last one's records, from 1 up to `cap`; the end of the set
// comes as one more entry.
static size_t GrowingBlocks(size_t rows, size_t cap) {
  size_t requests = 0, read = 0;
  for (size_t size = 1; read <= rows; size = std::min(size * 2, cap)) {
    read += size;
    ++requests;
  }
  return requests;
}

TEST_F(RemoteCursorTest, AWalkWithTheDefaultReadSizeFetchesGrowingBlocks) {
  constexpr int kRows = 600;
  AddRows(kRows);
  TDataCursor& c = Open("emp");
  ASSERT_EQ(c.RemoteReadSize, 1u);
  struct TCase {
    bool Forward;
    uint16_t Code;
  };
  for (const TCase& t :
       {TCase{true, REQUEST_GETNEXTRECORD}, TCase{false, REQUEST_GETPRIORRECORD}}) {
    SCOPED_TRACE(t.Forward ? "forward" : "backward");
    const size_t before = Remote->Channel->Sent.size();
    EXPECT_EQ(Walk(c, t.Forward), t.Forward ? Range(1, kRows) : Range(kRows, 1));
    // Blocks of 1, 2, 4 .. 256 records and one more to the end: 10 requests
    // where one a record took 601.
    EXPECT_EQ(CountSent(t.Code, before),
              GrowingBlocks(kRows, TRemoteBlockCache::kMaxReadAheadRecords));
  }
  // A lone step after another request asks for one record again: the next
  // one is read where the server stands now.
  std::vector<uint8_t> record(c.GetRecordBufferLength());
  c.SetToBegin();
  const size_t before = Remote->Channel->Sent.size();
  ASSERT_EQ(c.GetNextRecord(record), 0);
  ASSERT_EQ(c.GetNextRecord(record), 0);
  ASSERT_EQ(c.GetNextRecord(record), 0);
  EXPECT_EQ(Num(c, record), 3);
  // One record, then two: the third step is read from the second block.
  EXPECT_EQ(CountSent(REQUEST_GETNEXTRECORD, before), 2u);
}

// Records read ahead are the server's as they were when read: a refresh
// drops them, and the walk goes on with what another session changed.
TEST_F(RemoteCursorTest, AChangeByAnotherSessionAfterABlockWasReadIsSeenAfterARefresh) {
  AddRows(20);
  TDataCursor& c = Open("emp");
  std::vector<uint8_t> record(c.GetRecordBufferLength());
  c.SetToBegin();
  // Blocks of 1, 2 and 4 records: records 5 to 7 are read ahead, unread.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(c.GetNextRecord(record), 0);
  ASSERT_EQ(Num(c, record), 4);

  Others.push_back(Connect("pc5678"));
  TDataCursor& other = Open("emp", false, Others.back().get());
  std::vector<uint8_t> theirs(other.GetRecordBufferLength());
  other.SetToBegin();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(other.GetNextRecord(theirs), 0);
  ASSERT_EQ(other.GetCurrentRecord(theirs, true), 0);
  SetNum(other, theirs, 500);
  other.ModifyRecord(theirs);
  ASSERT_EQ(other.GetNextRecord(theirs), 0);
  ASSERT_EQ(other.GetCurrentRecord(theirs, false), 0);
  other.DeleteRecord(theirs);

  c.Refresh();
  ASSERT_EQ(c.GetNextRecord(record), 0);
  EXPECT_EQ(Num(c, record), 500);
  ASSERT_EQ(c.GetNextRecord(record), 0);
  EXPECT_EQ(Num(c, record), 7);
}

// A request that answers the server cursor's place after a block left
// records unread: the client's place is put back first, so the cursor
// stays on the record it was on.
TEST_F(RemoteCursorTest, ATableLockAfterAReadAheadKeepsTheCursorsPlace) {
  AddRows(20);
  TDataCursor& c = Open("emp");
  std::vector<uint8_t> record(c.GetRecordBufferLength());
  c.SetToBegin();
  for (int i = 0; i < 4; ++i) ASSERT_EQ(c.GetNextRecord(record), 0);
  const uint32_t place = c.GetPhysicalRecordNumber();
  c.LockTable();
  EXPECT_EQ(c.GetPhysicalRecordNumber(), place);
  c.UnlockTable();
  ASSERT_EQ(c.GetNextRecord(record), 0);
  EXPECT_EQ(Num(c, record), 5);
}

// Any request that changes the cursor drops the records read ahead: the
// next step asks the server from the cursor's place and reads what the
// change left.
TEST_F(RemoteCursorTest, AChangeOfTheCursorDropsTheRecordsReadAhead) {
  {
    Closed("nums").CreateTable(SmallDefinition(), {}, false);
    TDataCursor& maker = Open("nums", true);
    std::vector<uint8_t> row(maker.GetRecordBufferLength());
    for (int i = 1; i <= 20; ++i) {
      maker.InitRecord(row);
      maker.SetFieldText(1, row, "row " + std::to_string(i));
      SetNum(maker, row, i);
      maker.AppendRecord(row);
    }
    TIndexDescriptor byNum;
    byNum.Name = "bynum";
    byNum.FieldNumbers[0] = 2;
    ASSERT_TRUE(maker.AddSecondaryIndex(byNum));
    maker.Close();
  }
  using TChange = std::function<void(TDataCursor&, std::vector<uint8_t>&)>;
  struct TCase {
    const char* Name;
    TChange Change;
    int32_t Next;  // the record the next step reads
  };
  const std::vector<TCase> cases{
      {"EditAndPost",
       [](TDataCursor& c, std::vector<uint8_t>& record) {
         ASSERT_EQ(c.GetCurrentRecord(record, true), 0);
         c.SetFieldText(1, record, "edited");
         c.ModifyRecord(record);
       },
       5},
      {"Filter",
       [](TDataCursor& c, std::vector<uint8_t>&) {
         c.ActivateFilter(
             c.AddFilter(nullptr, "num > 6", nullptr, false, {}, false, false, false, false));
       },
       7},
      {"Range",
       [](TDataCursor& c, std::vector<uint8_t>&) {
         std::vector<uint8_t> low(c.GetRecordBufferLength()), high(c.GetRecordBufferLength());
         c.InitRecord(low);
         c.InitRecord(high);
         SetNum(c, low, 9);
         SetNum(c, high, 12);
         c.SetRange(false, low, 1, high, 1);
         c.SetToBegin();
       },
       9},
      {"IndexSwitch", [](TDataCursor& c, std::vector<uint8_t>&) { c.SetIndexName(""); }, 5},
      // Last, as it takes record 4 away: the cursor stands on the record
      // after the deleted one, so the next step reads the one after that.
      {"Delete",
       [](TDataCursor& c, std::vector<uint8_t>& record) {
         ASSERT_EQ(c.GetCurrentRecord(record, false), 0);
         c.DeleteRecord(record);
       },
       6},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    TDataCursor& c = Open("nums");
    c.SetIndexName("bynum");
    std::vector<uint8_t> record(c.GetRecordBufferLength());
    c.SetToBegin();
    // Records 5 to 7 are read ahead, unread.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(c.GetNextRecord(record), 0);
    ASSERT_EQ(Num(c, record), 4);
    t.Change(c, record);
    const size_t before = Remote->Channel->Sent.size();
    ASSERT_EQ(c.GetNextRecord(record), 0);
    EXPECT_EQ(Num(c, record), t.Next);
    EXPECT_EQ(CountSent(REQUEST_GETNEXTRECORD, before), 1u);
    c.Close();
  }
}

// The sizes of the blocks asked: a read size above 1 as it stands; with 1,
// doubling while a walk goes on, up to the record cap and the reply's
// byte budget; one record when a walk starts over.
TEST(RemoteBlockCacheTest, NextBlockSizes) {
  using C = TRemoteBlockCache;
  const uint32_t wide = 8000;  // bytes a record
  const uint32_t wideCap = C::kReadAheadBytes / (wide + C::kEntryStateBytes);
  struct TCase {
    const char* Name;
    uint32_t ReadSize, RecordLength;
    std::vector<bool> GoesOn;  // per block after the first
    std::vector<uint32_t> Sizes;
  };
  const std::vector<TCase> cases{
      {"FixedReadSize", 5, 40, {true, false, true}, {5, 5, 5, 5}},
      {"Doubling", 1, 40, {true, true, true}, {1, 2, 4, 8}},
      {"StartsOver", 1, 40, {true, false, true}, {1, 2, 1, 2}},
      {"RecordCap",
       1,
       1,
       std::vector<bool>(10, true),
       {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
      {"ByteBudget", 1, wide, std::vector<bool>(5, true), {1, 2, 4, wideCap, wideCap, wideCap}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    C cache;
    std::vector<uint32_t> sizes{cache.NextSize(false, t.ReadSize, t.RecordLength)};
    for (bool goesOn : t.GoesOn)
      sizes.push_back(cache.NextSize(goesOn, t.ReadSize, t.RecordLength));
    EXPECT_EQ(sizes, t.Sizes);
  }
}

}  // namespace tolvan
