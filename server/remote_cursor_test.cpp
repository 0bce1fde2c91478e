// The engine's remote cursor against a real server on 127.0.0.1: open,
// stepping through read-ahead blocks, records, locks, BLOBs, indexes,
// ranges, find and locate, filters with their callbacks, whole-table
// operations, text files and stream images, and replies damaged on the way.
#include "server/remote_cursor_fixture.h"

#include <filesystem>
#include <tuple>

namespace tolvan {

// Twelve rows and a block of five make the walk cross two block borders and end inside a third
// block, in either direction.
TEST_F(RemoteCursorTest, StepsThroughReadAheadBlocksBothWays) {
  AddRows(12);
  TDataCursor& c = Open("emp");
  EXPECT_EQ(c.GetRemoteRecordCount(), 12u);
  EXPECT_EQ(c.GetFieldCount(), 2);
  c.RemoteReadSize = 5;
  // Taken after the open and the count, so that just the walk's own requests are counted.
  const size_t before = Remote->Channel->Sent.size();
  EXPECT_EQ(Walk(c), Range(1, 12));
  // Five, five, and two with the end: one request per block.
  EXPECT_EQ(CountSent(REQUEST_GETNEXTRECORD, before), 3u);
  EXPECT_EQ(Walk(c, false), Range(12, 1));
  EXPECT_EQ(c.GetLastRequestCode(), REQUEST_GETPRIORRECORD);
  EXPECT_TRUE(c.IsBOF());
}

// Reply mode 2: the open's caller goes on under the request lock it kept.
TEST_F(RemoteCursorTest, OpenInReplyModeTwoKeepsTheRequestLock) {
  AddRows(2);
  TTestChannel& channel = *Remote->Channel;
  // The third case is an open that fails in mode 2: it must give the request lock back, as there
  // is no open cursor whose caller could release it.
  for (const auto& [table, mode, keeps] : std::vector<std::tuple<std::string, int, bool>>{
           {"emp", 0, false}, {"emp", 2, true}, {"nosuch", 2, false}}) {
    SCOPED_TRACE(table + " " + std::to_string(mode));
    TDataCursor& c = Closed(table);
    // The cursor of the case before is still open on "emp", so an exclusive open would get in its
    // way.
    c.Exclusive = false;
    if (table == "nosuch") {
      EXPECT_EQ(ErrorCodeOf([&] { c.Open(mode); }), TOLVAN_OSENOENT);
    } else {
      c.Open(mode);
    }
    EXPECT_EQ(channel.FreeForOtherThreads(), !keeps);
    if (!keeps) continue;
    // The thread that holds it goes on with its requests.
    std::vector<uint8_t> record(c.GetRecordBufferLength());
    c.SetToBegin();
    EXPECT_EQ(c.GetNextRecord(record), 0);
    EXPECT_FALSE(channel.FreeForOtherThreads());
    // The lock stays with this thread until it is given up here; the next case expects to find the
    // channel free.
    c.LeaveRequestLock();
    EXPECT_TRUE(channel.FreeForOtherThreads());
  }
}

// The first step fetches records 1 to 5 in one block, and what follows shows who still reads from
// that block.
TEST_F(RemoteCursorTest, CachedBlockOutlivesAFlushButNotARefresh) {
  AddRows(8);
  TDataCursor& c = Open("emp");
  c.RemoteReadSize = 5;
  std::vector<uint8_t> record(c.GetRecordBufferLength());
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(record), 0);
  ASSERT_EQ(c.GetNextRecord(record), 0);
  const size_t before = Remote->Channel->Sent.size();
  // Record 3 comes from the block already held, so the step after the flush sends nothing.
  c.FlushBuffers(true, false, false, false, false);
  ASSERT_EQ(c.GetNextRecord(record), 0);
  EXPECT_EQ(Num(c, record), 3);
  EXPECT_EQ(CountSent(REQUEST_GETNEXTRECORD, before), 0u);
  // Refresh drops the block but keeps the position: the next step fetches again and still gives 4,
  // although 4 was in the old block too.
  c.Refresh();
  ASSERT_EQ(c.GetNextRecord(record), 0);
  EXPECT_EQ(Num(c, record), 4);
  EXPECT_EQ(CountSent(REQUEST_GETNEXTRECORD, before), 1u);
}

