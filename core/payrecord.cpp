/*
 * Supplies what pay record creation needs around the row maker: reading an employee, leave taken,
 * unpaid leave periods, the check for an open payroll and the load of preference settings. Most
 * routines take their tables or query as arguments, and short overloads pass in those of the
 * shared modules. Because those components are shared, the routines put back the index or SQL text
 * they change, also when an error ends them. Failures reach the caller as exceptions.
 */
#include "core/payrecord.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "core/datamodu.h"
#include "core/dataqry.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/payrecordrow.h"
#include "core/statements.h"
#include "core/workqueries.h"
#include "engine/datasets/dberrors.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

namespace {

using tolvan::Currency;

// NULL counts as zero, so callers can calculate with the result without a test of their own.
Currency Money(const tolvan::TDataSet& data, const char* name) {
  const tolvan::TField* field = data.FieldByName(name);
  // A packed decimal reads NULL as 0 itself: one read instead of two.
  if (field->DataType() == tolvan::ftBCD) return field->AsCurrency();
  return field->IsNull() ? Currency() : field->AsCurrency();
}

// Puts back the table's index (by name or by fields) when it goes.
class TIndexKeeper {
 public:
  // Both forms are saved because a table can be ordered by index name or by field names; the
  // destructor uses the fields when there are any and the name otherwise.
  explicit TIndexKeeper(tolvan::TTOLVANTable& table)
      : Table_(table), Name_(table.IndexName()), Fields_(table.IndexFieldNames()) {}
  ~TIndexKeeper() {
    // A destructor that lets an exception out while another is being handled ends the program, so
    // an error in restoring is dropped here.
    try {
      if (!Fields_.empty()) {
        Table_.SetIndexFieldNames(Fields_);
      } else {
        Table_.SetIndexName(Name_);
      }
    } catch (const std::exception&) {
      // The error that ends the routine is the one to report.
    }
  }
  TIndexKeeper(const TIndexKeeper&) = delete;
  TIndexKeeper& operator=(const TIndexKeeper&) = delete;

 private:
  tolvan::TTOLVANTable& Table_;
  std::string Name_;
  std::string Fields_;
};

TDateTime DateOf(const tolvan::TDataSet& data, const char* name) {
  const tolvan::TField* field = data.FieldByName(name);
  return field->IsNull() ? 0 : field->AsDateTime();
}

int32_t IntegerOf(const tolvan::TDataSet& data, const char* name) {
  const tolvan::TField* field = data.FieldByName(name);
  return field->IsNull() ? 0 : field->AsInteger();
}

TEmployeePay ReadEmployee(tolvan::TTOLVANTable& empdata, int32_t erecno) {
  // Declared before the index changes, so the caller's index comes back on both the normal return
  // and the not-found error. The result is read before the keeper is destroyed, while the
  // employee's row is still current.
  TIndexKeeper keeper(empdata);
  empdata.SetIndexName("");
  empdata.Refresh();
  if (!empdata.FindKey({tolvan::TVariant(erecno)})) {
    tolvan::DatabaseError("Employee record " + std::to_string(erecno) + " not found");
  }
  return TEmployeePayReader(empdata).Read();
}

// Accepts exactly six digits, year then month: "202403" gives 1 March 2024, while "202413",
// "2024-3" and a year of "0000" raise an error. The digit test comes first so that stoi never sees
// other text.
TDateTime MonthStart(const std::string& monthyear) {
  const bool digits =
      monthyear.size() == 6 && monthyear.find_first_not_of("0123456789") == std::string::npos;
  const int32_t month = digits ? std::stoi(monthyear.substr(4, 2)) : 0;
  if (month < 1 || month > 12 || monthyear.compare(0, 4, "0000") == 0)
    tolvan::DatabaseError("Invalid payroll month '" + monthyear + "'");
  return EncodeDate(std::stoi(monthyear.substr(0, 4)), month, 1);
}

TdtaMod& Module() {
  if (dtaMod == nullptr) tolvan::DatabaseError("The table module is not created");
  return *dtaMod;
}

}  // namespace

TPayTables ModulePayTables() {
  TdtaMod& m = Module();
  return {m.tblPayin, m.tblEmpdataref, m.tblPrefer};
}

