// Form E's two text files for the tax authority's electronic submission: the
// employer file and the employee file of a year, checked whole before either
// is written, then written whole through TTextFileSet, or not at all.
//
// Format (8-bit text as stored, fields joined by "|", no separator after the
// last field, no widths, padding or totals record, CR LF after every line):
//
// Employer file, data folder + "/M" + T + "_" + yyyy + ".TXT", one line:
//   1 T: the digits of the company's income tax number (coitaxno)
//   2 the company name (coname) as stored
//   3 the year, four digits
// Employee file, data folder + "/P" + T + "_" + yyyy + ".TXT", one line per
// employee in the order given (by name), 22 fields:
//   1 ename as stored
//   2 eitaxno, its digits only
//   3 I/C number (else passport), its digits only
//   4 category "1" single, "2" married with a wife not working, "3" other
//   5 estatus as stored
//   6 end of employment dd-mm-yyyy: the contract end date, else the leaving
//     date, else 31-12 of the year after the Form E year
//   7 tax borne by the employer: "1" yes, "2" no
//   8, 9 number of children and child relief (W) when there is a child,
//     else "0" and "0"
//   10-15 gross pay, benefits in kind, living accommodation, share scheme
//     benefit, tax-exempt allowances, TP1 reliefs (W)
//   16 TP1 zakat rebate (D)
//   17 employee EPF (W)
//   18, 19, 20 zakat, monthly tax deduction, CP38 deduction (D)
//   21 medical and education insurance (W)
//   22 employee SOCSO (W)
// W: whole ringgit, rounded to the nearest whole number with a half to the
// even neighbour, "0" when that is below 1 (35999.50 -> 36000, 35998.50 ->
// 35998, 0.40 -> 0). D: above 0 the shortest decimal text of the amount with
// "." as the decimal separator whatever the locale (150.50 -> 150.5, 100 ->
// 100), else "0.00".
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/currency.h"

namespace tolvan {
class TTOLVANQuery;
}

namespace lumen {

// A check before writing failed; the message (one line per problem, lines
// ended by CR LF) is for the user.
class EFormEFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One employee's row of the gathered year (dates as TDateTime, empty when
// the stored date is empty).
struct TFormEEmployee {
  std::string Eno;  // names the employee in messages only
  std::string Ename;
  std::string Eitaxno;
  std::string Enewicno;  // the I/C number, else the passport number
  std::string Empcat;
  std::string Estatus;
  std::optional<double> Econenddate;
  std::optional<double> Eleft;
  bool Etaxbyer = false;
  int Enumchild = 0;
  tolvan::Currency Enumchildamt, Grossamt, Bik, Vola, Esos, Taxfreeallow, Tp1relief, Tp1zakat,
      Eeepf, Zakat, Pcb, Cp38, Medins, Eesocso;
};

struct TFormEEmployer {
  std::string Coitaxno;  // as stored in the preferences
  std::string Coname;
  int Year = 0;
};

class TFormEFiles {
 public:
  TFormEFiles(std::string folder, TFormEEmployer employer, std::vector<TFormEEmployee> employees);

  // Every problem that stops the files, one line each, joined by CR LF; ""
  // when the files can be written.
  std::string Problems() const;

  // The lines of the two files, without their CR LF; only meaningful when
  // Problems() is "".
  std::string EmployerLine() const;
  std::vector<std::string> EmployeeLines() const;

  // The two files' names, without the folder, and their full paths.
  std::string EmployerFileName() const;
  std::string EmployeeFileName() const;
  std::string EmployerPath() const;
  std::string EmployeePath() const;

  // Checks every value, then writes both files whole, replacing earlier
  // files of the same names. Raises EFormEFileError for a refused check
  // (before any file is touched) and EInOutError for a failed write; neither
  // leaves a new or temporary file.
  void Write() const;

  // The information shown after Write succeeded.
  std::string SuccessMessage() const;
  // The error shown when Write failed, with its reason.
  static std::string FailureMessage(const std::string& reason);

 private:
  std::string TaxDigits() const;
  std::string EmployeeLine(const TFormEEmployee& e) const;

  std::string Folder_;
  TFormEEmployer Employer_;
  std::vector<TFormEEmployee> Employees_;
};

// The employees of Form E's gathered work table, walking the open query
// from its first row (columns eno, ename, eitaxno, enewicno, empcat,
// estatus, econenddate, eleft, etaxbyer, enumchild, enumchildamt and the
// amounts named as in TFormEEmployee in lower case); an empty value reads
// as "", no date, false or 0.
std::vector<TFormEEmployee> FormEEmployeesOf(tolvan::TTOLVANQuery& query);

// A whole-ringgit field (W above): "36000" for 35999.50, "0" for 0.40.
std::string FormEWholeRinggit(tolvan::Currency amount);
// A decimal field (D above): "150.5" for 150.50, "0.00" for 0.
std::string FormEDecimal(tolvan::Currency amount);

}  // namespace lumen
