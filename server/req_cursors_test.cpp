// Cursor and record requests over a socket: reading ahead and the position
// the client sends back, the table structure block, rights, and forged
// records.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/storage/fielddesc.h"
#include "engine/tables/tabletestkit.h"
#include "server/testing/datakit.h"

namespace tolvan {
namespace {

// One entry of a read-ahead reply: result, state, record.
constexpr size_t kEntryItems = 1 + kStateItems + 1;

// Holds one login with an open cursor. Requests are written item by item, so each lambda has to
// follow the order in which the server's handler reads.
class CursorRequestTest : public DataServerTest {
 protected:
  void Open(int rows) {
    AddRows(rows);
    C = Login();
    Db = C->OpenDatabase("Data");
    Cur = C->Cursor(Db);
    ASSERT_NE(Cur, 0u);
  }
  TDataReply ReadAhead(uint16_t code, int32_t count) {
    return C->Call(code, [&](TFrameWriter& w) {
      w.WriteU32(Cur);
      // Sends the position last remembered for the cursor. A test that does not call Remember
      // reads from the old place again, however far the server cursor has gone.
      C->WritePrefix(w, Cur);
      w.WriteU32(static_cast<uint32_t>(count));
    });
  }
  // Takes the position as an argument in place of the remembered one, so a test can post an edit
  // for a record other than the last one read. The closing 0 says that no BLOB entries follow.
  TDataReply Modify(const TCursorState& at, const std::vector<uint8_t>& record) {
    return C->Call(REQUEST_MODIFYRECORD, [&](TFrameWriter& w) {
      w.WriteU32(Cur);
      w.WriteItem(at.Bookmark.data(), at.Bookmark.size());
      w.WriteByte(at.Bof);
      w.WriteByte(at.Eof);
      w.WriteItem(record.data(), record.size());
      w.WriteByte(1);
      w.WriteByte(1);
      w.WriteU32(0);
    });
  }

  std::unique_ptr<TDataClient> C;
  // Kept so that tests can create further cursors on the same open database.
  uint32_t Db = 0;
  uint32_t Cur = 0;
};

TEST_F(CursorRequestTest, ReadAheadStopsAtTheEndWithItsResult) {
  Open(8);
  auto five = ReadAhead(REQUEST_GETNEXTRECORD, 5);
  ASSERT_EQ(five.Count(), 5 * kEntryItems);
  // Entry 4, counting from 0, is the fifth record, and its state starts one item after its result.
  // Without this the next read would not go on from record 6.
  C->Remember(Cur, ReadState(five, 4 * kEntryItems + 1));
  // A count of 0 answers with an empty reply and moves nothing, so the read after it still starts
  // at record 6.
  EXPECT_EQ(ReadAhead(REQUEST_GETNEXTRECORD, 0).Count(), 0u);
  auto reply = ReadAhead(REQUEST_GETNEXTRECORD, 10);
  ASSERT_EQ(reply.Code, 0);
  // Three records before the end: three with result 0, then the end.
  ASSERT_EQ(reply.Count(), 4 * kEntryItems);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reply.U16(i * kEntryItems), 0);
    // The record is the last item of its entry. The numbers run 6, 7, 8 because five were read
    // before.
    EXPECT_EQ(NumOf(reply.Items[i * kEntryItems + kStateItems + 1]), static_cast<int32_t>(6 + i));
  }
  EXPECT_EQ(reply.U16(3 * kEntryItems), TOLVAN_EOF);
  EXPECT_TRUE(ReadState(reply, 3 * kEntryItems + 1).Eof);
  // Travels as 0xFFFFFFFF and becomes -1 again on the server, which treats it like 0.
  EXPECT_EQ(ReadAhead(REQUEST_GETNEXTRECORD, -1).Count(), 0u);
}

TEST_F(CursorRequestTest, AWriteAfterReadingAheadActsWhereTheClientStands) {
  Open(8);
  auto reply = ReadAhead(REQUEST_GETNEXTRECORD, 5);
  ASSERT_EQ(reply.Count(), 5 * kEntryItems);
  // The second entry starts at kEntryItems, its state one item later; its record is the last item
  // before the third entry.
  const TCursorState second = ReadState(reply, kEntryItems + 1);
  std::vector<uint8_t> record = reply.Items[2 * kEntryItems - 1];
  ASSERT_EQ(NumOf(record), 2);
  // The client locks the second record for its edit and posts it; both
  // requests carry the second's place, not the fifth's where the server
  // cursor stands.
  auto locked = C->Call(REQUEST_GETCURRECORD, [&](TFrameWriter& w) {
    w.WriteU32(Cur);
    // The position is written by hand, since the remembered one is not the second record's. Both
    // zeros say that the client is at neither the beginning nor the end.
    w.WriteItem(second.Bookmark.data(), second.Bookmark.size());
    w.WriteByte(0);
    w.WriteByte(0);
    w.WriteItem(record.data(), record.size());
    w.WriteByte(1);
  });
  ASSERT_EQ(locked.Code, 0);
  ASSERT_EQ(locked.U16(0), 0);
  // The edit goes on from the record the lock returned, not from the copy read ahead earlier.
  record = locked.Items[kStateItems + 1];
  ASSERT_EQ(NumOf(record), 2);
  auto changed = Record("second", 99);
  // The first 25 bytes stay as the server sent them; only what follows is taken from the newly
  // built record.
  std::memcpy(record.data() + 25, changed.data() + 25, record.size() - 25);
  ReadAhead(REQUEST_GETNEXTRECORD, 3);  // the server cursor moves on again
  auto done = Modify(second, record);
  ASSERT_EQ(done.Code, 0) << done.Text(5);
  // Only the second number has changed. An edit applied where the server cursor stood would have
  // replaced another one.
  EXPECT_EQ(Nums(), (std::vector<int32_t>{1, 99, 3, 4, 5, 6, 7, 8}));
}

