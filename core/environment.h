// The program's view of the outside world that tests replace: the clock,
// random numbers and the workstation's identity.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/datehelpers.h"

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
// name and first non-loopback IPv4 address ("127.0.0.1" when none).
std::unique_ptr<IEnvironment> MakeSystemEnvironment();

}  // namespace lumen
