// Record blocks of the engine's remote cursor against a real server: block
// reads from every starting place, replies the server cut to its frame cap,
// blocks refreshed, added, updated and deleted, and a stream load whose
// failed changes the client decides.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "engine/tables/cursorblocks.h"
#include "engine/tables/streamimage.h"
#include "server/remote_cursor_fixture.h"

namespace tolvan {

namespace {

using TBlockRead =
    std::function<uint16_t(TDataCursor&, uint32_t&, std::span<uint8_t>, std::span<uint8_t>)>;

// A block as read: its result, the nums of its records and its bookmarks.
struct TReadBlock {
  uint16_t Result = 0;
  std::vector<int32_t> Nums;
  std::vector<std::vector<uint8_t>> Bookmarks;
};

TReadBlock ReadWith(TDataCursor& c, uint32_t wanted, const TBlockRead& read) {
  const size_t recordSize = c.GetRecordBufferLength(), bookmarkSize = c.GetBookmarkSize();
  std::vector<uint8_t> records(wanted * recordSize), bookmarks(wanted * bookmarkSize);
  uint32_t count = wanted;
  TReadBlock block;
  block.Result = read(c, count, records, bookmarks);
  EXPECT_LE(count, wanted);
  for (uint32_t i = 0; i < count; ++i) {
    const std::vector<uint8_t> record(
        records.begin() + static_cast<ptrdiff_t>(i * recordSize),
        records.begin() + static_cast<ptrdiff_t>((i + 1) * recordSize));
    block.Nums.push_back(RemoteCursorTest::Num(c, record));
    block.Bookmarks.emplace_back(
        bookmarks.begin() + static_cast<ptrdiff_t>(i * bookmarkSize),
        bookmarks.begin() + static_cast<ptrdiff_t>((i + 1) * bookmarkSize));
  }
  return block;
}

uint16_t First(TDataCursor& c, uint32_t& n, std::span<uint8_t> r, std::span<uint8_t> b) {
  return c.ReadFirstRecordBlock(n, r, b);
}
uint16_t Next(TDataCursor& c, uint32_t& n, std::span<uint8_t> r, std::span<uint8_t> b) {
  return c.ReadNextRecordBlock(n, r, b);
}
uint16_t Prior(TDataCursor& c, uint32_t& n, std::span<uint8_t> r, std::span<uint8_t> b) {
  return c.ReadPriorRecordBlock(n, r, b);
}
uint16_t Last(TDataCursor& c, uint32_t& n, std::span<uint8_t> r, std::span<uint8_t> b) {
  return c.ReadLastRecordBlock(n, r, b);
}

}  // namespace

class RemoteBlocksTest : public RemoteCursorTest {
 protected:
  // A cursor on "emp" holding the rows 1 to `rows`, and the bookmarks of
  // all of them.
  TDataCursor& OpenRows(int rows) {
    AddRows(rows);
    TDataCursor& c = Open("emp");
    All = ReadWith(c, static_cast<uint32_t>(rows), First).Bookmarks;
    c.SetToBegin();
    return c;
  }
  size_t SentCount() const { return Remote->Channel->Sent.size(); }

