// Test kit of the data requests: a database server on 127.0.0.1 with a
// configured database "Data" holding the table "emp" (name CHAR(10), num
// INTEGER), and clients that log in over a real socket and send request
// frames. Records and keys are made with a local cursor of the same engine
// on the same table, so tests write them in the engine's own layout.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/sessions/datadirectory.h"
#include "engine/sessions/datasession.h"
#include "engine/tables/cursor.h"
#include "engine/tables/tabledefinition.h"
#include "server/server_fixture.h"

namespace tolvan {

// One reply: its code and its items.
struct TDataReply {
  uint16_t Code = 0xFFFF;
  std::vector<std::vector<uint8_t>> Items;

  size_t Count() const { return Items.size(); }
  uint8_t Byte(size_t i) const;
  uint16_t U16(size_t i) const;
  uint32_t U32(size_t i) const;
  std::string Text(size_t i) const;
};

// The items of a cursor state block, starting at item `first` of a reply.
struct TCursorState {
  uint32_t RecordNumber = 0;
  uint32_t RecordCount = 0;
  std::vector<uint8_t> Bookmark;
  bool Bof = false;
  bool Eof = false;
};
constexpr size_t kStateItems = 10;
TCursorState ReadState(const TDataReply& reply, size_t first);

// A logged-in client and what it knows of its cursors.
class TDataClient {
 public:
  explicit TDataClient(std::unique_ptr<TTestClient> client) : Client_(std::move(client)) {}

  TTestClient& Raw() { return *Client_; }
  // Sends one request and waits for its reply (callback frames are not
  // expected by the kit's callers).
  template <typename Fill>
  TDataReply Call(uint16_t code, Fill fill) {
    Client_->Send(code, fill);
    return Receive();
  }
  TDataReply Call(uint16_t code) {
    return Call(code, [](TFrameWriter&) {});
  }
  TDataReply Receive();

  // Database handle, or 0 with the reply's code in LastCode.
  uint32_t OpenDatabase(const std::string& name);
  uint32_t CreateCursor(uint32_t database);
  // The reply of OPENCURSOR.
  TDataReply OpenCursor(uint32_t cursor, const std::string& table, bool readOnly = false);
  // CREATETABLE of `definition` under `name` through `cursor`.
  TDataReply CreateTable(uint32_t cursor, const std::string& name,
                         const TTableDefinition& definition, bool replace = false);
  // A cursor of `table` on `database`, open; 0 when that failed.
  uint32_t Cursor(uint32_t database, const std::string& table = "emp");

  // The position prefix the client sends: what the last state said.
  void WritePrefix(TFrameWriter& w, uint32_t cursor) const;
  void Remember(uint32_t cursor, const TCursorState& state);
  const TCursorState& Known(uint32_t cursor) const;

  uint16_t LastCode = 0;

 private:
  std::unique_ptr<TTestClient> Client_;
  std::vector<std::pair<uint32_t, TCursorState>> Known_;
};

class DataServerTest : public ServerTest {
 protected:
  static constexpr uint32_t kAll = 0x7FF;

  void SetUp() override;
  void TearDown() override;

  // A client logged in as `user` (made with `rights` on "Data" when it is
  // not bob), of the client version given.
  std::unique_ptr<TDataClient> Login(const std::string& user = "bob",
                                     const std::string& identity = "pc1234",
                                     int64_t version = kTestClientVersion);
  void AddUserWithRights(const std::string& user, uint32_t rights);

  // ---- Records in the engine's layout ----
  std::vector<uint8_t> Record(const std::string& name, int32_t num);
  int32_t NumOf(const std::vector<uint8_t>& record);
  // Creates a table in "Data" locally.
  void CreateLocalTable(const std::string& name, const TTableDefinition& definition);
  // Appends rows locally ("row 1" .. "row n", num 1..n).
  void AddRows(int n);
  uint16_t RecordSize() const { return Local_->GetRecordBufferLength(); }
  const TFieldDescriptor& Field(int32_t field) const { return Local_->GetFieldDescByIndex(field); }
  // A field's not-null byte and value, as a record block's field item.
  std::vector<uint8_t> FieldItem(const std::vector<uint8_t>& record, int32_t field) const {
    const TFieldDescriptor& desc = Local_->GetFieldDescByIndex(field);
    return {record.begin() + desc.Offset, record.begin() + desc.Offset + desc.PhysicalSize + 1};
  }
  uint16_t KeySize() const { return static_cast<uint16_t>(Local_->GetBookmarkSize()); }
  // The num of every record of "emp", in physical order.
  std::vector<int32_t> Nums();
  // The names in a folder, to see that a request left it alone.
  static std::set<std::string> FolderEntries(const std::string& folder);

  std::string DataFolder;

 private:
  std::unique_ptr<TDataSession> LocalSession_;
  TDataDirectory* LocalDb_ = nullptr;
  std::unique_ptr<TDataCursor> Local_;
};

}  // namespace tolvan
