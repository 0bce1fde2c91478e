// BLOB requests over a socket: a BLOB opened for a new record, filled by the
// append that posts it, read back; counts bounded by what the BLOB holds.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/fielddesc.h"
#include "engine/tables/tabletestkit.h"
#include "server/testing/datakit.h"

namespace tolvan {
namespace {

// Sets up a local table "doc" with an integer and a memo field, opens it through a logged-in
// client and keeps what later requests need: the cursor, the memo's descriptor and a blank record.
// The helpers write their items in the order the server reads them, so a changed order there must
// be followed here. An open BLOB is known by the record the open request returns, so the test
// carries that returned record into the requests that follow.
class BlobRequestTest : public DataServerTest {
 protected:
  void SetUp() override {
    DataServerTest::SetUp();
    TTableDefinition definition;
    definition.Fields = {MakeField(1, "id", fldINTEGER), MakeField(2, "memo", fldBLOB, fldstMEMO)};
    CreateLocalTable("doc", definition);
    C = Login();
    Cur = C->CreateCursor(C->OpenDatabase("Data"));
    auto open = C->OpenCursor(Cur, "doc");
    ASSERT_EQ(open.Code, 0);
    Memo = DecodeFieldDescriptor(open.Items[5].data());
    // A blank record of the table's size: the end of an empty table.
    auto end = Next();
    ASSERT_EQ(end.U16(0), TOLVAN_EOF);
    Blank = end.Items[kStateItems + 1];
    // Zeroed, with only the length taken from the reply, to stand for a position on no row.
    BookmarkOfDoc.assign(end.Items[8].size(), 0);
  }
  TDataReply Next() {
    return C->Call(REQUEST_GETNEXTRECORD, [&](TFrameWriter& w) {
      w.WriteU32(Cur);
      C->WritePrefix(w, Cur);
      w.WriteU32(1);
    });
  }
  TDataReply OpenBlob(const std::vector<uint8_t>& record, uint8_t mode) {
    return C->Call(REQUEST_OPENBLOB, [&](TFrameWriter& w) {
      w.WriteU32(Cur);
      w.WriteU16(2);
      w.WriteItem(record.data(), record.size());
      w.WriteByte(mode);
      w.WriteByte(0);
      w.WriteByte(0);
    });
  }
  TDataReply GetBlob(const std::vector<uint8_t>& record, uint32_t offset, uint32_t count) {
    return C->Call(REQUEST_GETBLOB, [&](TFrameWriter& w) {
      w.WriteU32(Cur);
      w.WriteU16(2);
      w.WriteItem(record.data(), record.size());
      w.WriteU32(offset);
      w.WriteU32(count);
      w.WriteByte(0);
    });
  }
  // The slot is the four bytes after the memo field's first byte, copied out because that offset
  // need not be aligned.
  int32_t Slot(const std::vector<uint8_t>& record) const {
    int32_t slot = 0;
    std::memcpy(&slot, &record[Memo.Offset + 1], 4);
    return slot;
  }

  std::unique_ptr<TDataClient> C;
  uint32_t Cur = 0;
  std::vector<uint8_t> BookmarkOfDoc;
  TFieldDescriptor Memo;
  std::vector<uint8_t> Blank;
};

TEST_F(BlobRequestTest, ABlobSentWithItsRecordIsStoredAndReadBack) {
  auto opened = OpenBlob(Blank, BlobReadWrite);
  ASSERT_EQ(opened.Code, 0) << opened.Text(5);
  EXPECT_EQ(opened.U32(1), 0u);  // empty: size 0 and no bytes
  EXPECT_EQ(opened.Count(), 2u);
  std::vector<uint8_t> record = opened.Items[0];
  const int32_t slot = Slot(record);
  // A BLOB open for a record not yet posted has a negative slot; the append sends it negated, so
  // -1 would go out as 1.
  ASSERT_LT(slot, 0);
  const std::string text = "hello, world";
  auto appended = C->Call(REQUEST_APPENDRECORD, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    C->WritePrefix(w, Cur);
    w.WriteItem(record.data(), record.size());
    w.WriteByte(1);
    w.WriteU32(1);
    w.WriteU32(static_cast<uint32_t>(-slot));
    w.WriteByte(1);
    w.WriteU32(static_cast<uint32_t>(text.size()));
    w.WriteText(text);
  });
  ASSERT_EQ(appended.Code, 0) << appended.Text(5);
  ASSERT_EQ(C->Call(REQUEST_FREEALLBLOBS,
                    [&](TFrameWriter& w) {
                      w.WriteU32(Cur);
                      w.WriteByte(1);
                    })
                .Code,
            0);
  C->Remember(Cur, ReadState(appended, 0));
  ASSERT_EQ(C->Call(REQUEST_SETTOBEGIN, [&](TFrameWriter& w) { w.WriteU32(Cur); }).Code, 0);
  // The reply to the move is not decoded, so the state Next sends is set by hand to the beginning.
  C->Remember(
      Cur, TCursorState{0, 1, Blank.empty() ? std::vector<uint8_t>() : BookmarkOfDoc, true, false});
  auto stored = Next();
  ASSERT_EQ(stored.U16(0), 0);
  std::vector<uint8_t> read = stored.Items[kStateItems + 1];
  auto again = OpenBlob(read, BlobRead);
  ASSERT_EQ(again.Code, 0);
  EXPECT_EQ(again.Text(2), text);
  // Later reads must name the open BLOB, which the record as fetched does not.
  read = again.Items[0];
  // Part of it, a count beyond what it holds, an offset past its end.
  EXPECT_EQ(GetBlob(read, 7, 5).Text(1), "world");
  // The server takes the smallest of count, bytes left and reply room, here the 12 bytes of the
  // text.
  auto most = GetBlob(read, 0, 0x80000000u);
  EXPECT_EQ(most.U32(0), text.size());
  // Offset 100 lies past those 12 bytes, so nothing is left to read.
  EXPECT_EQ(GetBlob(read, 100, 10).U32(0), 0u);
  // A write whose count is not its bytes' length changes nothing.
  auto forged = C->Call(REQUEST_PUTBLOB, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    w.WriteU16(2);
    w.WriteItem(read.data(), read.size());
    w.WriteU32(0);
    w.WriteU32(0x80000000u);
    w.WriteText("xyz");
    w.WriteByte(0);
  });
  EXPECT_EQ(forged.Code, TOLVAN_UNCOMPRESS);
  // Had the three bytes been written at offset 0, this would read "xyzlo".
  EXPECT_EQ(GetBlob(read, 0, 5).Text(1), "hello");
}

}  // namespace
}  // namespace tolvan
