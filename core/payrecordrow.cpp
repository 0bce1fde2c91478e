#include "core/payrecordrow.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/globals.h"
#include "core/moneymath.h"
#include "core/proration.h"
#include "engine/base/numberutils.h"
#include "engine/datasets/dataset.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"

namespace lumen {

namespace {

using tolvan::Currency;
using tolvan::TField;

// The amounts a new pay record starts at 0.
constexpr const char* kZeroAmounts[] = {
    "foodallow", "ot1d",       "ot2d",     "ot10t",     "ot15t",     "ot20t",    "ot30t", "ot1damt",
    "ot2damt",   "ot10tamt",   "ot15tamt", "ot20tamt",  "ot30tamt",  "advance",  "hrdf",  "cp38",
    "otincome",  "fooddeduct", "otdeduct", "ovtdeduct", "unpaidday", "unpaid",   "bonus", "comm",
    "eesocso",   "ersocso",    "eeeis",    "ereis",     "pcbdeduct", "loanrepay"};

// The amounts the totals add up, in the order they are added: HRDF, the
// income, the deductions, the food and overtime deductions, the employer's
// part.
constexpr const char* kTotalAmounts[] = {
    "hrdf",      "basic",      "allow",     "foodallow", "ot1damt", "ot2damt", "ot10tamt",
    "ot15tamt",  "ot20tamt",   "ot30tamt",  "otincome",  "comm",    "bonus",   "advance",
    "cp38",      "otdeduct",   "unpaid",    "eeepf",     "eesocso", "eeeis",   "pcbdeduct",
    "loanrepay", "fooddeduct", "ovtdeduct", "ersocso",   "erepf",   "ereis"};
constexpr size_t kHrdf = 0;
constexpr size_t kIncome = 1;
constexpr size_t kDeductions = 13;
constexpr size_t kFood = 22;
constexpr size_t kEmployer = 24;
constexpr size_t kTotalCount = std::size(kTotalAmounts);
static_assert(kTotalCount == 27);

// The totals from `amount(i)`, the value of kTotalAmounts[i].
template <typename Amount>
TPayinTotals SumTotals(const Amount& amount, bool hrdfEmployerSide, bool foodb4salary) {
  const auto sum = [&](size_t from, size_t to) {
    Currency total;
    for (size_t i = from; i < to; ++i) total += amount(i);
    return total;
  };
  const Currency hrdf = amount(kHrdf);
  TPayinTotals totals;
  totals.income = sum(kIncome, kDeductions);
  totals.deductions = sum(kDeductions, kFood);
  if (!hrdfEmployerSide) totals.deductions += hrdf;
  if (foodb4salary) totals.deductions += sum(kFood, kEmployer);
  totals.employer = sum(kEmployer, kTotalCount);
  if (hrdfEmployerSide) totals.employer += hrdf;
  return totals;
}

bool Editing(const tolvan::TDataSet& data) {
  return data.State() == tolvan::dsEdit || data.State() == tolvan::dsInsert;
}

TDateTime DateOf(const TField& field) { return field.IsNull() ? 0 : field.AsDateTime(); }

int32_t IntegerOf(const TField& field) { return field.IsNull() ? 0 : field.AsInteger(); }

}  // namespace

Currency ReadMoney(const TField& field) {
  tolvan::TBcd bcd{};
  if (field.DataType() != tolvan::ftBCD || static_cast<size_t>(field.DataSize()) != bcd.size())
    return field.IsNull() ? Currency() : field.AsCurrency();
  return field.GetData(bcd.data(), true) ? tolvan::BcdToCurrency(bcd) : Currency();
}

// --- the employee -----------------------------------------------------------

struct TEmployeePayReader::TFields {
  explicit TFields(const tolvan::TDataSet& empdata)
      : ename(*empdata.FieldByName("ename")),
        ums(*empdata.FieldByName("ums")),
        ebasic(*empdata.FieldByName("ebasic")),
        eallow(*empdata.FieldByName("eallow")),
        ejoin(*empdata.FieldByName("ejoin")),
        eleft(*empdata.FieldByName("eleft")),
        eeepfrate(*empdata.FieldByName("eeepfrate")),
        erepfrate(*empdata.FieldByName("erepfrate")),
        unitrate(*empdata.FieldByName("unitrate")),
        dailyrate(*empdata.FieldByName("dailyrate")),
        hourlyrate(*empdata.FieldByName("hourlyrate")),
        monthlyrate(*empdata.FieldByName("monthlyrate")),
        record(*empdata.FieldByName("record")) {}
  const TField &ename, &ums, &ebasic, &eallow, &ejoin, &eleft, &eeepfrate, &erepfrate, &unitrate,
      &dailyrate, &hourlyrate, &monthlyrate, &record;
};

TEmployeePayReader::TEmployeePayReader(const tolvan::TDataSet& empdata)
    : Fields_(std::make_unique<TFields>(empdata)) {}

TEmployeePayReader::~TEmployeePayReader() = default;

TEmployeePay TEmployeePayReader::Read() const {
  const TFields& f = *Fields_;
  TEmployeePay pay;
  pay.ename = f.ename.AsString();
  pay.ums = f.ums.AsString();
  pay.basic = ReadMoney(f.ebasic);
  pay.allow = ReadMoney(f.eallow);
  pay.joinDate = DateOf(f.ejoin);
  pay.leaveDate = DateOf(f.eleft);
  pay.eeRate = IntegerOf(f.eeepfrate);
  pay.erRate = IntegerOf(f.erepfrate);
  TEmployeeRates rates;
  rates.ums = pay.ums;
  rates.unitrate = ReadMoney(f.unitrate);
  rates.dailyrate = ReadMoney(f.dailyrate);
  rates.hourlyrate = ReadMoney(f.hourlyrate);
  rates.monthlyrate = ReadMoney(f.monthlyrate);
  pay.rate = GetEmployeeRate(rates);
  return pay;
}

int32_t TEmployeePayReader::Record() const { return IntegerOf(Fields_->record); }

// --- the pay row ------------------------------------------------------------

// A money field of payin the maker writes or the totals read. A packed
// decimal without handlers, not read-only, holds after a write the very
// bytes CurrencyToBcd gave: once the row has been written or compared, the
// value it holds is known without reading it again.
struct TMoneySlot {
  TField* field = nullptr;
  bool packed = false;
  int scale = 0;
  // Whether a write was read back once: a field that did not hold the bytes
  // written is read and written as any other from then on.
  bool checked = false;
  // Since the row was begun (the maker's last Fill).
  bool known = false;
  tolvan::TBcd held{};
  // What a row the maker appends holds before it is written: the field's
  // default, the same in every new row. Read from the first new row.
  bool defaultKnown = false;
  tolvan::TBcd defaultHeld{};

