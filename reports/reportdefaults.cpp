/*
 * Works out the month a report form proposes and the lowest and highest month it accepts. Months
 * are integers of the form yyyymm, so dividing by 100 gives the year. The payroll date supplies
 * the first values, and each query on payin replaces one of them when it finds something. Payroll
 * documents, one tag with its own range and the remaining reports each take a separate path.
 */
#include "reports/reportdefaults.h"

#include <memory>
#include <string>

#include "engine/datasets/field.h"
#include "engine/sql/tolvanquery.h"
#include "reports/reportrun.h"

namespace lumen {

namespace {

// The first field of the first row as text; "" without rows.
std::string First(const std::string& sql) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText(sql);
  query.Open();
  // An aggregate such as max over no rows still returns one row holding NULL, so testing Eof alone
  // is not enough. Both cases become "", which Number turns into its fallback.
  return query.Eof() || query.Fields()[0]->IsNull() ? std::string() : query.Fields()[0]->AsString();
}

int32_t Number(const std::string& text, int32_t fallback) {
  try {
    // stoi throws for text that does not start with a number and for one too large for int; both
    // end in the fallback.
    return text.empty() ? fallback : std::stoi(text);
  } catch (const std::exception&) {
    return fallback;
  }
}

bool MonthlyList(int32_t tag) {
  for (int32_t t : {800025, 800030, 800035, 800070, 800075, 800105})
    if (t == tag) return true;
  return false;
}

}  // namespace

// The payroll documents of the open month stay in that month; those of the
// archived months keep the payroll month and range over the archived years.
TYearMonthDefaults PayrollDocumentDefaults(int32_t tag, int32_t year, int32_t month) {
  TYearMonthDefaults d;
  d.Default = year * 100 + month;
  const bool archived = tag == 300025 || tag == 300030 || tag == 300035;
  if (!archived) {
    d.Default = Number(
        First("select max(cast(monthyear as integer)) as monthyear from payin where not monthend "),
        d.Default);
    // Equal bounds pin the form to the open month, or to the payroll date's month when no row is
    // open.
    d.Lower = d.Upper = d.Default;
    return d;
  }
  const int32_t latest =
      Number(First("select max(cast(substring(monthyear from 1 for 4) as integer)) from payin "
                   "where monthend "),
             year);
  const int32_t earliest =
      Number(First("select min(cast(substring(monthyear from 1 for 4) as integer)) from payin "
                   "where monthend "),
             year);
  // The bounds cover whole years: archived years 2022 to 2024 give 202201 to 202412. Without
  // archived rows both years are the payroll date's.
  d.Lower = earliest * 100 + 1;
  d.Upper = latest * 100 + 12;
  return d;
}

TYearMonthDefaults ReadYearMonthDefaults(int32_t tag, TDateTime payrollDate) {
  int32_t year = 0, month = 0, day = 0;
  DecodeDate(payrollDate, year, month, day);
  // Payroll documents leave here, before the queries below, which do not all separate open months
  // from archived ones.
  if (IsPayrollDocument(tag)) return PayrollDocumentDefaults(tag, year, month);
  TYearMonthDefaults d;
  d.Default = year * 100 + month;
  d.Default =
      Number(First("select max(cast(monthyear as integer)) as monthyear from payin "), d.Default);
  // Replaces the latest month with the open one; when no month is open the query is empty and the
  // latest month stays.
  if (MonthlyList(tag))
    d.Default =
        Number(First("select distinct monthyear from payin where not monthend "), d.Default);
  if (tag == 800125) {
    // The latest open month, else the latest archived one; from January
    // of its year.
    const int32_t open =
        Number(First("select max(cast(monthyear as integer)) from payin where not monthend "), 0);
    const int32_t archived =
        Number(First("select max(cast(monthyear as integer)) from payin where monthend "), 0);
    // Zero stands for "no such month" here. When both are zero, the default set above is kept.
    if (open || archived) d.Default = open ? open : archived;
    // Integer division drops the month: 202403 / 100 * 100 + 1 is 202401, so the range runs from
    // January to the proposed month.
    d.Lower = d.Default / 100 * 100 + 1;
    d.Upper = d.Default;
    return d;
  }
  // Open and archived rows both count towards this range, unlike the range for archived payroll
  // documents.
  const int32_t latest = Number(
      First("select max(cast(substring(monthyear from 1 for 4) as integer)) from payin "), year);
  const int32_t earliest = Number(
      First("select min(cast(substring(monthyear from 1 for 4) as integer)) from payin "), year);
  d.Lower = earliest * 100 + 1;
  d.Upper = latest * 100 + 12;
  return d;
}

}  // namespace lumen