TEST_F(RemoteCursorTest, TruncatedBlockFailsAtTheStepThatReadsPastItsEnd) {
  AddRows(6);
  TDataCursor& c = Open("emp");
  // Three records to a block, with five bytes cut off its end: the first two are still whole and
  // the third runs out of data. The damage shows when that record is read, not when the block
  // arrives.
  c.RemoteReadSize = 3;
  Remote->Channel->Tamper = [](uint16_t code, std::vector<uint8_t>& payload) {
    if (code == REQUEST_GETNEXTRECORD) payload.resize(payload.size() - 5);
  };
  std::vector<uint8_t> record(c.GetRecordBufferLength());
  c.SetToBegin();
  EXPECT_EQ(c.GetNextRecord(record), 0);
  EXPECT_EQ(c.GetNextRecord(record), 0);
  EXPECT_EQ(ErrorCodeOf([&] { c.GetNextRecord(record); }), TOLVAN_UNCOMPRESS);
}

TEST_F(RemoteCursorTest, ItemsLongerThanTheirPlaceAreRefused) {
  AddRows(2);
  TDataCursor& c = Open("emp");
  // A bookmark longer than any key.
  Remote->Channel->Tamper = [](uint16_t code, std::vector<uint8_t>& payload) {
    if (code != REQUEST_SETTOEND) return;
    auto items = Items(payload);
    // The bookmark is the eighth item of this reply. Rebuilding the payload gives it a matching
    // length prefix, so the reply is well formed and just the size of the item is wrong.
    items[7].assign(5000, 1);
    payload = Payload(items);
  };
  EXPECT_EQ(ErrorCodeOf([&] { c.SetToEnd(); }), TOLVAN_UNCOMPRESS);
  // A record longer than the record buffer.
  Remote->Channel->Tamper = [](uint16_t code, std::vector<uint8_t>& payload) {
    if (code != REQUEST_GETCURRECORD) return;
    auto items = Items(payload);
    items.back().resize(items.back().size() + 1);
    payload = Payload(items);
  };
  std::vector<uint8_t> record(c.GetRecordBufferLength());
  c.SetToBegin();
  // The channel is left undamaged for this step, so that the cursor stands on a real record before
  // the current one is asked for.
  Remote->Channel->Tamper = nullptr;
  ASSERT_EQ(c.GetNextRecord(record), 0);
  Remote->Channel->Tamper = [](uint16_t code, std::vector<uint8_t>& payload) {
    if (code != REQUEST_GETCURRECORD) return;
    auto items = Items(payload);
    // One byte over the length is enough: the item must be refused before it is copied past the
    // end of the caller's buffer.
    items.back().resize(items.back().size() + 1);
    payload = Payload(items);
  };
  EXPECT_EQ(ErrorCodeOf([&] { c.GetCurrentRecord(record, false); }), TOLVAN_UNCOMPRESS);

  // A result set's field list: at most 1023 descriptors, each whole.
  TDataCursor result(*Remote->Db, true);
  // The first case is one over the limit on the count; the other two give one descriptor fewer and
  // then more bytes than 768.
  for (const auto& [count, width] :
       std::vector<std::pair<uint16_t, size_t>>{{1024, 768}, {1, 700}, {1, 800}}) {
    std::vector<std::vector<uint8_t>> items;
    // The count travels as two bytes, low byte first: 1024 becomes 0, 4.
    items.push_back({static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
    items.emplace_back(width, 0);
    const std::vector<uint8_t> payload = Payload(items);
    TReplyReader reader(payload.data(), payload.size());
    // The reader is handed straight to the cursor, so no request is sent and the channel plays no
    // part.
    EXPECT_EQ(ErrorCodeOf([&] { result.ReadFieldDefs(reader); }), TOLVAN_UNCOMPRESS)
        << count << " of " << width;
  }
}

// Follows one record through append, edit and delete while a second client tries to edit it, to
// show when the edit lock is held and when a copy counts as stale.
TEST_F(RemoteCursorTest, AppendModifyDeleteAndEditLocks) {
  TDataCursor& c = Open("emp");
  std::vector<uint8_t> record(c.GetRecordBufferLength());
  c.InitRecord(record);
  c.SetFieldText(1, record, "new");
  SetNum(c, record, 42);
  c.AppendRecord(record);
  EXPECT_EQ(Nums(), std::vector<int32_t>{42});
  EXPECT_EQ(c.GetRemoteRecordCount(), 1u);

  // An edit starts from the record as it was read.
  ASSERT_EQ(c.GetCurrentRecord(record, false), 0);
  // The second argument asks for the edit lock, which IsRecordLocked then shows on the client's
  // side.
  ASSERT_EQ(c.GetCurrentRecord(record, true), 0);
  const uint32_t n = c.GetPhysicalRecordNumber();
  EXPECT_TRUE(c.Table()->IsRecordLocked(n));
  // Another client cannot take the record meanwhile.
  Others.push_back(Connect("pc5678"));
  TDataCursor& other = Open("emp", false, Others.back().get());
  std::vector<uint8_t> theirs(other.GetRecordBufferLength());
  other.SetToBegin();
  ASSERT_EQ(other.GetNextRecord(theirs), 0);
  // The other client has read the record without trouble; it is the edit lock alone that is
  // refused.
  EXPECT_EQ(ErrorCodeOf([&] { other.GetCurrentRecord(theirs, true); }), TOLVAN_RECLOCKFAILED);

  SetNum(c, record, 43);
  // Writing the record also ends the edit and releases its lock.
  c.ModifyRecord(record);
  EXPECT_FALSE(c.Table()->IsRecordLocked(n));
  EXPECT_EQ(Nums(), std::vector<int32_t>{43});
  // The other client's copy is stale now; read again, it edits in turn.
  EXPECT_EQ(ErrorCodeOf([&] { other.GetCurrentRecord(theirs, true); }), TOLVAN_KEYORRECDELETED);
  ASSERT_EQ(other.GetCurrentRecord(theirs, false), 0);
  ASSERT_EQ(other.GetCurrentRecord(theirs, true), 0);
  // Ends the edit without a write. The first client deletes this record next and must not find it
  // locked.
  other.CancelRecord();

  // A delete names the record as it was last read.
  ASSERT_EQ(c.GetCurrentRecord(record, false), 0);
  c.DeleteRecord(record);
  EXPECT_TRUE(Nums().empty());
  EXPECT_EQ(c.GetRemoteRecordCount(), 0u);
}

// A semaphore is known by its number and held by one client at a time. A refusal is a plain false
// and not an error, and 5 can be had by the other client once its holder has let it go.
TEST_F(RemoteCursorTest, TableLocksAndSemaphores) {
  AddRows(2);
  TDataCursor& c = Open("emp");
  Others.push_back(Connect("pc5678"));
  TDataCursor& other = Open("emp", false, Others.back().get());
  EXPECT_TRUE(c.LockSemaphore(5));
  EXPECT_FALSE(other.LockSemaphore(5));
  EXPECT_TRUE(other.LockSemaphore(6));
  EXPECT_TRUE(c.UnlockSemaphore(5));
  EXPECT_TRUE(other.LockSemaphore(5));
  // The table lock is taken while the other client has the table open and holds semaphores 5 and
  // 6, neither of which stands in its way.
  c.LockTable();
  EXPECT_TRUE(c.Table()->IsTableLocked());
  c.UnlockTable();
  EXPECT_FALSE(c.Table()->IsTableLocked());
}

// Reads go again after a lost reply; anything that changes the server's
// data or locks never does.
TEST_F(RemoteCursorTest, OnlyRequestsThatChangeNothingMaySendAgain) {
  AddRows(3);
  TDataCursor& c = Open("emp");
  std::vector<uint8_t> record(c.GetRecordBufferLength());
  Walk(c);
  c.SetToBegin();
  c.GetNextRecord(record);
  c.GetCurrentRecord(record, false);
  c.Refresh();
  // Takes the edit lock that the ModifyRecord after it works under.
  c.GetCurrentRecord(record, true);
  c.ModifyRecord(record);
  c.AppendRecord(record);
  c.DeleteRecord(record);
  c.LockSemaphore(1);
  c.GetTableSize();
  // The request for the current record is missing from this list because it was sent with both
  // flags, once as a plain read and once with the edit lock, and ExpectResendFlags wants the same
  // flag every time.
  const std::map<uint16_t, bool> expected = {
      {REQUEST_GETNEXTRECORD, true}, {REQUEST_SETTOBEGIN, true},    {REQUEST_REFRESH, true},
      {REQUEST_TABLESIZE, true},     {REQUEST_OPENCURSOR, false},   {REQUEST_MODIFYRECORD, false},
      {REQUEST_APPENDRECORD, false}, {REQUEST_DELETERECORD, false}, {REQUEST_LOCKSEMAPHORE, false},
  };
  ExpectResendFlags(expected);
  // A read with the edit lock takes a lock: never sent twice.
  bool lockedRead = false;
  for (const auto& sent : Remote->Channel->Sent)
    if (sent.Code == REQUEST_GETCURRECORD && !sent.ChangesNothing) lockedRead = true;
  EXPECT_TRUE(lockedRead);
}

// Writes a long BLOB with a new record, reads it back through a second cursor, shortens it there
// and checks the new length through the first.
TEST_F(RemoteCursorTest, BlobValuesTravelWithTheirRecords) {
  TTableDefinition definition = SmallDefinition();
  definition.Fields.push_back(MakeField(3, "memo", fldBLOB, fldstMEMO));
  TDataCursor& maker = Closed("memos");
  maker.CreateTable(definition, {}, false);
  ASSERT_TRUE(std::filesystem::exists(DataFolder + "/memos.dat"));

  TDataCursor& c = Open("memos");
  std::vector<uint8_t> record(c.GetRecordBufferLength());
  const std::string text(70000, 'x');
  c.InitRecord(record);
  SetNum(c, record, 1);
  // The record is new, so its BLOB opens with length 0.
  EXPECT_EQ(c.OpenBlob(3, record, false, BlobReadWrite), 0);
  c.PutBlob(3, record, false, 0, static_cast<int64_t>(text.size()),
            reinterpret_cast<const uint8_t*>(text.data()));
  // The value put into the buffer's BLOB reaches the table with this append, so the BLOBs are not
  // freed until after it.
  c.AppendRecord(record);
  c.FreeAllBlobs(true, false);

  TDataCursor& reader = Open("memos");
  std::vector<uint8_t> read(reader.GetRecordBufferLength());
  reader.SetToBegin();
  ASSERT_EQ(reader.GetNextRecord(read), 0);
  // The BLOB is about to be opened for writing, so the record is read with the edit lock first.
  ASSERT_EQ(reader.GetCurrentRecord(read, true), 0);
  // OpenBlob answers the length of the value, here 70000, which is also what GetBlob must return
  // for a full read.
  ASSERT_EQ(reader.OpenBlob(3, read, false, BlobReadWrite), static_cast<int32_t>(text.size()));
  std::string back(text.size(), '\0');
  EXPECT_EQ(reader.GetBlob(3, read, false, 0, static_cast<int64_t>(back.size()),
                           reinterpret_cast<uint8_t*>(back.data())),
            static_cast<int32_t>(text.size()));
  EXPECT_EQ(back, text);
  // Shortened and written back with its record.
  reader.TruncateBlob(3, read, false, 3);
  // The shortened value is written with the record while the BLOB is still open; freeing it first
  // would leave ModifyRecord without the change.
  reader.ModifyRecord(read);
  reader.FreeBlob(3, read, false);
  EXPECT_EQ(reader.OpenBlobCount(), 0u);

  // The cursor that wrote 70000 bytes reads the record afresh, and now gets the length 3.
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(record), 0);
  EXPECT_EQ(c.OpenBlob(3, record, false, BlobRead), 3);
  c.FreeBlob(3, record, false);
}

TEST_F(RemoteCursorTest, IndexesRangesFindAndLocate) {
  // Appended in descending order, so that the new index's order shows.
  Closed("nums").CreateTable(SmallDefinition(), {}, false);
  // Opened exclusively because an index is added to the table and deleted again.
  TDataCursor& c = Open("nums", true);
  std::vector<uint8_t> row(c.GetRecordBufferLength());
  for (int i = 10; i >= 1; --i) {
    c.InitRecord(row);
    c.SetFieldText(1, row, "row " + std::to_string(i));
    SetNum(c, row, i);
    c.AppendRecord(row);
  }
  // Without "bynum" the rows come as they were appended, 10 down to 1, so a later walk from 1 to
  // 10 can only come from the new index.
  EXPECT_EQ(Walk(c), Range(10, 1));
  TIndexDescriptor byNum;
  byNum.Name = "bynum";
  byNum.FieldNumbers[0] = 2;
  EXPECT_TRUE(c.AddSecondaryIndex(byNum));
  c.SetIndexName("bynum");
  EXPECT_EQ(c.GetBookmarkSize(), c.GetKeySize());
  EXPECT_EQ(Walk(c), Range(1, 10));

  std::vector<uint8_t> low(c.GetRecordBufferLength()), high(c.GetRecordBufferLength());
  c.InitRecord(low);
  c.InitRecord(high);
  SetNum(c, low, 3);
  SetNum(c, high, 6);
  // The limits are record buffers of which one key field counts, and both ends belong to the
  // range: 3 to 6 are four records, which is also the count the server reports while the range is
  // set.
  c.SetRange(false, low, 1, high, 1);
  EXPECT_EQ(Walk(c), Range(3, 6));
  EXPECT_EQ(c.GetRemoteRecordCount(), 4u);
  c.ResetRange();
  EXPECT_EQ(Walk(c).size(), 10u);

  std::vector<uint8_t> found(c.GetRecordBufferLength());
  // The lower limit's buffer is used again as the search key; the range has been reset and no
  // longer depends on it.
  SetNum(c, low, 7);
  EXPECT_TRUE(c.Find(false, low, found));
  EXPECT_EQ(Num(c, found), 7);
  SetNum(c, low, 70);
  EXPECT_FALSE(c.Find(false, low, found));

  c.InitRecord(low);
  c.SetFieldText(1, low, "row 9");
  // Locate compares the fields listed here, not the key of the active index: the text is in field
  // 1 while "bynum" orders by field 2.
  const int32_t fields[] = {1};
  EXPECT_TRUE(c.Locate(fields, found, 0, false, low));
  EXPECT_EQ(Num(c, found), 9);
  // Reading the current record shows that the cursor itself moved to the match, and that `found`
  // was not merely filled in.
  std::vector<uint8_t> current(c.GetRecordBufferLength());
  ASSERT_EQ(c.GetCurrentRecord(current, false), 0);
  EXPECT_EQ(Num(c, current), 9);

  // Deletes the index the cursor is ordered by. The name is unknown from then on, and the walk is
  // back in the order of appending.
  c.DeleteIndex("bynum");
  EXPECT_EQ(ErrorCodeOf([&] { c.SetIndexName("bynum"); }), TOLVAN_INVALIDINDEXNAME);
  EXPECT_EQ(Walk(c), Range(10, 1));
}

// A search lands where a local cursor on the same table lands: nearest on
// the first key at or after the one searched (at the end past the last,
// the last record read),
// over a whole unique key, part of a key, and a descending index; exact
// searches that miss as locally. One request each.
TEST_F(RemoteCursorTest, SearchesLandWhereALocalCursorLands) {
  TTableDefinition definition = SmallDefinition();
  // The count leaves out slot 0: three more indexes fill slots 1 to 3.
  definition.IndexCount = 3;
  definition.Indexes[1].Name = "bynum";
  definition.Indexes[1].Unique = 1;
  definition.Indexes[1].FieldNumbers[0] = 2;
  definition.Indexes[2].Name = "bynumdown";
  definition.Indexes[2].Unique = 1;
  definition.Indexes[2].Descending = 1;
  definition.Indexes[2].DescendingFields[0] = 1;
  definition.Indexes[2].FieldNumbers[0] = 2;
  definition.Indexes[3].Name = "byboth";
  definition.Indexes[3].Unique = 1;
  definition.Indexes[3].FieldNumbers[0] = 1;
  definition.Indexes[3].FieldNumbers[1] = 2;
  Closed("near").CreateTable(definition, {}, false);
  TDataCursor& remote = Open("near");
  std::vector<uint8_t> row(remote.GetRecordBufferLength());
  // The nums are unique but "a" occurs twice, so in "byboth" the name alone does not settle which
  // record is meant.
  for (const auto& [name, num] :
       std::vector<std::pair<std::string, int32_t>>{{"a", 10}, {"a", 20}, {"b", 30}, {"c", 40}}) {
    remote.InitRecord(row);
    remote.SetFieldText(1, row, name);
    SetNum(remote, row, num);
    remote.AppendRecord(row);
  }
  TDataSession session(Engine);
  TDataCursor local(session.OpenDataDirectory("near", DataFolder));
  local.SetTableName("near");
  local.Open();

  // Fields is the number of key fields compared, with 0 for the whole key. Found is true for an
  // exact match alone, even when a nearest search lands on a record.
  struct TCase {
    std::string Index, Name;
    int32_t Num;
    uint32_t Fields;
    bool Nearest, Found;
    int32_t Lands;     // num of the record the cursor stands on
    bool Eof = false;  // past the last key, the last record read
  };
  // With the keys 10, 20, 30, 40, a nearest search for 25 lands on 30. "bynumdown" runs 40, 30,
  // 20, 10, so there 25 lands on 20, 45 on the first key, and 5 lies past the last. In "byboth"
  // the key ("a", 15) falls between ("a", 10) and ("a", 20), and "bb" by name alone goes on to
  // "c".
  const TCase cases[] = {
      {"bynum", "", 5, 0, true, false, 10},           {"bynum", "", 20, 0, true, true, 20},
      {"bynum", "", 25, 0, true, false, 30},          {"bynum", "", 45, 0, true, false, 40, true},
      {"bynum", "", 25, 0, false, false, 10},  // a miss stays
      {"bynumdown", "", 25, 0, true, false, 20},      {"bynumdown", "", 45, 0, true, false, 40},
      {"bynumdown", "", 5, 0, true, false, 10, true}, {"byboth", "a", 15, 2, true, false, 20},
      {"byboth", "b", 35, 2, true, false, 40},        {"byboth", "c", 50, 0, true, false, 40, true},
      {"byboth", "a", 20, 2, false, true, 20},        {"byboth", "b", 0, 1, true, true, 30},
      {"byboth", "bb", 0, 1, true, false, 40},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index + " " + c.Name + " " + std::to_string(c.Num) + " " +
                 std::to_string(c.Fields) + (c.Nearest ? " nearest" : " exact"));
    std::vector<std::tuple<bool, int32_t, bool>> landed;
    // The local cursor goes first, so landed[0] is its answer and landed[1] the remote one.
    for (TDataCursor* cursor : {&local, &remote}) {
      cursor->SetIndexName(c.Index);
      std::vector<uint8_t> key(cursor->GetRecordBufferLength());
      cursor->InitRecord(key);
      cursor->SetFieldText(1, key, c.Name);
      SetNum(*cursor, key, c.Num);
      // An exact miss leaves the cursor on the first record.
      std::vector<uint8_t> record(cursor->GetRecordBufferLength());
      // Both cursors start on a known record, since a miss in an exact search is expected to leave
      // them there: 10 for "bynum".
      cursor->SetToBegin();
      ASSERT_EQ(cursor->GetNextRecord(record), 0);
      const size_t before = Remote->Channel->Sent.size();
      const bool found = cursor->Find(false, key, record, 0, c.Nearest, c.Fields);
      landed.emplace_back(found, Num(*cursor, record), cursor->IsEOF());
      if (cursor == &remote) {
        // The single request has to bring back the result, the position and the record together.
        EXPECT_EQ(CountSent(REQUEST_FIND, before), 1u);
      }
    }
    // The expected values are checked against the local cursor first, so a failure tells a wrong
    // table of cases from a remote cursor that differs.
    EXPECT_EQ(landed[0], std::make_tuple(c.Found, c.Lands, c.Eof));
    EXPECT_EQ(landed[1], landed[0]);
  }
}

