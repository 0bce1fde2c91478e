// Callbacks over a socket: the password callback answered by adding the
// password inside the wait, what a wait refuses, and a client that hangs up
// in the middle of one.
#include <gtest/gtest.h>

#include <functional>

#include "engine/base/errorcodes.h"
#include "engine/tables/tabletestkit.h"
#include "server/testing/datakit.h"

namespace tolvan {
namespace {

constexpr uint16_t kCallback = 11284;

class CallbackTest : public DataServerTest {
 protected:
  // A fresh login that has not been given the password of "secret", so opening the table makes the
  // server ask for it.
  void SetUp() override {
    DataServerTest::SetUp();
    CreateLocalTable("secret", SmallDefinition("pw"));
    C = Login();
    Db = C->OpenDatabase("Data");
    Cur = C->CreateCursor(Db);
    ASSERT_NE(Cur, 0u);
  }
  // Sends OPENCURSOR on the encrypted table and answers the first frame.
  TDataReply StartOpen() {
    // The frame received may be the password callback rather than the reply to the open, so
    // callers look at its Code first.
    C->Raw().Send(REQUEST_OPENCURSOR, [&](TFrameWriter& w) {
      w.WriteU32(Cur);
      w.WriteText("secret");
      w.WriteByte(0);
      w.WriteByte(0);
    });
    return C->Receive();
  }
  // The byte is what PasswordCallback reads: non-zero asks for another try. The server sends no
  // reply to the answer itself, so the frame that comes back belongs to the open that was waiting.
  TDataReply Answer(bool retry) {
    return C->Call(REQUEST_CALLBACKRESPONSE, [&](TFrameWriter& w) { w.WriteByte(retry); });
  }

