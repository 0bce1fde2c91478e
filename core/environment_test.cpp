/*
 * Runs the address choice on hand-made interface lists, so its result does not depend on the
 * machine. TInterfaces links its entries in the order of the chained calls; the last test alone
 * asks the real system and requires no more than a well-formed dotted address.
 */
#include "core/environment.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>

namespace lumen {
namespace {

// A hand-made interface list as getifaddrs gives it.
class TInterfaces {
 public:
  TInterfaces& Add(const char* name, const char* ipv4, unsigned flags) {
    sockaddr_in& address = Addresses_.emplace_back();
    address.sin_family = AF_INET;
    inet_pton(AF_INET, ipv4, &address.sin_addr);
    ifaddrs& entry = Entries_.emplace_back();
    entry.ifa_name = const_cast<char*>(name);
    entry.ifa_flags = flags;
    entry.ifa_addr = reinterpret_cast<sockaddr*>(&address);
    // The new entry is already stored, so the one before it sits at size - 2. The last entry keeps
    // the null ifa_next it was created with, which ends the list.
    if (Entries_.size() > 1) Entries_[Entries_.size() - 2].ifa_next = &entry;
    return *this;
  }
  TInterfaces& AddWithoutAddress(const char* name) {
    ifaddrs& entry = Entries_.emplace_back();
    entry.ifa_name = const_cast<char*>(name);
    // Marked up, so that the null address is the reason it is skipped.
    entry.ifa_flags = IFF_UP;
    if (Entries_.size() > 1) Entries_[Entries_.size() - 2].ifa_next = &entry;
    return *this;
  }
  const ifaddrs* List() const { return Entries_.empty() ? nullptr : &Entries_.front(); }

 private:
  // A deque does not move its elements when it grows at the end. The entries point at these
  // addresses and at each other, and a vector's reallocation would leave those pointers dangling.
  std::deque<sockaddr_in> Addresses_;
  std::deque<ifaddrs> Entries_;
};

TEST(WorkstationAddressTest, FirstUpNonLoopbackIPv4) {
  TInterfaces interfaces;
  // The entries before eth1 are each unfit in their own way; eth2 would do as well and shows that
  // the first match wins.
  interfaces.Add("lo", "127.0.0.1", IFF_UP | IFF_LOOPBACK)
      .AddWithoutAddress("tun0")
      .Add("eth0", "192.168.1.20", 0)  // down
      .Add("odd", "127.0.1.1", IFF_UP)
      .Add("eth1", "10.0.0.5", IFF_UP)
      .Add("eth2", "10.0.0.6", IFF_UP);
  EXPECT_EQ(FirstUpIPv4Address(interfaces.List()), "10.0.0.5");
}

TEST(WorkstationAddressTest, NoneGivesLoopback) {
  TInterfaces interfaces;
  interfaces.Add("lo", "127.0.0.1", IFF_UP | IFF_LOOPBACK).Add("eth0", "192.168.1.20", 0);
  EXPECT_EQ(FirstUpIPv4Address(interfaces.List()), "127.0.0.1");
  EXPECT_EQ(FirstUpIPv4Address(nullptr), "127.0.0.1");
}

TEST(WorkstationAddressTest, SystemAnswersADottedAddress) {
  const std::string address = MakeSystemEnvironment()->WorkstationAddress();
  in_addr parsed{};
  EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
}

}  // namespace
}  // namespace lumen