TEST_F(RemoteCursorTest, ExpressionAndCallbackFilters) {
  AddRows(10);
  TDataCursor& c = Open("emp");
  TFilter* over = c.AddFilter(nullptr, "num > 7", nullptr, false, {}, false, false, false, false);
  // A filter that was added has no effect until it is activated; deactivating keeps it on the
  // cursor, and dropping it takes it off the list.
  c.ActivateFilter(over);
  EXPECT_EQ(Walk(c), Range(8, 10));
  EXPECT_EQ(c.GetRemoteRecordCount(), 3u);
  c.DeactivateFilter(over);
  EXPECT_EQ(Walk(c), Range(1, 10));
  c.DropFilter(over);
  EXPECT_EQ(c.GetFilterCount(), 0u);

  int asked = 0;
  TDataCursor* self = &c;
  // This filter has no expression: the callback runs in the client and decides on the bytes of
  // each record it is given. It refers to locals of this test, so it must be dropped before they
  // go, as the cursor lives on until TearDown.
  TFilter* even = c.AddFilter(
      nullptr, {}, nullptr, false,
      [&](void*, std::span<const uint8_t> data, uint32_t) {
        ++asked;
        std::vector<uint8_t> record(data.begin(), data.end());
        return Num(*self, record) % 2 == 0;
      },
      false, false, false, false);
  c.ActivateFilter(even);
  EXPECT_EQ(Walk(c), (std::vector<int32_t>{2, 4, 6, 8, 10}));
  // Ten records have to be judged at least once each; the walk may ask about a record more than
  // once.
  EXPECT_GE(asked, 10);
  // A null filter stands for whatever filters the cursor has, so the walk after it sees ten
  // records again.
  c.DropFilter(nullptr);
  EXPECT_EQ(Walk(c).size(), 10u);
}

