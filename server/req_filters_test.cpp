// Filter requests over a socket: expression filters sent as saved trees and
// verified against the cursor's fields, callback filters answered by the
// client, and filter handles of other cursors refused.
#include <gtest/gtest.h>

#include "engine/base/errorcodes.h"
#include "engine/expressions/expparser.h"
#include "engine/expressions/expsave.h"
#include "engine/expressions/exptree.h"
#include "server/testing/datakit.h"

namespace tolvan {
namespace {

// Holds one client with one open cursor, which the helpers use. C is null until a test calls Open
// or, when it needs another client version, fills the three members itself.
class FilterRequestTest : public DataServerTest {
 protected:
  // A failed assertion here returns from Open only; the calling test goes on.
  void Open(int rows) {
    AddRows(rows);
    C = Login();
    Db = C->OpenDatabase("Data");
    Cur = C->Cursor(Db);
    ASSERT_NE(Cur, 0u);
  }
  // Builds the bytes as a client would. The parse does not refuse unknown fields or operands of
  // the wrong type, so such trees reach the server's own check.
  static std::vector<uint8_t> Tree(const std::string& text) {
    TExpressionParser parser;
    return SaveExpressionTree(parser.ParseFilter(text, "Data", "emp").get());
  }
  TDataReply AddExpression(uint32_t cursor, const std::vector<uint8_t>& tree) {
    return C->Call(REQUEST_ADDEXPRFILTER, [&](TFrameWriter& w) {
      w.WriteU32(cursor);
      // The size travels apart from the bytes and must equal the length of the item after it. The
      // three zero bytes are the filter's flags.
      w.WriteU32(static_cast<uint32_t>(tree.size()));
      w.WriteItem(tree.data(), tree.size());
      w.WriteByte(0);
      w.WriteByte(0);
      w.WriteByte(0);
    });
  }
  // Activates, deactivates or drops by handle. The position prefix goes between the two handles,
  // because the server takes up the cursor's position before it reads the filter's. A filter of 0
  // means no single filter but those of the cursor.
  TDataReply Filter(uint16_t code, uint32_t cursor, uint32_t filter) {
    C->Raw().Send(code, [&](TFrameWriter& w) {
      w.WriteU32(cursor);
      C->WritePrefix(w, cursor);
      w.WriteU32(filter);
    });
    return C->Receive();
  }

  std::unique_ptr<TDataClient> C;
  uint32_t Db = 0;
  uint32_t Cur = 0;
};

TEST_F(FilterRequestTest, AnExpressionFilterNarrowsTheCursorUntilDropped) {
  Open(5);
  auto added = AddExpression(Cur, Tree("num > 2"));
  ASSERT_EQ(added.Code, 0) << added.Text(5);
  const uint32_t filter = added.U32(0);
  auto active = Filter(REQUEST_ACTIVATEFILTER, Cur, filter);
  ASSERT_EQ(active.Code, 0);
  EXPECT_EQ(ReadState(active, 1).RecordCount, 3u);  // after the activation time
  // The activation changed the cursor's state, so the client takes up the new one before it writes
  // the next prefix.
  C->Remember(Cur, ReadState(active, 1));
  auto rows = C->Call(REQUEST_GETNEXTRECORD, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    C->WritePrefix(w, Cur);
    w.WriteU32(10);
  });
  std::vector<int32_t> nums;
  // Each record takes twelve items: the first is its result code, 0 for a row, and the last its
  // bytes. The bound keeps an incomplete group from being read.
  for (size_t i = 0; i + 12 <= rows.Count(); i += 12)
    if (rows.U16(i) == 0) nums.push_back(NumOf(rows.Items[i + 11]));
  EXPECT_EQ(nums, (std::vector<int32_t>{3, 4, 5}));
  // Dropping by 0 makes the server forget all the cursor's filter handles, so the one kept in this
  // test becomes invalid as well.
  auto dropped = Filter(REQUEST_DROPFILTER, Cur, 0);
  ASSERT_EQ(dropped.Code, 0);
  EXPECT_EQ(ReadState(dropped, 0).RecordCount, 5u);
  // The handle went with the filter.
  EXPECT_EQ(Filter(REQUEST_ACTIVATEFILTER, Cur, filter).Code, TOLVAN_REMOTEINVREQUEST);
}

// A client of version 40500 sends its tree in the old numbering of node
// kinds; converted once, it filters as the same tree of a new client does.
TEST_F(FilterRequestTest, AnOldClientsTreeIsConvertedOnce) {
  AddRows(5);
  // At 40500 three version rules apply at once: the old node kinds, the extra flag item, and no
  // activation time in the reply.
  C = Login("bob", "pc1234", 40500);
  Db = C->OpenDatabase("Data");
  Cur = C->Cursor(Db);
  ASSERT_NE(Cur, 0u);
  TExpressionParser parser;
  // "num > 2" leaves rows 3, 4 and 5, and the name condition removes row 4, hence the count of 2.
  // Both columns and both constants must survive the conversion for that.
  TExpTree tree = parser.ParseFilter("num > 2 AND name <> 'row 4'", "Data", "emp");
  // The kinds are changed to the old numbering before saving, since the saved bytes carry them.
  EncodeExpressionKinds(tree.get());
  const std::vector<uint8_t> bytes = SaveExpressionTree(tree.get());
  auto added = C->Call(REQUEST_ADDEXPRFILTER, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    w.WriteU32(static_cast<uint32_t>(bytes.size()));
    w.WriteItem(bytes.data(), bytes.size());
    w.WriteByte(0);
    w.WriteByte(0);
    w.WriteByte(0);  // the item older clients send, read and ignored
    w.WriteByte(0);
  });
  ASSERT_EQ(added.Code, 0) << added.Text(5);
  auto active = Filter(REQUEST_ACTIVATEFILTER, Cur, added.U32(0));
  ASSERT_EQ(active.Code, 0);
  // No activation time for this version: the state comes first.
  EXPECT_EQ(ReadState(active, 0).RecordCount, 2u);
}