TEST_F(CursorRequestTest, TheTableStructureComesOnlyWithTheFirstOpen) {
  Open(1);
  const uint32_t second = C->CreateCursor(Db);
  auto reply = C->OpenCursor(second, "emp");
  ASSERT_EQ(reply.Code, 0);
  // The state and the index slot, with nothing ahead of them, because this session already has the
  // table open.
  EXPECT_EQ(reply.Count(), kStateItems + 1);
  // The first open carried the headers and descriptors before the state:
  // two flags, the data header, the description, two fields, the index
  // header, the primary and the text index, the BLOB header.
  auto third = Login("bob", "pc2");
  // The first session still has the table open, yet this one gets the whole structure: the open
  // count that decides it belongs to the session.
  const uint32_t other = third->CreateCursor(third->OpenDatabase("Data"));
  auto first = third->OpenCursor(other, "emp");
  EXPECT_EQ(first.Count(), 2 + 1 + 1 + 2 + 1 + 2 + 1 + kStateItems + 1);
  EXPECT_EQ(first.Items[2].size(), 512u);
}

TEST_F(CursorRequestTest, ARecordNamingNoOpenBlobOfTheCursorIsInvalid) {
  Open(0);
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "id", fldINTEGER), MakeField(2, "memo", fldBLOB, fldstMEMO)};
  ASSERT_EQ(C->CreateTable(C->CreateCursor(Db), "doc", definition).Code, 0);
  const uint32_t doc = C->CreateCursor(Db);
  auto open = C->OpenCursor(doc, "doc");
  ASSERT_EQ(open.Code, 0);
  // Item 5 is the second field: two flags, the data header and the description take 0 to 3, and
  // the id field is 4.
  const TFieldDescriptor memo = DecodeFieldDescriptor(open.Items[5].data());
  ASSERT_EQ(memo.Name, "memo");
  // Reading the empty table is a way to get a record buffer of the right size, since the reply
  // carries one even with the end-of-table result.
  auto empty = C->Call(REQUEST_GETNEXTRECORD, [&](TFrameWriter& w) {
    w.WriteU32(doc);
    C->WritePrefix(w, doc);
    w.WriteU32(1);
  });
  ASSERT_EQ(empty.U16(0), TOLVAN_EOF);
  std::vector<uint8_t> record = empty.Items[kStateItems + 1];
  record[memo.Offset] = 1;
  const int32_t forged = -12345;
  // The four bytes after the field's first byte hold the BLOB's number. The test has opened no
  // BLOB, so -12345 cannot name one.
  std::memcpy(&record[memo.Offset + 1], &forged, 4);
  auto reply = C->Call(REQUEST_APPENDRECORD, [&](TFrameWriter& w) {
    w.WriteU32(doc);
    C->WritePrefix(w, doc);
    w.WriteItem(record.data(), record.size());
    w.WriteByte(1);
    w.WriteU32(0);
  });
  EXPECT_EQ(reply.Code, TOLVAN_REMOTEINVREQUEST);
  // A BLOB entry naming no open BLOB is refused the same way.
  record[memo.Offset] = 0;
  // The field is cleared so that the record itself names no BLOB and only the entry below can
  // cause the refusal.
  std::memset(&record[memo.Offset + 1], 0, 4);
  reply = C->Call(REQUEST_APPENDRECORD, [&](TFrameWriter& w) {
    w.WriteU32(doc);
    C->WritePrefix(w, doc);
    w.WriteItem(record.data(), record.size());
    w.WriteByte(1);
    // One BLOB entry follows, and it names number 7, which was never opened.
    w.WriteU32(1);
    w.WriteU32(7);
    w.WriteByte(0);
    w.WriteU32(0);
  });
  EXPECT_NE(reply.Code, 0);
  // Neither refused append may leave a record behind. The state starts at item 1, after the
  // result, and its record count must still be 0.
  auto count = C->Call(REQUEST_GETNEXTRECORD, [&](TFrameWriter& w) {
    w.WriteU32(doc);
    C->WritePrefix(w, doc);
    w.WriteU32(1);
  });
  EXPECT_EQ(ReadState(count, 1).RecordCount, 0u);
}