  // The packed form of `value`. The last conversion each way is kept: a
  // field takes the same amount row after row (zero above all), and
  // converting costs several times the comparison.
  const tolvan::TBcd& Pack(Currency value) {
    if (!packedLast || packedLast->first != value)
      packedLast.emplace(value, tolvan::CurrencyToBcd(scale, value));
    return packedLast->second;
  }
  // The value of the bytes held.
  Currency HeldValue() {
    if (!readLast || readLast->first != held) readLast.emplace(held, tolvan::BcdToCurrency(held));
    return readLast->second;
  }
  std::optional<std::pair<Currency, tolvan::TBcd>> packedLast;
  std::optional<std::pair<tolvan::TBcd, Currency>> readLast;
};

struct TPayinRowMaker::TFields {
  explicit TFields(tolvan::TDataSet& payin)
      : sname(*payin.FieldByName("sname")),
        monthyear(*payin.FieldByName("monthyear")),
        erecno(*payin.FieldByName("erecno")),
        ums(*payin.FieldByName("ums")),
        eeepf(*payin.FieldByName("eeepf")),
        erepf(*payin.FieldByName("erepf")),
        eeepfrate(*payin.FieldByName("eeepfrate")),
        erepfrate(*payin.FieldByName("erepfrate")),
        monthend(*payin.FieldByName("monthend")),
        Payin_(payin) {
    // A handler of one field may write another: with any, every amount is
    // written and read as it is asked for.
    for (const TField* field : payin.Fields())
      if (field->OnChange || field->OnValidate) Quiet_ = false;
    basic = Id("basic");
    qty = Id("qty");
    unitamt = Id("unitamt");
    allow = Id("allow");
    for (size_t i = 0; i < std::size(kZeroAmounts); ++i) zeros[i] = Id(kZeroAmounts[i]);
    for (size_t i = 0; i < kTotalCount; ++i) amounts[i] = Id(kTotalAmounts[i]);
    ttlincome = Id("ttlincome");
    ttldeduct = Id("ttldeduct");
    ttlemployer = Id("ttlemployer");
    nettpay = Id("nettpay");
  }