TLeaveTaken GetLeaveTaken(int32_t erecno, int32_t year, int32_t leaveOut) {
  if (dtaQry == nullptr) tolvan::DatabaseError("The query module is not created");
  return GetLeaveTaken(dtaQry->qryTemp, erecno, year, leaveOut);
}

bool OpenPayrollExists() { return OpenPayrollExists(Module().tblPayinref); }

// Day, month and year with leading zeros: 5 March 2024 gives "05/03/2024".
std::string ShortDateText(TDateTime date) {
  int32_t year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", day, month, year);
  return text;
}

// Looks the employee up by record number and asks for the totals as well. The result is true
// whenever it returns at all; an unknown employee or a failed fill raises an exception.
bool CreatePayinRecord(const TPayTables& tables, const std::string& monthyear, int32_t erecno,
                       bool archived, bool prorate) {
  const TEmployeePay pay = ReadEmployee(tables.empdataRef, erecno);
  TPayinRowMaker(tables).Fill(monthyear, erecno, pay, archived, prorate, true);
  return true;
}

// Takes the employee from the current row of `employee` without a search, so the caller must have
// placed the cursor. This suits a loop over employees, which can also leave the totals out.
void CreatePayinRecordFrom(const TPayTables& tables, const tolvan::TDataSet& employee,
                           const std::string& monthyear, bool archived, bool prorate, bool totals) {
  const TEmployeePayReader reader(employee);
  const int32_t erecno = reader.Record();
  TPayinRowMaker(tables).Fill(monthyear, erecno, reader.Read(), archived, prorate, totals);
}

// Comparing as text works because year and month have a fixed width: "202104" is below the limit
// and "202105" is the first month that meets it. The form of the text is not checked here.
bool HrdfOnEmployerSide(const std::string& monthyear) { return monthyear >= "202105"; }

TPayinTotals CalcPayinTotals(const TPayTables& tables) { return TPayinRowMaker(tables).Totals(); }

TLeaveTaken GetLeaveTaken(tolvan::TTOLVANQuery& qryTemp, int32_t erecno, int32_t year,
                          int32_t leaveOut) {
  THourglass hourglass(Feedback());
  // The year 9999 stands for the year of the current payroll date.
  if (year == 9999) year = YearOfDate(Globals().gPayrollDate);
  qryTemp.Close();
  std::string saved;
  for (int i = 0; i < qryTemp.SQL().Count(); ++i) saved += qryTemp.SQL()[i];
  // Puts the former SQL text back but leaves the query closed, even if it was open on entry.
  auto restore = [&] {
    qryTemp.Close();
    qryTemp.SetSQLText(saved);
  };
  TLeaveTaken taken;
  try {
    qryTemp.SetSQLText(LeaveTakenSql(erecno, year, leaveOut));
    qryTemp.Open();
    for (; !qryTemp.Eof(); qryTemp.Next()) {
      const std::string type = qryTemp.FieldByName("trantype")->AsString();
      const tolvan::TField* days = qryTemp.FieldByName("taken");
      const double value = days->IsNull() ? 0 : days->AsFloat();
      // A leave type without a row keeps the initial value of `taken`, and rows of other types are
      // ignored.
      if (type == "MC") taken.mcDays = value;
      if (type == "AN") taken.anDays = value;
      if (type == "UP") taken.upDays = value;
    }
  } catch (...) {
    try {
      // A second error while restoring is dropped so that the caller gets the one that stopped the
      // reading.
      restore();
    } catch (const std::exception&) {
    }
    throw;
  }
  restore();
  return taken;
}

// A cut-off outside 1 to 28 gives the whole calendar month. Otherwise the period runs from the day
// after the previous month's cut-off to this month's: "202403" with 25 gives 26/02/2024 to
// 25/03/2024.
TUnpaidLeavePeriod UnpaidLeavePeriod(const std::string& monthyear, int32_t cutoff) {
  const TDateTime first = MonthStart(monthyear);
  if (cutoff <= 0 || cutoff > 28)
    return {ShortDateText(first), ShortDateText(LastDayOfMonth(first))};
  int32_t year = 0, month = 0, day = 0;
  // The day before the first lies in the previous month, which also takes January back to December
  // of the year before.
  DecodeDate(first - 1, year, month, day);
  // Every month has a 28th, so the day after the previous month's cut-off
  // day always exists (1 March after a common year's February).
  const TDateTime from = EncodeDate(year, month, cutoff) + 1;
  DecodeDate(first, year, month, day);
  return {ShortDateText(from), ShortDateText(EncodeDate(year, month, cutoff))};
}

