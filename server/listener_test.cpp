// Listening addresses: IPv4 and IPv6 literals, and the empty address that
// takes clients of both families, each client known by its own address.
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
                      TAddressCase{"EveryAddressIpv6Client", "", "::1", "::1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, AddressThatIsNoLiteralFailsTheStart) {
  Settings.ServerMainAddress = "localhost";
  MakeServer();
  EXPECT_ANY_THROW(Server->StartServer());
}

}  // namespace
}  // namespace tolvan