  // The slot of payin's field `name`, added at its first use.
  TMoneyId Id(const char* name) {
    TField* field = Payin_.FieldByName(name);
    for (size_t id = 0; id < slots.size(); ++id)
      if (slots[id].field == field) return id;
    TMoneySlot& slot = slots.emplace_back();
    slot.field = field;
    slot.packed = Quiet_ && field->DataType() == tolvan::ftBCD &&
                  static_cast<size_t>(field->DataSize()) == slot.held.size() &&
                  field->FieldKind() == tolvan::fkData && !field->ReadOnly();
    slot.scale = std::clamp(field->Size(), 0, 32);
    return slots.size() - 1;
  }

  Currency Read(TMoneyId id) {
    TMoneySlot& slot = slots[id];
    if (slot.known) return slot.HeldValue();
    return ReadMoney(*slot.field);
  }

  void Write(TMoneyId id, Currency value) {
    TMoneySlot& slot = slots[id];
    if (!slot.packed) {
      slot.field->SetAsCurrency(value);
      return;
    }
    // The form SetAsCurrency stores.
    const tolvan::TBcd bcd = slot.Pack(value);
    if (!slot.known) {
      // Not written nor compared since the row was begun: in a new row it
      // still holds its default.
      slot.known = slot.field->GetData(slot.held.data(), true);
      if (Appended_ && slot.known) {
        slot.defaultHeld = slot.held;
        slot.defaultKnown = true;
      }
    }
    if (slot.known && slot.held == bcd) return;
    slot.field->SetAsCurrency(value);
    slot.held = bcd;
    if (!slot.checked) {
      tolvan::TBcd stored{};
      slot.checked = true;
      slot.packed = slot.field->GetData(stored.data(), true) && stored == bcd;
    }
    slot.known = slot.packed;
  }

  // A new row: nothing is known of what it holds, but for the defaults of
  // a row just appended.
  void Forget(bool appended) {
    Appended_ = appended;
    for (TMoneySlot& slot : slots) {
      slot.known = appended && slot.defaultKnown;
      if (slot.known) slot.held = slot.defaultHeld;
    }
  }
  // Defaults are learnt only while Fill writes the new row: a caller may
  // write a field itself once Fill is done.
  void Filled() { Appended_ = false; }

  TField &sname, &monthyear, &erecno, &ums, &eeepf, &erepf, &eeepfrate, &erepfrate, &monthend;
  std::vector<TMoneySlot> slots;
  TMoneyId basic = 0, qty = 0, unitamt = 0, allow = 0;
  std::array<TMoneyId, std::size(kZeroAmounts)> zeros{};
  std::array<TMoneyId, kTotalCount> amounts{};
  TMoneyId ttlincome = 0, ttldeduct = 0, ttlemployer = 0, nettpay = 0;
  // Found at the first totals: a row filled without totals needs no
  // preferences.
  const TField* foodb4salary = nullptr;

