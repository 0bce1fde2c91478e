/*
 * Turns the gathered year of one employer and its employees into the two text files of Form E.
 * FormEEmployeesOf reads an open query into plain rows, the constructor takes them over with the
 * employer's data, and Write refuses the whole set if Problems finds anything before it hands both
 * files to one TTextFileSet. The builders of lines and file names check nothing themselves, so
 * their results count only once Problems returns "". No method changes the stored data, so the
 * checks and the output see the same values.
 */
#include "reports/defs/formefiles.h"

#include <cmath>

#include "core/filehelpers.h"
#include "engine/sql/tolvanquery.h"
#include "payroll/textfileset.h"
#include "reports/layouts/formelist.h"

namespace lumen {
namespace {

using tolvan::Currency;

// TDateTime 0 (30 December 1899, an unset date) and the day after 31
// December 9999.
constexpr double kFirstDate = 0;
// An exclusive bound: a time of day on 31 December 9999, such as 2958465.75, still passes, while
// 2958466 itself is refused.
constexpr double kPastLastDate = 2958466;

// Keeps the ASCII digits in their order and drops the rest: "12-34 A5" gives "12345". A text
// without digits gives "", which Problems reports for the company's tax number and for the I/C or
// passport number, but not for an employee's tax number.
std::string DigitsOf(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

// A text that would split a field or a line of the files.
bool BreaksLine(const std::string& text) {
  return text.find_first_of("|\r\n") != std::string::npos;
}

// A missing date passes, since the end of employment has a fallback. A stored 0 is refused, which
// leaves EmployeeLine free to pass 0 for "no date". NaN and the infinities fail the finite test.
bool IsDate(const std::optional<double>& date) {
  return !date || (std::isfinite(*date) && *date > kFirstDate && *date < kPastLastDate);
}

}  // namespace

std::string FormEWholeRinggit(Currency amount) {
  const int64_t raw = amount.Raw();
  int64_t whole = raw / Currency::Scale;
  const int64_t rest = raw % Currency::Scale;
  const int64_t half = Currency::Scale / 2;
  if (rest > half || (rest == half && whole % 2 != 0)) ++whole;
  // Negative amounts end here as "0": the division truncates toward zero and leaves no positive
  // rest, so nothing was rounded up.
  return whole < 1 ? "0" : std::to_string(whole);
}

std::string FormEDecimal(Currency amount) {
  return amount > Currency() ? amount.ToString('.') : "0.00";
}

TFormEFiles::TFormEFiles(std::string folder, TFormEEmployer employer,
                         std::vector<TFormEEmployee> employees)
    : Folder_(std::move(folder)),
      Employer_(std::move(employer)),
      Employees_(std::move(employees)) {}

std::string TFormEFiles::TaxDigits() const { return DigitsOf(Employer_.Coitaxno); }

// Gathers every problem rather than stopping at the first, the employer's before the employees' in
// list order. Write throws this same text as its error message.
std::string TFormEFiles::Problems() const {
  std::vector<std::string> problems;
  if (TaxDigits().empty())
    problems.push_back("The company's income tax number in Preferences has no digits");
  if (BreaksLine(Employer_.Coname))
    problems.push_back(
        "The company name in Preferences holds a character the Form E file cannot carry");
  // The upper bound is 9998 because an employee without an end date gets 31-12 of the following
  // year, which must still have four digits.
  if (Employer_.Year < 1000 || Employer_.Year > 9998)
    problems.push_back("The year " + std::to_string(Employer_.Year) + " is not a year of Form E");
  for (const TFormEEmployee& e : Employees_) {
    const std::string label = "Employee " + e.Eno + ": ";
    if (BreaksLine(e.Ename))
      problems.push_back(label + "the name holds a character the Form E file cannot carry");
    if (BreaksLine(e.Estatus))
      problems.push_back(label + "the status holds a character the Form E file cannot carry");
    if (DigitsOf(e.Enewicno).empty())
      problems.push_back(label + "the I/C or passport number has no digits");
    // Only these three exact texts pass, so the category needs no separate test for separators or
    // line breaks.
    if (e.Empcat != "1" && e.Empcat != "2" && e.Empcat != "3")
      problems.push_back(label + "the category must be 1, 2 or 3");
    if (!IsDate(e.Econenddate) || !IsDate(e.Eleft))
      problems.push_back(label + "the end of employment is not a valid date");
  }
  std::string text;
  for (const std::string& problem : problems) text += (text.empty() ? "" : "\r\n") + problem;
  return text;
}

std::string TFormEFiles::EmployerLine() const {
  return TaxDigits() + "|" + Employer_.Coname + "|" + std::to_string(Employer_.Year);
}

std::string TFormEFiles::EmployeeLine(const TFormEEmployee& e) const {
  // Both dates are handed over with 0 for a missing one. That is unambiguous because Problems has
  // already refused a stored 0.
  const std::string end =
      ContractEndText(e.Econenddate.value_or(0), e.Eleft.value_or(0), Employer_.Year);
  // The count decides both child fields: with no child, or a negative count, the relief is written
  // as "0" even if an amount is stored.
  const bool children = e.Enumchild >= 1;
  // The position in this list is the field number of the file format, so an entry can't be moved,
  // added or left out without changing what the receiver reads.
  const std::vector<std::string> fields = {
      e.Ename,
      DigitsOf(e.Eitaxno),
      DigitsOf(e.Enewicno),
      e.Empcat,
      e.Estatus,
      end,
      e.Etaxbyer ? "1" : "2",
      children ? std::to_string(e.Enumchild) : "0",
      children ? FormEWholeRinggit(e.Enumchildamt) : "0",
      FormEWholeRinggit(e.Grossamt),
      FormEWholeRinggit(e.Bik),
      FormEWholeRinggit(e.Vola),
      FormEWholeRinggit(e.Esos),
      FormEWholeRinggit(e.Taxfreeallow),
      FormEWholeRinggit(e.Tp1relief),
      FormEDecimal(e.Tp1zakat),
      FormEWholeRinggit(e.Eeepf),
      FormEDecimal(e.Zakat),
      FormEDecimal(e.Pcb),
      FormEDecimal(e.Cp38),
      FormEWholeRinggit(e.Medins),
      FormEWholeRinggit(e.Eesocso),
  };
  std::string line;
  for (const std::string& field : fields) line += (line.empty() ? "" : "|") + field;
  return line;
}

std::vector<std::string> TFormEFiles::EmployeeLines() const {
  std::vector<std::string> lines;
  lines.reserve(Employees_.size());
  for (const TFormEEmployee& e : Employees_) lines.push_back(EmployeeLine(e));
  return lines;
}

std::string TFormEFiles::EmployerFileName() const {
  return "M" + TaxDigits() + "_" + std::to_string(Employer_.Year) + ".TXT";
}

std::string TFormEFiles::EmployeeFileName() const {
  return "P" + TaxDigits() + "_" + std::to_string(Employer_.Year) + ".TXT";
}

std::string TFormEFiles::EmployerPath() const { return JoinFolder(Folder_, EmployerFileName()); }

std::string TFormEFiles::EmployeePath() const { return JoinFolder(Folder_, EmployeeFileName()); }

// The check comes first because the file names are themselves built from the tax digits and the
// year. Both files are added before the single Commit, so no file is written on its own.
void TFormEFiles::Write() const {
  const std::string problems = Problems();
  if (!problems.empty()) throw EFormEFileError(problems);
  TTextFileSet files;
  files.Add(EmployerPath(), {EmployerLine()});
  files.Add(EmployeePath(), EmployeeLines());
  files.Commit();
}

std::string TFormEFiles::SuccessMessage() const {
  return "The files " + EmployerFileName() + " and " + EmployeeFileName() +
         " have been created successfully in " + Folder_ + ".\r\n" +
         "If you are submitting manually, copy both files to a CD or upload just "
         "the second file if submitting online.";
}

std::string TFormEFiles::FailureMessage(const std::string& reason) {
  return "The export process did not complete successfully. Please check that you have enough "
         "disk space and try again\r\n" +
         reason;
}

std::vector<TFormEEmployee> FormEEmployeesOf(tolvan::TTOLVANQuery& query) {
  const auto text = [&query](const char* name) {
    const tolvan::TField* field = query.FieldByName(name);
    return field->IsNull() ? std::string() : field->AsString();
  };
  const auto amount = [&query](const char* name) {
    const tolvan::TField* field = query.FieldByName(name);
    return field->IsNull() ? Currency() : field->AsCurrency();
  };
  // Keeps an empty date apart from a stored 0: the first becomes no date and gets the fallback,
  // the second reaches IsDate and is refused.
  const auto date = [&query](const char* name) -> std::optional<double> {
    const tolvan::TField* field = query.FieldByName(name);
    if (field->IsNull()) return std::nullopt;
    return field->AsDateTime();
  };
  std::vector<TFormEEmployee> employees;
  for (query.First(); !query.Eof(); query.Next()) {
    TFormEEmployee e;
    e.Eno = text("eno");
    e.Ename = text("ename");
    e.Eitaxno = text("eitaxno");
    e.Enewicno = text("enewicno");
    e.Empcat = text("empcat");
    e.Estatus = text("estatus");
    e.Econenddate = date("econenddate");
    e.Eleft = date("eleft");
    const tolvan::TField* borne = query.FieldByName("etaxbyer");
    e.Etaxbyer = !borne->IsNull() && borne->AsBoolean();
    const tolvan::TField* children = query.FieldByName("enumchild");
    e.Enumchild = children->IsNull() ? 0 : children->AsInteger();
    // Pairs each column with the member it fills, so the null handling of `amount` applies to all
    // of them alike. A new amount needs its pair here as well as its member; without the pair it
    // would stay at 0 in the rows.
    const std::pair<const char*, Currency TFormEEmployee::*> amounts[] = {
        {"enumchildamt", &TFormEEmployee::Enumchildamt},
        {"grossamt", &TFormEEmployee::Grossamt},
        {"bik", &TFormEEmployee::Bik},
        {"vola", &TFormEEmployee::Vola},
        {"esos", &TFormEEmployee::Esos},
        {"taxfreeallow", &TFormEEmployee::Taxfreeallow},
        {"tp1relief", &TFormEEmployee::Tp1relief},
        {"tp1zakat", &TFormEEmployee::Tp1zakat},
        {"eeepf", &TFormEEmployee::Eeepf},
        {"zakat", &TFormEEmployee::Zakat},
        {"pcb", &TFormEEmployee::Pcb},
        {"cp38", &TFormEEmployee::Cp38},
        {"medins", &TFormEEmployee::Medins},
        {"eesocso", &TFormEEmployee::Eesocso}};
    for (const auto& [name, member] : amounts) e.*member = amount(name);
    employees.push_back(std::move(e));
  }
  return employees;
}

}  // namespace lumen
