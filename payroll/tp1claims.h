// The TP1 header and line forms' work without the forms: the working list
// of a header's lines, the checks of the header and of a line against its
// code's limits, and the save that stores a header with exactly the list's
// lines, marking the open payroll for processing, in one transaction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/currency.h"
#include "payroll/taxrecords.h"

namespace tolvan {
class TTOLVANDatabase;
}

namespace lumen {

inline constexpr const char* kTp1DuplicateText = "Employee code and year/month already entered";
inline constexpr const char* kTp1EmployeeInvalidText = "Employee number is not valid";
inline constexpr const char* kTp1NoLinesText =
    "At least one deduction claim detail must be present";
inline constexpr const char* kTaxCodeInvalidText = "Code is not valid";
inline constexpr const char* kTaxCodeEnteredText = "This code has already been entered";
inline constexpr const char* kReliefGivenByRunText =
    "This relief is already given by the payroll calculation";

// A relief or claim code of taxallow.
struct TTaxCode {
  bool Found = false;
  int32_t Record = 0;
  std::string Cat, Code, Shortdesc, Fulldesc, Limittype;
  tolvan::Currency Limitamt;
};
TTaxCode FindTaxCode(tolvan::TTOLVANDatabase& database, const std::string& code);

// One line of a header. A line not yet stored has a negative number.
struct TTp1Line {
  int32_t Number = 0;
  int32_t Allowrecno = 0;
  std::string Code, Cat, Shortdesc;
  tolvan::Currency Amt;
  std::string Remarks;
  bool Ismedins = false;
};

// The lines of the pending header, kept in memory until the header is
// saved. New lines take numbers that only go down, so a number is never
// given twice.
class TTp1Lines {
 public:
  // The lines stored under header `tp1recno`, ordered by code.
  void Load(tolvan::TTOLVANDatabase& database, int32_t tp1recno);
  void Clear() { Lines_.clear(); }
  // Adds the line (Number 0) or replaces the line of its number; refuses
  // with kTaxCodeEnteredText a code another line has. "" when put.
  std::string Put(TTp1Line line);
  bool Remove(int32_t number);
  // Whether a line other than `number` has the code.
  bool HasCode(const std::string& code, int32_t number) const;
  const std::vector<TTp1Line>& Lines() const { return Lines_; }
  bool Empty() const { return Lines_.empty(); }

 private:
  std::vector<TTp1Line> Lines_;
  int32_t NextNumber_ = -1;
};

// The header being entered.
struct TTp1Header {
  int32_t Record = 0;  // below 0 for a previous-employer placeholder
  int32_t Erecno = 0;
  std::string Monthyear;
  std::string Type = "tp1";  // "tp1" or "taxex"
  bool Prevemp = false;
};

// Leaving the employee number: "" or the message; `header.Erecno` takes the
// employee (0 when none).
std::string CheckTp1Employee(tolvan::TTOLVANDatabase& database, const TTaxEmployee& employee,
                             TTp1Header& header, bool adding);
// Whether another header than the pending one holds its employee, month,
// type and previous-employer flag.
bool Tp1Duplicate(tolvan::TTOLVANDatabase& database, const TTp1Header& header, bool adding);

// A line's code left: "" or the message; the line takes the code's number,
// category and description. A code the run already gives (the company
// deductions) is refused.
std::string CheckTp1Code(const TTaxCode& code, const std::string& typed, const TTp1Lines& lines,
                         TTp1Line& line);
// The stored amounts of a code under the employee's headers of a year and
// type: all of them, and those under other headers than `tp1recno`.
struct TCodeYearToDate {
  tolvan::Currency YtdAmt, OtherAmt;
  int32_t YtdCount = 0, OtherCount = 0;
};
TCodeYearToDate CodeYearToDate(tolvan::TTOLVANDatabase& database, int32_t allowrecno,
                               const TTp1Header& header);
// A line's amount left: "" or the message by the code's limit type.
std::string CheckTp1Amount(tolvan::Currency amount, const TTaxCode& code,
                           const TCodeYearToDate& ytd, bool taxExempt);

// Stores the header (inserted when adding or a placeholder, else updated)
// and replaces its stored lines by `lines`, removing the employee's
// previous-employer placeholders of the month, and marks the open payroll
// for processing, all in one transaction. Refuses no lines, an employee of
// 0 or below and a duplicate header. Record is the header's number.
TTaxWriteResult SaveTp1(tolvan::TTOLVANDatabase& database, const TTp1Header& header,
                        const TTp1Lines& lines, bool adding);

}  // namespace lumen
