// The conversion error that the text readers of values raise (a text that is
// not a valid date, time, boolean or number). It is not an engine error:
// callers that only test a text catch it and answer false.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvan {

class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Formats `format` with its one "%s" replaced by `argument` and raises
// EConvertError with the result. A format without "%s" is raised as it stands.
[[noreturn]] void RaiseConvertError(std::string_view format, std::string_view argument);

}  // namespace tolvan