 private:
  tolvan::TDataSet& Payin_;
  bool Quiet_ = true;
  // The row was begun by an append.
  bool Appended_ = false;
};

TPayinRowMaker::TPayinRowMaker(const TPayTables& tables)
    : Fields_(std::make_unique<TFields>(tables.payin)), Tables_(tables) {}

TPayinRowMaker::~TPayinRowMaker() = default;

TPayinRowMaker::TMoneyId TPayinRowMaker::MoneyField(const char* name) { return Fields_->Id(name); }

Currency TPayinRowMaker::Money(TMoneyId id) { return Fields_->Read(id); }

void TPayinRowMaker::SetMoney(TMoneyId id, Currency value) { Fields_->Write(id, value); }

void TPayinRowMaker::Fill(const std::string& monthyear, int32_t erecno, const TEmployeePay& pay,
                          bool archived, bool prorate, bool totals) {
  TGlobals& g = Globals();
  Currency basic = pay.basic;
  Currency allow = pay.allow;
  Currency unitamt = pay.rate;
  if (prorate) {
    if (pay.ums == "MONTHLY") {
      basic = ProrateAmount("basic", pay.basic, pay.joinDate, pay.leaveDate, g.gPayrollDate, g);
      // The totals make basic qty x unitamt: the prorated amount must stay.
      unitamt = basic;
    } else {
      basic = pay.rate;
    }
    allow = ProrateAmount("allow", pay.allow, pay.joinDate, pay.leaveDate, g.gPayrollDate, g);
  }
  if (archived) {
    // An archived month's row starts empty and is filled by hand.
    basic = allow = unitamt = Currency();
  }

  TFields& f = *Fields_;
  tolvan::TTOLVANTable& payin = Tables_.payin;
  const bool append = !Editing(payin);
  if (append) payin.Append();
  f.Forget(append);
  f.sname.SetAsString(pay.ename.substr(0, 10));
  f.monthyear.SetAsString(monthyear);
  f.erecno.SetAsInteger(erecno);
  f.Write(f.basic, basic);
  f.Write(f.qty, Currency(int32_t{1}));
  f.ums.SetAsString(pay.ums);
  f.Write(f.unitamt, unitamt);
  f.Write(f.allow, allow);
  for (TMoneyId zero : f.zeros) f.Write(zero, Currency());
  f.eeepf.SetAsInteger(0);
  f.erepf.SetAsInteger(0);
  f.eeepfrate.SetAsInteger(pay.eeRate);
  f.erepfrate.SetAsInteger(pay.erRate);

  if (totals) {
    WriteTotals(Totals());
  } else {
    WriteBasic();
  }
  f.monthend.SetAsBoolean(archived);
  f.Filled();
}

void TPayinRowMaker::WriteBasic() {
  TFields& f = *Fields_;
  f.Write(f.basic, MulDiv(f.Read(f.qty), f.Read(f.unitamt), 1, 2, TRounding::HalfAwayFromZero));
}

TPayinTotals TPayinRowMaker::Totals() {
  TFields& f = *Fields_;
  WriteBasic();
  if (f.foodb4salary == nullptr) f.foodb4salary = Tables_.prefer.FieldByName("foodb4salary");
  const bool food = !f.foodb4salary->IsNull() && f.foodb4salary->AsBoolean();
  return SumTotals([&](size_t i) { return f.Read(f.amounts[i]); }, Globals().gHrdfInEmployerTotal,
                   food);
}

void TPayinRowMaker::WriteTotals(const TPayinTotals& totals) {
  TFields& f = *Fields_;
  f.Write(f.ttlincome, totals.income);
  f.Write(f.ttldeduct, totals.deductions);
  f.Write(f.ttlemployer, totals.employer);
  f.Write(f.nettpay, totals.income - totals.deductions);
}

TPayinTotals PayinTotalsOf(const std::function<Currency(const char*)>& amount,
                           bool hrdfEmployerSide, bool foodb4salary) {
  return SumTotals([&](size_t i) { return amount(kTotalAmounts[i]); }, hrdfEmployerSide,
                   foodb4salary);
}

std::span<const char* const> PayinTotalNames() { return kTotalAmounts; }

TPayinTotals PayinTotalsAt(const std::function<Currency(size_t)>& amountAt, bool hrdfEmployerSide,
                           bool foodb4salary) {
  return SumTotals(amountAt, hrdfEmployerSide, foodb4salary);
}

}  // namespace lumen
