// The hooks several report layouts share: the company header lines, the
// report title and the count texts under the lists. The texts themselves
// are plain functions so they are checked without a report.
#pragma once

#include <cstdint>
#include <string>

#include "reportengine/hooks.h"

namespace tolvan {
class TDataSet;
}

namespace lumen {

// What the hooks read besides the pipelines while a report generates: the
// catalogue Tag being printed, its title and year, whether each employee
// starts a page, and the payslips' advance and unpaid-leave rows while a
// payslip run prints (null otherwise).
struct TReportRunState {
  int32_t Tag = 0;
  std::string Title;
  int32_t Year = 0;
  bool SeparatePage = false;
  tolvan::TDataSet* LeaveRows = nullptr;
};

// "Telephone: t1, t2 Fax: f", each part only when given;
// "No Telephone/Fax Details Available" when none is.
std::string CompanyTelephoneLine(const std::string& tel1, const std::string& tel2,
                                 const std::string& fax);
// The company name, then " (number)" when the number is not empty.
std::string CompanyNameWithNumber(const std::string& name, const std::string& number);
// "<count> <noun>s listed." with the "s" left out for a count of one.
std::string CountListedText(int64_t count, const std::string& noun);

// Registers the shared hooks and the preview-created hooks; they read
// `state` at the time they run.
void RegisterSharedReportHooks(report::TReportHooks& hooks, const TReportRunState& state);

}  // namespace lumen