  std::vector<std::vector<uint8_t>> All;
};

struct TReadCase {
  const char* Name;
  std::function<void(TDataCursor&)> Before;
  // The read, given the bookmarks of all rows.
  std::function<uint16_t(TDataCursor&, const std::vector<std::vector<uint8_t>>&, uint32_t&,
                         std::span<uint8_t>, std::span<uint8_t>)>
      Read;
  uint32_t Count;
  std::vector<int32_t> Nums;
  uint16_t Result;
};

auto Plain(TBlockRead read) {
  return [read](TDataCursor& c, const std::vector<std::vector<uint8_t>>&, uint32_t& n,
                std::span<uint8_t> r, std::span<uint8_t> b) { return read(c, n, r, b); };
}

auto FromBookmark(size_t row, int32_t offset, bool back) {
  return [=](TDataCursor& c, const std::vector<std::vector<uint8_t>>& all, uint32_t& n,
             std::span<uint8_t> r, std::span<uint8_t> b) {
    return c.ReadBookmarkRecordBlock(offset, all[row - 1], back, n, r, b);
  };
}

auto ReadBlockOf(uint32_t count, TBlockRead read) {
  return [count, read](TDataCursor& c) { ReadWith(c, count, read); };
}

// Ten rows; each case is one request and reads what a local cursor would.
TEST_F(RemoteBlocksTest, BlockReadsFromEveryPlace) {
  const std::vector<TReadCase> cases = {
      {"FirstOfOne", {}, Plain(First), 1, {1}, 0},
      {"FirstOfFifty", {}, Plain(First), 50, Range(1, 10), TOLVAN_EOF},
      {"NextAfterAFirstBlock", ReadBlockOf(3, First), Plain(Next), 4, Range(4, 7), 0},
      {"NextAtTheEnd", [](TDataCursor& c) { c.SetToEnd(); }, Plain(Next), 5, {}, TOLVAN_EOF},
      {"LastOfFour", {}, Plain(Last), 4, Range(7, 10), 0},
      {"LastOfFiftyAtTheFront", {}, Plain(Last), 50, Range(1, 10), TOLVAN_BOF},
      {"PriorBeforeALastBlock", ReadBlockOf(4, Last), Plain(Prior), 3, Range(4, 6), 0},
      {"PriorAtTheBeginning",
       [](TDataCursor& c) { c.SetToBegin(); },
       Plain(Prior),
       2,
       {},
       TOLVAN_BOF},
      {"AbsoluteAfterPositionSeven",
       {},
       [](TDataCursor& c, const auto&, uint32_t& n, std::span<uint8_t> r, std::span<uint8_t> b) {
         return c.ReadAbsoluteRecordBlock(7, n, r, b);
       },
       5,
       Range(8, 10),
       TOLVAN_EOF},
      {"BookmarkOffsetOneIsTheNextRecord", {}, FromBookmark(5, 1, false), 2, {6, 7}, 0},
      {"BookmarkOffsetThree", {}, FromBookmark(5, 3, true), 50, Range(8, 10), TOLVAN_EOF},
  };
  TDataCursor& c = OpenRows(10);
  for (const TReadCase& k : cases) {
    SCOPED_TRACE(k.Name);
    c.SetToBegin();
    if (k.Before) k.Before(c);
    const size_t before = SentCount();
    const TReadBlock block = ReadWith(
        c, k.Count,
        [&](TDataCursor& cc, uint32_t& n, auto r, auto b) { return k.Read(cc, All, n, r, b); });
    EXPECT_EQ(block.Nums, k.Nums);
    EXPECT_EQ(block.Result, k.Result);
    EXPECT_EQ(SentCount() - before, 1u);
    for (size_t i = 0; i < block.Nums.size(); ++i) {
      EXPECT_EQ(block.Bookmarks[i], All[static_cast<size_t>(block.Nums[i]) - 1]);
    }
  }
}

TEST_F(RemoteBlocksTest, CursorStandsWhereTheBlockLeftIt) {
  TDataCursor& c = OpenRows(10);
  std::vector<uint8_t> record(c.GetRecordBufferLength());
  // After a forward block the next step reads the record after it.
  ReadWith(c, 3, First);
  ASSERT_EQ(c.GetNextRecord(record), 0);
  EXPECT_EQ(Num(c, record), 4);
  // Sent back to its bookmark, the cursor stands on it.
  ReadWith(c, 4, [&](TDataCursor& cc, uint32_t& n, auto r, auto b) {
    return cc.ReadBookmarkRecordBlock(1, All[1], true, n, r, b);
  });
  EXPECT_EQ(c.GetBookmark(), All[1]);
  ASSERT_EQ(c.GetNextRecord(record), 0);
  EXPECT_EQ(Num(c, record), 3);
  // The bookmark of a record that is gone reads nothing.
  ASSERT_EQ(c.GetCurrentRecord(record, false), 0);
  c.DeleteRecord(record);
  const TReadBlock gone = ReadWith(c, 4, [&](TDataCursor& cc, uint32_t& n, auto r, auto b) {
    return cc.ReadBookmarkRecordBlock(1, All[2], false, n, r, b);
  });
  EXPECT_EQ(gone.Result, TOLVAN_EOF);
  EXPECT_TRUE(gone.Nums.empty());
}

// A read-ahead block leaves the server's cursor further on than the
// client's: a block read first puts it back, once.
TEST_F(RemoteBlocksTest, BlockReadAfterAReadAheadStartsAtTheClientsPlace) {
  TDataCursor& c = OpenRows(12);
  c.RemoteReadSize = 5;
  std::vector<uint8_t> record(c.GetRecordBufferLength());
  ASSERT_EQ(c.GetNextRecord(record), 0);
  ASSERT_EQ(c.GetNextRecord(record), 0);
  const size_t before = SentCount();
  EXPECT_EQ(ReadWith(c, 3, Next).Nums, Range(3, 5));
  EXPECT_EQ(CountSent(REQUEST_REFRESH, before), 1u);
  // The read-ahead block is stale now: the next step asks again.
  ASSERT_EQ(c.GetNextRecord(record), 0);
  EXPECT_EQ(Num(c, record), 6);
  EXPECT_EQ(CountSent(REQUEST_GETNEXTRECORD, before), 1u);
  // Backwards alike, and a block read on a place the client shares sends
  // nothing more.
  ASSERT_EQ(c.GetPriorRecord(record), 0);
  ASSERT_EQ(c.GetPriorRecord(record), 0);
  EXPECT_EQ(Num(c, record), 4);
  const size_t beforePrior = SentCount();
  EXPECT_EQ(ReadWith(c, 2, Prior).Nums, Range(2, 3));
  EXPECT_EQ(SentCount() - beforePrior, 2u);
  EXPECT_EQ(ReadWith(c, 2, Prior).Nums, std::vector<int32_t>{1});
  EXPECT_EQ(SentCount() - beforePrior, 3u);
}

// A next block whose reply was refused moved the server's cursor all the
// same: the next block read puts it back first instead of skipping records.
TEST_F(RemoteBlocksTest, BlockReadAfterAFailedMoveStartsAtTheClientsPlace) {
  TDataCursor& c = OpenRows(10);
  EXPECT_EQ(ReadWith(c, 3, First).Nums, Range(1, 3));
  Remote->Channel->Tamper = [](uint16_t code, std::vector<uint8_t>& payload) {
    if (code != REQUEST_READNEXTRECORDBLOCK) return;
    auto items = Items(payload);
    items[2 + kStateItems].pop_back();
    payload = Payload(items);
  };
  std::vector<uint8_t> records(3 * c.GetRecordBufferLength()), bookmarks(3 * c.GetBookmarkSize());
  uint32_t count = 3;
  EXPECT_EQ(ErrorCodeOf([&] { c.ReadNextRecordBlock(count, records, bookmarks); }),
            TOLVAN_UNCOMPRESS);
  Remote->Channel->Tamper = nullptr;
  const size_t before = SentCount();
  EXPECT_EQ(ReadWith(c, 3, Next).Nums, Range(4, 6));
  EXPECT_EQ(CountSent(REQUEST_REFRESH, before), 1u);
  EXPECT_EQ(ReadWith(c, 3, Next).Nums, Range(7, 9));
  EXPECT_EQ(SentCount() - before, 3u);
}

// The next and prior blocks read from the server's place, which a lost
// reply's first run has moved: never sent twice. The others place
// themselves, or change records.
TEST_F(RemoteBlocksTest, OnlyBlockReadsThatPlaceThemselvesMaySendAgain) {
  TDataCursor& c = OpenRows(4);
  ReadWith(c, 2, Next);
  ReadWith(c, 2, Prior);
  ReadWith(c, 2, Last);
  ReadWith(c, 2, [](TDataCursor& cc, uint32_t& n, auto r, auto b) {
    return cc.ReadAbsoluteRecordBlock(1, n, r, b);
  });
  ReadWith(c, 2, [&](TDataCursor& cc, uint32_t& n, auto r, auto b) {
    return cc.ReadBookmarkRecordBlock(1, All[0], false, n, r, b);
  });
  std::vector<uint8_t> records(c.GetRecordBufferLength()), bookmark = All[0];
  c.RefreshRecordBlock(1, records, bookmark);
  uint32_t deleted = 0;
  c.DeleteRecordBlock(1, deleted, records, bookmark);
  const std::map<uint16_t, bool> expected = {
      {REQUEST_READFIRSTRECORDBLOCK, true},    {REQUEST_READNEXTRECORDBLOCK, false},
      {REQUEST_READPRIORRECORDBLOCK, false},   {REQUEST_READLASTRECORDBLOCK, true},
      {REQUEST_READABSOLUTERECORDBLOCK, true}, {REQUEST_READBOOKMARKRECORDBLOCK, true},
      {REQUEST_REFRESHRECORDBLOCK, true},      {REQUEST_DELETERECORDBLOCK, false},
  };
  ExpectResendFlags(expected);
}

TEST_F(RemoteBlocksTest, CountsNoBufferCanHoldAreRefusedBeforeSending) {
  TDataCursor& c = OpenRows(3);
  std::vector<uint8_t> records(c.GetRecordBufferLength()), bookmarks(c.GetBookmarkSize());
  const size_t before = SentCount();
  for (uint32_t wanted : {2u, 1u << 31, 0xFFFFFFFFu}) {
    SCOPED_TRACE(wanted);
    uint32_t count = wanted;
    EXPECT_EQ(ErrorCodeOf([&] { c.ReadNextRecordBlock(count, records, bookmarks); }),
              TOLVAN_INVALIDBLOBLEN);
    uint32_t deleted = 0;
    EXPECT_EQ(ErrorCodeOf([&] { c.DeleteRecordBlock(wanted, deleted, records, bookmarks); }),
              TOLVAN_INVALIDBLOBLEN);
  }
  EXPECT_EQ(SentCount(), before);
}

TEST_F(RemoteBlocksTest, TruncatedBlockRepliesAreRefused) {
  TDataCursor& c = OpenRows(4);
  const std::vector<std::pair<const char*, std::function<void(std::vector<std::vector<uint8_t>>&)>>>
      damages = {
          {"CountAboveTheAsked", [](auto& items) { PutLE32(items[1 + kStateItems].data(), 9); }},
          {"RecordsShort", [](auto& items) { items[2 + kStateItems].pop_back(); }},
          {"BookmarksMissing", [](auto& items) { items.pop_back(); }},
      };
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    Remote->Channel->Tamper = [&](uint16_t code, std::vector<uint8_t>& payload) {
      if (code != REQUEST_READFIRSTRECORDBLOCK) return;
      auto items = Items(payload);
      damage(items);
      payload = Payload(items);
    };
    std::vector<uint8_t> records(4 * c.GetRecordBufferLength(), 0xAB);
    std::vector<uint8_t> bookmarks(4 * c.GetBookmarkSize());
    uint32_t count = 4;
    EXPECT_EQ(ErrorCodeOf([&] { c.ReadFirstRecordBlock(count, records, bookmarks); }),
              TOLVAN_UNCOMPRESS);
    EXPECT_EQ(count, 4u);
  }
}

