// Listening addresses: IPv4 and IPv6 literals, "localhost", and the empty
// address that takes clients of both families, each client known by its own
// address.
#include <gtest/gtest.h>

#include <string>

#include "server/server_fixture.h"

namespace tolvan {
namespace {

struct TAddressCase {
  const char* name;
  const char* listen;
  const char* client;
  const char* seenAs;
};

class ListenAddressTest : public ServerTest, public ::testing::WithParamInterface<TAddressCase> {};

TEST_P(ListenAddressTest, ClientConnectsAndIsKnownByItsAddress) {
  const TAddressCase& c = GetParam();
  Settings.ServerMainAddress = c.listen;
  MakeServer();
  try {
    Server->StartServer();
  } catch (const std::exception& e) {
    // A host without IPv6 cannot bind an IPv6 address.
    if (std::string(c.listen).find(':') != std::string::npos) GTEST_SKIP() << e.what();
    throw;
  }
  TTestClient client(Engine, Server->MainPort(), c.client);
  if (!client.Connected() && std::string(c.client).find(':') != std::string::npos)
    GTEST_SKIP() << "no IPv6 loopback";
  ASSERT_TRUE(client.Connected());
  ASSERT_EQ(client.Connect(), 0);
  TSessionInfo info;
  ASSERT_TRUE(Server->Sessions().Info(1, info));
  EXPECT_EQ(info.ConnectAddress, c.seenAs);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ListenAddressTest,
    ::testing::Values(TAddressCase{"Ipv4Literal", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
                      TAddressCase{"Ipv6Literal", "::1", "::1", "::1"},
                      TAddressCase{"Ipv6InBrackets", "[::1]", "::1", "::1"},
                      TAddressCase{"EveryAddressIpv4Client", "", "127.0.0.1", "127.0.0.1"},
                      TAddressCase{"EveryAddressIpv6Client", "", "::1", "::1"},
                      TAddressCase{"LocalhostName", "localhost", "127.0.0.1", "127.0.0.1"},
                      TAddressCase{"UnderLocalhost", "Db.LocalHost.", "127.0.0.1", "127.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The start line and the log name the address as listened on: the
// wildcard that takes both families is "[::]", not "0.0.0.0".
TEST_F(ServerTest, TheAddressListenedOnIsNamedAsBound) {
  struct TCase {
    const char* Listen;
    const char* Shown;
  };
  const TCase cases[] = {{"", "[::]"}, {"localhost", "127.0.0.1"}, {"::1", "[::1]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Listen);
    Settings.ServerMainAddress = c.Listen;
    MakeServer();
    try {
      Server->StartServer();
    } catch (const std::exception& e) {
      if (std::string(c.Listen) == "::1") continue;  // a host without IPv6
      throw;
    }
    const std::string shown = Server->MainAddressText();
    if (std::string(c.Listen).empty() && shown == "0.0.0.0") continue;  // IPv4 only
    EXPECT_EQ(shown, c.Shown);
    Server->StopServer();
  }
}

// Names other than the loopback ones are not resolved: the daemon listens
// on literal addresses only.
TEST_F(ServerTest, AddressThatIsNoLiteralFailsTheStart) {
  Settings.ServerMainAddress = "db.example";
  MakeServer();
  EXPECT_ANY_THROW(Server->StartServer());
}

}  // namespace
}  // namespace tolvan