TEST_F(RemoteCursorTest, WholeTableOperations) {
  TDataCursor& made = Closed("made");
  made.CreateTable(SmallDefinition(), {}, false);
  EXPECT_TRUE(std::filesystem::exists(DataFolder + "/made.dat"));
  std::array<uint8_t, TableHeaderSize> header{};
  std::string password;
  made.GetDataHeader(header, password, 0);
  EXPECT_EQ(GetLE16(header.data() + 47), 2);  // the field count

  TDataCursor& c = Open("made", true);
  std::vector<uint8_t> record(c.GetRecordBufferLength());
  for (int i = 1; i <= 3; ++i) {
    c.InitRecord(record);
    SetNum(c, record, i);
    c.AppendRecord(record);
  }
  // The repair and the optimization run through the other cursor, which asks for the table
  // exclusively, so this one has to let go of it first.
  c.Close();
  std::vector<std::string> lines;
  made.SetLogHandler([&](const std::string& line) { lines.push_back(line); });
  EXPECT_TRUE(made.RepairTable(true, false, false, false));
  // The handlers refer to local vectors while the cursor outlives this test's body, so each is
  // taken off again after use.
  made.SetLogHandler(nullptr);
  std::vector<uint16_t> percents;
  made.SetProgressHandler([&](uint16_t percent) { percents.push_back(percent); });
  made.OptimizeTable("", true, false);
  made.SetProgressHandler(nullptr);

  made.RenameTable("made2");
  EXPECT_FALSE(std::filesystem::exists(DataFolder + "/made.dat"));
  EXPECT_TRUE(std::filesystem::exists(DataFolder + "/made2.dat"));
  // The rows are read under the new name through a fresh cursor, which shows that they survived
  // both the optimization and the rename.
  TDataCursor& renamed = Open("made2", true);
  EXPECT_EQ(Walk(renamed), Range(1, 3));
  // Emptying removes the rows and leaves the table open; deleting removes the file, and needs the
  // cursor closed first.
  renamed.EmptyTable();
  EXPECT_EQ(renamed.GetRemoteRecordCount(), 0u);
  EXPECT_TRUE(Walk(renamed).empty());
  renamed.Close();
  renamed.DeleteTable();
  EXPECT_FALSE(std::filesystem::exists(DataFolder + "/made2.dat"));
  EXPECT_EQ(ErrorCodeOf([&] { Open("made2"); }), TOLVAN_OSENOENT);
}

