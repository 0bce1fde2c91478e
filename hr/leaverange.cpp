/*
 * Deletes leave or advance rows in a date range, and supplies the default dates, checks and texts
 * that go around it. Run works in two stages: the delete and the payroll mark share one
 * transaction on dtaTemp's database, and the entitlements are recomputed only after that commit.
 * Errors derived from std::exception end in the result's message instead of reaching the caller.
 */
#include "hr/leaverange.h"

#include <cmath>
#include <exception>

#include "core/datatemp.h"
#include "core/globals.h"
#include "core/leaveclaims.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/sql/tolvanquery.h"
#include "hr/statements.h"

namespace lumen {

TDateTime TLeaveRangeDelete::DefaultStart(TDateTime payrollDate) {
  return EncodeDate(YearOfDate(payrollDate) - 1, 1, 1);
}

TDateTime TLeaveRangeDelete::DefaultEnd(TDateTime payrollDate) {
  return EncodeDate(YearOfDate(payrollDate) - 1, 12, 31);
}

std::string TLeaveRangeDelete::DateRefusal(const std::optional<TDateTime>& left,
                                           const std::optional<TDateTime>& start,
                                           const std::optional<TDateTime>& end) {
  if (!left) return "Date cannot be blank";
  // Whole days are compared, so a start at 15:00 and an end at 09:00 of the same day pass. With
  // either date missing the order is not judged.
  if (start && end && std::floor(*start) > std::floor(*end))
    return "Ending date cannot be earlier than starting date";
  return {};
}

bool TLeaveRangeDelete::StartEnabled(const std::string& typed, int refusedDates) {
  return typed == "YES" && refusedDates == 0;
}

std::string TLeaveRangeDelete::Message(int32_t rows, bool recomputed) {
  return std::to_string(rows) + " record" + (rows == 1 ? "" : "s") + " deleted" +
         (recomputed ? " and re-computation completed" : "");
}

TRangeDeleteResult TLeaveRangeDelete::Run(TDateTime from, TDateTime to, bool recompute) {
  TRangeDeleteResult result;
  tolvan::TTOLVANDatabase& data = dtaTemp->dbaData;
  try {
    tolvan::TTOLVANQuery query;
    query.SetSessionName(data.SessionName());
    query.SetDatabaseName(data.DatabaseName());
    query.SetSQLText(hrsql::DeleteLeaveRangeSql(Advances_));
    query.ParamByName("dDate1")->SetAsDate(std::floor(from));
    query.ParamByName("dDate2")->SetAsDate(std::floor(to));
    data.StartTransaction();
    try {
      query.ExecSQL();
      result.rows = query.RowsAffected();
      // Processing would still deduct what the rows held.
      if (result.rows > 0) SetNeedToProcess(true);
      data.Commit(true);
    } catch (...) {
      // A failed Commit may already have ended the transaction, hence the test before rolling
      // back.
      if (data.GetInTransaction()) data.Rollback();
      throw;
    }
  } catch (const std::exception& error) {
    result.message = error.what();
    return result;
  }
  if (result.rows > 0) Globals().gRefreshLeavePanel = true;
  if (recompute) {
    try {
      RecalcLeaveEntitlement();
    } catch (const std::exception& error) {
      // The delete is already committed here, so its count is still reported while ok stays false.
      result.message = Message(result.rows, false) + "; the re-computation failed: " + error.what();
      return result;
    }
  }
  result.ok = true;
  result.message = Message(result.rows, recompute);
  return result;
}

}  // namespace lumen
