/*
 * Checks, completes and saves the one leave or advance row that the table handed to TLeaveEntry
 * stands on. Start comes first, because new rows and the checks depend on the mode and family it
 * sets. The checks read employee, date and type from the row itself, so EmployeeCheck has to put
 * the employee there before the others can judge him. Corrections go straight into the row's
 * fields. Save repeats only the date check, inside its transaction, so the other checks must have
 * passed before it is called.
 */
#include "hr/leaveentry.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "core/datatemp.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/leaveclaims.h"
#include "core/payrecord.h"
#include "core/texthelpers.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "hr/statements.h"

namespace lumen {

namespace {

// Compared exactly with the employee's ums; any other value, and the empty pay method of an
// employee not found, counts as not paid monthly.
constexpr const char* kMonthly = "MONTHLY";

// A query of the data database with `sql`.
void Prepare(tolvan::TTOLVANQuery& query, const char* sql) {
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText(sql);
}

// Any result other than Yes counts as a no.
bool Ask(const std::string& question) {
  return Feedback().ShowMessage(question, TMessageIcon::Question, TMessageButtons::YesNo) ==
         TMessageResult::Yes;
}

// The floor drops the time of day, so a new row holds a bare date: 45356.75 gives 45356.
double Today() { return std::floor(Environment().Now()); }

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// The base of the type's family is subtracted, so a tag works only with its own type: 500005 with
// "AV" leaves 5 and adds, 600005 with "AV" leaves 100005 and only shows.
TLeaveEntry::TMode TLeaveEntry::ModeOf(int tag, const std::string& tranType) {
  const bool advance = tranType == "AV";
  const int family = advance ? 500000 : 600000;
  switch (tag - family) {
    case 5: return TMode::Adding;
    case 10: return TMode::Changing;
    default: return TMode::Displaying;
  }
}

void TLeaveEntry::Start(int tag, const std::string& tranType) {
  TranType_ = tranType;
  Advance_ = tranType == "AV";
  Mode_ = ModeOf(tag, tranType);
  // Changing or showing takes the employee from the current row; adding keeps the one last used,
  // which is 0 on a new object.
  if (Mode_ != TMode::Adding && Row_.Active() && !Row_.Eof())
    LastEmployee_ = Row_.FieldByName("erecno")->AsInteger();
}

void TLeaveEntry::NewRow() {
  Row_.Append();
  FillNewRow();
}

// Clearing Declined_ makes a new row ask about conversion again, even when its inputs equal those
// declined on the row before.
void TLeaveEntry::FillNewRow() {
  Row_.FieldByName("trantype")->SetAsString(Advance_ ? "AV" : "AN");
  Row_.FieldByName("erecno")->SetAsInteger(LastEmployee_);
  Row_.FieldByName("datetaken")->SetAsDateTime(Today());
  Row_.FieldByName("daystaken")->SetAsFloat(Advance_ ? 0 : 1);
  Row_.FieldByName("amount")->SetAsFloat(Advance_ ? 1 : 0);
  Declined_.clear();
}

// Queries on each call by the row's present erecno, so a change of employee in the row shows at
// once. An unknown record gives found false, empty texts and zero days.
TLeaveEntry::TEmployee TLeaveEntry::RowEmployee() const {
  TEmployee employee;
  tolvan::TTOLVANQuery query;
  Prepare(query, hrsql::kEmployeeOfRecord);
  query.ParamByName("nRecord")->SetAsInteger(Row_.FieldByName("erecno")->AsInteger());
  query.Open();
  if (query.Eof()) return employee;
  employee.found = true;
  employee.eno = query.FieldByName("eno")->AsString();
  employee.name = query.FieldByName("ename")->AsString();
  employee.payMethod = query.FieldByName("ums")->AsString();
  employee.annual = query.FieldByName("eannual")->AsFloat();
  employee.medical = query.FieldByName("emedical")->AsFloat();
  return employee;
}

std::string TLeaveEntry::RowEmployeeNumber() const { return RowEmployee().eno; }

std::string TLeaveEntry::EmployeeName() const { return RowEmployee().name; }

int32_t TLeaveEntry::OwnRecord() const {
  const tolvan::TField* record = Row_.FieldByName("record");
  return record->IsNull() ? 0 : record->AsInteger();
}

bool TLeaveEntry::Editing() const {
  return Row_.State() == tolvan::dsEdit || Row_.State() == tolvan::dsInsert;
}

std::string TLeaveEntry::EmployeeCheck(const std::string& eno) {
  int32_t record = 0;
  std::string reason;
  if (eno.empty()) {
    reason = "Employee number cannot be blank";
  } else {
    tolvan::TTOLVANQuery query;
    Prepare(query, hrsql::kEmployeeForLeave);
    query.ParamByName("cEno")->SetAsString(eno);
    query.Open();
    if (query.Eof()) {
      reason = "Employee number is not valid";
    } else {
      record = query.FieldByName("record")->AsInteger();
    }
  }
  // The row takes the record before TypeCheck runs, because TypeCheck finds the pay method through
  // the row; in the other order it would judge the previous employee.
  if (Editing()) Row_.FieldByName("erecno")->SetAsInteger(record);
  if (record > 0) {
    LastEmployee_ = record;
    reason = TypeCheck();
  }
  return reason;
}

std::string TLeaveEntry::PayMethod() const { return RowEmployee().payMethod; }

std::string TLeaveEntry::TypeCheck() {
  if (Row_.FieldByName("trantype")->AsString() != "UP" || PayMethod() == kMonthly) return {};
  return "Unpaid leave not allowed for employees who are not paid monthly";
}

// The row itself may be among those found, so the loop passes over it and stops at the first other
// one.
bool TLeaveEntry::LeaveOnDate(int32_t erecno, double date, int32_t own) const {
  tolvan::TTOLVANQuery query;
  Prepare(query, hrsql::kLeaveOnDate);
  query.ParamByName("nErecno")->SetAsInteger(erecno);
  query.ParamByName("dDatetaken")->SetAsDate(date);
  query.Open();
  for (; !query.Eof(); query.Next())
    if (query.FieldByName("record")->AsInteger() != own) return true;
  return false;
}

std::string TLeaveEntry::DateCheck() {
  tolvan::TField* date = Row_.FieldByName("datetaken");
  if (date->IsNull() && Editing()) date->SetAsDateTime(Today());
  if (date->IsNull()) return {};
  // While adding, nothing of this row is stored, so every row found counts; otherwise its own
  // record is left out and an unchanged date is accepted.
  const int32_t own = Mode_ == TMode::Adding ? 0 : OwnRecord();
  if (LeaveOnDate(Row_.FieldByName("erecno")->AsInteger(), date->AsDateTime(), own))
    return kDuplicateDateText;
  return {};
}

TLeaveFigures TLeaveEntry::Figures() const {
  TLeaveFigures figures;
  const TEmployee employee = RowEmployee();
  if (!employee.found) return figures;
  const int32_t erecno = Row_.FieldByName("erecno")->AsInteger();
  figures.found = true;
  figures.name = employee.name;
  figures.anEntitled = employee.annual;
  figures.mcEntitled = employee.medical;
  const tolvan::TField* date = Row_.FieldByName("datetaken");
  // The year follows the row's date, not the clock: leave typed for 2 January 2025 is not charged
  // with days taken in 2024.
  const int32_t year = YearOfDate(date->IsNull() ? Today() : date->AsDateTime());
  // A row being changed is replaced by what is typed, not added to it.
  const TLeaveTaken taken = GetLeaveTaken(erecno, year, Mode_ == TMode::Changing ? OwnRecord() : 0);
  figures.anTaken = taken.anDays;
  figures.mcTaken = taken.mcDays;
  figures.upTaken = taken.upDays;
  return figures;
}

// Judges the typed value against the balance. An empty answer may also mean that the row was
// altered, to unpaid leave or to fewer days, so callers must read the fields again.
std::string TLeaveEntry::WithinEntitlement(double value, bool annual) {
  const TLeaveFigures figures = Figures();
  const double entitled = annual ? figures.anEntitled : figures.mcEntitled;
  const double taken = annual ? figures.anTaken : figures.mcTaken;
  const std::string kind = annual ? "annual" : "medical";
  if (entitled - taken <= 0) {
    if (PayMethod() != kMonthly) return "No " + kind + " leave balance left";
    // The same row declined once is not asked about again.
    const std::string inputs = std::to_string(Row_.FieldByName("erecno")->AsInteger()) + "|" +
                               std::to_string(Row_.FieldByName("datetaken")->AsDateTime()) + "|" +
                               kind + "|" + std::to_string(value);
    if (inputs == Declined_) return {};
    if (Ask("There are no more " + kind + " leave days available. Convert to unpaid leave?")) {
      // Only the type changes; the days stay as typed.
      Row_.FieldByName("trantype")->SetAsString("UP");
    } else {
      Declined_ = inputs;
    }
    return {};
  }
  // Using up the balance exactly is accepted. With 12 entitled and 10 taken, 2 days give 0 and
  // pass, while 3 give -1 and raise the question; Yes then stores 12 - 10 = 2.
  if (entitled - (value + taken) < 0) {
    if (!Ask("The number of days to take for " + kind +
             " leave will exceed entitled. Reduce to balance?"))
      return "The number of days to take for " + kind + " leave exceeds entitled";
    Row_.FieldByName("daystaken")->SetAsFloat(entitled - taken);
  }
  return {};
}

// Judges the text, not the field. The field is written here only for a blank or a reduction, so
// the caller stores other typed values itself.
std::string TLeaveEntry::DaysCheck(const std::string& text) {
  tolvan::TField* field = Row_.FieldByName(Advance_ ? "amount" : "daystaken");
  std::string typed = Trimmed(text);
  if (typed.empty()) {
    typed = "1.00";
    if (Editing()) field->SetAsFloat(1);
  }
  const double value = StrToFloatSafe(typed);
  // Written as a negation so that a NaN is refused too.
  if (!(value > 0)) return "Value must be more than zero";
  if (Advance_ || !Editing()) return {};
  if (Row_.FieldByName("trantype")->AsString() == "AN") {
    const std::string reason = WithinEntitlement(value, true);
    if (!reason.empty()) return reason;
  }
  // The type is read afresh, since the annual check may just have turned the row into unpaid
  // leave, which has no entitlement to test.
  if (Row_.FieldByName("trantype")->AsString() == "MC") return WithinEntitlement(value, false);
  return {};
}

TSaveResult TLeaveEntry::Save() {
  // Both values are copied before the post, for the check that runs during it and for
  // LastEmployee_ afterwards.
  const int32_t erecno = Row_.FieldByName("erecno")->AsInteger();
  const double date = Row_.FieldByName("datetaken")->AsDateTime();
  TRecordSave save(dtaTemp->dbaData);
  // The second callback gets the record just stored, so the date check leaves that row out. Its
  // exception undoes the post and the processing mark together and comes back as a Failed result
  // with the text as Error.
  TSaveResult result = save.PostTable(
      Row_, [] { SetNeedToProcess(true); },
      [&](int32_t record) {
        // Checked again with the row stored: a row added after the date
        // was left, here or elsewhere, must not make a second one.
        if (LeaveOnDate(erecno, date, record)) throw std::runtime_error(kDuplicateDateText);
      });
  if (result.Outcome == TSaveOutcome::Saved) {
    LastEmployee_ = erecno;
    Globals().gRefreshLeavePanel = true;
  }
  return result;
}

}  // namespace lumen
