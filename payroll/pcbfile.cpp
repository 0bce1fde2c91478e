// The PCB and CP38 tax deduction file (layout in statfiles.h).
#include "core/filehelpers.h"
#include "core/texthelpers.h"
#include "engine/datasets/field.h"
#include "payroll/statements.h"
#include "payroll/statfields.h"
#include "payroll/statfiles.h"

namespace lumen {
namespace {

// A tax number's digits with zeros in front up to 10. More digits would
// push every later header column out of place: refused, naming `whose`.
std::string TaxDigits(const std::string& number, const std::string& whose) {
  const std::string digits = DigitsOf(number);
  // This check must come before the padding: with 11 digits the unsigned 10 - size would wrap
  // round to a huge count. Eight digits, as in 12345678, become 0012345678.
  if (digits.size() > 10)
    throw EStatFileError("The " + whose + " tax number must have at most 10 digits");
  return std::string(10 - digits.size(), '0') + digits;
}

}  // namespace

// Builds the file's lines in memory: a detail line for each row, then the header from their sums.
// The employer's numbers are tested before the rows are opened, so a number that is too long is
// refused even when there is no open payroll. Without rows the plan carries only a warning and no
// file.
TStatFilePlan PlanPcbFile(const std::string& folder) {
  CheckCompanyNumbers(TStatExport::Pcb);
  auto prefer = OpenDataQuery(kSqlPcbEmployer);
  const std::string employer = FieldText(*prefer, "coitaxno");
  const std::string employerDigits = TaxDigits(employer, "employer's");
  const std::string headOfficeDigits = TaxDigits(FieldText(*prefer, "cohqitaxno"), "head office's");
  TStatFilePlan plan;
  auto rows = OpenDataQuery(kSqlPcbRows);
  if (rows->Eof()) {
    plan.Result.Warning = "There is no open payroll with PCB and/or CP38 contributions available";
    return plan;
  }
  const std::string month = OpenPayrollMonth();
  // The header must be the first line but holds totals known only after the loop, so an empty
  // string keeps its place.
  std::vector<std::string> lines{std::string()};  // the header, once the lines are summed
  int64_t pcbSum = 0, cp38Sum = 0, pcbCount = 0, cp38Count = 0;
  for (; !rows->Eof(); rows->Next()) {
    const std::string who = EmployeeLabel(*rows);
    const std::string taxNumber = FieldText(*rows, "eitaxno");
    // An employee's number loses what follows a "(" and is then cut to 10 digits, where the
    // employer's would be refused: "1234567(1)" gives 1234567, written as 0001234567. The cut also
    // keeps the zero count below from going under 0. Without a bracket, find answers npos and the
    // whole text is used.
    const std::string taxDigits = DigitsOf(taxNumber.substr(0, taxNumber.find('('))).substr(0, 10);
    std::string wife = FieldText(*rows, "ewifecode");
    // The column is one character wide and has no blank form here, so an empty code becomes 0.
    if (wife.empty()) wife = "0";
    const int64_t pcb = SenOf(rows->FieldByName("pcbdeduct")->AsCurrency());
    const int64_t cp38 = SenOf(rows->FieldByName("cp38")->AsCurrency());
    lines.push_back("D" + std::string(10 - taxDigits.size(), '0') + taxDigits +
                    FitLeft(wife, 1, "wife code of " + who) +
                    FitLeft(FieldText(*rows, "ename"), 60, "name of " + who) +
                    FitLeft(FieldText(*rows, "eoldicno"), 12, "old identity card of " + who) +
                    FitLeft(DigitsOf(FieldText(*rows, "enewicno")), 12, "identity card of " + who) +
                    CutPad(FieldText(*rows, "epassport"), 12) +
                    FitLeft(FieldText(*rows, "ecountrycode"), 2, "country code of " + who) +
                    Digits(pcb, 8, "PCB of " + who) + Digits(cp38, 8, "CP38 of " + who) +
                    CutPad(FieldText(*rows, "eno"), 10));
    pcbSum += pcb;
    cp38Sum += cp38;
    // A row with only CP38 still gets its detail line, with a PCB of zero, but does not raise the
    // PCB count. The two header counts can therefore differ from each other and from Result.Lines.
    pcbCount += pcb > 0 ? 1 : 0;
    cp38Count += cp38 > 0 ? 1 : 0;
    ++plan.Result.Lines;
  }
  lines.front() = "H" + headOfficeDigits + employerDigits + month.substr(0, 4) +
                  month.substr(4, 2) + Digits(pcbSum, 10, "PCB total") +
                  Digits(pcbCount, 5, "PCB count") + Digits(cp38Sum, 10, "CP38 total") +
                  Digits(cp38Count, 5, "CP38 count");
  // The name uses the employer's number as stored, not the padded digits, and puts the month
  // before the year: 202209 ends in 09_2022.txt.
  const std::string name =
      FormatTaxNumber("itaxno", employer) + month.substr(4, 2) + "_" + month.substr(0, 4) + ".txt";
  plan.Files.Add(JoinFolder(folder, name), std::move(lines));
  plan.Result.Paths.push_back(JoinFolder(folder, name));
  return plan;
}

}  // namespace lumen
