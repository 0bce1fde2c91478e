/*
 * Checks, saves and deletes benefits-in-kind rows for the forms. The Check functions return an
 * empty string when the input passes and the message to show otherwise. SaveBenefits makes the
 * month check inside the save's callback and turns a failed check into an exception, so a refusal
 * leaves by the same route as a database failure and is told apart afterwards by its text. The
 * save and the delete each mark the payroll for processing as part of the same operation.
 */
#include "payroll/benefits.h"

#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/statements.h"

namespace lumen {

using tolvan::Currency;
using tolvan::TTOLVANDatabase;
using tolvan::TTOLVANQuery;

namespace {

// Raised inside the save's transaction to refuse it.
class EBenefitsRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Closes the query before returning, because CheckBenefitsMonth then prepares the same object with
// another statement.
bool HasRow(TTOLVANQuery& query) {
  query.Open();
  const bool found = !query.Eof();
  query.Close();
  return found;
}

}  // namespace

std::string CheckBenefitsEmployee(const TTaxEmployee& employee, bool blank) {
  if (blank) return "Employee number cannot be blank";
  if (!employee.Found) return "Employee number is not valid";
  if (employee.Branch > 0) return "BIK/VOLA cannot be added for a branch employee";
  return "";
}

std::string CheckBenefitsMonth(TTOLVANDatabase& database, int32_t erecno,
                               const std::string& monthyear, int32_t ownRecord) {
  TTOLVANQuery query;
  PrepareTaxQuery(query, database, kSqlPayOfEmployeeYear);
  query.ParamByName("nErecno")->SetAsInteger(erecno);
  // The first four characters of the month text are its year; a shorter text is passed whole.
  query.ParamByName("cYear")->SetAsString(monthyear.substr(0, 4));
  if (!HasRow(query)) return kBenefitsNoPayrollText;
  PrepareTaxQuery(query, database, kSqlBenefitsOfMonth);
  query.ParamByName("nErecno")->SetAsInteger(erecno);
  query.ParamByName("cMonthyear")->SetAsString(monthyear);
  query.Open();
  bool other = false;
  // The row being edited may hold the month itself: with ownRecord 7, row 7 alone passes, while
  // rows 7 and 9 make a duplicate.
  for (; !query.Eof(); query.Next())
    if (query.FieldByName("record")->AsInteger() != ownRecord) other = true;
  query.Close();
  return other ? kBenefitsDuplicateText : "";
}

std::string CheckBenefitAmount(Currency amount) {
  return amount < Currency() ? "Amount must be greater than or equal 0.00" : "";
}

std::string CheckGratuityDates(Currency gratuity, TDateTime from, TDateTime to, bool fromLeft) {
  if (gratuity <= Currency()) return "";
  // Only the date just left is required. While the other is still blank there is nothing to
  // compare and the check passes, as it does for equal dates.
  if ((fromLeft ? from : to) == 0) return "Date cannot be blank";
  if (from == 0 || to == 0 || to >= from) return "";
  return fromLeft ? "\"From\" date must be earlier than or equal to the \"To\" date"
                  : "\"To\" date must be later than or equal to the \"From\" date";
}

TBenefitsSaveResult SaveBenefits(TTOLVANDatabase& database, tolvan::TTOLVANTable& eaben) {
  TBenefitsSaveResult result;
  const std::string monthyear = eaben.FieldByName("monthyear")->AsString();
  const int32_t erecno = eaben.FieldByName("erecno")->AsInteger();
  const bool adding = eaben.State() == tolvan::dsInsert;
  const int32_t own = adding ? 0 : eaben.FieldByName("record")->AsInteger();
  TRecordSave saver(database);
  result.Save = saver.PostTable(eaben, [&]() {
    if (erecno <= 0) throw EBenefitsRefused("Employee number is not valid");
    const std::string message = CheckBenefitsMonth(database, erecno, monthyear, own);
    if (!message.empty()) throw EBenefitsRefused(message);
    // The run and Form EA take the row by its month; the year follows it.
    eaben.FieldByName("year")->SetAsInteger(YearOfMonthText(monthyear));
    MarkPayrollToProcess(database);
  });
  // Refusals are recognised by their text, so these must match what the callback throws; other
  // failures leave Refusal empty and only Save tells of them.
  if (result.Save.Outcome == TSaveOutcome::Failed &&
      (result.Save.Error == kBenefitsDuplicateText || result.Save.Error == kBenefitsNoPayrollText ||
       result.Save.Error == "Employee number is not valid"))
    result.Refusal = result.Save.Error;
  return result;
}

TTaxWriteResult DeleteBenefits(TTOLVANDatabase& database, int32_t record) {
  return RunTaxWrite(database, [&]() {
    TTOLVANQuery query;
    PrepareTaxQuery(query, database, kSqlDeleteBenefits);
    query.ParamByName("nRecord")->SetAsInteger(record);
    ExecExpectingRow(query);
    // An exception from the delete skips this mark.
    MarkPayrollToProcess(database);
    return record;
  });
}

}  // namespace lumen
