// Handles of the data requests: each session names only its own objects,
// and only as the kind the request names; forged input changes nothing.
#include <gtest/gtest.h>

#include "engine/base/errorcodes.h"
#include "server/testing/datakit.h"

namespace tolvan {
namespace {

using DataHandleTest = DataServerTest;

// Each case sends a cursor request with a handle that must not resolve, and expects the same
// refusal code whatever the reason.
TEST_F(DataHandleTest, HandlesOfNoLiveObjectOfTheSessionAreInvalid) {
  AddRows(3);
  auto a = Login("bob", "pc1");
  auto b = Login("bob", "pc2");
  const uint32_t dbA = a->OpenDatabase("Data");
  const uint32_t cursorA = a->Cursor(dbA);
  ASSERT_NE(cursorA, 0u);
  // Session b opens a database but no cursor. Fresh sessions start from the same handle numbers,
  // so a cursor of b's own could carry the number of cursorA and turn the foreign handle into a
  // valid one.
  const uint32_t dbB = b->OpenDatabase("Data");
  ASSERT_NE(dbB, 0u);
  const uint32_t freed = a->CreateCursor(dbA);
  ASSERT_EQ(a->Call(REQUEST_FREECURSOR, [&](TFrameWriter& w) { w.WriteU32(freed); }).Code, 0);
  // Makes another object after the free, so that the stale handle is tried once the session has
  // created something newer.
  a->Call(REQUEST_CREATESTMT, [&](TFrameWriter& w) { w.WriteU32(dbA); });

  struct TCase {
    const char* Name;
    TDataClient* Client;
    uint32_t Handle;
  };
  // dbA is live and belongs to the asking session, so that case fails on the kind of object alone.
  const TCase cases[] = {
      {"zero", a.get(), 0},
      {"another session's cursor", b.get(), cursorA},
      {"a freed cursor", a.get(), freed},
      {"a database given as a cursor", a.get(), dbA},
      {"a forged value", a.get(), 0xDEADBEEF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto reply = c.Client->Call(REQUEST_SETTOBEGIN, [&](TFrameWriter& w) { w.WriteU32(c.Handle); });
    EXPECT_EQ(reply.Code, TOLVAN_REMOTEINVREQUEST);
  }
  // A cursor given as a database, and a freed one given to close.
  EXPECT_EQ(a->Call(REQUEST_GETTABLENAMES, [&](TFrameWriter& w) { w.WriteU32(cursorA); }).Code,
            TOLVAN_REMOTEINVREQUEST);
  EXPECT_EQ(a->Call(REQUEST_FREECURSOR, [&](TFrameWriter& w) { w.WriteU32(freed); }).Code,
            TOLVAN_REMOTEINVREQUEST);
  // The session goes on after every refusal.
  EXPECT_EQ(a->Call(REQUEST_SETTOBEGIN, [&](TFrameWriter& w) { w.WriteU32(cursorA); }).Code, 0);
}

TEST_F(DataHandleTest, RecordsAndBookmarksMustHaveTheirExactWidth) {
  AddRows(2);
  auto c = Login();
  const uint32_t db = c->OpenDatabase("Data");
  const uint32_t cursor = c->Cursor(db);
  ASSERT_NE(cursor, 0u);
  const std::vector<uint8_t> good = Record("new", 9);
  // The bookmark the client holds for the cursor has the right width, so each case below departs
  // from a well-formed request by one byte in one item.
  const std::vector<uint8_t> bookmark = c->Known(cursor).Bookmark;
  ASSERT_EQ(bookmark.size(), KeySize());
  struct TCase {
    const char* Name;
    int RecordDelta;
    int BookmarkDelta;
  };
  const TCase cases[] = {{"record one byte short", -1, 0},
                         {"record one byte long", 1, 0},
                         {"bookmark one byte short", 0, -1},
                         {"bookmark one byte long", 0, 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    std::vector<uint8_t> record = good;
    // A delta of -1 converts to the largest size_t, and the unsigned sum wraps to the size less
    // one.
    record.resize(record.size() + k.RecordDelta);
    std::vector<uint8_t> mark = bookmark;
    mark.resize(mark.size() + k.BookmarkDelta);
    auto reply = c->Call(REQUEST_APPENDRECORD, [&](TFrameWriter& w) {
      w.WriteU32(cursor);
      w.WriteItem(mark.data(), mark.size());
      w.WriteByte(1);
      w.WriteByte(0);
      w.WriteItem(record.data(), record.size());
      w.WriteByte(0);
      w.WriteU32(0);
    });
    // A wrong width is reported as a malformed payload, not with the code used for a bad handle.
    EXPECT_EQ(reply.Code, TOLVAN_UNCOMPRESS);
  }
  // The rows from AddRows are still the only ones: no refused append left the record numbered 9
  // behind.
  EXPECT_EQ(Nums(), (std::vector<int32_t>{1, 2}));
}

TEST_F(DataHandleTest, CountsThePayloadDoesNotHoldAreRefusedBeforeAnythingIsSized) {
  auto c = Login();
  const uint32_t db = c->OpenDatabase("Data");
  // The payload carries a single name, so even 3 promises more than is there. The other two are
  // the extremes: 0x80000000 is the first value that turns negative as a signed 32-bit number,
  // 0xFFFFFFFF the largest count.
  for (uint32_t count : {0x80000000u, 0xFFFFFFFFu, 3u}) {
    SCOPED_TRACE(count);
    auto reply = c->Call(REQUEST_STARTTRANS, [&](TFrameWriter& w) {
      w.WriteU32(db);
      w.WriteU32(count);
      w.WriteText("emp");
    });
    EXPECT_EQ(reply.Code, TOLVAN_UNCOMPRESS);
  }
  // No transaction was started by any of them.
  EXPECT_EQ(c->Call(REQUEST_STARTTRANS,
                    [&](TFrameWriter& w) {
                      w.WriteU32(db);
                      // A count of zero with no names after it is well formed and is accepted.
                      w.WriteU32(0);
                    })
                .Code,
            0);
  EXPECT_EQ(c->Call(REQUEST_ROLLBACKTRANS, [&](TFrameWriter& w) { w.WriteU32(db); }).Code, 0);
}

// The fuzz target of the data requests names the objects of its fresh
// session by these handles.
TEST_F(DataHandleTest, AFreshSessionHandsOutItsFirstHandlesInOrder) {
  auto c = Login();
  const uint32_t memory = c->OpenDatabase("Memory");
  // In decimal the three handles are 1048576, 1048577 and 1048578: databases and cursors draw from
  // one sequence, so anything the session created earlier would shift them.
  EXPECT_EQ(memory, (1u << 20) | 0);
  EXPECT_EQ(c->CreateCursor(memory), (1u << 20) | 1);
  EXPECT_EQ(c->CreateCursor(memory), (1u << 20) | 2);
}

// A cursor that was never opened, or has been closed, has no table: every
// request that needs one is refused and the session goes on.
TEST_F(DataHandleTest, RequestsThatNeedAnOpenCursorRefuseOneNeverOpenedOrClosed) {
  // The two cursors reach the same state by different ways: CreateCursor only makes the handle,
  // while Cursor gives an open one that is then closed. Closing, unlike REQUEST_FREECURSOR, leaves
  // the handle valid, which the reopening at the end relies on.
  AddRows(2);
  auto c = Login();
  const uint32_t db = c->OpenDatabase("Data");
  const uint32_t neverOpened = c->CreateCursor(db);
  const uint32_t closed = c->Cursor(db);
  ASSERT_EQ(c->Call(REQUEST_CLOSECURSOR, [&](TFrameWriter& w) { w.WriteU32(closed); }).Code, 0);
  // A new request that works on a cursor's table belongs in this list, otherwise nothing here
  // checks that it refuses a cursor without one.
  const uint16_t codes[] = {
      REQUEST_SETTOBEGIN,
      REQUEST_SETTOEND,
      REQUEST_SETTORECNO,
      REQUEST_SETTOCURSOR,
      REQUEST_GETCURRECORD,
      REQUEST_GETNEXTRECORD,
      REQUEST_GETPRIORRECORD,
      REQUEST_APPENDRECORD,
      REQUEST_MODIFYRECORD,
      REQUEST_DELETERECORD,
      REQUEST_CANCELRECORD,
      REQUEST_FLUSHBUFFERS,
      REQUEST_FLUSHOSBUFFERS,
      REQUEST_REFRESH,
      REQUEST_SETTOBOOKMARK,
      REQUEST_FIND,
      REQUEST_LOCATE,
      REQUEST_SETRANGE,
      REQUEST_RESETRANGE,
      REQUEST_LOCKTABLE,
      REQUEST_UNLOCKTABLE,
      REQUEST_UNLOCKRECORD,
      REQUEST_LOCKSEMAPHORE,
      REQUEST_UNLOCKSEMAPHORE,
      REQUEST_OPENBLOB,
      REQUEST_FREEBLOB,
      REQUEST_FREEALLBLOBS,
      REQUEST_GETBLOB,
      REQUEST_PUTBLOB,
      REQUEST_TRUNCATEBLOB,
      REQUEST_GETBLOBSIZE,
      REQUEST_TEXTINDEXPARAMS,
      REQUEST_ADDEXPRFILTER,
      REQUEST_ADDCALLBACKFILTER,
      REQUEST_DROPFILTER,
      REQUEST_ACTIVATEFILTER,
      REQUEST_DEACTIVATEFILTER,
      REQUEST_READNEXTRECORDBLOCK,
      REQUEST_READFIRSTRECORDBLOCK,
      REQUEST_READABSOLUTERECORDBLOCK,
      REQUEST_READBOOKMARKRECORDBLOCK,
      REQUEST_REFRESHRECORDBLOCK,
      REQUEST_ADDRECORDBLOCK,
      REQUEST_DELETERECORDBLOCK,
  };
  // All requests run in one session, so a refusal that damaged it would show in the requests that
  // follow.
  for (const uint32_t handle : {neverOpened, closed}) {
    for (const uint16_t code : codes) {
      SCOPED_TRACE(testing::Message() << "request " << code << " on " << handle);
      // The handle and a few plausible items (flags, a number).
      auto reply = c->Call(code, [&](TFrameWriter& w) {
        // The same items go to every code, whether or not they fit its layout. The open-cursor
        // check therefore has to answer before the items are judged, or a misfit could be answered
        // with another code such as TOLVAN_UNCOMPRESS.
        w.WriteU32(handle);
        for (int i = 0; i < 5; ++i) w.WriteByte(0);
        w.WriteU32(1);
      });
      EXPECT_EQ(reply.Code, TOLVAN_REMOTEINVREQUEST);
    }
  }
  // The session goes on, and the cursor opens again.
  EXPECT_EQ(c->Call(REQUEST_OPENCURSOR,
                    [&](TFrameWriter& w) {
                      // Reopens through the old handle instead of creating a new cursor, which
                      // shows that the refused requests left the object usable.
                      w.WriteU32(closed);
                      w.WriteText("emp");
                      w.WriteByte(0);
                      w.WriteByte(0);
                    })
                .Code,
            0);
  EXPECT_EQ(c->Call(REQUEST_SETTOBEGIN, [&](TFrameWriter& w) { w.WriteU32(closed); }).Code, 0);
}

}  // namespace
}  // namespace tolvan