TEST_F(FilterRequestTest, ForgedFiltersAreRefused) {
  Open(3);
  const uint32_t other = C->Cursor(Db);
  // A genuine handle of the same session but of another cursor, used further down to show that
  // handles are tied to their cursor.
  const uint32_t otherFilter = AddExpression(other, Tree("num = 1")).U32(0);
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Tree;
    uint16_t Code;
  };
  std::vector<uint8_t> truncated = Tree("num = 1");
  // AddExpression sends the halved length as the size, so the size check passes and the loading of
  // the tree is what fails.
  truncated.resize(truncated.size() / 2);
  const TCase cases[] = {
      {"unknown field", Tree("f999 = 1"), TOLVAN_INVALIDFILTER},
      {"text compared with a number", Tree("name = 5"), TOLVAN_INVALIDFILTER},
      {"not a condition", Tree("num + 1"), TOLVAN_INVALIDFILTER},
      {"cut short", truncated, TOLVAN_REMOTEINVREQUEST},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    EXPECT_EQ(AddExpression(Cur, k.Tree).Code, k.Code);
  }
  // A size that differs from its item.
  auto wrongSize = C->Call(REQUEST_ADDEXPRFILTER, [&](TFrameWriter& w) {
    const auto tree = Tree("num = 1");
    w.WriteU32(Cur);
    // The tree itself is valid; only the size is one too large, so the refusal can come from
    // nothing else.
    w.WriteU32(static_cast<uint32_t>(tree.size()) + 1);
    w.WriteItem(tree.data(), tree.size());
    w.WriteByte(0);
    w.WriteByte(0);
    w.WriteByte(0);
  });
  EXPECT_EQ(wrongSize.Code, TOLVAN_UNCOMPRESS);
  // Another cursor's filter.
  EXPECT_EQ(Filter(REQUEST_ACTIVATEFILTER, Cur, otherFilter).Code, TOLVAN_REMOTEINVREQUEST);
  // Deactivating by 0 fetches the cursor's state; 3 rows mean that no refused filter narrowed it.
  auto state = Filter(REQUEST_DEACTIVATEFILTER, Cur, 0);
  ASSERT_EQ(state.Code, 0);
  EXPECT_EQ(ReadState(state, 0).RecordCount, 3u);
}

TEST_F(FilterRequestTest, ACallbackFilterAsksTheClientAndNoAnswerRejects) {
  Open(3);
  TConfigSettings s;
  Server->Config().GetSettings(s);
  // Keeps the wait for the missing third answer short.
  s.ConnectionTimeout = 1;
  Server->Config().SetSettings(s);
  auto added = C->Call(REQUEST_ADDCALLBACKFILTER, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    w.WriteByte(0);
    w.WriteByte(0);
  });
  ASSERT_EQ(added.Code, 0);
  ASSERT_EQ(added.Count(), 1u);
  // Sent without waiting for a reply, because the server's questions arrive before it; Filter
  // would take the first question for the reply.
  C->Raw().Send(REQUEST_ACTIVATEFILTER, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    C->WritePrefix(w, Cur);
    w.WriteU32(added.U32(0));
  });
  // Record 1 passes, record 2 does not, record 3 gets no answer.
  for (bool passes : {true, false}) {
    auto ask = C->Receive();
    ASSERT_EQ(ask.Code, 11284);
    // The first item is the kind of callback, 1 for a filter, and the second the whole record
    // buffer.
    ASSERT_EQ(ask.U16(0), 1);
    EXPECT_EQ(ask.Items[1].size(), RecordSize());
    C->Raw().Send(REQUEST_CALLBACKRESPONSE, [&](TFrameWriter& w) { w.WriteByte(passes); });
  }
  auto third = C->Receive();
  ASSERT_EQ(third.Code, 11284);
  // After the unanswered question the next frame is the reply to the activation itself: the
  // time-out rejects the record but does not fail the request.
  auto active = C->Receive();
  ASSERT_EQ(active.Code, 0);
  EXPECT_EQ(ReadState(active, 1).RecordCount, 1u);
}

TEST_F(FilterRequestTest, ACallbackFilterWhoseClientHangsUpEndsTheConnection) {
  Open(3);
  auto added = C->Call(REQUEST_ADDCALLBACKFILTER, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    w.WriteByte(0);
    w.WriteByte(0);
  });
  C->Raw().Send(REQUEST_ACTIVATEFILTER, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    C->WritePrefix(w, Cur);
    w.WriteU32(added.U32(0));
  });
  // Waiting for the first question makes sure that the server is in the middle of the activation
  // when the socket closes.
  ASSERT_EQ(C->Receive().Code, 11284);
  C->Raw().Close();
  EXPECT_TRUE(Eventually([&] { return Server->GetConnectedSessionCount() == 0; }));
}

}  // namespace
}  // namespace tolvan
