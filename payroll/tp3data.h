// The TP3 record form's work without the form: the checks of its fields,
// the save that refuses a row for nobody or a second row of the employee and
// year within its transaction, and the employee's previous-employer claims
// header that its "Deduction Claims" opens.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/base/currency.h"
#include "payroll/taxrecords.h"

namespace tolvan {
class TTOLVANDatabase;
}

namespace lumen {

inline constexpr const char* kTp3DuplicateText = "Employee code and year already entered";
inline constexpr const char* kTp3EmployeeInvalidText = "Employee number is not valid";
inline constexpr const char* kHeaderFieldsErrorText =
    "Management of deduction claim details cannot be carried out if one or more header fields "
    "has an error";
inline constexpr const char* kNonResidentClaimsText =
    "Deduction claims are not applicable for non-residents";

// The employer fields in the statements' order: prevemp1, prevemp1itaxno,
// prevemp2, ... prevemp3itaxno.
inline constexpr std::array<const char*, 6> kTp3Employers = {
    "prevemp1", "prevemp1itaxno", "prevemp2", "prevemp2itaxno", "prevemp3", "prevemp3itaxno"};
// The amounts in the statements' order.
inline constexpr std::array<const char*, 10> kTp3Amounts = {
    "grosspay",   "travelallow", "childcareallow", "freesample", "perquisite",
    "otherallow", "epf",         "zakat",          "levy",       "pcb"};

struct TTp3Row {
  int32_t Record = 0;
  int32_t Erecno = 0;
  int32_t Year = 0;
  std::array<std::string, 6> Employers;
  std::array<tolvan::Currency, 10> Amounts{};
};

// Leaving an amount (index into kTp3Amounts): the text read as money, a
// blank taking 1.00 for the taxable income and 0.00 for the others; answers
// the field's message or "".
std::string CheckTp3Amount(size_t index, const std::string& text, tolvan::Currency& amount);
// Leaving an employer field (index into kTp3Employers): employer 1 needs
// both fields, employers 2 and 3 both or neither.
std::string CheckTp3Employer(size_t index, const std::array<std::string, 6>& employers);

// Whether another row than `ownRecord` holds the employee and year.
bool Tp3Duplicate(tolvan::TTOLVANDatabase& database, int32_t erecno, int32_t year,
                  int32_t ownRecord);
// Inserts (adding) or updates the row and marks the open payroll for
// processing, in one transaction; refuses an employee of 0 or below and a
// duplicate employee and year.
TTaxWriteResult SaveTp3(tolvan::TTOLVANDatabase& database, const TTp3Row& row, bool adding);

// The previous-employer claims header of the employee and year (January,
// prevemp): the stored header, else the placeholder of this employee and
// month, else a new placeholder numbered `sessionNumber` (below 0). Refuses
// (Record 0, Message) an employee of 0 or below or with `headerMarked`, and
// a non-resident.
struct TPrevEmployerHeader {
  int32_t Record = 0;
  std::string Message;
};
TPrevEmployerHeader OpenPrevEmployerHeader(tolvan::TTOLVANDatabase& database, int32_t erecno,
                                           int32_t year, bool nonResident, bool headerMarked,
                                           int32_t sessionNumber);

}  // namespace lumen