TEST_F(RemoteBlocksTest, RefreshAddUpdateAndDeleteBlocks) {
  TTableDefinition definition = SmallDefinition();
  definition.Fields.push_back(MakeField(3, "memo", fldBLOB, fldstMEMO));
  Closed("memos").CreateTable(definition, {}, false);
  TDataCursor& c = Open("memos");
  const size_t recordSize = c.GetRecordBufferLength(), bookmarkSize = c.GetBookmarkSize();
  auto values = [&](const std::string& name, int32_t num, const std::string& memo) {
    std::vector<uint8_t> block;
    std::vector<uint8_t> text(c.GetFieldDescByIndex(1).PhysicalSize, 0);
    std::copy(name.begin(), name.end(), text.begin());
    AppendBlockFieldValue(block, text.data(), text.size());
    uint8_t number[4];
    PutLE32(number, static_cast<uint32_t>(num));
    AppendBlockFieldValue(block, number, 4);
    AppendBlockBlobValue(block,
                         std::span(reinterpret_cast<const uint8_t*>(memo.data()), memo.size()));
    return block;
  };
  // Added: one with a memo, one with an empty memo.
  std::vector<std::vector<uint8_t>> marks;
  for (const auto& [num, memo] :
       std::vector<std::pair<int32_t, std::string>>{{1, "first memo"}, {2, ""}, {3, "third"}}) {
    std::vector<uint8_t> record(recordSize), bookmark(bookmarkSize);
    uint32_t count = 0;
    c.AddRecordBlock(count, values("row", num, memo), bookmark, record);
    ASSERT_EQ(count, 1u) << num;
    EXPECT_EQ(c.GetBufferStatus(record), 0);
    EXPECT_EQ(Num(c, record), num);
    marks.push_back(bookmark);
  }
  c.SetToBegin();
  std::vector<uint8_t> record(recordSize);
  ASSERT_EQ(c.GetNextRecord(record), 0);
  EXPECT_EQ(c.OpenBlob(3, record, false, BlobRead), 10);
  c.FreeBlob(3, record, false);
  ASSERT_EQ(c.GetNextRecord(record), 0);
  EXPECT_EQ(c.OpenBlob(3, record, false, BlobRead), 0);
  c.FreeBlob(3, record, false);

  // Updated by its bookmark.
  uint32_t count = 0;
  std::vector<uint8_t> bookmark = marks[1];
  c.UpdateRecordBlock(count, values("changed", 20, "now a memo"), bookmark, record);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(Num(c, record), 20);
  // A value block that does not fit the fields is refused before sending.
  const size_t before = SentCount();
  std::vector<uint8_t> shortValues = values("x", 1, "");
  shortValues.pop_back();
  EXPECT_EQ(ErrorCodeOf([&] { c.UpdateRecordBlock(count, shortValues, bookmark, record); }),
            TOLVAN_INVALIDBLOBLEN);
  EXPECT_EQ(SentCount(), before);

  // Deleted: three bookmarks, the second of a record that is gone already.
  auto other = Connect("pc5678");
  TDataCursor& theirs = Open("memos", false, other.get());
  std::vector<uint8_t> rec(recordSize);
  ASSERT_TRUE(theirs.SetToBookmark(marks[1]));
  ASSERT_EQ(theirs.GetCurrentRecord(rec, false), 0);
  theirs.DeleteRecord(rec);
  std::vector<uint8_t> records(3 * recordSize), bookmarks;
  for (const auto& mark : marks) bookmarks.insert(bookmarks.end(), mark.begin(), mark.end());
  // Refreshed first: the gone record says so.
  c.RefreshRecordBlock(3, records, bookmarks);
  const std::span<uint8_t> second(records.data() + recordSize, recordSize);
  EXPECT_EQ(c.GetBufferStatus(records), 0);
  EXPECT_EQ(c.GetBufferStatus(second), 1);
  EXPECT_EQ(c.GetBufferRecordNumber(second), TOLVAN_KEYORRECDELETED);
  uint32_t deleted = 0;
  c.DeleteRecordBlock(3, deleted, records, bookmarks);
  EXPECT_EQ(deleted, 2u);
  EXPECT_EQ(c.GetBufferRecordNumber(second), TOLVAN_KEYORRECDELETED);
  c.SetToBegin();
  EXPECT_EQ(c.GetNextRecord(record), TOLVAN_EOF);
  EXPECT_EQ(c.GetRemoteRecordCount(), 0u);
}