TEST_F(CursorRequestTest, LocateRefusesMoreFieldsThanItTakesOrAnUnknownOne) {
  Open(3);
  // 129 is one more than the server takes, with a valid first field; 1 is an allowed count whose
  // only field, 999, does not exist.
  for (uint16_t fields : {uint16_t{129}, uint16_t{1}}) {
    SCOPED_TRACE(fields);
    std::vector<uint8_t> numbers(256, 0);
    numbers[0] = fields == 1 ? 0xE7 : 1;  // field 999 when one field is named
    numbers[1] = fields == 1 ? 0x03 : 0;
    auto values = Record("row 2", 2);
    auto reply = C->Call(REQUEST_LOCATE, [&](TFrameWriter& w) {
      w.WriteU32(Cur);
      C->WritePrefix(w, Cur);
      w.WriteU16(fields);
      w.WriteItem(numbers.data(), numbers.size());
      w.WriteItem(values.data(), values.size());
      w.WriteByte(0);
      w.WriteU16(0);
      w.WriteByte(1);
    });
    EXPECT_EQ(reply.Code, TOLVAN_OUTOFRANGE);
  }
}

// ---- Rights: a user lacking only one right gets 11288 from every request
// that needs it, before anything else is read or touched. ----

struct TRightCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* Name;
  uint16_t Code;
  // The position of the bit in the rights mask, not the mask itself: 3 stands for 1u << 3.
  uint8_t Right;
  bool OnDatabase;  // the handle is the database's, else a cursor's
};

class RightsTest : public DataServerTest, public ::testing::WithParamInterface<TRightCase> {};

// Sends the same request as two users who differ in a single bit, so a refusal of the first alone
// shows that this bit decides.
TEST_P(RightsTest, LackingOnlyTheRightIsRefused) {
  const TRightCase& k = GetParam();
  AddUserWithRights("lacks", kAll & ~(1u << k.Right));
  AddUserWithRights("holds", kAll);
  for (const char* user : {"lacks", "holds"}) {
    SCOPED_TRACE(user);
    auto c = Login(user, user);
    const uint32_t db = c->OpenDatabase("Data");
    ASSERT_NE(db, 0u);
    // The cursor is created but never opened, so the right has to be checked before the request
    // asks for an open one.
    const uint32_t handle = k.OnDatabase ? db : c->CreateCursor(db);
    // Nothing follows the handle. A server that read on before checking the right would fail with
    // another code than the one expected.
    auto reply = c->Call(k.Code, [&](TFrameWriter& w) { w.WriteU32(handle); });
    if (std::string(user) == "lacks") {
      EXPECT_EQ(reply.Code, TOLVAN_REMOTENOTAUTH);
      EXPECT_EQ(reply.Text(0), "lacks");
      EXPECT_EQ(reply.Text(1), "Data");
    } else {
      // The bare request may still fail for this user, having no further items; it just must not
      // fail for want of a right.
      EXPECT_NE(reply.Code, TOLVAN_REMOTENOTAUTH);
    }
  }
}

// A new request that needs a right gets a line here with its bit. The bit is not always the
// obvious one: BackupInfo needs 10, like Restore, and not the 9 of Backup.
INSTANTIATE_TEST_SUITE_P(
    Requests, RightsTest,
    ::testing::Values(TRightCase{"Append", REQUEST_APPENDRECORD, 1, false},
                      TRightCase{"Modify", REQUEST_MODIFYRECORD, 2, false},
                      TRightCase{"Delete", REQUEST_DELETERECORD, 3, false},
                      TRightCase{"Empty", REQUEST_EMPTYTABLE, 3, false},
                      TRightCase{"AddBlock", 1340, 1, false},
                      TRightCase{"UpdateBlock", 1350, 2, false},
                      TRightCase{"DeleteBlock", 1360, 3, false},
                      TRightCase{"Create", REQUEST_CREATETABLE, 4, false},
                      TRightCase{"DropTable", REQUEST_DELETETABLE, 6, false},
                      TRightCase{"Rename", REQUEST_RENAMETABLE, 7, false},
                      TRightCase{"Alter", REQUEST_ALTERTABLE, 5, false},
                      TRightCase{"Upgrade", REQUEST_UPGRADETABLE, 8, false},
                      TRightCase{"Repair", REQUEST_REPAIRTABLE, 8, false},
                      TRightCase{"Optimize", REQUEST_OPTIMIZETABLE, 8, false},
                      TRightCase{"Import", REQUEST_IMPORTTABLE, 1, false},
                      TRightCase{"LoadStream", REQUEST_LOADFROMSTREAM, 1, false},
                      TRightCase{"AddPrimaryIndex", REQUEST_ADDPRIMARYINDEX, 4, false},
                      TRightCase{"AddSecondaryIndex", REQUEST_ADDSECONDARYINDEX, 4, false},
                      TRightCase{"DeleteIndex", REQUEST_DELETEINDEX, 6, false},
                      TRightCase{"DeleteAllIndexes", REQUEST_DELETEALLINDEXES, 6, false},
                      TRightCase{"Backup", REQUEST_BACKUP, 9, true},
                      TRightCase{"BackupInfo", REQUEST_BACKUPINFO, 10, true},
                      TRightCase{"Restore", REQUEST_RESTORE, 10, true}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tolvan
