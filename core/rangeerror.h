// The error of a payroll helper given a value outside the range it handles,
// such as an amount too large to write in words. Its message names the value.
#pragma once

#include <stdexcept>
#include <string>

namespace lumen {

class ERangeError : public std::out_of_range {
 public:
  explicit ERangeError(const std::string& message) : std::out_of_range(message) {}
};

}  // namespace lumen
