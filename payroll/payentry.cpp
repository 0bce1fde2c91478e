#include "payroll/payentry.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/globals.h"
#include "core/leaveclaims.h"
#include "core/moneymath.h"
#include "core/smallhelpers.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/datasets/tolvantable.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

using tolvan::Currency;
using tolvan::TTOLVANQuery;

namespace {

constexpr std::array<const char*, 6> kOvertimeAmounts = {"ot10tamt", "ot15tamt", "ot20tamt",
                                                         "ot30tamt", "ot1damt",  "ot2damt"};

Currency Money(const tolvan::TDataSet& row, const char* field) {
  const tolvan::TField* f = row.FieldByName(field);
  return f->IsNull() ? Currency() : f->AsCurrency();
}

bool Editing(const tolvan::TDataSet& row) {
  return row.State() == tolvan::dsEdit || row.State() == tolvan::dsInsert;
}

// Sets gHrdfInEmployerTotal for one computation and puts it back.
class THrdfSide {
 public:
  explicit THrdfSide(bool employer) : Saved_(Globals().gHrdfInEmployerTotal) {
    Globals().gHrdfInEmployerTotal = employer;
  }
  ~THrdfSide() { Globals().gHrdfInEmployerTotal = Saved_; }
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

bool HrdfOnEmployerSide(const std::string& monthyear) { return monthyear >= "202105"; }

Currency MoneyFromText(const std::string& text) {
  Currency value;
  if (!Currency::TryParse(RemoveCommas(text), value)) return Currency();
  return value;
}

void TPayLines::Load(tolvan::TTOLVANDatabase& database, int32_t payinrecno) {
  Lines_.clear();
  TTOLVANQuery query;
  Prepare(query, database,
          "select a.record, a.increcno, a.\"desc\", a.amt, b.code from payin2 a left join inctype "
          "b on (a.increcno=b.record) where a.payinrecno=:nPayinrecno order by b.code");
  query.ParamByName("nPayinrecno")->SetAsInteger(payinrecno);
  query.Open();
  for (query.First(); !query.Eof(); query.Next()) {
    TPayLine line;
    line.Number = query.FieldByName("record")->AsInteger();
    line.Increcno = query.FieldByName("increcno")->AsInteger();
    line.Desc = query.FieldByName("desc")->AsString();
    line.Code = query.FieldByName("code")->AsString();
    line.Amt = Money(query, "amt");
    Lines_.push_back(std::move(line));
  }
  query.Close();
}

std::string TPayLines::Put(TPayLine line) {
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

bool TPayLines::Remove(int32_t number) {
  const auto it = std::find_if(Lines_.begin(), Lines_.end(),
                               [number](const TPayLine& line) { return line.Number == number; });
  if (it == Lines_.end()) return false;
  Lines_.erase(it);
  return true;
}

std::string TPayLines::CheckCode(tolvan::TTOLVANDatabase& database, const std::string& code,
                                 TPayLine& line) const {
  if (code.empty()) return "Field cannot be blank";
  if (code.front() == '*') return "Code cannot begin with an asterisk (*)";
  TTOLVANQuery query;
  Prepare(query, database, "select record, name from inctype where code=:cCode");
  query.ParamByName("cCode")->SetAsString(code);
  query.Open();
  const bool found = !query.Eof();
  line.Increcno = found ? query.FieldByName("record")->AsInteger() : 0;
  const std::string name = found ? query.FieldByName("name")->AsString() : "";
  query.Close();
  line.Code = code;
  if (line.Desc == "*Change Me" || line.Desc.empty()) line.Desc = name;
  if (!found) return "Code is not valid";
  for (const TPayLine& other : Lines_)
    if (other.Number != line.Number && other.Code == code) return kCodeEnteredText;
  return "";
}

Currency TPayLines::Sum() const {
  Currency sum;
  for (const TPayLine& line : Lines_) sum += line.Amt;
  return sum;
}

void TPayEntry::TakeLineSum() {
  tolvan::TTOLVANTable& payin = Tables_.payin;
  if (!Editing(payin)) return;
  const Currency sum = Lines_.Sum();
  payin.FieldByName("otincome")->SetAsCurrency(sum);
  payin.FieldByName("otincomerem")->SetAsString(sum > Currency() ? "* See details" : "");
}

TPayEntryTotals TPayEntry::Recalc(bool fromLines) {
  tolvan::TTOLVANTable& payin = Tables_.payin;
  if (Editing(payin)) {
    if (fromLines && !Lines_.Empty()) TakeLineSum();
    TPayinTotals totals;
    {
      THrdfSide side(HrdfOnEmployerSide(payin.FieldByName("monthyear")->AsString()));
      totals = CalcPayinTotals(Tables_);
    }
    payin.FieldByName("ttlincome")->SetAsCurrency(totals.income);
    payin.FieldByName("ttldeduct")->SetAsCurrency(totals.deductions);
    payin.FieldByName("ttlemployer")->SetAsCurrency(totals.employer);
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

std::string TPayEntry::LeaveAmount(const std::string& field, const std::string& text) {
  tolvan::TTOLVANTable& payin = Tables_.payin;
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
    if (field == "basic" && Archived_)
      payin.FieldByName("unitamt")->SetAsCurrency(value.RoundTo(2));
  }
  if (value < Currency()) {
    message = std::string("Value must be more than or equal ") +
              (field == "eeepfrate" || field == "erepfrate" ? "0" : "0.00");
  } else if (field == "fooddeduct" && value > Money(payin, "foodallow")) {
    message = kFoodDeductText;
  } else if (field == "ovtdeduct" && value > Currency() && value > OvertimeTotal()) {
    message = kOvertimeDeductText;
  } else if (field == "foodallow" && Editing(payin)) {
    const tolvan::TField* food = Tables_.prefer.FieldByName("foodb4salary");
    const bool foodFirst = !food->IsNull() && food->AsBoolean();
    payin.FieldByName("fooddeduct")->SetAsCurrency(foodFirst ? value.RoundTo(2) : Currency());
  }
  Recalc(false);
  return message;
}

std::string TPayEntry::CheckUms(const std::string& text) {
  for (const char* method : {"MONTHLY", "DAILY", "HOURLY", "UNIT"})
    if (text == method) return "";
  return kUmsText;
}

std::string TPayEntry::SaveCheck() {
  Recalc(false);
  const tolvan::TTOLVANTable& payin = Tables_.payin;
  if (Money(payin, "nettpay") < Currency()) return kNegativeNetText;
  if (!(Money(payin, "ttlincome") > Currency()) && !(Money(payin, "ttldeduct") > Currency()))
    return kNothingToSaveText;
  if (Archived_) {
    const Currency product =
        MulDiv(Money(payin, "qty"), Money(payin, "unitamt"), 1, 2, TRounding::HalfAwayFromZero);
    if (product != Money(payin, "basic").RoundTo(2)) return kBasicMismatchText;
  }
  return "";
}

TPayEntry::TResult TPayEntry::Save(const std::string& ename) {
  tolvan::TTOLVANTable& payin = Tables_.payin;
  TResult result;
  Recalc(false);
  if (!Archived_) {
    payin.FieldByName("basic")->SetAsCurrency(
        MulDiv(Money(payin, "qty"), Money(payin, "unitamt"), 1, 2, TRounding::HalfAwayFromZero));
  }
  payin.FieldByName("sname")->SetAsString(ename.substr(0, 10));
  const std::string monthyear = payin.FieldByName("monthyear")->AsString();
  const int32_t erecno = payin.FieldByName("erecno")->AsInteger();
  const bool openRow = !payin.FieldByName("monthend")->AsBoolean();

  TRecordSave saver(Database_);
  result.Save = saver.PostTable(payin, {}, [&](int32_t record) {
    TTOLVANQuery query;
    Prepare(query, Database_,
            "select record, monthend from payin where monthyear=:cMonthyear and erecno=:nErecno "
            "and record<>:nRecord");
    query.ParamByName("cMonthyear")->SetAsString(monthyear);
    query.ParamByName("nErecno")->SetAsInteger(erecno);
    query.ParamByName("nRecord")->SetAsInteger(record);
    query.Open();
    if (!query.Eof()) {
      result.Duplicate =
          std::string(query.FieldByName("monthend")->AsBoolean() ? "Archived" : "Open") +
          " payroll for month/year and employee already entered";
      query.Close();
      throw EDuplicatePay(result.Duplicate);
    }
    query.Close();
    Prepare(query, Database_, "delete from payin2 where payinrecno=:nPayinrecno");
    query.ParamByName("nPayinrecno")->SetAsInteger(record);
    query.ExecSQL();
    Prepare(query, Database_,
            "insert into payin2 (payinrecno, increcno, \"desc\", amt) values (:nPayinrecno, "
            ":nIncrecno, :cDesc, :nAmt)");
    for (const TPayLine& line : Lines_.Lines()) {
      query.ParamByName("nPayinrecno")->SetAsInteger(record);
      query.ParamByName("nIncrecno")->SetAsInteger(line.Increcno);
      query.ParamByName("cDesc")->SetAsString(line.Desc);
      query.ParamByName("nAmt")->SetAsCurrency(line.Amt);
      query.ExecSQL();
    }
    SetNeedToProcess(true);
  });
  if (result.Save.Outcome == TSaveOutcome::Saved) {
    Globals().gFieldsChanged = false;
    if (openRow) Globals().gRefreshPayrollPanel = true;
  }
  return result;
}

}  // namespace lumen
