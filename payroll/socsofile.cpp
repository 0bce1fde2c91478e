// The SOCSO and EIS contribution files (layout in statfiles.h).
#include "core/filehelpers.h"
#include "engine/base/dateutils.h"
#include "engine/datasets/field.h"
#include "payroll/statements.h"
#include "payroll/statfields.h"
#include "payroll/statfiles.h"

namespace lumen {
namespace {

// conumber cut before a "(" when over 20 characters, then L20.
std::string RegistrationNumber(const std::string& stored) {
  std::string number = stored;
  const size_t bracket = number.find('(');
  // Both conditions must hold: a short number keeps its bracket. "202001012345 (1234567-X)" has 24
  // characters and becomes 202001012345, trimmed of the blank before the bracket.
  if (bracket != std::string::npos && number.size() > 20)
    number = Trimmed(number.substr(0, bracket));
  return FitLeft(number, 20, "company registration number");
}

// The date and status columns: the joining date and "B" when the employee
// joined in the month, else the leaving date and "H" when the employee left
// in it, else blanks.
std::string StatusColumns(const tolvan::TTOLVANQuery& row, int year, int month) {
  // The first match returns, so an employee who joined and left in the same month is shown as
  // joined. For September 2022 a joining date of 5 September gives 05092022B.
  for (const auto& [field, status] : {std::pair{"ejoin", "B"}, std::pair{"eleft", "H"}}) {
    const tolvan::TField* date = row.FieldByName(field);
    // An empty date and one up to 01/01/1900 both count as not set.
    if (date->IsNull() || date->AsDateTime() <= 2.0) continue;  // 2.0 is 01/01/1900
    const tolvan::TDateParts parts = tolvan::DecodeDate(date->AsDateTime());
    if (parts.Year != year || parts.Month != month) continue;
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%04d", parts.Day, parts.Month, parts.Year);
    return text + std::string(status);
  }
  // Eight blanks for the date and one for the status keep the columns after them in place.
  return std::string(9, ' ');
}

// Record H: "H" and the file's name less its first ".TXT", L8.
std::string Header(std::string name) {
  const size_t txt = name.find(".TXT");
  if (txt != std::string::npos) name.erase(txt, 4);
  // BRG8A.TXT becomes BRG8A and three blanks. The larger of the two sizes is used so that a name
  // over 8 characters is padded by nothing and not cut. The search is case-sensitive, so a ".txt"
  // stays in the name.
  name.resize(std::max<size_t>(name.size(), 8), ' ');
  return "H" + name;
}

std::string Trailer(int32_t count, int64_t sen) {
  return "T" + Digits(count, 7, "number of lines") + Digits(sen, 14, "contribution total");
}

}  // namespace

// Builds two files from one pass over the rows. Each employee gets a line in both, alike except
// for the amount, and an EIS amount of zero does not drop the line. Without rows the plan returns
// with a warning and no files.
TStatFilePlan PlanSocsoEisFiles(const std::string& folder) {
  CheckCompanyNumbers(TStatExport::SocsoEis);
  auto prefer = OpenDataQuery(kSqlSocsoSettings);
  const std::string employer = Without(FieldText(*prefer, "cosocsono"), " ");
  const std::string company = RegistrationNumber(FieldText(*prefer, "conumber"));
  TStatFilePlan plan;
  auto rows = OpenDataQuery(kSqlSocsoRows);
  if (rows->Eof()) {
    plan.Result.Warning = "There is no open payroll with Socso contributions available";
    return plan;
  }
  const std::string month = OpenPayrollMonth();
  // The month comes as yyyymm and the record wants it the other way round: 202209 becomes 092022.
  const std::string mmyyyy = month.substr(4, 2) + month.substr(0, 4);
  std::string socsoName = FieldText(*prefer, "expsocfile");
  std::string eisName = FieldText(*prefer, "expeisfile");
  if (socsoName.empty()) socsoName = "BRG8A.TXT";
  if (eisName.empty()) eisName = "BRG8ASIP.TXT";
  std::vector<std::string> socso{Header(socsoName)}, eis{Header(eisName)};
  int64_t socsoSum = 0, eisSum = 0;
  for (; !rows->Eof(); rows->Next()) {
    const std::string who = EmployeeLabel(*rows);
    std::string card = FieldText(*rows, "enewicno");
    // The old identity card stands in only when the new one is empty.
    if (card.empty()) card = FieldText(*rows, "eoldicno");
    const std::string front =
        "D" + CutPad(employer, 12) + FitRight(Without(card, "- "), 12, "identity card of " + who) +
        CutPad(FieldText(*rows, "esocsono"), 9) + mmyyyy + CutPad(FieldText(*rows, "ename"), 150);
    // The widths asked for add up to 245 characters: 190 in front, 14 for the amount and 41 here,
    // which are 20 for the company, 9 for date and status and 12 blanks.
    const std::string back =
        company +
        StatusColumns(*rows, std::stoi(month.substr(0, 4)), std::stoi(month.substr(4, 2))) +
        std::string(12, ' ');
    // Adds the employee's and the employer's share first and converts the sum: 12.35 and 45.15
    // make 57.50, or 5750 sen.
    const auto sen = [&](const char* ee, const char* er) {
      return SenOf(rows->FieldByName(ee)->AsCurrency() + rows->FieldByName(er)->AsCurrency());
    };
    const int64_t socsoSen = sen("eesocso", "ersocso");
    const int64_t eisSen = sen("eeeis", "ereis");
    socso.push_back(front + Digits(socsoSen, 14, "Socso contribution of " + who) + back);
    eis.push_back(front + Digits(eisSen, 14, "EIS contribution of " + who) + back);
    socsoSum += socsoSen;
    eisSum += eisSen;
    ++plan.Result.Lines;
  }
  // The trailers close the files and need the finished sums. Both carry the same count, which
  // covers the employee lines but not the header or trailer.
  socso.push_back(Trailer(plan.Result.Lines, socsoSum));
  eis.push_back(Trailer(plan.Result.Lines, eisSum));
  // The pairs hold pointers because the elements of an initializer list are const: lists held by
  // value would be copied, not moved. After this loop socso and eis must not be read again.
  for (auto& [name, lines] : {std::pair{socsoName, &socso}, std::pair{eisName, &eis}}) {
    plan.Files.Add(JoinFolder(folder, name), std::move(*lines));
    plan.Result.Paths.push_back(JoinFolder(folder, name));
  }
  return plan;
}

}  // namespace lumen
