// The program's view of the outside world that tests replace: the clock,
// random numbers and the workstation's identity.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/datehelpers.h"

struct ifaddrs;  // <ifaddrs.h>

namespace lumen {

class IEnvironment {
 public:
  virtual ~IEnvironment() = default;
  // The local date and time now.
  virtual TDateTime Now() const = 0;
  // A uniformly drawn integer 0 <= n < range (range >= 1).
  virtual int32_t Random(int32_t range) = 0;
  // The workstation's IP address as text (key of its temporary tables).
  virtual std::string WorkstationAddress() const = 0;
  // The computer's name, at most 15 characters.
  virtual std::string ComputerName() const = 0;
};

// The real clock, a random engine seeded from the system, and the host's
// name and address (FirstUpIPv4Address of the machine's interfaces).
std::unique_ptr<IEnvironment> MakeSystemEnvironment();

// The workstation's address among a list of interfaces as getifaddrs gives
// it: the first IPv4 address of an interface that is up and not a loopback
// one, in dotted form; "127.0.0.1" when there is none. The host name is never
// resolved: Debian's hosts file maps it to 127.0.1.1 on every machine, which
// would make all workstations one.
std::string FirstUpIPv4Address(const ::ifaddrs* list);

}  // namespace lumen
