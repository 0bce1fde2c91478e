/*
 * Sums the incomes of a pay row into its wages and builds, beside each amount, a text naming what
 * went into it. SumIncomeWages walks the income types once, settles one amount and one label for
 * each type that counts, and passes them to Add for every wage the type belongs to. TakeOffUnpaid
 * works on that finished result, because it subtracts from the sums and extends their texts.
 */
#include "statutory/wagebases.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/asciitext.h"

namespace lumen {

namespace {

using tolvan::Currency;

// Whether a mapped column name is "otincome", whatever its case.
bool IsOtherIncome(const std::string& mapfield) {
  constexpr std::string_view kName = "otincome";
  // The sizes are compared first because std::equal takes its length from mapfield alone and would
  // read past a shorter kName.
  return mapfield.size() == kName.size() &&
         std::equal(mapfield.begin(), mapfield.end(), kName.begin(),
                    [](char a, char b) { return AsciiLowerChar(a) == b; });
}

}  // namespace

void TIncomeWages::Add(TWage wage, Currency amount, const std::string& label) {
  // The amount is added before the label is looked for, so an income whose label is already noted
  // still counts.
  Amount(wage) += amount;
  std::string& note = Note(wage);
  if (note.find(label) != std::string::npos) return;
  if (!note.empty()) note += '+';
  note += label;
}

TIncomeWages SumIncomeWages(const std::vector<TIncomeType>& types,
                            const std::vector<TIncomeLine>& lines, const TIncomeColumn& column) {
  TIncomeWages wages;
  const bool hasLines = !lines.empty();
  for (const TIncomeType& type : types) {
    Currency amount;
    // The label is only pointed at; both possible targets belong to the type, which outlives the
    // loop step.
    const std::string* label = &type.mapfield;
    if (!type.code.empty() && type.code[0] == '*') {
      // The program's other-income type stands for the lines: with lines,
      // each line's own type counts instead, so other income counts once.
      if (type.code == "*OTINC" && hasLines) continue;
      amount = column(type.mapfield);
    } else {
      const auto line = std::find_if(lines.begin(), lines.end(), [&](const TIncomeLine& l) {
        return l.increcno == type.record;
      });
      if (line == lines.end()) continue;
      const bool otherIncome = IsOtherIncome(type.mapfield);
      amount = otherIncome ? line->amt : column(type.mapfield);
      if (otherIncome) label = &type.code;
    }
    if (type.epfyes) wages.Add(TWage::Epf, amount, *label);
    if (type.socsoyes) {
      wages.Add(TWage::Socso, amount, *label);
      wages.Add(TWage::Eis, amount, *label);
    }
    if (type.pcbyes) wages.Add(TWage::Pcb, amount, *label);
    if (type.hrdfyes) wages.Add(TWage::Hrdf, amount, *label);
    // The type's text is matched exactly, so any other text adds to none of these three wages.
    if (type.type == "Normal") wages.Add(TWage::Normal, amount, *label);
    if (type.type == "Additional") wages.Add(TWage::Additional, amount, *label);
    if (type.type == "Exempt") wages.Add(TWage::Exempt, amount, *label);
  }
  return wages;
}

void TakeOffUnpaid(const TEmployeeValues& e, Currency unpaid, TIncomeWages& wages) {
  const std::array<std::pair<TWage, bool>, 5> contributed{{{TWage::Epf, e.eepfyes},
                                                           {TWage::Socso, e.esocsoyes},
                                                           {TWage::Eis, e.eeisyes},
                                                           {TWage::Pcb, e.epcbyes},
                                                           {TWage::Hrdf, e.hrdfyes}}};
  for (const auto& [wage, on] : contributed) {
    // A wage not contributed on loses the sum and the text it had.
    wages.Amount(wage) = on ? wages.Amount(wage) - unpaid : Currency();
    wages.Note(wage) = on ? wages.Note(wage) + "-unpaid" : "Not Computed";
  }
  // The normal income is reduced whatever the employee's flags are; the additional and exempt
  // incomes stay as they were.
  wages.Amount(TWage::Normal) -= unpaid;
  wages.Note(TWage::Normal) += "-unpaid";
}

}  // namespace lumen
