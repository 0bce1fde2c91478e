/*
 * Sends data requests as a client would and turns the reply frames into items that tests can check
 * by index. The client side keeps the last known state of each cursor, taken from the reply that
 * opened it or given by a test, and writes it back as the position prefix of later requests. The
 * fixture side works on the same data folder through a local engine cursor, which builds records
 * and reads rows back without going through the server.
 */
#include "server/testing/datakit.h"

#include <filesystem>

#include "engine/base/byteutils.h"
#include "engine/storage/datafilebytes.h"
#include "engine/tables/tablecreate.h"
#include "engine/tables/tabletestkit.h"
#include "server/testing/requestframes.h"

namespace tolvan {

uint8_t TDataReply::Byte(size_t i) const {
  // A missing item, or one that is not a single byte, reads as 0xFF. A real 0xFF looks the same,
  // so check Count() where that matters.
  return i < Items.size() && Items[i].size() == 1 ? Items[i][0] : 0xFF;
}

uint16_t TDataReply::U16(size_t i) const {
  if (i >= Items.size() || Items[i].size() != 2) return 0xFFFF;
  // The low byte comes first: the bytes 34 12 (hex) give 0x1234.
  return static_cast<uint16_t>(Items[i][0] | Items[i][1] << 8);
}

uint32_t TDataReply::U32(size_t i) const {
  if (i >= Items.size() || Items[i].size() != 4) return 0xFFFFFFFF;
  return GetLE32(Items[i].data());
}

std::string TDataReply::Text(size_t i) const {
  if (i >= Items.size()) return {};
  return std::string(Items[i].begin(), Items[i].end());
}

TCursorState ReadState(const TDataReply& reply, size_t first) {
  TCursorState state;
  state.RecordNumber = reply.U32(first);
  // Positions are relative to the block's start. With first = 14, the count is item 16, the
  // bookmark item 21 and the two flags items 22 and 23.
  state.RecordCount = reply.U32(first + 2);
  // A reply too short to reach the last flag leaves the bookmark empty and both flags false.
  if (first + 9 < reply.Count()) {
    state.Bookmark = reply.Items[first + 7];
    state.Bof = reply.Byte(first + 8) != 0;
    state.Eof = reply.Byte(first + 9) != 0;
  }
  return state;
}

TDataReply TDataClient::Receive() {
  TDataReply reply;
  auto frame = Client_->Receive();
  // Without a frame the code keeps its initial 0xFFFF, so callers that compare it with 0 see a
  // failure.
  if (!frame) return reply;
  reply.Code = frame->Header.Code;
  TReplyReader r(frame->Payload.data(), frame->Payload.size());
  while (!r.AtEnd()) {
    auto item = r.Next();
    // The bytes are copied because the frame they come from ends with this function.
    reply.Items.emplace_back(item.begin(), item.end());
  }
  LastCode = reply.Code;
  return reply;
}

uint32_t TDataClient::OpenDatabase(const std::string& name) {
  auto reply = Call(REQUEST_OPENDATADIR, [&](TFrameWriter& w) {
    w.WriteText(name);
    w.WriteByte(0);
  });
  return reply.Code == 0 ? reply.U32(0) : 0;
}

uint32_t TDataClient::CreateCursor(uint32_t database) {
  auto reply = Call(REQUEST_CREATECURSOR, [&](TFrameWriter& w) { w.WriteU32(database); });
  return reply.Code == 0 ? reply.U32(0) : 0;
}

TDataReply TDataClient::OpenCursor(uint32_t cursor, const std::string& table, bool readOnly) {
  auto reply = Call(REQUEST_OPENCURSOR, [&](TFrameWriter& w) {
    w.WriteU32(cursor);
    w.WriteText(table);
    w.WriteByte(0);
    w.WriteByte(readOnly ? 1 : 0);
  });
  // The state block is found from the end of the reply, with one more item after it. For 25 items
  // it starts at 25 - 10 - 1 = 14. The size check keeps the unsigned subtraction from wrapping
  // below zero.
  if (reply.Code == 0 && reply.Count() >= kStateItems + 1)
    Remember(cursor, ReadState(reply, reply.Count() - kStateItems - 1));
  return reply;
}

TDataReply TDataClient::CreateTable(uint32_t cursor, const std::string& name,
                                    const TTableDefinition& definition, bool replace) {
  return Call(REQUEST_CREATETABLE, [&](TFrameWriter& w) {
    w.WriteU32(cursor);
    WriteCreateTable(w, name, definition, replace);
  });
}

uint32_t TDataClient::Cursor(uint32_t database, const std::string& table) {
  const uint32_t cursor = CreateCursor(database);
  if (cursor == 0) return 0;
  return OpenCursor(cursor, table).Code == 0 ? cursor : 0;
}

void TDataClient::WritePrefix(TFrameWriter& w, uint32_t cursor) const {
  // For a cursor with no remembered state this is the default one: an empty bookmark and both
  // flags 0.
  const TCursorState& state = Known(cursor);
  w.WriteItem(state.Bookmark.data(), state.Bookmark.size());
  w.WriteByte(state.Bof ? 1 : 0);
  w.WriteByte(state.Eof ? 1 : 0);
}

void TDataClient::Remember(uint32_t cursor, const TCursorState& state) {
  // Each handle has one entry, so a newer state replaces the older one in place.
  for (auto& [handle, known] : Known_)
    if (handle == cursor) {
      known = state;
      return;
    }
  Known_.emplace_back(cursor, state);
}

const TCursorState& TDataClient::Known(uint32_t cursor) const {
  // Static, because the function returns a reference that must outlive the call. A reference to a
  // stored entry, in contrast, may dangle once Remember appends another cursor.
  static const TCursorState none;
  for (const auto& [handle, known] : Known_)
    if (handle == cursor) return known;
  return none;
}

void DataServerTest::SetUp() {
  ServerTest::SetUp();
  DataFolder = Dir.File("data");
  std::filesystem::create_directories(DataFolder);
  LocalSession_ = std::make_unique<TDataSession>(Engine);
  LocalDb_ = &LocalSession_->OpenDataDirectory("local", DataFolder);
  // The table has to exist before the local cursor can open it, and both are done before the
  // server starts.
  CreateTableIn(*LocalDb_, "emp", {}, SmallDefinition(), false);
  Local_ = std::make_unique<TDataCursor>(*LocalDb_);
  Local_->SetTableName("emp");
  Local_->Open();
  MakeServer();
  bool folderFailed = false;
  // The database and bob's rights are set up before StartServer, so they are in place for the
  // first client.
  Server->Config().AddDatabase("Data", "test data", DataFolder, folderFailed);
  Server->Config().AddDatabaseUser("Data", "bob", kAll);
  Server->StartServer();
}

std::set<std::string> DataServerTest::FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

void DataServerTest::TearDown() {
  // Teardown runs against the order of setup: the server first, then the cursor, and last the
  // session whose directory the cursor was built on.
  Server.reset();
  Local_.reset();
  LocalSession_.reset();
}

void DataServerTest::AddUserWithRights(const std::string& user, uint32_t rights) {
  // This is the same password Login uses, so a user added here can log in through it.
  Server->Config().AddUser(user, kPassword, "", false, 100);
  Server->Config().AddDatabaseUser("Data", user, rights);
}

std::unique_ptr<TDataClient> DataServerTest::Login(const std::string& user,
                                                   const std::string& identity, int64_t version) {
  auto c = Client();
  // A failed expectation marks the test as failed but does not stop it, so a client is returned
  // even when the login was refused.
  EXPECT_EQ(c->Connect(version, identity), 0);
  auto cipher = LoginCipher();
  EXPECT_EQ(c->Login(*cipher, user, kPassword), 0);
  return std::make_unique<TDataClient>(std::move(c));
}

std::vector<uint8_t> DataServerTest::Record(const std::string& name, int32_t num) {
  std::vector<uint8_t> record(Local_->GetRecordBufferLength());
  Local_->InitRecord(record);
  Local_->SetFieldText(1, record, name);
  uint8_t value[4];
  PutLE32(value, static_cast<uint32_t>(num));
  Local_->SetFieldData(2, record, value, sizeof value);
  return record;
}

int32_t DataServerTest::NumOf(const std::vector<uint8_t>& record) {
  uint8_t value[4] = {};
  // A stored -1 gives the same result as NULL.
  if (Local_->GetFieldData(2, record, value)) return -1;  // NULL
  return static_cast<int32_t>(GetLE32(value));
}

void DataServerTest::CreateLocalTable(const std::string& name, const TTableDefinition& definition) {
  CreateTableIn(*LocalDb_, name, {}, definition, false);
}

void DataServerTest::AddRows(int n) {
  for (int i = 1; i <= n; ++i) {
    auto record = Record("row " + std::to_string(i), i);
    Local_->AppendRecord(record);
  }
}

std::vector<int32_t> DataServerTest::Nums() {
  std::vector<int32_t> nums;
  std::vector<uint8_t> record(Local_->GetRecordBufferLength());
  // Rows may have changed through the server, so the cursor is refreshed and set to the start
  // before the scan. The scan moves the shared local cursor and ends at the first nonzero result.
  Local_->Refresh();
  Local_->SetToBegin();
  while (Local_->GetNextRecord(record) == 0) nums.push_back(NumOf(record));
  return nums;
}

}  // namespace tolvan
