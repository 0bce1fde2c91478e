// The rules of the company settings and EPF part forms, without a form:
// each takes the texts or values of its fields and answers the message the
// field shows ("" when valid); the leave-range check of Save, the child
// relief statement, and the one-transaction save of the settings row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tolvan {
class TTOLVANTable;
}

namespace lumen {

inline constexpr const char* kFieldBlank = "Field cannot be blank";
inline constexpr const char* kFieldNegative = "Field cannot be negative";

// A decimal number written with "." whatever the process locale, blanks
// around it allowed, no thousands separators; empty when it is not one.
std::optional<double> ReadDecimal(const std::string& text);

// The company's name, on every payslip, list and file: required.
std::string CompanyNameRule(const std::string& text);

// The unpaid-leave cut-off day, read as a whole number: 0 to 28.
std::string CutOffDayRule(const std::string& text);
// The claims period: the end date not before the start date.
std::string AllowedDatesRule(double startDate, double endDate);
// An overtime rate: not negative; a percentage of basic at most 100.
std::string OvertimeRateRule(double value, bool percentOfBasic);

// The number fields of the statutory pages.
enum class TNumberField { Plain, ChildMultiplier, HrdfRate, NonResidentRate };
// The smallest value of the field, which an emptied field takes.
double NumberFieldMinimum(TNumberField kind);
std::string NumberRule(TNumberField kind, double value, bool hrdfEnabled);

// An export file or form name; `other` is the other of the SOCSO and EIS
// names when the field is one of them, whose texts must differ.
std::string ExportNameRule(const std::string& text, const std::string* other);

// The income tax number: blank refused unless `mayBeBlank`; otherwise, with
// blanks and "-" removed, all digits or one letter followed by digits.
std::string TaxNumberRule(const std::string& text, bool mayBeBlank);

// A leave month field just left (`typed`, its text) in its group of six
// ("From" and "To" of lines 1 to 3, texts as shown).
std::string MonthRule(const std::string& typed, const std::array<std::string, 6>& group,
                      bool medical);

// The check Save runs on the stored months, medical first.
struct TLeaveRangeResult {
  std::string Message;  // "" when both groups pass
  bool MedicalPassed = true;
};
TLeaveRangeResult LeaveRangeCheck(const std::array<int32_t, 6>& medical,
                                  const std::array<int32_t, 6>& annual);

// The six child multipliers in the order of the settings columns
// childeqlt18, childmt18study, childmt18dip, childmt18deg, childdis,
// childdisdipdeg.
inline constexpr std::array<const char*, 6> kChildMultiplierColumns = {
    "childeqlt18", "childmt18study", "childmt18dip", "childmt18deg", "childdis", "childdisdipdeg"};
// The update of every employee's equivalent child count and eligible child
// relief from the multipliers and the relief limit per child.
std::string ChildReliefStatement(const std::array<int32_t, 6>& multipliers, int32_t limit);

// The EPF part columns the editor changes.
enum class TEpfRate { Employee, EmployerMax, WageCutOff, BonusWage };
// The rate rule; `stored` receives the text the column takes (with "%"
// appended for the employee and bonus-wage rates).
std::string EpfRateRule(TEpfRate kind, const std::string& typed, std::string& stored);

// Stores the settings row being edited in one transaction with needtoproc
// set and, when `childrenChanged`, the child relief refresh of every
// employee. On an error nothing is stored, the row is back in edit state
// with every value it held, and the error passes to the caller.
void SavePreferences(tolvan::TTOLVANTable& prefer, bool childrenChanged);

}  // namespace lumen