TUnpaidLeavePeriod GetUnpaidLeavePeriod(const std::string& monthyear) {
  const int32_t cutoff = QueryInt(kSqlUnpaidLeaveCutoff, "lastday4unpaid", "Default", "MyData");
  return UnpaidLeavePeriod(monthyear, cutoff);
}

bool OpenPayrollExists(tolvan::TTOLVANTable& payinRef) {
  // Every path must reach EnableControls once. The index keeper lives inside the try block, so the
  // index is already restored when the controls come back on.
  payinRef.DisableControls();
  bool found = false;
  try {
    payinRef.Refresh();
    TIndexKeeper keeper(payinRef);
    payinRef.SetIndexName("monthend");
    // Looks for a pay row whose monthend is false; one such row is enough to count as an open
    // payroll.
    found = payinRef.FindKey({tolvan::TVariant(false)});
  } catch (...) {
    payinRef.EnableControls();
    throw;
  }
  payinRef.EnableControls();
  return found;
}

void LoadPreferSettings(bool applyFixes) {
  TGlobals& g = Globals();
  tolvan::TTOLVANQuery& query = gWorkQuery2();
  OpenWorkQuery2(kSqlPreferSettings, "MyData");
  // Without a preference row the globals keep the values they had; only gOtRateByFactor below is
  // reset in either case.
  if (!query.Eof()) {
    g.gClaimPeriodFrom = DateOf(query, "allowdate1");
    g.gClaimPeriodTo = DateOf(query, "allowdate2");
    g.gHrdfEnabled = query.FieldByName("hrdfyes")->AsBoolean();
    g.gEpfSchedule21 = query.FieldByName("useepf20")->AsBoolean();
  }
  g.gOtRateByFactor = false;
  query.Close();
  if (!applyFixes) return;

  // Counting first means the update runs only when some record needs it.
  OpenWorkQuery2(kSqlMonthlyRateMissingCount, "MyData");
  const int32_t monthly = IntegerOf(query, "nCount");
  query.Close();
  if (monthly > 0) {
    OpenWorkQuery2(kSqlFillMonthlyRate, "MyData");
  }

  // Records without a pay method: qty 1 and unitamt := basic keep basic,
  // so no total moves. Records with a method keep their quantity and rate.
  OpenWorkQuery2(kSqlPayinWithoutMethodCount, "MyData");
  const int32_t bare = IntegerOf(query, "nCount");
  query.Close();
  if (bare > 0) {
    // Local tables with their own cursors, so the walk does not move the module's components.
    tolvan::TTOLVANTable payin, empdata;
    for (tolvan::TTOLVANTable* table : {&payin, &empdata}) {
      table->SetSessionName("Default");
      table->SetDatabaseName("MyData");
    }
    payin.SetTableName("payin");
    empdata.SetTableName("empdata");
    payin.Open();
    empdata.Open();
    for (payin.First(); !payin.Eof(); payin.Next()) {
      if (!payin.FieldByName("ums")->AsString().empty()) continue;
      // The employee's own method is used when there is one; a missing employee or an empty method
      // falls back to "MONTHLY".
      std::string ums = "MONTHLY";
      if (empdata.FindKey({tolvan::TVariant(IntegerOf(payin, "erecno"))})) {
        const std::string own = empdata.FieldByName("ums")->AsString();
        if (!own.empty()) ums = own;
      }
      payin.Edit();
      payin.FieldByName("qty")->SetAsCurrency(Currency(int32_t{1}));
      // A basic of 1500 becomes quantity 1 at 1500, and a NULL basic becomes a rate of 0.
      payin.FieldByName("unitamt")->SetAsCurrency(Money(payin, "basic"));
      payin.FieldByName("ums")->SetAsString(ums);
      payin.Post();
    }
  }
  gWorkQuery2().Close();
}

}  // namespace lumen
