// Shared by the server's libFuzzer targets: one server (no listener) in a
// scratch folder, and a connection served over a socket pair, so that the
// bytes of an input reach the real receive, unpack and dispatch code.
#pragma once

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/dataengine.h"
#include "server/connection.h"
#include "server/server.h"

namespace tolvan {

inline TDataServer& FuzzServer() {
  static TDataEngine engine;
  static std::unique_ptr<TDataServer> server = [] {
    char folder[] = "/tmp/lumen_fuzz_XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    TServerSettings settings;
    settings.ServerConfigFileName = std::string(folder) + "/srv";
    settings.ServerEncryptionPassword = "quarterlamp";
    auto made = std::make_unique<TDataServer>(engine, settings);
    TConfigSettings s;
    made->Config().GetSettings(s);
    s.ConnectionTimeout = 1;
    s.MaxDeadSessions = 0;
    s.TempFolder = std::string(folder) + "/temp";
    made->Config().SetSettings(s);
    made->Config().AddUser("bob", "pw", "", false, 1000);
    return made;
  }();
  return *server;
}

// Serves `input` as the byte stream of one connection and drains the
// replies; returns when the connection ends.
inline void ServeBytes(const std::vector<uint8_t>& input) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  std::thread client([&] {
    size_t sent = 0;
    while (sent < input.size()) {
      ssize_t n = ::send(pair[1], input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::shutdown(pair[1], SHUT_WR);
    char sink[65536];
    while (::recv(pair[1], sink, sizeof sink, 0) > 0) {
    }
  });
  {
    TConnection connection(FuzzServer(), pair[0], "127.0.0.1", false, 1);
    connection.Run();
  }  // closes pair[0]
  client.join();
  ::close(pair[1]);
}

}  // namespace tolvan
