// The benefits-in-kind forms' work without the forms: the checks of the
// employee, month, amounts and gratuity dates, the save of the eaben row
// that takes its year from its month and refuses a second row of the
// employee and month within its transaction, and the delete; saves and
// deletes mark the open payroll for processing.
#pragma once

#include <cstdint>
#include <string>

#include "core/datehelpers.h"
#include "core/recordsave.h"
#include "engine/base/currency.h"
#include "payroll/taxrecords.h"

namespace tolvan {
class TTOLVANDatabase;
class TTOLVANTable;
}  // namespace tolvan

namespace lumen {

inline constexpr const char* kBenefitsDuplicateText =
    "Duplicate employee number and year/month not allowed";
inline constexpr const char* kBenefitsNoPayrollText =
    "Archived or open payroll not available for this employee";
inline constexpr const char* kBenefitsDeleteFailedText =
    "Unable to delete the employee's benefits-in-kind/VOLA data";
inline constexpr int32_t kBenefitsDeleteCode = 800840;

// The amount fields of the record form, in its order.
inline constexpr const char* kBenefitAmounts[] = {
    "residence", "housekeep", "electric", "partfurn", "partfurn2", "fullfurn",   "furnfitt",
    "kitcuten",  "entertain", "itaxbyer", "carnfuel", "driver",    "travelfare", "foodnclot",
    "returns",   "lossofemp", "pension",  "annuity",  "esos",      "gratuity"};

// Leaving the employee number: "" or the message.
std::string CheckBenefitsEmployee(const TTaxEmployee& employee, bool blank);
// The employee and month: he needs pay rows in the month's year, and no
// other row than `ownRecord` (0 when adding) may hold them.
std::string CheckBenefitsMonth(tolvan::TTOLVANDatabase& database, int32_t erecno,
                               const std::string& monthyear, int32_t ownRecord);
// An amount typed: "" or the message.
std::string CheckBenefitAmount(tolvan::Currency amount);
// The gratuity dates (0 = blank) of a gratuity: "" or the message of the
// date left (`fromLeft`).
std::string CheckGratuityDates(tolvan::Currency gratuity, TDateTime from, TDateTime to,
                               bool fromLeft);

// Posts the row of `eaben` (in edit or insert state) with `year` from its
// month, refusing a row for nobody or a second row of the employee and
// month, and marks the open payroll for processing, in one transaction. On
// failure the row keeps its state and values; Refusal holds a refusal's
// text.
struct TBenefitsSaveResult {
  TSaveResult Save;
  std::string Refusal;
};
TBenefitsSaveResult SaveBenefits(tolvan::TTOLVANDatabase& database, tolvan::TTOLVANTable& eaben);
// Deletes the row and marks the open payroll for processing.
TTaxWriteResult DeleteBenefits(tolvan::TTOLVANDatabase& database, int32_t record);

}  // namespace lumen
