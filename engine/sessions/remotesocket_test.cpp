// Opening the client socket: "localhost" and names under it reach the
// loopback address without the resolver, which a minimal machine may lack.
#include "engine/sessions/remotesocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvan {
namespace {

TEST(RemoteSocketTest, LocalhostAndItsSubdomainsAreLoopbackNames) {
  struct TCase {
    const char* Host;
    bool Loopback;
  };
  const TCase cases[] = {
      {"localhost", true},      {"LocalHost", true},
      {"localhost.", true},     {"db.localhost", true},
      {"A.B.LOCALHOST.", true}, {"127.0.0.1", false},
      {"notlocalhost", false},  {"localhost.example", false},
      {".localhost", false},    {"", false},
      {"db.localhostx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackName(c.Host), c.Loopback) << c.Host;
}

TEST(RemoteSocketTest, ALoopbackNameConnectsWithoutTheResolver) {
  // A listener on 127.0.0.1; no resolver knows "payroll.localhost".
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  for (const char* host : {"payroll.localhost", "LOCALHOST."}) {
    TRemoteSocket socket;
    EXPECT_TRUE(socket.Open(host, "", port, 2000)) << host;
  }
  ::close(listener);
}

}  // namespace
}  // namespace tolvan
