// The employee record's rules over plain values: the field checks that
// produce a mark's text, the equivalent children and their relief, the loan
// instalments, the CP38 follow-ups, the pay method's rate and the three
// refusals of a save. The form reads the values from its row and shows the
// texts; nothing here touches a control or a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/datehelpers.h"

namespace lumen {

// The six kinds of children, in the order of their fields (echildeqlt18,
// echildmt18study, echildmt18dip, echildmt18deg, echilddis,
// echilddisdipdeg); the weights are the company's, from prefer.
struct TChildCounts {
  int32_t values[6] = {};
};

// Sum of count x weight over the six kinds, whole.
int32_t EquivalentChildren(const TChildCounts& counts, const TChildCounts& weights);

struct TLoanInstalments {
  double monthly = 0;
  double last = 0;
};
// amount / months to 2 decimals (halves away from zero); the last one takes
// what is left. Only for months above 0.
TLoanInstalments LoanInstalments(double amount, int32_t months);

// Completed years from `birth` to `today`; -1 for a birth date after today.
int32_t AgeInYears(TDateTime birth, TDateTime today);

// The dates a check reads; nullopt is a blank date.
struct TEmployeeDates {
  std::optional<TDateTime> birth, joined, left, contractEnd;
};
enum class TDateField { Joined, Left, ContractEnd };
// The mark of one of the three dates when it is left; "" passes.
std::string DateFieldMessage(TDateField field, const TEmployeeDates& dates);
// The birth date's mark on `today`; "" passes (also blank).
std::string BirthDateMessage(std::optional<TDateTime> birth, TDateTime today);

// Amounts and whole numbers that may not be negative.
std::string NotNegativeMessage(double value, bool amount);
// Last CP38 amount against the CP38 amount.
std::string LastCp38Message(double cp38, double lastAmount);
// CP38 last date: required while the CP38 amount is above 0.
std::string Cp38DateMessage(double cp38, std::optional<TDateTime> lastDate);
// The loan's months against the instalments repaid.
std::string LoanMonthsMessage(int32_t months, int32_t repaidCount);

// After a valid CP38 amount: the last date (when blank and the amount is
// above 0, the end of the payroll month) and the last amount.
struct TCp38FollowUp {
  std::optional<TDateTime> lastDate;
  double lastAmount = 0;
};
TCp38FollowUp Cp38FollowUp(double cp38, std::optional<TDateTime> lastDate, double lastAmount,
                           TDateTime payrollDate);

// The rate field of a pay method: unitrate, dailyrate, hourlyrate or
// monthlyrate.
std::string PayMethodRateField(const std::string& payMethod);

// "" for a new I/C number that is empty or 12 digits once dashes and blanks
// are removed; otherwise the reason, "A new I/C number has 12 digits" (the
// number goes into every statutory file).
std::string NewIcNumberMessage(const std::string& newIcNo);

// What a save is refused for, checked in this order.
enum class TSaveRefusal { None, PayMethodRate, IdentityNumber, NewIcNumber, SingleWithChildren };
struct TSaveValues {
  std::string payMethod;
  double rate = 0;  // of the pay method's rate field
  std::string newIcNo, passport;
  std::string maritalStatus;
  int32_t equivalentChildren = 0;
};
TSaveRefusal SaveRefusal(const TSaveValues& values);
// The refusal's text.
std::string SaveRefusalMessage(TSaveRefusal refusal, const std::string& payMethod);

}  // namespace lumen
