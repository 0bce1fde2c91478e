// libFuzzer target: data requests of a logged-in session that holds an
// open in-memory database and cursors in each state a handle can be in:
// never opened (handle 1), open on a table (2) and closed (3). The
// dictionary server/fuzz/handles.dict names these handles. The input is
// a run of requests, each a code (2 bytes), an item count (1) and the items
// (a 2-byte length and the bytes each), served on a real connection. Built
// and run by scripts/fuzz, never by the tests.
#include "engine/storage/requestcodes.h"
#include "engine/tables/tabletestkit.h"
#include "server/fuzz/fuzzserver.h"
#include "server/testing/requestframes.h"

using namespace tolvan;

namespace {

// Handles of the first database and cursors of a fresh session: the
// session's handle table hands them out in this order.
std::vector<uint8_t> SessionPrefix(TDataServer& server) {
  std::vector<uint8_t> stream;
  TFrameWriter w;
  auto add = [&](uint16_t code, auto fill) {
    w.Begin(code);
    fill(w);
    const auto& frame = w.Pack(server.Engine(), 0, 42600, nullptr);
    stream.insert(stream.end(), frame.begin(), frame.end());
  };
  add(REQUEST_CONNECTPARAMS, [](TFrameWriter& f) {
    f.WriteI64(42600);
    f.WriteByte(0);
    f.WriteText("fuzz1");
    f.WriteU32(1);
  });
  auto key = MD5OfString("quarterlamp");
  auto cipher = server.Engine().InitCrypto(key.data(), key.size());
  const auto block = MakeLoginBlock(server.Engine(), *cipher, "bob", "pw");
  add(REQUEST_LOGIN, [&](TFrameWriter& f) {
    f.WriteU32(static_cast<uint32_t>(block.size()));
    f.WriteItem(block.data(), block.size());
  });
  add(REQUEST_OPENDATADIR, [](TFrameWriter& f) {
    f.WriteText("Memory");
    f.WriteByte(0);
  });
  // Database 0x00100000 | 0, cursor 1 never opened, 2 open, 3 closed.
  const uint32_t database = (1u << 20) | 0;
  add(REQUEST_CREATECURSOR, [&](TFrameWriter& f) { f.WriteU32(database); });
  add(REQUEST_CREATETABLE, [&](TFrameWriter& f) {
    f.WriteU32((1u << 20) | 1);
    WriteCreateTable(f, "t", SmallDefinition(), true);
  });
  add(REQUEST_CREATECURSOR, [&](TFrameWriter& f) { f.WriteU32(database); });
  add(REQUEST_OPENCURSOR, [&](TFrameWriter& f) {
    f.WriteU32((1u << 20) | 2);
    f.WriteText("t");
    f.WriteByte(0);
    f.WriteByte(0);
  });
  add(REQUEST_CREATECURSOR, [&](TFrameWriter& f) { f.WriteU32(database); });
  add(REQUEST_OPENCURSOR, [&](TFrameWriter& f) {
    f.WriteU32((1u << 20) | 3);
    f.WriteText("t");
    f.WriteByte(0);
    f.WriteByte(0);
  });
  add(REQUEST_CLOSECURSOR, [&](TFrameWriter& f) { f.WriteU32((1u << 20) | 3); });
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDataServer& server = FuzzServer();
  std::vector<uint8_t> stream = SessionPrefix(server);
  size_t pos = 0;
  TFrameWriter w;
  while (pos + 3 <= size) {
    const uint16_t code = static_cast<uint16_t>(data[pos] | data[pos + 1] << 8);
    uint8_t items = data[pos + 2];
    pos += 3;
    w.Begin(code);
    while (items-- > 0 && pos + 2 <= size) {
      size_t length = data[pos] | data[pos + 1] << 8;
      pos += 2;
      length = std::min(length, size - pos);
      w.WriteItem(data + pos, length);
      pos += length;
    }
    const auto& frame = w.Pack(server.Engine(), 0, 42600, nullptr);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  ServeBytes(stream);
  // The session stays as a dead one when the connection ends; it goes now.
  server.RemoveDeadSessions();
  return 0;
}
