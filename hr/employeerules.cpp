/*
 * Checks the values of an employee record and works out the figures that depend on them. The
 * checks return an empty string for a pass and the text to show otherwise, so a caller needs only
 * test for empty. A save is judged in two steps: SaveRefusal picks the first rule broken, and
 * SaveRefusalMessage turns it into text. The functions keep no state between calls, so they can be
 * called in any order.
 */
#include "hr/employeerules.h"

#include "core/rounding.h"

namespace lumen {

int32_t EquivalentChildren(const TChildCounts& counts, const TChildCounts& weights) {
  int64_t sum = 0;
  // Widening the count makes each product and the sum 64-bit; only the total is narrowed, so that
  // total has to fit 32 bits.
  for (int i = 0; i < 6; ++i) sum += int64_t{counts.values[i]} * weights.values[i];
  return static_cast<int32_t>(sum);
}

TLoanInstalments LoanInstalments(double amount, int32_t months) {
  TLoanInstalments result;
  // Zero months would divide by zero, so both instalments stay 0.
  if (months <= 0) return result;
  result.monthly = RoundTo(2, false, amount / months);
  // Built from the rounded monthly figure so the instalments add up to the loan: 1000 over 3 gives
  // 333.33, then 1000 - 666.66 = 333.34. With one month the product is 0 and the last instalment
  // is the whole amount.
  result.last = RoundTo(2, false, amount - RoundTo(2, false, (months - 1) * result.monthly));
  return result;
}

int32_t AgeInYears(TDateTime birth, TDateTime today) {
  if (birth > today) return -1;
  int32_t by = 0, bm = 0, bd = 0, ty = 0, tm = 0, td = 0;
  DecodeDate(birth, by, bm, bd);
  DecodeDate(today, ty, tm, td);
  int32_t age = ty - by;
  // The year difference counts a birthday still to come this year, so it is taken off again.
  if (tm < bm || (tm == bm && td < bd)) --age;
  return age;
}

std::string DateFieldMessage(TDateField field, const TEmployeeDates& d) {
  switch (field) {
    case TDateField::Joined:
      if (!d.joined) return "Date joined must be entered";
      if (d.birth && *d.birth > *d.joined)
        return "The data joined must be later than the date of birth";
      if (d.left && *d.left < *d.joined)
        return "The date joined must be earlier than the date left";
      return {};
    case TDateField::Left:
      if (d.left && d.joined && *d.left < *d.joined)
        return "The date left must be later than or equal to the date joined";
      return {};
    case TDateField::ContractEnd:
      if (!d.contractEnd) return {};
      if (d.joined && *d.contractEnd < *d.joined)
        return "The contract end date must be later than or equal to the date joined";
      // Reached only when the contract does not end before joining, so that message wins if both
      // rules are broken.
      if (d.left && *d.left != *d.contractEnd)
        return "The contract end date must be the same as the date left";
      return {};
  }
  return {};
}

std::string BirthDateMessage(std::optional<TDateTime> birth, TDateTime today) {
  // A birth date in the future gives -1, which is below 16 and is marked too.
  if (!birth || AgeInYears(*birth, today) >= 16) return {};
  return "The employee must be more than or equal to 16 years old";
}

std::string NotNegativeMessage(double value, bool amount) {
  if (value >= 0) return {};
  return std::string("Value must be greater than or equal ") + (amount ? "0.00" : "0");
}

std::string LastCp38Message(double cp38, double lastAmount) {
  if (cp38 > 0) return lastAmount > 0 ? "" : "Amount must be greater than 0.00";
  return lastAmount >= 0 ? "" : "Amount must be greater than or equal 0.00";
}

std::string Cp38DateMessage(double cp38, std::optional<TDateTime> lastDate) {
  if (cp38 > 0 && !lastDate) return "Date cannot be blank if the CP38 amount is more than 0.00";
  return {};
}

std::string LoanMonthsMessage(int32_t months, int32_t repaidCount) {
  return months < repaidCount ? "Number of months cannot be less than repaid count" : "";
}

TCp38FollowUp Cp38FollowUp(double cp38, std::optional<TDateTime> lastDate, double lastAmount,
                           TDateTime payrollDate) {
  TCp38FollowUp result{lastDate, lastAmount};
  if (cp38 > 0 && !lastDate) result.lastDate = LastDayOfMonth(payrollDate);
  // Caps the last amount at the CP38 amount and fills in a zero one: for 100, 150 and 0 both
  // become 100, while 80 stays.
  if (lastAmount > cp38 || (cp38 > 0 && lastAmount == 0)) result.lastAmount = cp38;
  return result;
}

std::string PayMethodRateField(const std::string& payMethod) {
  if (payMethod == "UNIT") return "unitrate";
  if (payMethod == "DAILY") return "dailyrate";
  if (payMethod == "HOURLY") return "hourlyrate";
  // The match is exact, so an empty or unlisted method also gets the monthly rate.
  return "monthlyrate";
}

namespace {
constexpr const char* kNewIcDigits = "A new I/C number has 12 digits";
}  // namespace

std::string NewIcNumberMessage(const std::string& newIcNo) {
  std::string digits;
  for (char c : newIcNo) {
    // Other characters are kept, so a letter fails the digit test below instead of vanishing.
    if (c != '-' && c != ' ') digits += c;
  }
  const bool allDigits = digits.find_first_not_of("0123456789") == std::string::npos;
  if (digits.empty() || (digits.size() == 12 && allDigits)) return {};
  return kNewIcDigits;
}

TSaveRefusal SaveRefusal(const TSaveValues& v) {
  if (!(v.rate > 0)) return TSaveRefusal::PayMethodRate;
  if (v.newIcNo.empty() && v.passport.empty()) return TSaveRefusal::IdentityNumber;
  if (!NewIcNumberMessage(v.newIcNo).empty()) return TSaveRefusal::NewIcNumber;
  // A negative count is refused whatever the marital status.
  if ((v.maritalStatus == "Single" && v.equivalentChildren != 0) || v.equivalentChildren < 0)
    return TSaveRefusal::SingleWithChildren;
  return TSaveRefusal::None;
}

std::string SaveRefusalMessage(TSaveRefusal refusal, const std::string& payMethod) {
  switch (refusal) {
    case TSaveRefusal::PayMethodRate:
      return "The rate for the pay method of " + payMethod + " must be more than 0.00";
    case TSaveRefusal::IdentityNumber:
      return "Either the new I/C or passport number must be entered";
    case TSaveRefusal::NewIcNumber: return kNewIcDigits;
    case TSaveRefusal::SingleWithChildren: return "A single person cannot have children";
    case TSaveRefusal::None: break;
  }
  return {};
}

}  // namespace lumen