  std::unique_ptr<TDataClient> C;
  uint32_t Db = 0;
  uint32_t Cur = 0;
};

TEST_F(CallbackTest, APasswordAddedInsideTheWaitLetsTheOpenRetry) {
  auto frame = StartOpen();
  ASSERT_EQ(frame.Code, kCallback);
  // The first item of a callback frame is its kind, and 0 is the password callback.
  EXPECT_EQ(frame.U16(0), 0);
  // This request is served inside the wait, by the loop in TConnection::Callback, so its reply
  // arrives before that of the open.
  auto added = C->Call(REQUEST_ADDPASSWORD, [](TFrameWriter& w) { w.WriteText("pw"); });
  EXPECT_EQ(added.Code, 0);
  auto opened = Answer(true);
  EXPECT_EQ(opened.Code, 0);
  EXPECT_EQ(opened.Count(), 2 + 1 + 1 + 2 + 1 + 2 + 1 + kStateItems + 1);
}

TEST_F(CallbackTest, AWaitRefusesToFreeWhatWaitsAndToLogOut) {
  ASSERT_EQ(StartOpen().Code, kCallback);
  // The waiting open named this cursor, so it is marked busy and FreeCursor refuses it.
  EXPECT_EQ(C->Call(REQUEST_FREECURSOR, [&](TFrameWriter& w) { w.WriteU32(Cur); }).Code,
            TOLVAN_REMOTEINVREQUEST);
  // Closing the last reference would free the cursor as well, so CloseDatabase checks the
  // database's cursors before it frees anything.
  EXPECT_EQ(C->Call(REQUEST_CLOSEDATADIR, [&](TFrameWriter& w) { w.WriteU32(Db); }).Code,
            TOLVAN_REMOTEINVREQUEST);
  EXPECT_EQ(C->Call(REQUEST_LOGOUT).Code, TOLVAN_REMOTEINVREQUEST);
  // Other requests are served as usual.
  EXPECT_EQ(C->Call(REQUEST_GETTABLENAMES, [&](TFrameWriter& w) { w.WriteU32(Db); }).Code, 0);
  // Declining ends the wait and the open fails with an error of its own. The busy marks go as
  // Callback returns, which is why the free below succeeds.
  auto refused = Answer(false);
  EXPECT_NE(refused.Code, 0);
  EXPECT_NE(refused.Code, kCallback);
  // The cursor is still there, and now it may go.
  EXPECT_EQ(C->Call(REQUEST_FREECURSOR, [&](TFrameWriter& w) { w.WriteU32(Cur); }).Code, 0);
}

TEST_F(CallbackTest, WaitsNestOnlySoDeep) {
  // Each nested open of the encrypted table waits again; past the limit
  // the server answers for the client that no password came.
  int frames = 0;
  // Twelve cursors are more than the waits allowed, so the loop ends at the limit and not by
  // running out of cursors.
  std::vector<uint32_t> cursors;
  for (int i = 0; i < 12; ++i) cursors.push_back(C->CreateCursor(Db));
  ASSERT_EQ(StartOpen().Code, kCallback);
  ++frames;
  TDataReply last;
  for (uint32_t cursor : cursors) {
    last = C->Call(REQUEST_OPENCURSOR, [&](TFrameWriter& w) {
      w.WriteU32(cursor);
      w.WriteText("secret");
      w.WriteByte(0);
      w.WriteByte(0);
    });
    if (last.Code != kCallback) break;
    ++frames;
  }
  // One frame from StartOpen and seven from the loop. The eighth cursor's open gets no callback:
  // Callback returns false before it sends anything, and the open fails at once.
  EXPECT_EQ(frames, 8);
  EXPECT_NE(last.Code, 0);
}

TEST_F(CallbackTest, ASessionDroppedInsideAWaitIsSweptWithItsObjects) {
  ASSERT_EQ(StartOpen().Code, kCallback);
  // Hanging up makes ReceiveFrame inside the wait return something other than a frame, so Callback
  // returns false and the open unwinds.
  C->Raw().Close();
  ASSERT_TRUE(Eventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  TConfigSettings s;
  Server->Config().GetSettings(s);
  // With 0 allowed, the first dead session is already one too many, whatever its age.
  s.MaxDeadSessions = 0;
  Server->Config().SetSettings(s);
  Server->RemoveDeadSessions();
  EXPECT_EQ(Server->GetSessionCount(), 0u);
}

class ProgressCallbackTest : public DataServerTest {};

TEST_F(ProgressCallbackTest, ProgressAndLogFramesComeBeforeTheReply) {
  // A table of the session's in-memory database, which no one else holds.
  auto c = Login();
  const uint32_t memory = c->OpenDatabase("Memory");
  ASSERT_EQ(c->CreateTable(c->CreateCursor(memory), "emp", SmallDefinition()).Code, 0);
  const uint32_t writer = c->Cursor(memory);
  for (int i = 1; i <= 40; ++i) {
    const auto record = Record("row", i);
    ASSERT_EQ(c->Call(REQUEST_APPENDRECORD,
                      [&](TFrameWriter& w) {
                        w.WriteU32(writer);
                        c->WritePrefix(w, writer);
                        w.WriteItem(record.data(), record.size());
                        w.WriteByte(0);
                        w.WriteU32(0);
                      })
                  .Code,
              0);
  }
  // Frees the writing cursor, so that it no longer has "emp" open when the table is optimized and
  // verified.
  ASSERT_EQ(c->Call(REQUEST_FREECURSOR, [&](TFrameWriter& w) { w.WriteU32(writer); }).Code, 0);
  const uint32_t cursor = c->CreateCursor(memory);
  struct TCase {
    const char* Name;
    uint16_t Code;
    uint16_t Kind;
    std::function<void(TFrameWriter&)> Fill;
  };
  // Kind is the first item that the callback frames of the request must carry.
  const TCase cases[] = {
      {"optimize with progress", REQUEST_OPTIMIZETABLE, 2,
       [&](TFrameWriter& w) {
         w.WriteU32(cursor);
         w.WriteText("emp");
         w.WriteText("");
         w.WriteByte(1);
         w.WriteByte(1);
       }},
      {"verify with log", REQUEST_REPAIRTABLE, 5,
       [&](TFrameWriter& w) {
         w.WriteU32(cursor);
         w.WriteText("emp");
         w.WriteByte(1);
         w.WriteByte(0);
         w.WriteByte(0);
         w.WriteByte(1);
         w.WriteByte(0);
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    c->Raw().Send(k.Code, k.Fill);
    int frames = 0;
    TDataReply reply = c->Receive();
    // Reads frames without answering them, since these callbacks do not wait. The first frame with
    // another code is the reply to the request itself.
    for (; reply.Code == 11284; reply = c->Receive()) {
      EXPECT_EQ(reply.U16(0), k.Kind);
      ++frames;
    }
    EXPECT_EQ(reply.Code, 0) << reply.Text(5);
    EXPECT_GT(frames, 0);
  }
}

}  // namespace
}  // namespace tolvan