// The server cuts a block to fit its frame cap; the client reads on.
class RemoteCutBlocksTest : public RemoteBlocksTest {
 protected:
  RemoteCutBlocksTest() { FrameCap = 16 * 1024; }
};

TEST_F(RemoteCutBlocksTest, BlocksLongerThanAFrameArriveWhole) {
  constexpr int kRows = 800;
  TDataCursor& c = OpenRows(kRows);
  ASSERT_EQ(All.size(), static_cast<size_t>(kRows));
  const size_t before = SentCount();
  const TReadBlock first = ReadWith(c, kRows + 5, First);
  EXPECT_EQ(first.Nums, Range(1, kRows));
  EXPECT_EQ(first.Result, TOLVAN_EOF);
  EXPECT_GE(CountSent(REQUEST_READNEXTRECORDBLOCK, before), 2u);

  const TReadBlock last = ReadWith(c, kRows, Last);
  EXPECT_EQ(last.Nums, Range(1, kRows));
  EXPECT_EQ(last.Result, 0);

  const TReadBlock marked =
      ReadWith(c, kRows - 1, [&](TDataCursor& cc, uint32_t& n, auto r, auto b) {
        return cc.ReadBookmarkRecordBlock(1, All[0], true, n, r, b);
      });
  EXPECT_EQ(marked.Nums, Range(2, kRows));
  EXPECT_EQ(marked.Result, 0);
  EXPECT_EQ(c.GetBookmark(), All[0]);
}

