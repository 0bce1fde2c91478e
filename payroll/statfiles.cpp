/*
 * Turns the open pay rows into the EPF contribution file and checks the company numbers and the
 * open month. A plan function reads and checks everything and gathers the lines in a
 * TStatFilePlan; Written() then commits that plan, so a refused check throws before a file is
 * touched. The month is asked for after the row query, because a month without EPF rows is to end
 * in a warning and OpenPayrollMonth() would throw when nothing is open.
 */
#include "payroll/statfiles.h"

#include "core/filehelpers.h"
#include "core/texthelpers.h"
#include "engine/datasets/field.h"
#include "payroll/statements.h"
#include "payroll/statfields.h"
#include "payroll/textfileset.h"

namespace lumen {
namespace {

// coepfno as the digits of a whole number, refused otherwise.
std::string EmployerEpfNumber(const std::string& stored) {
  const std::string number = Trimmed(stored);
  // The limit of 18 digits keeps std::stoll in range, as int64_t holds every number of that
  // length. Digits() then refuses a value over nine digits; zeros in front do not count, so
  // "0000123456" becomes "000123456".
  if (number.empty() || DigitsOf(number) != number || number.size() > 18)
    throw EStatFileError(
        "The company EPF number field in Preferences must be filled with a number");
  return Digits(std::stoll(number), 9, "company EPF number");
}

// The EPF identity card letter and number columns (13 characters).
std::string EpfIdentityCard(const tolvan::TTOLVANQuery& row) {
  std::string card = Trimmed(FieldText(row, "enewicno"));
  if (card.empty()) card = Trimmed(FieldText(row, "eoldicno"));
  card = UpperAsciiText(FitRight(Without(card, "-"), 12, "identity card of " + EmployeeLabel(row)));
  if (card.find_first_not_of(' ') == std::string::npos) return " " + std::string(12, '0');
  // FitRight() puts its blanks in front, so a letter stands first only when the text fills all 12
  // characters. "b12345678901" gives the letter "B" and the number "12345678901 ", while
  // "A1234567" stays whole in the number column behind five blanks.
  const char first = card[0];
  if (first >= 'A' && first <= 'Z') return first + CutPad(card.substr(1), 12);
  return " " + card;
}

}  // namespace

void CheckCompanyNumbers(TStatExport kind) {
  auto prefer = OpenDataQuery(kSqlCompanyNumbers);
  switch (kind) {
    case TStatExport::Epf: (void)EmployerEpfNumber(FieldText(*prefer, "coepfno")); break;
    case TStatExport::SocsoEis:
      if (Without(FieldText(*prefer, "cosocsono"), " ").empty())
        throw EStatFileError("The company Socso number field in Preferences must be filled");
      break;
    case TStatExport::Pcb:
      if (Trimmed(FieldText(*prefer, "coitaxno")).empty() ||
          Trimmed(FieldText(*prefer, "coitaxbranch")).empty())
        throw EStatFileError(
            "The company income tax number and income tax branch fields in Preferences must be "
            "filled");
      break;
  }
}

std::string OpenPayrollMonth() {
  auto months = OpenDataQuery(kSqlOpenPayrollMonthsInOrder);
  std::vector<std::string> found;
  for (; !months->Eof(); months->Next()) found.push_back(FieldText(*months, "monthyear"));
  if (found.empty()) throw EStatFileError("There is no open payroll");
  if (found.size() > 1) {
    std::string list;
    for (const std::string& month : found) list += (list.empty() ? "" : ", ") + month;
    throw EStatFileError("The open payroll holds more than one month (" + list +
                         "); close the earlier months first");
  }
  // PlanEpfFile() cuts the month at fixed places, "202409" into "09" and "2024", so a text of
  // another shape must not get through.
  if (found.front().size() != 6 || DigitsOf(found.front()) != found.front())
    throw EStatFileError("The open payroll month \"" + found.front() + "\" is not a month");
  return found.front();
}

TStatFilePlan PlanEpfFile(const std::string& folder) {
  auto prefer = OpenDataQuery(kSqlEpfSettings);
  // Checked before the rows are read, so a bad company number is refused even in a month without
  // EPF rows.
  const std::string employer = EmployerEpfNumber(FieldText(*prefer, "coepfno"));
  TStatFilePlan plan;
  TStatFileResult& result = plan.Result;
  auto rows = OpenDataQuery(kSqlEpfRows);
  if (rows->Eof()) {
    result.Warning = "There is no open payroll with EPF contributions available";
    return plan;
  }
  const std::string month = OpenPayrollMonth();
  std::vector<std::string> lines;
  lines.push_back("0" + FieldText(*prefer, "epfformname") + FieldText(*prefer, "cocontact") + ", " +
                  FieldText(*prefer, "cnbranch"));
  lines.push_back("1" + employer + month.substr(4, 2) + month.substr(0, 4));
  int64_t members = 0, employerSum = 0, employeeSum = 0;
  for (; !rows->Eof(); rows->Next()) {
    const int64_t ee = rows->FieldByName("eeepf")->AsInteger();
    const int64_t er = rows->FieldByName("erepf")->AsInteger();
    if (ee + er <= 0) continue;
    const std::string who = EmployeeLabel(*rows);
    std::string member = FieldText(*rows, "eepfno");
    member.resize(std::max<size_t>(member.size(), 8), ' ');
    // A number such as "12A45678" counts as 0, and the lower bound keeps a minus sign out of the
    // column. The same value goes into the total, so record 3 agrees with the numbers written in
    // the lines.
    const int64_t memberValue = std::max(0, StrToIntSafe(member.substr(0, 8)));
    lines.push_back(
        "2" + Digits(memberValue, 8, "EPF member number of " + who) + EpfIdentityCard(*rows) +
        FitLeft(FieldText(*rows, "eepfinit"), 3, "EPF initials of " + who) +
        CutPad(FieldText(*rows, "ename"), 34) + Digits(er, 5, "employer EPF of " + who) +
        Digits(ee, 5, "employee EPF of " + who) + FieldText(*rows, "eno"));
    members += memberValue;
    employerSum += er;
    employeeSum += ee;
    ++result.Lines;
  }
  lines.push_back("3" + Digits(members, 13, "sum of EPF member numbers") +
                  Digits(result.Lines, 5, "number of EPF lines") +
                  Digits(employerSum, 7, "employer EPF total") +
                  Digits(employeeSum, 7, "employee EPF total"));
  std::string name = FieldText(*prefer, "expepffile");
  if (name.empty()) name = "EPFFORMA";
  plan.Files.Add(JoinFolder(folder, name), std::move(lines));
  result.Paths.push_back(JoinFolder(folder, name));
  return plan;
}

namespace {

// The result is handed back only after Commit() has returned; when it throws, the caller gets no
// paths. A plan that ended in a warning has no files added and just passes its warning on.
TStatFileResult Written(TStatFilePlan plan) {
  plan.Files.Commit();
  return plan.Result;
}

}  // namespace

TStatFileResult WriteEpfFile(const std::string& folder) { return Written(PlanEpfFile(folder)); }
TStatFileResult WriteSocsoEisFiles(const std::string& folder) {
  return Written(PlanSocsoEisFiles(folder));
}
TStatFileResult WritePcbFile(const std::string& folder) { return Written(PlanPcbFile(folder)); }

}  // namespace lumen
