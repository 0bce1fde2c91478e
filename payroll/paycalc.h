// One pay row of a processing run computed on plain values: basic pay and
// its proration, overtime, leave rates, advance and unpaid leave, the loan
// instalment, CP38, the wage bases of the income types, the statutory
// contributions, the monthly tax deduction, the totals and the breakdown of
// how each amount was reached. Money is exact; stored amounts are to the sen.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/datehelpers.h"
#include "core/statutory.h"
#include "engine/base/currency.h"
#include "payroll/monthprocess.h"
#include "payroll/mtd.h"

namespace lumen {

// The employee record's fields the row reads.
struct TPayEmployee {
  std::string ums = "MONTHLY";
  tolvan::Currency ebasic;
  tolvan::Currency ebasic4ot;  // basic for overtime, 0 when none
  tolvan::Currency eallow;
  tolvan::Currency rate;  // the rate of the pay method (GetEmployeeRate)
  TDateTime ejoin = 0;
  TDateTime eleft = 0;   // 0 when empty
  TDateTime ebdate = 0;  // 0 when empty
  bool fixedotrate = false;
  bool mancalc = false;
  int32_t eloanyearmonth = 0;
  tolvan::Currency eloanamt;
  tolvan::Currency eloanrepaid;
  tolvan::Currency eloanmonth;
  int32_t eloanmonths = 0;
  int32_t eloanrepaidcnt = 0;
  tolvan::Currency cp38;
  tolvan::Currency cp38lastamt;
  TDateTime cp38lastdate = 0;
  bool erep = false;
  bool eime = false;
  bool ecsuite = false;
  TEmployeeValues statutory;
};

// The preference fields the row reads.
struct TPayPrefer {
  bool uplvebymonth = false;
  tolvan::Currency nonresidtaxprct;
  tolvan::Currency otratenorm, otratesat, otratesun;              // per hour
  tolvan::Currency otrateprctnorm, otrateprctsat, otrateprctsun;  // multipliers
  bool foodb4salary = false;
  TPreferenceValues statutory;
};

// One row of inctype.
struct TIncomeType {
  int32_t record = 0;
  std::string code;
  std::string type;  // "Normal", "Additional", "Exempt"
  bool epfyes = false;
  bool socsoyes = false;
  bool pcbyes = false;
  bool hrdfyes = false;
  std::string mapfield;  // a payin column
};

// One other-income line (payin2) of the row.
struct TIncomeLine {
  int32_t increcno = 0;
  tolvan::Currency amt;
};

// The rate tables and reliefs of the monthly tax deduction, read once per run.
struct TTaxTables {
  std::vector<TTaxBand> taxtbl;
  std::vector<TTaxBand> taxtbl2;
  TTaxReliefs reliefs;
};

// Money columns of a payin row by lower-case field name; a missing name is 0.
using TMoneyFields = std::map<std::string, tolvan::Currency>;
tolvan::Currency MoneyOf(const TMoneyFields& fields, const std::string& name);

struct TPayRowInputs {
  TProcessMonth month;
  TDateTime today = 0;
  TPayEmployee employee;
  TPayPrefer prefer;
  TMoneyFields row;  // the row before the run: qty, hours, bonus, zakat, ...
  tolvan::Currency advance;
  tolvan::Currency unpaidDays;
  std::vector<TIncomeLine> lines;
  const std::vector<TIncomeType>* incomeTypes = nullptr;  // in code order
  bool testPcbMarker = false;
  // The monthly tax deduction's inputs, read only when MtdDue.
  const TTaxTables* tax = nullptr;
  TYearToDate yearToDate;
  tolvan::Currency lp;
  tolvan::Currency lp1;
  tolvan::Currency bik;
  tolvan::Currency vola;
};

// Every field the run writes to the row: money (to the sen), integers and
// texts, by field name.
struct TPayRowResult {
  TMoneyFields money;
  std::map<std::string, int32_t> integers;
  std::map<std::string, std::string> texts;
};

// Whether the row takes the monthly tax deduction: an employee with PCB in
// "202209" or later, or any row under the "testpcb" marker.
bool MtdDue(const std::string& monthyear, bool epcbyes, bool testPcbMarker);

// Computes the row. A row of an employee whose pay is entered by hand
// (mancalc) keeps its contributions, loan instalment, CP38, PCB and MTD:
// they are not among the fields written, and its totals take them from
// `row`. Raises the calculators' errors.
TPayRowResult CalcPayRow(const TPayRowInputs& in, IRateSource& rates);

}  // namespace lumen
