// The callbacks that wait for the client's answer, over a socket: the
// progress of a statement, the question before data is lost, the progress
// of a server procedure and a change of a stream image that cannot be
// applied. Each test checks the frame's items, what the answer does, and
// what happens when the client hangs up during the wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/errorcodes.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/indexdesc.h"
#include "engine/storage/recordlayout.h"
#include "engine/tables/streamimage.h"
#include "engine/tables/tabletestkit.h"
#include "server/testing/datakit.h"

namespace tolvan {
namespace {

// The code that marks a frame as a callback. A frame with another code is the request's own reply
// and ends the exchange in Drive.
constexpr uint16_t kCallback = 11284;

// from, from + 1, ..., to.
std::vector<int32_t> NumsFrom(int32_t from, int32_t to) {
  std::vector<int32_t> v;
  // Both ends are included, so 101 to 140 gives 40 numbers; a `from` above `to` gives an empty
  // list.
  for (int32_t i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// A request's exchange: the callback frames in order and its own reply.
struct TExchange {
  // Holds the kinds that need no answer as well, so a test that asks for several wishes has to
  // filter by kind.
  std::vector<TDataReply> Frames;
  TDataReply Reply;
};

// The answer to a waiting callback frame: one byte per answer item.
using TAnswerer = std::function<std::vector<uint8_t>(const TDataReply& frame)>;

class WaitingCallbackTest : public DataServerTest {
 protected:
  // Sends a request and answers each waiting callback with `answer`; the
  // kinds that wait for nothing (2, 4, 5) are only noted.
  template <typename Fill>
  TExchange Drive(TDataClient& c, uint16_t code, Fill fill, const TAnswerer& answer) {
    TExchange x;
    c.Raw().Send(code, fill);
    // Each frame is received into x.Reply first. A callback is copied to Frames and overwritten by
    // the next frame, so what remains when the loop ends is the request's own reply.
    for (x.Reply = c.Receive(); x.Reply.Code == kCallback; x.Reply = c.Receive()) {
      x.Frames.push_back(x.Reply);
      const uint16_t kind = x.Reply.U16(0);
      if (kind == 2 || kind == 4 || kind == 5) continue;
      // An empty answer still sends a response frame, only without items;
      // AnAnswerWithoutItsFlagFailsTheStatement relies on that.
      const std::vector<uint8_t> items = answer(x.Reply);
      c.Raw().Send(REQUEST_CALLBACKRESPONSE, [&](TFrameWriter& w) {
        for (uint8_t item : items) w.WriteByte(item);
      });
    }
    return x;
  }

  // A statement on `database`, prepared with `sql`.
  uint32_t Prepared(TDataClient& c, uint32_t database, const std::string& sql) {
    const uint32_t stmt =
        c.Call(REQUEST_CREATESTMT, [&](TFrameWriter& w) { w.WriteU32(database); }).U32(0);
    auto prepared = c.Call(REQUEST_PREPARESTMT, [&](TFrameWriter& w) {
      w.WriteU32(stmt);
      w.WriteU32(static_cast<uint32_t>(sql.size()));
      w.WriteText(sql);
      w.WriteByte(0);
      w.WriteU32(0xFFFFFFFF);
      w.WriteU32(1);
      w.WriteU32(1);
    });
    // EXPECT, not ASSERT: a fatal assertion cannot return from a method with a result. After a
    // failed prepare the handle is still returned and the test goes on.
    EXPECT_EQ(prepared.Code, 0) << sql << ": " << prepared.Text(5);
    return stmt;
  }
  static auto ExecuteItems(uint32_t stmt, bool progress, bool dataLost, bool log) {
    // Captures by value, since the returned filler runs after this function has ended. The last
    // three bytes are the wishes that decide which callbacks the execution makes.
    return [=](TFrameWriter& w) {
      w.WriteU32(stmt);
      w.WriteU16(0);
      w.WriteByte(0);
      w.WriteByte(progress);
      w.WriteByte(dataLost);
      w.WriteByte(log);
    };
  }
  // Runs `sql` and frees its statement; the reply of the execution.
  TDataReply Run(TDataClient& c, uint32_t database, const std::string& sql) {
    // The execution's code is not checked here; callers compare it, or read the row count from
    // item 1. Progress, data loss and log are all unwished, so nothing has to be answered.
    const uint32_t stmt = Prepared(c, database, sql);
    TDataReply done = c.Call(REQUEST_EXECUTESTMT, ExecuteItems(stmt, false, false, false));
    EXPECT_EQ(c.Call(REQUEST_FREESTMT, [&](TFrameWriter& w) { w.WriteU32(stmt); }).Code, 0);
    return done;
  }
  // Whether a SELECT of `column` from `table` prepares: the column is there.
  bool HasColumn(const std::string& table, const std::string& column) {
    // Uses a login of its own, so the answer does not depend on a session of the calling test.
    // Only the reply code of the prepare counts: a missing table gives false just as a missing
    // column does.
    auto c = Login("bob", "checker");
    const uint32_t db = c->OpenDatabase("Data");
    const uint32_t stmt =
        c->Call(REQUEST_CREATESTMT, [&](TFrameWriter& w) { w.WriteU32(db); }).U32(0);
    const std::string sql = "SELECT " + column + " FROM " + table;
    return c->Call(REQUEST_PREPARESTMT, [&](TFrameWriter& w) {
              w.WriteU32(stmt);
              w.WriteU32(static_cast<uint32_t>(sql.size()));
              w.WriteText(sql);
              w.WriteByte(0);
              w.WriteU32(0xFFFFFFFF);
              w.WriteU32(1);
              w.WriteU32(1);
            }).Code == 0;
  }
  // Waits until the server has let every connection go.
  void AwaitHangUp() {
    // The server notices a closed socket in its own time, so tables may be checked only after
    // this. The count covers all sessions: a test must have closed its own client first. A failed
    // ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(Eventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  }
};

// ---- Progress of a statement (kind 3) ----

struct TQueryProgressCase {
  const char* Name;
  int AbortAtFrame;  // 0: never
  // The values of num expected in the table afterwards, while Rows is the count the reply reports.
  std::vector<int32_t> Nums;
  uint32_t Rows;
};

class QueryProgressTest : public WaitingCallbackTest,
                          public testing::WithParamInterface<TQueryProgressCase> {};

// AddRows(40) gives num the values 1 to 40, so a complete update leaves 101 to 140. A stop is not
// an error: the reply still has code 0, but reports 0 rows, and the old values are all there.
TEST_P(QueryProgressTest, TheClientsAnswerGoesOnOrStopsWithNothingHalfDone) {
  const TQueryProgressCase& k = GetParam();
  AddRows(40);
  auto c = Login();
  const uint32_t stmt = Prepared(*c, c->OpenDatabase("Data"), "UPDATE emp SET num = num + 100");
  int frames = 0;
  auto x = Drive(*c, REQUEST_EXECUTESTMT, ExecuteItems(stmt, true, false, false),
                 [&](const TDataReply&) -> std::vector<uint8_t> {
                   // The count is raised before it is compared, so the first frame is number 1 and
                   // an AbortAtFrame of 0 matches none. With 3 the answers are 0, 0, 1.
                   return {static_cast<uint8_t>(++frames == k.AbortAtFrame)};
                 });
  ASSERT_EQ(x.Reply.Code, 0) << x.Reply.Text(5);
  EXPECT_EQ(x.Reply.U32(1), k.Rows);
  // Without this a server that sent no progress at all would pass the loop below.
  ASSERT_FALSE(x.Frames.empty());
  uint16_t last = 0;
  for (const TDataReply& f : x.Frames) {
    ASSERT_EQ(f.Count(), 3u);
    EXPECT_EQ(f.U16(0), 3);
    // Equal values are allowed, as two reports may fall on the same percentage; only a step
    // backwards fails.
    EXPECT_GE(f.U16(1), last);
    EXPECT_LE(f.U16(1), 100);
    EXPECT_EQ(f.Byte(2), 0);  // the flag as it stands: nobody asked to stop yet
    last = f.U16(1);
  }
  if (k.AbortAtFrame) {
    // The stop must take effect at once: no further frame may follow the one that was answered
    // with 1.
    EXPECT_EQ(static_cast<int>(x.Frames.size()), k.AbortAtFrame);
  }
  EXPECT_EQ(Nums(), k.Nums);
}

// AbortThird goes on twice before it stops, so whatever the update had changed by the third report
// must be gone again.
INSTANTIATE_TEST_SUITE_P(Answers, QueryProgressTest,
                         testing::Values(TQueryProgressCase{"GoOn", 0, NumsFrom(101, 140), 40},
                                         TQueryProgressCase{"AbortFirst", 1, NumsFrom(1, 40), 0},
                                         TQueryProgressCase{"AbortThird", 3, NumsFrom(1, 40), 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The same prepared statement is executed twice, with the progress wish and then without it. The
// wish belongs to one execution: the second must give its reply directly, although the first had
// set up a callback.
TEST_F(WaitingCallbackTest, AProgressWishNotMadeAgainLeavesNoCallbackBehind) {
  AddRows(40);
  auto c = Login();
  const uint32_t stmt = Prepared(*c, c->OpenDatabase("Data"), "SELECT * FROM emp");
  auto first = Drive(*c, REQUEST_EXECUTESTMT, ExecuteItems(stmt, true, false, false),
                     [](const TDataReply&) { return std::vector<uint8_t>{0}; });
  ASSERT_EQ(first.Reply.Code, 0) << first.Reply.Text(5);
  EXPECT_FALSE(first.Frames.empty());
  auto second = c->Call(REQUEST_EXECUTESTMT, ExecuteItems(stmt, false, false, false));
  EXPECT_EQ(second.Code, 0) << second.Text(5);
  EXPECT_EQ(second.U32(1), 40u);
}

TEST_F(WaitingCallbackTest, AClientThatHangsUpDuringQueryProgressStopsTheStatement) {
  AddRows(40);
  auto c = Login();
  const uint32_t stmt = Prepared(*c, c->OpenDatabase("Data"), "UPDATE emp SET num = num + 100");
  c->Raw().Send(REQUEST_EXECUTESTMT, ExecuteItems(stmt, true, false, false));
  // Receiving the callback first makes sure that the server has asked and got no answer when the
  // socket closes. Closing earlier would test a hang-up before the statement ran.
  ASSERT_EQ(c->Receive().Code, kCallback);
  c->Raw().Close();
  AwaitHangUp();
  EXPECT_EQ(Nums(), NumsFrom(1, 40));
}

// The response frame arrives but lacks the byte with the flag. That is neither go on nor stop: the
// statement fails with an error code after this one frame, and the update leaves no trace.
TEST_F(WaitingCallbackTest, AnAnswerWithoutItsFlagFailsTheStatement) {
  AddRows(40);
  auto c = Login();
  const uint32_t stmt = Prepared(*c, c->OpenDatabase("Data"), "UPDATE emp SET num = num + 100");
  auto x = Drive(*c, REQUEST_EXECUTESTMT, ExecuteItems(stmt, true, false, false),
                 [](const TDataReply&) { return std::vector<uint8_t>{}; });
  EXPECT_EQ(x.Reply.Code, TOLVAN_UNCOMPRESS);
  EXPECT_EQ(x.Frames.size(), 1u);
  EXPECT_EQ(Nums(), NumsFrom(1, 40));
}

// ---- The question before data is lost (kind 6) ----

struct TDataLostCase {
  const char* Name;
  // The first byte of the answer: 1 drops the column with its data, 0 leaves the table as it was.
  uint8_t KeepGoing;
  bool ColumnStays;
};

class DataLostTest : public WaitingCallbackTest,
                     public testing::WithParamInterface<TDataLostCase> {};

TEST_P(DataLostTest, AnAlterThatDropsAColumnAsksFirst) {
  const TDataLostCase& k = GetParam();
  CreateLocalTable("doc", SmallDefinition());
  auto c = Login();
  const uint32_t db = c->OpenDatabase("Data");
  ASSERT_EQ(Run(*c, db, "INSERT INTO doc VALUES ('a', 1)").Code, 0);
  const uint32_t stmt = Prepared(*c, db, "ALTER TABLE doc DROP num");
  auto x =
      Drive(*c, REQUEST_EXECUTESTMT, ExecuteItems(stmt, true, true, false), [&](const TDataReply&) {
        // This question takes two answer bytes, where statement progress takes one.
        return std::vector<uint8_t>{k.KeepGoing, 0};
      });
  EXPECT_EQ(x.Reply.Code, 0) << x.Reply.Text(5);
  std::vector<TDataReply> questions;
  // The statement also wishes progress, so frames of other kinds may stand around the question.
  for (const auto& f : x.Frames)
    if (f.U16(0) == 6) questions.push_back(f);
  ASSERT_EQ(questions.size(), 1u);
  ASSERT_EQ(questions[0].Count(), 5u);
  EXPECT_EQ(questions[0].Text(2), "num");
  EXPECT_EQ(questions[0].Byte(3), 1);  // go on, as it stands
  EXPECT_EQ(questions[0].Byte(4), 0);  // asking again
  // The altering client goes first, so that HasColumn looks at the table when no session of the
  // change is left.
  c.reset();
  AwaitHangUp();
  EXPECT_EQ(HasColumn("doc", "num"), k.ColumnStays);
  // Guards the line above: if the whole table were gone, HasColumn would be false for num too, and
  // GoOn would pass wrongly.
  EXPECT_TRUE(HasColumn("doc", "name"));
}

INSTANTIATE_TEST_SUITE_P(Answers, DataLostTest,
                         testing::Values(TDataLostCase{"GoOn", 1, false},
                                         TDataLostCase{"Stop", 0, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WaitingCallbackTest, AClientThatHangsUpBeforeDataIsLostKeepsTheData) {
  CreateLocalTable("doc", SmallDefinition());
  auto c = Login();
  const uint32_t db = c->OpenDatabase("Data");
  ASSERT_EQ(Run(*c, db, "INSERT INTO doc VALUES ('a', 1)").Code, 0);
  const uint32_t stmt = Prepared(*c, db, "ALTER TABLE doc DROP num");
  // Progress is not wished here, so the first frame to arrive must be the question itself.
  c->Raw().Send(REQUEST_EXECUTESTMT, ExecuteItems(stmt, false, true, false));
  auto frame = c->Receive();
  ASSERT_EQ(frame.Code, kCallback);
  ASSERT_EQ(frame.U16(0), 6);
  c->Raw().Close();
  AwaitHangUp();
  // A hang-up counts as a no: without an answer the column is not dropped.
  EXPECT_TRUE(HasColumn("doc", "num"));
}

// A unique index over duplicate numbers, built through a cursor request:
// stopping at the duplicate fails the request with the key violation.
struct TIndexCase {
  const char* Name;
  uint8_t KeepGoing;
  uint16_t Code;
  // Rows left in the table after the request, whether it succeeded or not.
  uint32_t Rows;
};

class IndexDataLostTest : public WaitingCallbackTest,
                          public testing::WithParamInterface<TIndexCase> {};

// The values 1, 2, 3, 2 hold one duplicate. Going on gives up the second row with 2, so the index
// is built and 3 rows remain. Stopping returns the key violation and keeps all 4.
TEST_P(IndexDataLostTest, ADuplicateKeyIsAQuestionOfDataLoss) {
  const TIndexCase& k = GetParam();
  CreateLocalTable("doc", SmallDefinition());
  auto c = Login();
  const uint32_t db = c->OpenDatabase("Data");
  for (int num : {1, 2, 3, 2})
    ASSERT_EQ(Run(*c, db, "INSERT INTO doc VALUES ('r', " + std::to_string(num) + ")").Code, 0);
  // Indexes are built on a table held alone.
  const uint32_t cursor = c->CreateCursor(db);
  auto opened = c->Call(REQUEST_OPENCURSOR, [&](TFrameWriter& w) {
    w.WriteU32(cursor);
    w.WriteText("doc");
    w.WriteByte(1);
    w.WriteByte(0);
  });
  ASSERT_EQ(opened.Code, 0) << opened.Text(5);
  // The cursor was opened with a plain Call, so its state is recorded by hand before WritePrefix
  // is used for it. The state starts kStateItems + 1 places before the end of the reply, as one
  // more item follows it.
  c->Remember(cursor, ReadState(opened, opened.Count() - kStateItems - 1));
  TIndexDescriptor index;
  index.Name = "bynum";
  // Field numbers count from 1, so 2 is num, the second column of doc.
  index.FieldNumbers[0] = 2;
  index.FieldCount = 1;
  index.Unique = true;
  std::vector<uint8_t> bytes(IndexDescriptorSize);
  EncodeIndexDescriptor(index, bytes.data());
  auto x = Drive(
      *c, REQUEST_ADDSECONDARYINDEX,
      [&](TFrameWriter& w) {
        w.WriteU32(cursor);
        c->WritePrefix(w, cursor);
        w.WriteItem(bytes.data(), bytes.size());
        w.WriteByte(0);
        w.WriteByte(1);
      },
      [&](const TDataReply&) {
        return std::vector<uint8_t>{k.KeepGoing, 0};
      });
  EXPECT_EQ(x.Reply.Code, k.Code) << x.Reply.Text(5);
  // One duplicate, one question; progress frames would show up here as well.
  ASSERT_EQ(x.Frames.size(), 1u);
  EXPECT_EQ(x.Frames[0].U16(0), 6);
  EXPECT_EQ(x.Frames[0].Byte(3), 1);
  // The cursor holds the table alone, so it is freed before the SELECT counts the rows.
  ASSERT_EQ(c->Call(REQUEST_FREECURSOR, [&](TFrameWriter& w) { w.WriteU32(cursor); }).Code, 0);
  EXPECT_EQ(Run(*c, db, "SELECT * FROM doc").U32(1), k.Rows);
}

INSTANTIATE_TEST_SUITE_P(Answers, IndexDataLostTest,
                         testing::Values(TIndexCase{"GoOn", 1, 0, 3},
                                         TIndexCase{"Stop", 0, TOLVAN_KEYVIOL, 4}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Progress of a server procedure (kind 7) ----

struct TProcedureCase {
  const char* Name;
  int AbortAtFrame;  // 0: never
  // Compared with the counter that the handler raises after each report that was not answered with
  // stop.
  int Steps;         // steps the procedure made
};

class ProcedureProgressTest : public WaitingCallbackTest,
                              public testing::WithParamInterface<TProcedureCase> {
 protected:
  void SetUp() override {
    WaitingCallbackTest::SetUp();
    Server->Config().AddProcedure("Count", "");
    Server->Config().AddProcedureUser("Count", "bob", 1);
    // The engine type is set before the handler is installed, and both follow the base SetUp, on
    // whose server and engine they work.
    Engine.ChangeSettings([](TEngineSettings& s) { s.EngineType = etServer; });
    // Three steps, each reported first; a step asked to stop is not made.
    Engine.SetServerProcedureHandler([this](TDataSessionBase& session, const std::string&,
                                            const std::vector<TEngineParam>&,
                                            std::vector<TEngineParam>&) {
      // Reports carry 33, 66 and 99. DoProcedureProgress returns true when the procedure is to
      // stop, and the break comes before the count, so a stop at the second report leaves Steps at
      // 1.
      for (uint16_t step = 1; step <= 3; ++step) {
        if (session.DoProcedureProgress("step " + std::to_string(step), step * 33)) break;
        ++Steps;
      }
      // Set after a break too, so it tells that the loop has ended, not that all steps were made.
      Done = true;
    });
  }
  void TearDown() override {
    // The handler captures this fixture, so it is taken out before the base is torn down.
    Engine.SetServerProcedureHandler(nullptr);
    WaitingCallbackTest::TearDown();
  }
  static void CallItems(TFrameWriter& w) {
    w.WriteText("Count");
    w.WriteU16(0);
  }
  // The handler writes these while the test's own thread reads them, hence atomics.
  std::atomic<int> Steps{0};
  std::atomic<bool> Done{false};
};

TEST_P(ProcedureProgressTest, TheClientsAnswerReachesTheProcedure) {
  const TProcedureCase& k = GetParam();
  auto c = Login();
  int frames = 0;
  auto x = Drive(*c, REQUEST_PROCEDURE, CallItems, [&](const TDataReply&) -> std::vector<uint8_t> {
    return {static_cast<uint8_t>(++frames == k.AbortAtFrame)};
  });
  ASSERT_EQ(x.Reply.Code, 0) << x.Reply.Text(5);
  EXPECT_EQ(Steps, k.Steps);
  // Checks the frames that came; how many there were follows from Steps, since each report needs
  // an answer before its step.
  for (size_t i = 0; i < x.Frames.size(); ++i) {
    const TDataReply& f = x.Frames[i];
    ASSERT_EQ(f.Count(), 4u);
    EXPECT_EQ(f.U16(0), 7);
    EXPECT_EQ(f.Text(1), "step " + std::to_string(i + 1));
    EXPECT_EQ(f.U16(2), (i + 1) * 33);
    EXPECT_EQ(f.Byte(3), 0);
  }
}

// AbortSecond answers 0, then 1: step 1 is made, step 2 is reported but not made.
INSTANTIATE_TEST_SUITE_P(Answers, ProcedureProgressTest,
                         testing::Values(TProcedureCase{"GoOn", 0, 3},
                                         TProcedureCase{"AbortSecond", 2, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ProcedureProgressTest, AfterTheClientHangsUpTheProcedureIsToldToStop) {
  auto c = Login();
  c->Raw().Send(REQUEST_PROCEDURE, CallItems);
  auto frame = c->Receive();
  ASSERT_EQ(frame.Code, kCallback);
  ASSERT_EQ(frame.U16(0), 7);
  c->Raw().Close();
  // Waits for the handler, not for the session count, because Steps is final only once the loop
  // has ended. Done is written after the last change of Steps, so whoever sees it true sees the
  // final count.
  ASSERT_TRUE(Eventually([&] { return Done.load(); }));
  // The first step's wait ended without an answer and went on; the next
  // report found the connection gone and was answered with stop.
  EXPECT_EQ(Steps, 1);
}

// ---- A change of a stream image that cannot be applied (kind 8) ----

// A change image of "emp" (name, num): deletes record 5, which is not
// there, then inserts ("new", 7).
std::vector<uint8_t> ChangeImage(const TDigest& signature) {
  std::vector<uint8_t> b(signature.begin(), signature.end());
  auto u8 = [&](uint8_t v) { b.push_back(v); };
  auto u32 = [&](uint32_t v) {
    // Lowest byte first: 7 becomes 7, 0, 0, 0. The two size bytes in `field` keep the same order.
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto field = [&](uint8_t type, uint16_t size, const std::string& name) {
    u8(type);
    u8(static_cast<uint8_t>(size));
    u8(static_cast<uint8_t>(size >> 8));
    u8(0);
    u8(static_cast<uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
  };
  auto entry = [&](uint32_t number, uint8_t status, const std::string& name, int32_t num) {
    u32(number);
    u32(0);
    b.insert(b.end(), 16, 0);  // record hash
    u8(status);
    u8(1);
    // The text takes the 11 bytes that the field list declares for name, filled up with zeros. The
    // copy below has no bound of its own, so a name must not be longer than that.
    std::vector<uint8_t> text(11, 0);
    std::memcpy(text.data(), name.data(), name.size());
    b.insert(b.end(), text.begin(), text.end());
    u8(1);
    u32(static_cast<uint32_t>(num));
  };
  u32(static_cast<uint32_t>(StreamFormatVersion));
  u32(0);
  u8(2);
  u8(0);
  field(fldSTRING, 11, "name");
  field(fldINTEGER, 4, "num");
  // The failing change stands first. The insert after it shows whether the load went on: if it
  // did, 7 would appear among the numbers.
  entry(5, RECORD_DELETED, "gone", 5);
  entry(0, RECORD_CHANGED, "new", 7);
  return b;
}

struct TStreamCase {
  const char* Name;
  // One byte for each question in turn. The length of the list is also the number of questions the
  // test expects.
  std::vector<uint8_t> Answers;
  uint16_t Code;
  std::vector<int32_t> Nums;
  int64_t Version = kTestClientVersion;
};

class StreamErrorTest : public WaitingCallbackTest,
                        public testing::WithParamInterface<TStreamCase> {};

TEST_P(StreamErrorTest, TheClientDecidesWhatAFailedChangeDoes) {
  const TStreamCase& k = GetParam();
  AddRows(2);
  auto c = Login("bob", "pc1234", k.Version);
  const uint32_t cursor = c->Cursor(c->OpenDatabase("Data"));
  ASSERT_NE(cursor, 0u);
  // The image begins with the signature of this test's engine, so the load gets as far as its
  // changes.
  const std::vector<uint8_t> image = ChangeImage(Engine.SignatureDigest());
  size_t asked = 0;
  auto x = Drive(
      *c, REQUEST_LOADFROMSTREAM,
      [&](TFrameWriter& w) {
        w.WriteU32(cursor);
        c->WritePrefix(w, cursor);
        w.WriteU32(static_cast<uint32_t>(image.size()));
        w.WriteItem(image.data(), image.size());
        w.WriteByte(StreamChanges);
        w.WriteByte(0);
        w.WriteByte(1);
      },
      [&](const TDataReply&) {
        // A question beyond the list is answered with 0 and does not leave the server waiting; the
        // frame count below then fails the test.
        return std::vector<uint8_t>{asked < k.Answers.size() ? k.Answers[asked++] : uint8_t{0}};
      });
  EXPECT_EQ(x.Reply.Code, k.Code) << x.Reply.Text(5);
  ASSERT_EQ(x.Frames.size(), k.Answers.size());
  for (size_t i = 0; i < x.Frames.size(); ++i) {
    const TDataReply& f = x.Frames[i];
    // The retrying flag only for clients that know it.
    const bool retrying = k.Version >= 41900;
    // A current client gets 6 + 8 + 2 = 16 items, one that logs in as 41800 gets 15.
    ASSERT_EQ(f.Count(), (retrying ? 6u : 5u) + 8u + 2u);
    EXPECT_EQ(f.U16(0), 8);
    EXPECT_EQ(f.Items[1].size(), RecordSize());
    EXPECT_EQ(f.Items[2].size(), RecordSize());
    // The record number from the image. AddRows(2) made only two records, so the delete of number
    // 5 cannot find its target.
    EXPECT_EQ(f.U32(3), 5u);
    EXPECT_EQ(f.Byte(4), StreamDelete);
    if (retrying) {
      // The first question has 0. In the retry cases the second has 1, because the same delete
      // failed again after the client asked for another try.
      EXPECT_EQ(f.Byte(5), i > 0 ? 1 : 0);  // after an answer 2
    }
  }
  EXPECT_EQ(Nums(), k.Nums);
}

// The numbers stay 1 and 2 in every case. StopTheLoad differs only in its code: the load ends
// without an error, yet the insert of 7 is not made either.
INSTANTIATE_TEST_SUITE_P(
    Answers, StreamErrorTest,
    testing::Values(TStreamCase{"Fail", {StreamActionFail}, TOLVAN_RECNOTFOUND, {1, 2}},
                    TStreamCase{"StopTheLoad", {StreamActionAbort}, 0, {1, 2}},
                    TStreamCase{"RetryThenFail",
                                {StreamActionRetry, StreamActionFail},
                                TOLVAN_RECNOTFOUND,
                                {1, 2}},
                    // No client has an answer that skips a change: anything else fails.
                    TStreamCase{"UnknownAnswer", {9}, TOLVAN_RECNOTFOUND, {1, 2}},
                    TStreamCase{"OlderClient",
                                {StreamActionRetry, StreamActionFail},
                                TOLVAN_RECNOTFOUND,
                                {1, 2},
                                41800}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WaitingCallbackTest, AStreamErrorWhoseClientHangsUpFailsTheLoad) {
  AddRows(2);
  auto c = Login();
  const uint32_t cursor = c->Cursor(c->OpenDatabase("Data"));
  const std::vector<uint8_t> image = ChangeImage(Engine.SignatureDigest());
  c->Raw().Send(REQUEST_LOADFROMSTREAM, [&](TFrameWriter& w) {
    w.WriteU32(cursor);
    c->WritePrefix(w, cursor);
    w.WriteU32(static_cast<uint32_t>(image.size()));
    w.WriteItem(image.data(), image.size());
    w.WriteByte(StreamChanges);
    w.WriteByte(0);
    w.WriteByte(1);
  });
  ASSERT_EQ(c->Receive().Code, kCallback);
  c->Raw().Close();
  AwaitHangUp();
  // Without an answer the load does not pass on to the next change, so 7 is missing.
  EXPECT_EQ(Nums(), (std::vector<int32_t>{1, 2}));
}

// ---- The wishes of a statement that take no answer ----

TEST_F(WaitingCallbackTest, EachStatementKindMakesTheCallbacksOfItsWishes) {
  CreateLocalTable("doc", SmallDefinition());
  auto c = Login();
  const uint32_t db = c->OpenDatabase("Data");
  for (int num = 1; num <= 40; ++num)
    ASSERT_EQ(Run(*c, db, "INSERT INTO doc VALUES ('r', " + std::to_string(num) + ")").Code, 0);
  struct TCase {
    const char* Sql;
    bool Progress, Log;
    // In ascending order, because the kinds seen are sorted before they are compared.
    std::vector<uint16_t> Kinds;  // the kinds seen, each once
  };
  // Each wish has its own kinds. VERIFY reports progress as 4 and its log as 5; OPTIMIZE and
  // CREATE INDEX report progress as 2, and a log wish alone brings nothing from OPTIMIZE.
  const TCase cases[] = {
      {"OPTIMIZE TABLE doc", true, true, {2}},
      {"OPTIMIZE TABLE doc", false, true, {}},
      {"VERIFY TABLE doc", true, true, {4, 5}},
      {"VERIFY TABLE doc", false, true, {5}},
      {"VERIFY TABLE doc", false, false, {}},
      {"CREATE INDEX bynum ON doc (num)", true, false, {2}},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(std::string(k.Sql) + (k.Progress ? " progress" : "") + (k.Log ? " log" : ""));
    const uint32_t stmt = Prepared(*c, db, k.Sql);
    // None of the kinds listed waits for an answer, so the answerer is there for an unexpected
    // one: it is answered with 0 and then fails the comparison of kinds.
    auto x = Drive(*c, REQUEST_EXECUTESTMT, ExecuteItems(stmt, k.Progress, false, k.Log),
                   [](const TDataReply&) { return std::vector<uint8_t>{0}; });
    EXPECT_EQ(x.Reply.Code, 0) << x.Reply.Text(5);
    std::vector<uint16_t> kinds;
    // A statement may report the same kind many times, so only the first frame of each is noted.
    for (const TDataReply& f : x.Frames)
      if (std::find(kinds.begin(), kinds.end(), f.U16(0)) == kinds.end()) kinds.push_back(f.U16(0));
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, k.Kinds);
    EXPECT_EQ(c->Call(REQUEST_FREESTMT, [&](TFrameWriter& w) { w.WriteU32(stmt); }).Code, 0);
  }
}

}  // namespace
}  // namespace tolvan
