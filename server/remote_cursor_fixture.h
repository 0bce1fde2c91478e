// Fixture of the remote cursor tests: a real server on 127.0.0.1 and the
// engine's cursors on a test client's channel, which records each request
// and can damage a reply.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/base/testsupport.h"
#include "engine/sessions/remoteclient.h"
#include "engine/storage/datafilebytes.h"
#include "engine/storage/requestcodes.h"
#include "engine/tables/cursorfilter.h"
#include "engine/tables/datatable.h"
#include "engine/tables/tabletestkit.h"
#include "server/testing/datakit.h"
#include "server/testing/testchannel.h"

namespace tolvan {

// One remote client: its socket, its channel, its session and the open
// database "Data".
struct TRemoteTestClient {
  std::unique_ptr<TDataClient> Client;
  std::unique_ptr<TTestChannel> Channel;
  std::unique_ptr<TTestRemoteSession> Session;
  std::unique_ptr<TDataDirectory> Db;

  // Db was built on Session and Session on Channel, so they are released in that order. Channel
  // and Client follow in reverse order of declaration, which keeps the client alive until the
  // channel that was given its Raw() is gone.
  ~TRemoteTestClient() {
    Db.reset();
    Session.reset();
  }
};

// Splits a reply into copies of its items, so that a test can alter one and put the reply together
// again with Payload.
inline std::vector<std::vector<uint8_t>> Items(const std::vector<uint8_t>& payload) {
  std::vector<std::vector<uint8_t>> items;
  TReplyReader reader(payload.data(), payload.size());
  while (!reader.AtEnd()) {
    auto item = reader.Next();
    items.emplace_back(item.begin(), item.end());
  }
  return items;
}

// The reverse of Items: each item goes out as a 4-byte little-endian length and then its bytes.
// The one-byte item 7 becomes 1, 0, 0, 0, 7, and an empty item is just four zero bytes.
inline std::vector<uint8_t> Payload(const std::vector<std::vector<uint8_t>>& items) {
  std::vector<uint8_t> payload;
  for (const auto& item : items) {
    uint8_t length[4];
    PutLE32(length, static_cast<uint32_t>(item.size()));
    payload.insert(payload.end(), length, length + 4);
    payload.insert(payload.end(), item.begin(), item.end());
  }
  return payload;
}

// The fixture owns the clients and cursors and hands out references, which stay good until
// TearDown because a growing vector moves the pointers and not the objects.
class RemoteCursorTest : public DataServerTest {
 protected:
  void SetUp() override {
    DataServerTest::SetUp();
    Remote = Connect("pc1234");
  }
  // Cursors stand on the databases of Remote and Others, so they go first; the clients go while
  // the server of the base fixture is still there.
  void TearDown() override {
    Cursors.clear();
    Others.clear();
    Remote.reset();
    DataServerTest::TearDown();
  }

  // Logs in as "bob" under the given identity and binds a session to a channel of its own.
  // Requests on the database need the handle the server gave for "Data", so it is stored in Db.
  std::unique_ptr<TRemoteTestClient> Connect(const std::string& identity) {
    auto r = std::make_unique<TRemoteTestClient>();
    r->Client = Login("bob", identity);
    r->Channel = std::make_unique<TTestChannel>(Engine, r->Client->Raw());
    r->Session = std::make_unique<TTestRemoteSession>(Engine, *r->Channel);
    r->Db =
        std::make_unique<TDataDirectory>(*r->Session, *r->Session->HandleTable(), "", "", "Data");
    r->Db->ServerHandle = r->Client->OpenDatabase("Data");
    EXPECT_NE(r->Db->ServerHandle, 0u);
    return r;
  }

  // Opens on Remote unless a client is given. If the open throws, the cursor has not reached
  // Cursors yet and is destroyed on the way out.
  TDataCursor& Open(const std::string& table, bool exclusive = false,
                    TRemoteTestClient* client = nullptr) {
    TRemoteTestClient& on = client ? *client : *Remote;
    auto cursor = std::make_unique<TDataCursor>(*on.Db);
    cursor->SetTableName(table);
    cursor->Exclusive = exclusive;
    cursor->Open();
    Cursors.push_back(std::move(cursor));
    return *Cursors.back();
  }
  // Exclusive is set because whole-table operations start from here; a test that wants a shared
  // open sets it back.
  TDataCursor& Closed(const std::string& table) {
    auto cursor = std::make_unique<TDataCursor>(*Remote->Db);
    cursor->SetTableName(table);
    cursor->Exclusive = true;
    Cursors.push_back(std::move(cursor));
    return *Cursors.back();
  }

 public:
  // Reads field 2; -1 stands for a field that GetFieldData answers true for.
  static int32_t Num(const TDataCursor& c, const std::vector<uint8_t>& record) {
    uint8_t value[4] = {};
    if (c.GetFieldData(2, record, value)) return -1;
    return static_cast<int32_t>(GetLE32(value));
  }

 protected:
  static void SetNum(TDataCursor& c, std::vector<uint8_t>& record, int32_t num) {
    uint8_t value[4];
    PutLE32(value, static_cast<uint32_t>(num));
    c.SetFieldData(2, record, value, sizeof value);
  }
  // Every record from the beginning (or, backwards, from the end).
  static std::vector<int32_t> Walk(TDataCursor& c, bool forward = true) {
    std::vector<uint8_t> record(c.GetRecordBufferLength());
    std::vector<int32_t> nums;
    if (forward) {
      c.SetToBegin();
      while (c.GetNextRecord(record) == 0) nums.push_back(Num(c, record));
    } else {
      c.SetToEnd();
      while (c.GetPriorRecord(record) == 0) nums.push_back(Num(c, record));
    }
    return nums;
  }
  // A test notes Sent.size() before a step and passes it as `from`, so that earlier requests are
  // not counted.
  size_t CountSent(uint16_t code, size_t from = 0) const {
    const auto& sent = Remote->Channel->Sent;
    return static_cast<size_t>(std::count_if(sent.begin() + static_cast<ptrdiff_t>(from),
                                             sent.end(),
                                             [&](const auto& s) { return s.Code == code; }));
  }
  // Each request of `expected` was sent, each time flagged as one that may
  // (true) or may not be sent again after a lost reply.
  void ExpectResendFlags(const std::map<uint16_t, bool>& expected) const {
    for (const auto& [code, changesNothing] : expected) {
      size_t seen = 0;
      for (const auto& sent : Remote->Channel->Sent) {
        if (sent.Code != code) continue;
        ++seen;
        EXPECT_EQ(sent.ChangesNothing, changesNothing) << code;
      }
      // Without this a request that was never sent would pass unnoticed.
      EXPECT_GT(seen, 0u) << code;
    }
  }
  static std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> nums;
    // Both ends are included and the direction follows from them: Range(3, 6) is 3, 4, 5, 6 and
    // Range(10, 1) counts down. The result is never empty, so an empty walk has to be checked in
    // another way.
    for (int32_t i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
      nums.push_back(i);
    return nums;
  }

  std::unique_ptr<TRemoteTestClient> Remote;
  std::vector<std::unique_ptr<TRemoteTestClient>> Others;
  std::vector<std::unique_ptr<TDataCursor>> Cursors;
};

}  // namespace tolvan
