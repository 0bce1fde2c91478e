// The errors of report generation and output: the message names the element,
// band, hook or file at fault; a cancelled run is its own type.
#pragma once

#include <stdexcept>
#include <string>

namespace lumen::report {

class TReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TReportCancelled : public std::runtime_error {
 public:
  TReportCancelled() : std::runtime_error("The report was cancelled") {}
};

}  // namespace lumen::report
