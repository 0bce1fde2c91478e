// Deleting advances or leave of all employees by date range, without the
// form: the default range (the year before the payroll date's), the date
// checks, when Start may run, the delete with the payroll's processing mark
// in one transaction, the recalculation of the entitlements and the
// message that reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/datehelpers.h"

namespace lumen {

struct TRangeDeleteResult {
  bool ok = false;
  int32_t rows = 0;     // rows deleted
  std::string message;  // what the user is told
};

class TLeaveRangeDelete {
 public:
  explicit TLeaveRangeDelete(bool advances) : Advances_(advances) {}

  // 1 January and 31 December of the year before the year of `payrollDate`.
  static TDateTime DefaultStart(TDateTime payrollDate);
  static TDateTime DefaultEnd(TDateTime payrollDate);
  // Why the date `left` (one of the two) is refused, or empty.
  static std::string DateRefusal(const std::optional<TDateTime>& left,
                                 const std::optional<TDateTime>& start,
                                 const std::optional<TDateTime>& end);
  // Start runs only with "YES" typed and no date refused.
  static bool StartEnabled(const std::string& typed, int refusedDates);
  // "n record(s) deleted", with " and re-computation completed".
  static std::string Message(int32_t rows, bool recomputed);

  // Deletes the rows dated `from` to `to` of the list's kind; with rows
  // deleted the open payroll is marked for processing in the same
  // transaction. Then, with `recompute`, the entitlements are computed
  // again. On failure nothing is deleted and the message is the reason.
  TRangeDeleteResult Run(TDateTime from, TDateTime to, bool recompute);

 private:
  bool Advances_;
};

}  // namespace lumen
