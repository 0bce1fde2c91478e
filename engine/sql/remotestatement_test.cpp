/*
 * Checks the writing of statement parameters on its own, then the client's statement handle over a
 * real connection to a scripted server. The first group packs a writer into a frame and reads the
 * items back, or spoils a valid form and expects a refusal that leaves the payload as it was. The
 * second group runs ServeStatement as the peer: it records what the client sends in a TSeen, and
 * the tests compare that record after the server has been stopped. Item counts and callback bytes
 * stand as literals, so a change to the request layout has to be made here as well.
 */
#include "engine/sql/remotestatement.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/base/fieldtypes.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/sessions/datadirectory.h"
#include "engine/sessions/remoteclient_fixture.h"
#include "engine/sql/querystatement.h"
#include "engine/storage/dataengine.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/replyreader.h"

namespace tolvan {
namespace {

// The items a writer holds, each as its bytes.
std::vector<std::vector<uint8_t>> ItemsOf(TFrameWriter& writer) {
  // Packs the writer into a whole frame and walks its payload. The bytes are copied out item by
  // item because the frame belongs to the writer and engine, and the engine ends with this
  // function.
  TDataEngine engine;
  const std::vector<uint8_t>& frame = writer.Pack(engine, 0, 42600, nullptr);
  // The payload length is read as a little-endian u32 at byte 23 of the frame header; the payload
  // itself starts at kFrameHeaderSize.
  const uint32_t length = GetLE32(frame.data() + 23);
  TReplyReader reader(frame.data() + kFrameHeaderSize, length);
  std::vector<std::vector<uint8_t>> items;
  while (!reader.AtEnd()) {
    auto item = reader.Next();
    items.emplace_back(item.begin(), item.end());
  }
  return items;
}

// Builds the engine form from parameters set through the public class, so the tests start from
// what BuildEngineValues really produces. The count is its return value.
TEngineParams FormOf(const std::function<void(TTOLVANParams&)>& fill, uint16_t& count) {
  TTOLVANParams params;
  fill(params);
  TEngineParams form;
  count = params.BuildEngineValues(form);
  return form;
}

// The items are found by position: 0 is the count, 1 to 4 the descriptors, 5 the integer, 6 and 7
// the BLOB and its bytes, 8 and 9 the NULL BLOB and its empty item, 10 the string.
TEST(WriteStatementParams, EachValueFollowsTheDescriptorsAndABlobBringsItsBytes) {
  uint16_t count = 0;
  const TEngineParams form = FormOf(
      [](TTOLVANParams& p) {
        p.AddParam()->SetAsInteger(7);
        // The explicit length of 3 keeps the zero byte inside the value; code that treated the
        // bytes as a C string would send just the x.
        p.AddParam()->SetAsBlob(std::string("x\0y", 3));
        p.AddParam()->SetDataType(ftBlob);  // NULL
        p.AddParam()->SetAsString("abc");
      },
      count);
  ASSERT_EQ(count, 4);
  TFrameWriter writer;
  writer.Begin(810);
  WriteStatementParams(writer, form, count, "db");
  const auto items = ItemsOf(writer);
  // count, 4 descriptors, int slot, BLOB slot + bytes, NULL BLOB slot +
  // no bytes, string slot.
  ASSERT_EQ(items.size(), 1u + 4 + 1 + 2 + 2 + 1);
  EXPECT_EQ(GetLE16(items[0].data()), 4);
  for (size_t i = 1; i <= 4; ++i) EXPECT_EQ(items[i].size(), FieldDescriptorSize);
  // One presence byte and a four-byte integer make 5.
  EXPECT_EQ(items[5].size(), 5u);
  EXPECT_EQ(items[5][0], 1);
  EXPECT_EQ(GetLE32(items[5].data() + 1), 7u);
  ASSERT_EQ(items[6].size(), 9u);
  EXPECT_EQ(GetLE32(items[6].data() + 1), 3u);
  EXPECT_EQ(items[7], (std::vector<uint8_t>{'x', 0, 'y'}));
  ASSERT_EQ(items[8].size(), 9u);
  EXPECT_EQ(items[8][0], 0);
  EXPECT_EQ(GetLE32(items[8].data() + 1), 0u);
  // A NULL BLOB still brings an item, of no bytes, so the items after it keep their places.
  EXPECT_TRUE(items[9].empty());
  EXPECT_EQ(items[10][0], 1);
}

// One way to break a valid form. Label becomes the last part of the test's name, so it has to be a
// plain identifier.
struct TSpoiledForm {
  const char* Label;
  std::function<void(TEngineParams&)> Spoil;
};

class WriteStatementParamsRefuses : public testing::TestWithParam<TSpoiledForm> {};

// Starts from a valid form of an integer and a BLOB, breaks it, and expects the error code as well
// as an untouched writer.
TEST_P(WriteStatementParamsRefuses, ASpoiledFormWithoutWritingAnything) {
  uint16_t count = 0;
  TEngineParams form = FormOf(
      [](TTOLVANParams& p) {
        p.AddParam()->SetAsInteger(7);
        p.AddParam()->SetAsBlob("bytes");
      },
      count);
  GetParam().Spoil(form);
  TFrameWriter writer;
  writer.Begin(810);
  // An item written beforehand makes the payload non-empty, so the final comparison would also
  // notice a refusal that cleared the writer.
  writer.WriteU32(1);
  const size_t before = writer.PayloadLength();
  try {
    WriteStatementParams(writer, form, count, "db");
    FAIL() << "no error";
  } catch (const ETOLVANEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TOLVAN_SQLEXEC);
  }
  EXPECT_EQ(writer.PayloadLength(), before);
}

// Descriptors are held in the form as encoded bytes, so a change takes a decode, the edit and an
// encode back into the same place.
void ChangeDescriptor(TEngineParams& form, size_t index,
                      const std::function<void(TFieldDescriptor&)>& change) {
  TFieldDescriptor desc = DecodeFieldDescriptor(form.Descriptors[index].data());
  change(desc);
  EncodeFieldDescriptor(desc, form.Descriptors[index].data());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WriteStatementParamsRefuses,
    testing::Values(TSpoiledForm{"SlotPastTheBuffer",
                                 [](TEngineParams& f) {
                                   ChangeDescriptor(f, 0, [](auto& d) { d.Offset = 60000; });
                                 }},
                    TSpoiledForm{"ValueSizePastTheBuffer",
                                 [](TEngineParams& f) {
                                   // Together the two changes turn the BLOB's descriptor into a
                                   // string of 512 bytes, whose slot would take 513 with its
                                   // presence byte, while the buffer still holds a 9-byte BLOB
                                   // slot there.
                                   ChangeDescriptor(f, 1, [](auto& d) { d.FieldType = fldSTRING; });
                                   ChangeDescriptor(f, 1, [](auto& d) { d.PhysicalSize = 512; });
                                 }},
                    TSpoiledForm{"BlobCopyMissing", [](TEngineParams& f) { f.BlobCopies.clear(); }},
                    TSpoiledForm{"BlobCopyOfAnotherLength",
                                 [](TEngineParams& f) { f.BlobCopies[0].push_back('!'); }},
                    TSpoiledForm{"BlobCopyIndexOutside",
                                 [](TEngineParams& f) {
                                   const size_t offset =
                                       DecodeFieldDescriptor(f.Descriptors[1].data()).Offset;
                                   // The index follows the presence byte and the u32 length, hence
                                   // offset + 5. The form has a single BLOB copy, so 9 points
                                   // outside.
                                   PutLE32(f.Buffer.data() + offset + 5, 9);
                                 }}),
    [](const testing::TestParamInfo<TSpoiledForm>& info) { return info.param.Label; });

// The descriptors are left blank, since it is their number that has to cause the refusal. Begin
// alone leaves a payload of 0, and it must stay 0.
TEST(WriteStatementParams, MoreThanTheLimitIsRefused) {
  TEngineParams form;
  form.Descriptors.resize(MaxEngineParams + 1);
  TFrameWriter writer;
  writer.Begin(810);
  EXPECT_THROW(WriteStatementParams(writer, form, form.Descriptors.size(), "db"),
               ETOLVANEngineError);
  EXPECT_EQ(writer.PayloadLength(), 0u);
}

// ---- The handle against a scripted server ----------------------------------------

// What the scripted server saw: the item count of each prepare and execute
// and the answers to its callbacks.
struct TSeen {
  std::vector<size_t> PrepareItems, ExecuteItems;
  std::vector<uint8_t> Wishes;  // the last four bytes of each execute
  std::vector<std::vector<uint8_t>> Answers;
};

// The reader is taken by value, so counting does not move the caller's position.
size_t CountItems(TReplyReader items) {
  size_t count = 0;
  for (; !items.AtEnd(); items.Next()) ++count;
  return count;
}

// A server of `version` with one database and one statement (an UPDATE).
// The first execute is answered with every statement callback before its
// reply; a later one at once.
void ServeStatement(TFakePeer& peer, int64_t version, TSeen& seen) {
  peer.AcceptConnect(version);
  peer.AcceptLogin();
  TFakeRequest r;
  int executes = 0;
  // Waits for the client's response to a callback and stores its items as one run of bytes. If
  // none arrives, nothing is added and the comparison of Answers fails.
  auto answer = [&] {
    if (peer.ReadUntil(REQUEST_CALLBACKRESPONSE, r)) {
      TReplyReader items = r.Items();
      std::vector<uint8_t> bytes;
      while (!items.AtEnd()) bytes.push_back(items.ReadByte());
      seen.Answers.push_back(bytes);
    }
  };
  // Sends a callback reply: the u16 kind first, then the items that belong to that kind.
  auto callback = [&](uint16_t kind, const std::function<void(TFrameWriter&)>& items) {
    peer.Reply(kReplyServerCallback, [&](TFrameWriter& w) {
      w.WriteU16(kind);
      items(w);
    });
  };
  while (peer.Read(r)) {
    switch (r.Code()) {
      case REQUEST_OPENDATADIR:
        peer.Reply(0, [](TFrameWriter& w) {
          w.WriteU32(5);
          w.WriteByte(0);
        });
        break;
      case REQUEST_CREATESTMT: peer.Reply(0, [](TFrameWriter& w) { w.WriteU32(77); }); break;
      case REQUEST_PREPARESTMT:
        seen.PrepareItems.push_back(CountItems(r.Items()));
        // The reply grows with the version: four bytes, then a u32 above 40300, then the table
        // name from 40100 on. The client has to read it by the same limits.
        peer.Reply(0, [&](TFrameWriter& w) {
          for (uint8_t b : {3, 0, 0, 0}) w.WriteByte(b);
          if (version > 40300) w.WriteU32(0);
          if (version >= 40100) w.WriteText("emp");
        });
        break;
      case REQUEST_EXECUTESTMT: {
        const size_t count = CountItems(r.Items());
        seen.ExecuteItems.push_back(count);
        // The four wishes come last. With 6 items the loop skips 2 and collects the rest; an
        // execute of 2 items carries none and is left out of Wishes.
        if (count >= 6) {
          TReplyReader items = r.Items();
          for (size_t i = 0; i + 4 < count; ++i) items.Next();
          while (!items.AtEnd()) seen.Wishes.push_back(items.ReadByte());
        }
        if (executes++ == 0) {
          // Kind 3 carries a percentage and the abort flag and is answered. It is sent once with
          // the flag clear and once with it set, to show that the flag reaches the handler.
          callback(3, [](TFrameWriter& w) {
            w.WriteU16(40);
            w.WriteByte(0);
          });
          answer();
          callback(3, [](TFrameWriter& w) {
            w.WriteU16(90);
            w.WriteByte(1);
          });
          answer();
          // No answer is read for kinds 2, 4 and 5, so an answer sent to one of them would turn up
          // in Answers out of place.
          callback(2, [](TFrameWriter& w) { w.WriteU16(55); });
          callback(4, [](TFrameWriter& w) {
            w.WriteText("Checking");
            w.WriteU16(10);
          });
          callback(5, [](TFrameWriter& w) { w.WriteText("a log line"); });
          // Kind 6 carries the cause, a context text, then the keep-going and stop-asking flags.
          // Its answer returns the two flags.
          callback(6, [](TFrameWriter& w) {
            w.WriteByte(2);
            w.WriteText("index");
            w.WriteByte(1);
            w.WriteByte(0);
          });
          answer();
        }
        peer.Reply(0, [](TFrameWriter& w) {
          w.WriteDouble(0.5);
          w.WriteU32(3);
        });
        break;
      }
      case REQUEST_LOGOUT: return;
      default: peer.Reply(0); break;
    }
  }
}

TEST(RemoteStatement, ServerCallbacksAreAnsweredThroughTheHandlers) {
  TSeen seen;
  TDataEngine serverEngine;
  TFakeServer server(serverEngine,
                     [&](TFakePeer& peer, int) { ServeStatement(peer, 42600, seen); });
  std::vector<std::string> calls;
  {
    // The inner scope ends the statement and the session before the server is stopped and the
    // records are compared.
    TRemoteSessionFixture client;
    client.Session->RemotePort = server.Port();
    client.Session->Client().Connect();
    client.Session->Client().Login();
    TDataDirectory& database = client.Session->OpenDataDirectory("Data", "");
    TQueryStatement statement(database);
    EXPECT_EQ(statement.Handle, 77u);
    statement.Prepare("UPDATE emp SET num = 1");
    EXPECT_EQ(statement.TableName, "emp");
    statement.QueryProgressHandler = [&](uint16_t percent, bool& abort) {
      // The flag is noted as it came in, before the handler changes it. So 40 is logged without
      // "abort" yet answered with 1, and 90 is logged with it and answered with 1 unchanged.
      calls.push_back("query " + std::to_string(percent) + (abort ? " abort" : ""));
      // The first is stopped here; the second keeps what the server sent.
      if (percent == 40) abort = true;
    };
    statement.ProgressHandler = [&](uint16_t percent) {
      calls.push_back("progress " + std::to_string(percent));
    };
    statement.StepProgressHandler = [&](const std::string& step, uint16_t percent) {
      calls.push_back(step + " " + std::to_string(percent));
    };
    statement.DataLostHandler = [&](uint8_t cause, const std::string& context, bool& keepGoing,
                                    bool& stopAsking) {
      calls.push_back("lost " + std::to_string(cause) + " " + context);
      // The server sent 1 and 0; the handler turns both round, which gives the answer {0, 1}.
      EXPECT_TRUE(keepGoing);
      keepGoing = false;
      stopAsking = true;
    };
    TDataCursor* cursor = nullptr;
    statement.Execute(cursor);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(statement.RowsAffected, 3);
    EXPECT_DOUBLE_EQ(statement.ExecutionTime, 0.5);
    // Without handlers no callback is asked for.
    statement.QueryProgressHandler = nullptr;
    statement.ProgressHandler = nullptr;
    statement.StepProgressHandler = nullptr;
    statement.DataLostHandler = nullptr;
    statement.Execute(cursor);
    client.Session->Client().Logout();
  }
  server.Stop();
  // The log line has no handler set and leaves no entry here.
  EXPECT_EQ(calls, (std::vector<std::string>{"query 40", "query 90 abort", "progress 55",
                                             "Checking 10", "lost 2 index"}));
  EXPECT_EQ(seen.Answers, (std::vector<std::vector<uint8_t>>{{1}, {1}, {0, 1}}));
  // plan, progress, data lost, log: the query progress and data-lost
  // handlers were set, then none.
  EXPECT_EQ(seen.Wishes, (std::vector<uint8_t>{0, 1, 1, 0, 0, 0, 0, 0}));
}

// Older servers take fewer items: no start position before 40900, no plan
// or callback wishes before 41100.
TEST(RemoteStatement, RequestsFollowTheServersVersion) {
  struct TVersionCase {
    int64_t Version;
    size_t PrepareItems, ExecuteItems;
  };
  // 41000 lies between the two limits: it gets the start position, worth two prepare items (7
  // against 5), but not the four wishes that make 6 execute items out of 2.
  for (const TVersionCase c :
       {TVersionCase{42600, 7, 6}, TVersionCase{41000, 7, 2}, TVersionCase{40800, 5, 2}}) {
    TSeen seen;
    TDataEngine serverEngine;
    TFakeServer server(serverEngine,
                       [&](TFakePeer& peer, int) { ServeStatement(peer, c.Version, seen); });
    {
      TRemoteSessionFixture client;
      client.Session->RemotePort = server.Port();
      client.Session->Client().Connect();
      client.Session->Client().Login();
      TDataDirectory& database = client.Session->OpenDataDirectory("Data", "");
      TQueryStatement statement(database);
      statement.Prepare("UPDATE emp SET num = 1");
      EXPECT_EQ(statement.TableName, c.Version >= 40100 ? "emp" : "");
      TDataCursor* cursor = nullptr;
      statement.Execute(cursor);
      client.Session->Client().Logout();
    }
    server.Stop();
    // The braces make a vector of one element, so this also checks that there was exactly one
    // prepare.
    EXPECT_EQ(seen.PrepareItems, std::vector<size_t>{c.PrepareItems}) << c.Version;
    EXPECT_EQ(seen.ExecuteItems, std::vector<size_t>{c.ExecuteItems}) << c.Version;
  }
}

}  // namespace
}  // namespace tolvan