TEST_F(RemoteCursorTest, TextFilesAndStreamImages) {
  AddRows(4);
  TDataCursor& c = Open("emp");
  std::vector<TFieldDescriptor> fields = {c.GetFieldDescByIndex(1), c.GetFieldDescByIndex(2)};
  // The file name has no folder, and the text file appears in the database's folder on the
  // server's side.
  c.ExportTable("out.txt", ',', fields, "dd/mm/yyyy", "hh:nn:ss", '.', false, false);
  ASSERT_TRUE(std::filesystem::exists(DataFolder + "/out.txt"));

  const std::vector<uint8_t> image = c.SaveToStream(0, false);
  EXPECT_FALSE(image.empty());
  Closed("copy").CreateTable(SmallDefinition(), {}, false);
  TDataCursor& copy = Open("copy");
  // The image goes into an empty table of the same definition, so the walk shows the image's rows
  // and nothing else.
  copy.LoadFromStream(image, 0, false, false);
  EXPECT_EQ(Walk(copy), Range(1, 4));

  Closed("imported").CreateTable(SmallDefinition(), {}, false);
  TDataCursor& imported = Open("imported");
  std::vector<TFieldDescriptor> columns = fields;
  EXPECT_EQ(
      imported.ImportTable("out.txt", ',', columns, "dd/mm/yyyy", "hh:nn:ss", '.', false, false),
      4u);
  EXPECT_EQ(Walk(imported), Range(1, 4));
}

