// The PCB 2 record form's work without the form: the monthly PCB and CP38
// amounts of an employee's year from the pay rows, the rule that ties a
// reference or date to its amount, and the save of a row that refuses a
// second row of the employee and year within its transaction.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/datehelpers.h"
#include "engine/base/currency.h"
#include "payroll/taxrecords.h"

namespace tolvan {
class TTOLVANDatabase;
class TTOLVANQuery;
}  // namespace tolvan

namespace lumen {

inline constexpr const char* kPcb2DuplicateText = "Employee code and year already entered";
inline constexpr const char* kPcb2CodeInvalidText = "Code is not valid";

// The twelve months' PCB and CP38 amounts and their plain sums.
struct TPcb2Months {
  std::array<tolvan::Currency, 12> Pcb{}, Cp38{};
  tolvan::Currency PcbTotal, Cp38Total;
  // Takes a pay row of month `monthyear` ("yyyymm").
  void Take(const std::string& monthyear, tolvan::Currency pcb, tolvan::Currency cp38);
  // Sets the 24 amount parameters and the two totals.
  void Bind(tolvan::TTOLVANQuery& query) const;
};

// The amounts of employee `erecno`'s pay rows of `year`, open or archived;
// all 0.00 without rows.
TPcb2Months FillFromPayin(tolvan::TTOLVANDatabase& database, int32_t erecno, int32_t year);

// A reference, date, or income type beside an amount: blank with 0.00, or
// given with more than 0.00. Answers "" or `whenPositive` / `whenZero`.
std::string CompanionCheck(bool blank, tolvan::Currency amount, const std::string& whenPositive,
                           const std::string& whenZero);

// One PCB 2 row as the form holds it. A date of 0 is not set.
struct TPcb2Line {
  std::string Inctype, Rct;
  int32_t Month = 0, Year = 0;
  tolvan::Currency Pcbamt;
  TDateTime Date = 0;
};
struct TPcb2Row {
  int32_t Record = 0;
  int32_t Erecno = 0;
  int32_t Year = 0;
  TPcb2Months Months;
  std::array<std::string, 12> PcbRct, Cp38Rct;
  std::array<TDateTime, 12> PcbDate{}, Cp38Date{};
  std::array<TPcb2Line, 3> Lines;
};

// Whether another row than `ownRecord` holds the employee and year.
bool Pcb2Duplicate(tolvan::TTOLVANDatabase& database, int32_t erecno, int32_t year,
                   int32_t ownRecord);
// Inserts (adding) or updates the row in one transaction; refuses an
// employee of 0 or below (kPcb2CodeInvalidText) and a duplicate employee
// and year (kPcb2DuplicateText); an update that meets no row is Gone.
TTaxWriteResult SavePcb2(tolvan::TTOLVANDatabase& database, const TPcb2Row& row, bool adding);

}  // namespace lumen
