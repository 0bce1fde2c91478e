/*
 * Backs the entry of a single pay row by hand: it looks up the employee, keeps the row's
 * other-income lines in memory, recomputes the totals as fields are left, and checks and stores
 * the row. Each leave method writes its value into the payin record first, then recalculates and
 * returns a message, empty when there is nothing to object to. The lines reach the database only
 * in Save, which replaces the stored ones inside the transaction that posts the row. SaveCheck
 * gives the reasons to refuse before that; Save itself repeats just the checks that other
 * workstations can upset, under the payroll lock.
 */
#include "payroll/payentry.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/datehelpers.h"
#include "core/globals.h"
#include "core/leaveclaims.h"
#include "core/moneymath.h"
#include "core/payrollbusy.h"
#include "core/proration.h"
#include "core/smallhelpers.h"
#include "core/texthelpers.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/statements.h"

namespace lumen {

using tolvan::Currency;
using tolvan::TTOLVANQuery;

namespace {

// Used both to add up the overtime and to clear it for an employee without overtime, so the two
// cover the same columns.
constexpr std::array<const char*, 6> kOvertimeAmounts = {"ot10tamt", "ot15tamt", "ot20tamt",
                                                         "ot30tamt", "ot1damt",  "ot2damt"};

// Reads a null amount as 0, so sums and comparisons need no null check of their own.
Currency Money(const tolvan::TDataSet& row, const char* field) {
  const tolvan::TField* f = row.FieldByName(field);
  return f->IsNull() ? Currency() : f->AsCurrency();
}

// A dataset takes field values only while it is being edited or inserted, so the methods test this
// before they write.
bool Editing(const tolvan::TDataSet& row) {
  return row.State() == tolvan::dsEdit || row.State() == tolvan::dsInsert;
}

// Sets gHrdfInEmployerTotal for one computation and puts it back.
class THrdfSide {
 public:
  // CalcPayinTotals is handed only the tables, so the side HRDF counts on has to travel through
  // the global.
  explicit THrdfSide(bool employer) : Saved_(Globals().gHrdfInEmployerTotal) {
    Globals().gHrdfInEmployerTotal = employer;
  }
  // Runs on an exception too, so a failed computation does not leave the side of one month set for
  // the next.
  ~THrdfSide() { Globals().gHrdfInEmployerTotal = Saved_; }
  // A copy would put the saved value back a second time, at a moment of its own.
  THrdfSide(const THrdfSide&) = delete;
  THrdfSide& operator=(const THrdfSide&) = delete;

