// The read-ahead of a remote cursor with the default read size: a walk
// fetches growing blocks, so that reading many records takes few round
// trips, while a refresh still shows what other sessions changed.
#include <algorithm>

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
    // 1, 2, 4 .. 256, 256: 10 requests where one a record took 601.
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

}  // namespace tolvan
