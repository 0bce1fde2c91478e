// Pay rows made for one employee after another: the fields of empdata,
// payin and prefer that a new row reads and writes, each found once, and
// money written in its stored form. CreatePayinRecord, CreatePayinRecordFrom
// and CalcPayinTotals make their own for one call; a run over every employee
// keeps them for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/datehelpers.h"
#include "core/payrecord.h"
#include "engine/base/currency.h"

namespace tolvan {
class TDataSet;
class TField;
}  // namespace tolvan

namespace lumen {

// A money field's value, NULL as 0. A packed decimal is read in its stored
// form and converted here, without the value buffer of AsCurrency.
tolvan::Currency ReadMoney(const tolvan::TField& field);

// The names of the money fields the pay row totals add, each once.
std::span<const char* const> PayinTotalNames();

// PayinTotalsOf with `amountAt(i)` giving the field PayinTotalNames()[i]:
// a caller that finds each name once asks by position instead of by name.
TPayinTotals PayinTotalsAt(const std::function<tolvan::Currency(size_t)>& amountAt,
                           bool hrdfEmployerSide, bool foodb4salary);

// What a new pay row takes from its employee's empdata row.
struct TEmployeePay {
  std::string ename;
  std::string ums;
  tolvan::Currency basic;
  tolvan::Currency allow;
  // The rate of the pay method (GetEmployeeRate).
  tolvan::Currency rate;
  TDateTime joinDate = 0;
  TDateTime leaveDate = 0;
  int32_t eeRate = 0;
  int32_t erRate = 0;
};

// Reads TEmployeePay from the row a dataset over empdata stands on.
class TEmployeePayReader {
 public:
  explicit TEmployeePayReader(const tolvan::TDataSet& empdata);
  ~TEmployeePayReader();
  TEmployeePayReader(const TEmployeePayReader&) = delete;
  TEmployeePayReader& operator=(const TEmployeePayReader&) = delete;

  TEmployeePay Read() const;
  // The row's record number.
  int32_t Record() const;

 private:
  struct TFields;
  std::unique_ptr<TFields> Fields_;
};

// Fills and totals payin rows (CreatePayinRecord, CalcPayinTotals) through
// fields found when it is made; payin and prefer stay open while it is used.
//
// A money field is set only when it does not hold the very bytes its new
// value would be stored as (a new row holds most of its amounts already as
// its defaults), and a packed decimal the maker wrote or compared since the
// row was begun is not read again: between Fill and Totals the caller writes
// payin's money through SetMoney only. A row the maker appends holds the
// defaults it read in the first such row: they are not read again either.
// A read-only field, and every field while any field of payin has a handler
// (which may write another), is set and read as asked, so that handlers run
// and refusals come as before.
class TPayinRowMaker {
 public:
  explicit TPayinRowMaker(const TPayTables& tables);
  ~TPayinRowMaker();
  TPayinRowMaker(const TPayinRowMaker&) = delete;
  TPayinRowMaker& operator=(const TPayinRowMaker&) = delete;

  // A money field of payin, found once.
  using TMoneyId = size_t;
  TMoneyId MoneyField(const char* name);
  tolvan::Currency Money(TMoneyId field);
  void SetMoney(TMoneyId field, tolvan::Currency value);

  // Fills the current payin row for employee `erecno` paid `pay`, a new
  // appended row unless payin is being edited, as CreatePayinRecord does.
  void Fill(const std::string& monthyear, int32_t erecno, const TEmployeePay& pay, bool archived,
            bool prorate, bool totals);
  // basic := qty x unitamt to 2 decimals, from the values as stored.
  void WriteBasic();
  // CalcPayinTotals of the row being edited: WriteBasic, then the sums.
  TPayinTotals Totals();
  // Writes ttlincome, ttldeduct, ttlemployer and nettpay (income less
  // deductions).
  void WriteTotals(const TPayinTotals& totals);

 private:
  struct TFields;
  std::unique_ptr<TFields> Fields_;
  TPayTables Tables_;
};

}  // namespace lumen