// The same cursor through the engine's own remote session: its requests
// share the session's connection with the database's transactions.
class RemoteCursorSessionTest : public DataServerTest {
 protected:
  void SetUp() override {
    DataServerTest::SetUp();
    // Installing comes before CreateSession, because the cast below relies on the engine making a
    // TDataSession.
    TDataSession::Install(ClientEngine);
    Client = &static_cast<TDataSession&>(ClientEngine.CreateSession());
    Client->SetRemote(true);
    Client->RemotePort = Server->MainPort();
    Client->RemoteUser = "bob";
    Client->RemotePassword = kPassword;
    Client->RemoteTimeout = 5;
    // Port, user and password are set by now. The order is fixed: connect, log in, and then send
    // the session's parameters over the logged-in connection.
    Client->Client().Connect();
    Client->Client().Login();
    Client->Client().SendSessionParams();
  }
  void TearDown() override {
    // Logs out while the server is still running; the base fixture's TearDown comes after.
    Client->Client().Logout();
    DataServerTest::TearDown();
  }

  TDataEngine ClientEngine;
  TDataSession* Client = nullptr;
};

TEST_F(RemoteCursorSessionTest, WritesFollowTheDatabasesTransaction) {
  AddRows(3);
  TDataDirectory& database = Client->OpenDataDirectory("Data", "");
  {
    // The inner block ends the cursor's life before the directory it stands on is closed.
    TDataCursor c(database);
    c.SetTableName("emp");
    c.Open();
    // With blocks of two, three or four rows take more than one fetch, so a block kept from before
    // a rollback would show in the next walk.
    c.RemoteReadSize = 2;
    std::vector<uint8_t> record(c.GetRecordBufferLength());
    auto walk = [&] {
      std::vector<int32_t> nums;
      c.SetToBegin();
      while (c.GetNextRecord(record) == 0) nums.push_back(NumOf(record));
      return nums;
    };
    EXPECT_EQ(walk(), (std::vector<int32_t>{1, 2, 3}));
    database.StartTransaction();
    record = Record("row 4", 4);
    c.AppendRecord(record);
    // The appended row is seen by the cursor of the session that holds the transaction, before any
    // commit.
    EXPECT_EQ(walk(), (std::vector<int32_t>{1, 2, 3, 4}));
    database.Rollback();
    EXPECT_EQ(walk(), (std::vector<int32_t>{1, 2, 3}));
    database.StartTransaction();
    record = Record("row 5", 5);
    c.AppendRecord(record);
    database.Commit(true, true);
  }
  // Row 4 went with the rollback and row 5 stayed with the commit.
  EXPECT_EQ(Nums(), (std::vector<int32_t>{1, 2, 3, 5}));
  Client->CloseDataDirectory(database);
}

}  // namespace tolvan