 private:
  bool Saved_;
};

// A query on the data database with the given statement.
void Prepare(TTOLVANQuery& query, tolvan::TTOLVANDatabase& database, const std::string& sql) {
  query.SetSessionName(database.SessionName());
  query.SetDatabaseName(database.DatabaseName());
  query.SetSQLText(sql);
}

// Thrown inside the save's transaction when another row holds the month and
// employee.
class EDuplicatePay : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

// Returns an employee with Found false when the number is empty or unknown; callers must look at
// Found before using the rest.
TPayEntryEmployee FindPayEmployee(tolvan::TTOLVANDatabase& database, const std::string& eno) {
  TPayEntryEmployee employee;
  if (eno.empty()) return employee;
  TTOLVANQuery query;
  Prepare(query, database, kSqlPayEmployeeByNumber);
  query.ParamByName("cEno")->SetAsString(eno);
  query.Open();
  // A record without a name counts as not found.
  if (!query.Eof() && !query.FieldByName("ename")->AsString().empty()) {
    auto flag = [&query](const char* name) {
      const tolvan::TField* field = query.FieldByName(name);
      return !field->IsNull() && field->AsBoolean();
    };
    employee.Found = true;
    employee.Record = query.FieldByName("record")->AsInteger();
    employee.Ename = query.FieldByName("ename")->AsString();
    employee.Omitted = flag("eomit");
    // Null means payable here, the opposite of the other flags, where null reads as false. Only an
    // explicit false takes overtime away.
    employee.OtPayable = query.FieldByName("otpayable")->IsNull() || flag("otpayable");
    employee.Mancalc = flag("mancalc");
    employee.Ums = query.FieldByName("ums")->AsString();
    employee.Basic = Money(query, "ebasic");
    employee.Allow = Money(query, "eallow");
    // The record holds one rate per pay method; the method picks which of them applies.
    employee.Rate =
        GetEmployeeRate({employee.Ums, Money(query, "unitrate"), Money(query, "dailyrate"),
                         Money(query, "hourlyrate"), Money(query, "monthlyrate")});
    employee.EeEpfRate = query.FieldByName("eeepfrate")->AsInteger();
    employee.ErEpfRate = query.FieldByName("erepfrate")->AsInteger();
  }
  query.Close();
  return employee;
}

// True for an open row paid monthly, and an empty pay method counts as monthly.
bool AllowanceTakenAtProcessing(const TPayEntryEmployee& employee, bool archived) {
  return !archived && (employee.Ums.empty() || employee.Ums == "MONTHLY");
}

// Gives an empty string when no employee has the record number.
std::string EmployeeNumber(tolvan::TTOLVANDatabase& database, int32_t record) {
  TTOLVANQuery query;
  Prepare(query, database, kSqlEmployeeNumber);
  query.ParamByName("nRecord")->SetAsInteger(record);
  query.Open();
  std::string eno = query.Eof() ? "" : query.FieldByName("eno")->AsString();
  query.Close();
  return eno;
}

// Takes the month of the first payroll row found and falls back on the program's payroll date, so
// a database without such a month still yields one.
std::string PayrollMonthText(tolvan::TTOLVANDatabase& database, bool archived) {
  TTOLVANQuery query;
  Prepare(query, database, PayrollMonthSql(archived));
  query.Open();
  std::string month = query.Eof() ? "" : query.FieldByName("monthyear")->AsString();
  query.Close();
  if (!month.empty()) return month;
  const TDateTime date = Globals().gPayrollDate;
  // Padding gives six digits, such as 202209 for September 2022. Months are compared as text
  // elsewhere, which holds only at equal length.
  return ZeroPad(YearOfDate(date), 4) + ZeroPad(MonthOfDate(date), 2);
}

// Thousands separators are dropped first, so "1,234.50" reads as 1234.50. Text that is not a
// number gives 0 and no error; callers cannot tell it from a typed 0.
Currency MoneyFromText(const std::string& text) {
  Currency value;
  if (!Currency::TryParse(RemoveCommas(text), value)) return Currency();
  return value;
}

// Replaces the lines in memory with the stored ones. A loaded line is numbered by its record,
// while lines added later take numbers counted downwards.
void TPayLines::Load(tolvan::TTOLVANDatabase& database, int32_t payinrecno) {
  Lines_.clear();
  TTOLVANQuery query;
  Prepare(query, database, kSqlPayLines);
  query.ParamByName("nPayinrecno")->SetAsInteger(payinrecno);
  query.Open();
  for (query.First(); !query.Eof(); query.Next()) {
    TPayLine line;
    line.Number = query.FieldByName("record")->AsInteger();
    line.Increcno = query.FieldByName("increcno")->AsInteger();
    line.Desc = query.FieldByName("desc")->AsString();
    line.Code = query.FieldByName("code")->AsString();
    line.Name = query.FieldByName("name")->AsString();
    line.Amt = Money(query, "amt");
    Lines_.push_back(std::move(line));
  }
  query.Close();
}

// Adds the line when its number is 0 and otherwise replaces the one with that number. An income
// type may occur once per row; a second one is refused with a text and the list stays as it was.
std::string TPayLines::Put(TPayLine line) {
  // The line's own number is skipped, so an edited line can keep its income type.
  for (const TPayLine& other : Lines_)
    if (other.Number != line.Number && other.Increcno == line.Increcno) return kCodeEnteredText;
  if (line.Number == 0) {
    line.Number = NextNumber_--;
    Lines_.push_back(std::move(line));
    return "";
  }
  for (TPayLine& own : Lines_)
    if (own.Number == line.Number) own = std::move(line);
  return "";
}

// Takes the line out of memory only. The stored one goes when Save rewrites the lines.
bool TPayLines::Remove(int32_t number) {
  const auto it = std::find_if(Lines_.begin(), Lines_.end(),
                               [number](const TPayLine& line) { return line.Number == number; });
  if (it == Lines_.end()) return false;
  Lines_.erase(it);
  return true;
}

// Checks a typed code and fills in the line's income type, code, name and description. Past the
// first two tests the line is changed even when a message comes back, so a caller must not read a
// changed line as an accepted one.
std::string TPayLines::CheckCode(tolvan::TTOLVANDatabase& database, const std::string& code,
                                 TPayLine& line) const {
  if (code.empty()) return "Field cannot be blank";
  // The asterisk marks the built-in types such as *BASIC, whose amounts have their own fields.
  if (code.front() == '*') return "Code cannot begin with an asterisk (*)";
  TTOLVANQuery query;
  Prepare(query, database, kSqlIncomeTypeByCode);
  query.ParamByName("cCode")->SetAsString(code);
  query.Open();
  const bool found = !query.Eof();
  // An unknown code sets the type to 0, so the line does not keep the type of the code before.
  line.Increcno = found ? query.FieldByName("record")->AsInteger() : 0;
  const std::string name = found ? query.FieldByName("name")->AsString() : "";
  query.Close();
  line.Code = code;
  // The description follows the code unless the user wrote one. It has to be compared before
  // line.Name is replaced below: a text equal to the old name was filled in here and may change,
  // another one stays.
  if (line.Desc == "*Change Me" || line.Desc.empty() || line.Desc == line.Name) line.Desc = name;
  line.Name = name;
  if (!found) return "Code is not valid";
  // Comes after the line is filled in and compares codes, while Put compares the income type
  // records.
  for (const TPayLine& other : Lines_)
    if (other.Number != line.Number && other.Code == code) return kCodeEnteredText;
  return "";
}

Currency TPayLines::Sum() const {
  Currency sum;
  for (const TPayLine& line : Lines_) sum += line.Amt;
  return sum;
}

// The row shows its lines as a single amount with a remark. A sum of 0 or less clears the remark,
// so it does not outlive the lines.
void TPayEntry::TakeLineSum() {
  tolvan::TTOLVANTable& payin = Tables_.payin;
  if (!Editing(payin)) return;
  const Currency sum = Lines_.Sum();
  payin.FieldByName("otincome")->SetAsCurrency(sum);
  payin.FieldByName("otincomerem")->SetAsString(sum > Currency() ? "* See details" : "");
}

// Writes the four totals while the row is being edited, and otherwise returns those already stored
// without changing anything.
TPayEntryTotals TPayEntry::Recalc(bool fromLines) {
  tolvan::TTOLVANTable& payin = Tables_.payin;
  if (Editing(payin)) {
    // Without lines the other income is an amount typed by hand, which a sum of 0 would wipe out.
    if (fromLines && !Lines_.Empty()) TakeLineSum();
    TPayinTotals totals;
    {
      // The row's own month decides the side, not the current payroll month. The block ends the
      // override before the totals are written.
      THrdfSide side(HrdfOnEmployerSide(payin.FieldByName("monthyear")->AsString()));
      totals = CalcPayinTotals(Tables_);
    }
    payin.FieldByName("ttlincome")->SetAsCurrency(totals.income);
    payin.FieldByName("ttldeduct")->SetAsCurrency(totals.deductions);
    payin.FieldByName("ttlemployer")->SetAsCurrency(totals.employer);
    // Can go below 0 here; SaveCheck is what refuses it.
    payin.FieldByName("nettpay")->SetAsCurrency(totals.income - totals.deductions);
  }
  return {Money(payin, "ttlincome"), Money(payin, "ttldeduct"), Money(payin, "ttlemployer"),
          Money(payin, "nettpay")};
}

Currency TPayEntry::OvertimeTotal() const {
  Currency sum;
  for (const char* field : kOvertimeAmounts) sum += Money(Tables_.payin, field);
  return sum;
}

// Takes the text of a field being left. The value is stored before it is judged, so a refused
// amount stays in the row and in the totals until it is corrected.
std::string TPayEntry::LeaveAmount(const std::string& field, const std::string& text) {
  tolvan::TTOLVANTable& payin = Tables_.payin;
  // EPF amounts and rates are whole numbers: a typed 11.9 becomes 11. Other fields are rounded to
  // the sen.
  const bool whole =
      field == "eeepf" || field == "erepf" || field == "eeepfrate" || field == "erepfrate";
  const Currency value = MoneyFromText(text);
  std::string message;
  if (Editing(payin)) {
    tolvan::TField* target = payin.FieldByName(field);
    if (whole) {
      target->SetAsInteger(static_cast<int32_t>(value.Trunc()));
    } else {
      target->SetAsCurrency(value.RoundTo(2));
    }
    // An archived row must satisfy qty x unitamt = basic when it is saved, so the unit amount
    // follows the basic; at a quantity of 1 the two then agree.
    if (field == "basic" && Archived_)
      payin.FieldByName("unitamt")->SetAsCurrency(value.RoundTo(2));
  }
  if (value < Currency()) {
    message = std::string("Value must be more than or equal ") +
              (field == "eeepfrate" || field == "erepfrate" ? "0" : "0.00");
  } else if (field == "fooddeduct" && value > Money(payin, "foodallow")) {
    message = kFoodDeductText;
  } else if (field == "ovtdeduct" && value > Currency() && value > OvertimeTotal()) {
    // The overtime taken back cannot exceed the overtime paid; a 0 passes whatever the overtime
    // comes to.
    message = kOvertimeDeductText;
  } else if (field == "foodallow" && Editing(payin)) {
    // The food deduction is reset with each change of the allowance: with foodb4salary set, an
    // allowance of 60.00 is also deducted as 60.00, otherwise the deduction becomes 0. A null
    // preference counts as not set.
    const tolvan::TField* food = Tables_.prefer.FieldByName("foodb4salary");
    const bool foodFirst = !food->IsNull() && food->AsBoolean();
    payin.FieldByName("fooddeduct")->SetAsCurrency(foodFirst ? value.RoundTo(2) : Currency());
  }
  // False keeps a typed other income from being replaced by the sum of the lines.
  Recalc(false);
  return message;
}

// Takes over the employee just chosen. The messages come in order: unknown number, then a
// duplicate row, then an omitted employee.
std::string TPayEntry::LeaveEmployee(const TPayEntryEmployee& employee, bool adding) {
  tolvan::TTOLVANTable& payin = Tables_.payin;
  if (Editing(payin)) {
    // Times and amounts are cleared together; an amount left without its hours would still count
    // in the totals.
    if (!employee.OtPayable) {
      for (const char* field : {"ot10t", "ot15t", "ot20t", "ot30t", "ot1d", "ot2d"})
        payin.FieldByName(field)->SetAsCurrency(Currency());
      for (const char* field : kOvertimeAmounts)
        payin.FieldByName(field)->SetAsCurrency(Currency());
    }
    // Must come before DuplicateMessage, which reads the employee from the row and not from the
    // argument.
    payin.FieldByName("erecno")->SetAsInteger(employee.Record);
    if (adding) {
      // Archived rows take the employee's pay method, not its amounts.
      const bool amounts = !Archived_;
      payin.FieldByName("basic")->SetAsCurrency(amounts ? employee.Basic : Currency());
      payin.FieldByName("allow")->SetAsCurrency(amounts ? employee.Allow : Currency());
      // A quantity of 1 makes a monthly basic equal to its unit amount.
      payin.FieldByName("qty")->SetAsCurrency(Currency(int32_t{1}));
      payin.FieldByName("unitamt")->SetAsCurrency(amounts ? employee.Rate : Currency());
      payin.FieldByName("ums")->SetAsString(employee.Ums);
      payin.FieldByName("eeepfrate")->SetAsInteger(amounts ? employee.EeEpfRate : 0);
      payin.FieldByName("erepfrate")->SetAsInteger(amounts ? employee.ErEpfRate : 0);
    }
    Recalc(false);
  }
  if (!employee.Found) return "Employee number is not valid";
  std::string message = DuplicateMessage();
  if (message.empty() && employee.Omitted)
    message = "Employee has been omitted from payroll processing";
  return message;
}

// Looks for another row of the same month and employee, open or archived, and names which of the
// two it is.
std::string TPayEntry::DuplicateMessage() const {
  const tolvan::TTOLVANTable& payin = Tables_.payin;
  TTOLVANQuery query;
  Prepare(query, Database_, kSqlOtherPayOfMonth);
  query.ParamByName("cMonthyear")->SetAsString(payin.FieldByName("monthyear")->AsString());
  query.ParamByName("nErecno")->SetAsInteger(payin.FieldByName("erecno")->AsInteger());
  const tolvan::TField* own = payin.FieldByName("record");
  // The row's own record is passed so the query can leave it out; a row not stored yet passes 0.
  query.ParamByName("nRecord")->SetAsInteger(own->IsNull() ? 0 : own->AsInteger());
  query.Open();
  std::string message;
  if (!query.Eof())
    message = std::string(query.FieldByName("monthend")->AsBoolean() ? "Archived" : "Open") +
              " payroll for month/year and employee already entered";
  query.Close();
  return message;
}

// Empty for an open row. For an archived one it refuses a changed month or employee on a stored
// row, and a month that is not before the open payroll.
std::string TPayEntry::ArchivedPlaceMessage() const {
  if (!Archived_) return "";
  const tolvan::TTOLVANTable& payin = Tables_.payin;
  const std::string monthyear = payin.FieldByName("monthyear")->AsString();
  const tolvan::TField* own = payin.FieldByName("record");
  if (payin.State() != tolvan::dsInsert && !own->IsNull()) {
    // A stored row keeps its place: moved, the month's statutory figures
    // and the year's tax records of both places would no longer agree.
    TTOLVANQuery query;
    Prepare(query, Database_, kSqlPayRowKey);
    query.ParamByName("nRecord")->SetAsInteger(own->AsInteger());
    query.Open();
    // Compares the edited values with what the database holds now. A stored row that is gone
    // counts as not moved.
    const bool moved = !query.Eof() && (query.FieldByName("monthyear")->AsString() != monthyear ||
                                        query.FieldByName("erecno")->AsInteger() !=
                                            payin.FieldByName("erecno")->AsInteger());
    query.Close();
    if (moved) return kArchivedMoveText;
  }
  TTOLVANQuery query;
  Prepare(query, Database_, kSqlOpenPayrollMonthsInOrder);
  query.Open();
  const std::string open = query.Eof() ? "" : query.FieldByName("monthyear")->AsString();
  query.Close();
  // Compares the months as text, which orders YYYYMM correctly: with 202205 open, 202205 and
  // 202209 are refused and 202204 passes. With no open month there is nothing to refuse.
  return !open.empty() && monthyear >= open ? kArchivedOpenMonthText : "";
}

// Matches in capitals exactly; "daily" or an empty text is refused.
std::string TPayEntry::CheckUms(const std::string& text) {
  for (const char* method : {"MONTHLY", "DAILY", "HOURLY", "UNIT"})
    if (text == method) return "";
  return kUmsText;
}

// Returns the first reason not to save, or an empty text. The totals are computed afresh first,
// because the tests below read them from the row.
std::string TPayEntry::SaveCheck() {
  Recalc(false);
  const tolvan::TTOLVANTable& payin = Tables_.payin;
  if (Money(payin, "nettpay") < Currency()) return kNegativeNetText;
  if (!(Money(payin, "ttlincome") > Currency()) && !(Money(payin, "ttldeduct") > Currency()))
    return kNothingToSaveText;
  if (const std::string place = ArchivedPlaceMessage(); !place.empty()) return place;
  if (Archived_) {
    // The product is rounded to the sen before it is compared: 1.5 x 33.33 = 49.995 counts as
    // 50.00.
    const Currency product =
        MulDiv(Money(payin, "qty"), Money(payin, "unitamt"), 1, 2, TRounding::HalfAwayFromZero);
    if (product != Money(payin, "basic").RoundTo(2)) return kBasicMismatchText;
  }
  return "";
}

// A refusal comes back in one of two places: Save.Error while payroll processing holds the lock,
// and Duplicate for an archived row's place or a second row.
TPayEntry::TResult TPayEntry::Save(const std::string& ename) {
  tolvan::TTOLVANTable& payin = Tables_.payin;
  TResult result;
  // Also basic := qty x unitamt, and a field typed but not left counts.
  Recalc(false);
  // The row keeps the first ten characters of the name.
  payin.FieldByName("sname")->SetAsString(ename.substr(0, 10));
  const bool openRow = !payin.FieldByName("monthend")->AsBoolean();

  // Held through the commit: a run elsewhere would otherwise compute the
  // row before this save and then clear the mark this save sets.
  TPayrollSaveLock busy(Database_.SessionName(), Database_.DatabaseName());
  if (!busy.Held()) {
    result.Save.Error = kProcessingInProgressText;
    return result;
  }
  // Checked again here: another workstation may have opened a month since.
  result.Duplicate = ArchivedPlaceMessage();
  if (!result.Duplicate.empty()) return result;
  // Declared after the lock, so it is destroyed first and the lock outlasts it.
  TRecordSave saver(Database_);
  result.Save = saver.PostTable(payin, {}, [&](int32_t record) {
    // Asked again inside the transaction, since another workstation may have entered the same
    // month and employee after LeaveEmployee looked. The exception stops the post, and the reason
    // is kept in result.Duplicate.
    result.Duplicate = DuplicateMessage();
    if (!result.Duplicate.empty()) throw EDuplicatePay(result.Duplicate);
    TTOLVANQuery query;
    // The stored lines are deleted and written anew, which covers added, changed and removed lines
    // alike. The record number comes from the post because a new row has none before it.
    Prepare(query, Database_, kSqlDeletePayLines);
    query.ParamByName("nPayinrecno")->SetAsInteger(record);
    query.ExecSQL();
    // Prepared once and run per line, so each parameter has to be set again every time round.
    Prepare(query, Database_, kSqlInsertPayLine);
    for (const TPayLine& line : Lines_.Lines()) {
      query.ParamByName("nPayinrecno")->SetAsInteger(record);
      query.ParamByName("nIncrecno")->SetAsInteger(line.Increcno);
      query.ParamByName("cDesc")->SetAsString(line.Desc);
      query.ParamByName("nAmt")->SetAsCurrency(line.Amt);
      query.ExecSQL();
    }
    // Reached only after the duplicate check and the lines have gone through, so a refused save
    // does not ask for processing.
    SetNeedToProcess(true);
  });
  // After a failed save the changes still count as unsaved. The payroll panel is refreshed only
  // for an open row.
  if (result.Save.Outcome == TSaveOutcome::Saved) {
    Globals().gFieldsChanged = false;
    if (openRow) Globals().gRefreshPayrollPanel = true;
  }
  return result;
}

}  // namespace lumen
