#include "hr/claimrules.h"

#include "core/leaveclaims.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/sql/tolvanquery.h"
#include "hr/statements.h"

namespace lumen {

namespace {

std::string Money(tolvan::Currency value) { return value.ToFixed(2, '.', ','); }

}  // namespace

int32_t CountRows(tolvan::TTOLVANQuery& query) {
  query.Close();
  query.Open();
  int32_t rows = 0;
  for (; !query.Eof(); query.Next()) ++rows;
  query.Close();
  return rows;
}

bool ClaimEntitled(int32_t claimType, int32_t employee) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText(hrsql::kClaimEntitlement);
  query.ParamByName("nClmrecno")->SetAsInteger(claimType);
  query.ParamByName("nErecno")->SetAsInteger(employee);
  query.Open();
  const bool allowed = !query.Eof() && query.FieldByName("allow")->AsBoolean();
  query.Close();
  return allowed;
}

std::string CheckClaimLimits(const TClaimLimits& limits, tolvan::Currency amount) {
  const int32_t perClaim = limits.maxima[0];
  if (perClaim != kNoClaimLimit && amount > tolvan::Currency(perClaim))
    return "The amount is more than the maximum allowed per claim (" +
           Money(tolvan::Currency(perClaim)) + ")";
  const char* periods[] = {"day", "week", "month", "year"};
  for (size_t i = 0; i < limits.claimed.size(); ++i) {
    const int32_t maximum = limits.maxima[i + 1];
    if (maximum == kNoClaimLimit) continue;
    const tolvan::Currency total = amount + limits.claimed[i];
    if (total > tolvan::Currency(maximum))
      return std::string("This employee's claims, this inclusive, for the ") + periods[i] + " (" +
             Money(total) + ") is more than the maximum allowed per " + periods[i] + " (" +
             Money(tolvan::Currency(maximum)) + ")";
  }
  return {};
}

std::string CheckClaimLimits(int32_t claimRecord, int32_t claimType, int32_t employee,
                             TDateTime date, tolvan::Currency amount) {
  LoadClaimLimits(claimRecord, claimType, employee, date);
  return CheckClaimLimits(Globals().gClaimLimits, amount);
}

}  // namespace lumen
