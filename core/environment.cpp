#include "core/environment.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <ctime>
#include <random>

#include "engine/base/os.h"

namespace lumen {

namespace {

class SystemEnvironment : public IEnvironment {
 public:
  SystemEnvironment() : engine_(std::random_device{}()) {}

  TDateTime Now() const override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    const TDateTime day = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // Date and time come from one clock reading, so midnight cannot fall between them. Seconds are
    // kept to the whole millisecond; 18:00 is 64800 / 86400 = 0.75 of a day.
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                           static_cast<double>(ts.tv_nsec / 1000000) / 1000.0;
    return day + seconds / 86400.0;
  }

  int32_t Random(int32_t range) override {
    // The distribution needs its lower bound not above its upper one; a range of 0 would ask for
    // 0..-1.
    if (range <= 1) return 0;
    return std::uniform_int_distribution<int32_t>(0, range - 1)(engine_);
  }

  std::string WorkstationAddress() const override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return FirstUpIPv4Address(nullptr);
    std::string address = FirstUpIPv4Address(list);
    freeifaddrs(list);
    return address;
  }

  std::string ComputerName() const override { return tolvan::GetMachineName(); }

 private:
  std::mt19937 engine_;
};

}  // namespace

std::string FirstUpIPv4Address(const struct ifaddrs* list) {
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
    // Catches a 127.x address on an interface that does not carry the loopback flag.
    if (std::string(text).rfind("127.", 0) == 0) continue;
    return text;
  }
  return "127.0.0.1";
}

std::unique_ptr<IEnvironment> MakeSystemEnvironment() {
  return std::make_unique<SystemEnvironment>();
}

}  // namespace lumen
