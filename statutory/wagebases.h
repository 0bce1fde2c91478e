// The wage bases of one pay row: which incomes count towards EPF, SOCSO,
// EIS, PCB and HRDF (the flags of their income types), the normal,
// additional and exempt income, each with the labels of the incomes summed
// into it, and unpaid leave taken off them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/currency.h"
#include "statutory/statutory.h"

namespace lumen {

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

enum class TWage : uint8_t { Epf, Socso, Eis, Pcb, Hrdf, Normal, Additional, Exempt, Count };

// Each wage's amount and the text of how it was reached.
struct TIncomeWages {
  std::array<tolvan::Currency, static_cast<size_t>(TWage::Count)> amounts{};
  std::array<std::string, static_cast<size_t>(TWage::Count)> notes{};

  tolvan::Currency& Amount(TWage wage) { return amounts[static_cast<size_t>(wage)]; }
  std::string& Note(TWage wage) { return notes[static_cast<size_t>(wage)]; }
  // Adds an income's amount and label ("+" between labels, each once).
  void Add(TWage wage, tolvan::Currency amount, const std::string& label);
};

// The amount of the payin column an income type maps to (its mapfield as
// the type spells it).
using TIncomeColumn = std::function<tolvan::Currency(const std::string& mapfield)>;

// The wages of the income types in their order. A type whose code starts
// with "*" is one of the program's own and counts its column; the
// other-income type "*OTINC" counts only when the row has no lines, since
// each line's own type counts it then. Any other type counts when a line
// names it: the line's amount when it maps to "otincome" (any case, labelled
// by its code), else its column. SOCSO's wage is EIS's too.
TIncomeWages SumIncomeWages(const std::vector<TIncomeType>& types,
                            const std::vector<TIncomeLine>& lines, const TIncomeColumn& column);

// Unpaid leave comes off each wage the employee contributes on ("-unpaid"
// added to its text) and off the normal income; a wage the employee does not
// contribute on is 0, "Not Computed".
void TakeOffUnpaid(const TEmployeeValues& employee, tolvan::Currency unpaid, TIncomeWages& wages);

}  // namespace lumen