// A client's handler answers each change of a stream that failed on the
// server; its answer decides the load.
class TAnswers : public IStreamErrorHandler {
 public:
  std::vector<uint8_t> Answers;
  std::vector<std::tuple<uint32_t, uint8_t, bool, uint16_t, size_t>> Calls;

  uint8_t StreamRecordError(uint32_t recordNumber, uint16_t, uint8_t changeKind, bool retry,
                            const ETOLVANEngineError& error, std::span<uint8_t> newRecord,
                            std::span<const uint8_t>) override {
    Calls.emplace_back(recordNumber, changeKind, retry, error.ErrorCode(), newRecord.size());
    const uint8_t answer = Answers.empty() ? StreamActionFail : Answers.front();
    if (!Answers.empty()) Answers.erase(Answers.begin());
    return answer;
  }
};

struct TRelayCase {
  const char* Name;
  std::vector<uint8_t> Answers;
  uint16_t Raised;
  size_t Calls;
  bool SecondIsRetry;
};

TEST_F(RemoteBlocksTest, RecordErrorsOfAStreamLoadAreAnsweredByTheClient) {
  // An image of three records by number, loaded as changes into a table
  // that has only the first: records 2 and 3 are not there to update.
  AddRows(3);
  const std::vector<uint8_t> image = Open("emp").SaveToStream(StreamWithIdentities, false);
  const std::vector<TRelayCase> cases = {
      {"Fail", {StreamActionFail}, TOLVAN_RECNOTFOUND, 1, false},
      {"Abort", {StreamActionAbort}, 0, 1, false},
      // An answer that is no action fails rather than skip a change unasked.
      {"NoAction", {3}, TOLVAN_RECNOTFOUND, 1, false},
      {"RetryThenFail", {StreamActionRetry, StreamActionFail}, TOLVAN_RECNOTFOUND, 2, true},
      {"NoHandler", {}, TOLVAN_RECNOTFOUND, 0, false},
  };
  for (const TRelayCase& k : cases) {
    SCOPED_TRACE(k.Name);
    const std::string table = std::string("copy") + k.Name;
    Closed(table).CreateTable(SmallDefinition(), {}, false);
    TDataCursor& copy = Open(table);
    std::vector<uint8_t> record(copy.GetRecordBufferLength());
    copy.InitRecord(record);
    SetNum(copy, record, 100);
    copy.AppendRecord(record);
    TAnswers handler;
    handler.Answers = k.Answers;
    if (k.Name != std::string("NoHandler")) copy.SetServerCallback(&handler);
    EXPECT_EQ(ErrorCodeOf([&] { copy.LoadFromStream(image, StreamChanges, false, true); }),
              k.Raised);
    copy.SetServerCallback(nullptr);
    ASSERT_EQ(handler.Calls.size(), k.Calls);
    if (k.Calls == 0) continue;
    EXPECT_EQ(handler.Calls[0], std::make_tuple(2u, StreamUpdate, false, TOLVAN_REMOTECALLBACK,
                                                size_t{copy.GetRecordBufferLength()}));
    if (k.Calls > 1) {
      EXPECT_EQ(std::get<2>(handler.Calls[1]), k.SecondIsRetry);
    }
    if (k.Raised != 0) continue;
    // A load that went on, or stopped quietly, kept the change before.
    copy.SetToBegin();
    ASSERT_EQ(copy.GetNextRecord(record), 0);
    EXPECT_EQ(Num(copy, record), 1);
  }
}

}  // namespace tolvan
