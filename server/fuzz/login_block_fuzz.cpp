// libFuzzer target: the input is the login block of a LOGIN request (and
// its announced length) after a valid connect, on a real connection. Built
// and run by scripts/fuzz, never by the tests.
#include <cstring>

#include "engine/storage/requestcodes.h"
#include "server/fuzz/fuzzserver.h"

using namespace tolvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  TDataServer& server = FuzzServer();
  std::vector<uint8_t> stream;
  TFrameWriter w;
  w.Begin(REQUEST_CONNECTPARAMS);
  w.WriteI64(42600);
  w.WriteByte(0);
  w.WriteText("fuzz1");
  w.WriteU32(1);
  const auto& connect = w.Pack(server.Engine(), 0, 42600, nullptr);
  stream.insert(stream.end(), connect.begin(), connect.end());
  uint32_t announced = 0;
  std::memcpy(&announced, data, 4);
  w.Begin(REQUEST_LOGIN);
  w.WriteU32(announced);
  w.WriteItem(data + 4, size - 4);
  const auto& login = w.Pack(server.Engine(), 0, 42600, nullptr);
  stream.insert(stream.end(), login.begin(), login.end());
  ServeBytes(stream);
  return 0;
}
