/*
 * Judges typed settings values and writes the settings row. The rules keep no state and can be
 * called in any order; the text rules share the two small string helpers, and the EPF rate rule
 * parses through ReadDecimal. Leave months are checked twice: MonthRule works on the texts of a
 * group, LeaveRangeCheck on six integers with looser demands on the first month. SavePreferences
 * is the one function here that touches the database: it passes PostInTransaction the tables
 * involved and a callback that runs the update built by ChildReliefStatement.
 */
#include "admin/preferrules.h"

#include <charconv>

#include "admin/rowsave.h"
#include "admin/statements.h"
#include "core/asciitext.h"
#include "core/smallhelpers.h"
#include "core/statements.h"
#include "core/texthelpers.h"
#include "core/workqueries.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvantable.h"

namespace lumen {

namespace {

// Strips the space character only, so a tab stays. The early return matters: for text of spaces
// alone, substr would get npos as its start and throw.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Without(std::string text, const std::string& characters) {
  std::erase_if(text, [&](char c) { return characters.find(c) != std::string::npos; });
  return text;
}

}  // namespace

std::optional<double> ReadDecimal(const std::string& text) {
  std::string number = Trimmed(text);
  // std::from_chars takes no leading "+", so one is dropped here.
  if (!number.empty() && number[0] == '+') number.erase(0, 1);
  // Digits with at most one ".", after an optional "-": no exponent, no
  // separators, so "1,5" is refused in every locale.
  size_t digits = 0, dots = 0;
  for (size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++dots;
    } else if (!(c == '-' && i == 0)) {
      return std::nullopt;
    }
  }
  // Catches what the scan lets through: "-" and "." have no digit, "1.2.3" has two dots.
  if (digits == 0 || dots > 1) return std::nullopt;
  double value = 0;
  const char* begin = number.data();
  const char* end = begin + number.size();
  const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::fixed);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string CutOffDayRule(const std::string& text) {
  const int32_t day = StrToIntSafe(text);
  return day >= 0 && day <= 28 ? "" : "Value must be less than or equal to 28 or 0";
}

std::string AllowedDatesRule(double startDate, double endDate) {
  return endDate < startDate ? "Starting date must be earlier than the ending date" : "";
}

// The sign is checked first for both kinds of rate. The cap holds for percentages alone, so an
// amount of 1000 passes.
std::string OvertimeRateRule(double value, bool percentOfBasic) {
  if (value < 0) return kFieldNegative;
  if (percentOfBasic && value > 100) return "Value cannot exceed 100.00%";
  return "";
}

double NumberFieldMinimum(TNumberField kind) {
  return kind == TNumberField::ChildMultiplier ? 1 : 0;
}

// The minimum is checked first, so a negative rate gets the negative hint whatever its kind. The
// later "<= 0" tests are then left with exactly 0 to refuse.
std::string NumberRule(TNumberField kind, double value, bool hrdfEnabled) {
  if (value < NumberFieldMinimum(kind))
    return kind == TNumberField::ChildMultiplier ? "Value cannot be less than 1" : kFieldNegative;
  if (kind == TNumberField::HrdfRate) {
    if (value > 100) return "Value cannot exceed 100.00";
    if (hrdfEnabled && value <= 0) return "Value cannot be 0.00 if HRDF is enabled";
  }
  if (kind == TNumberField::NonResidentRate && value <= 0) return "Value must be more than 0.00";
  return "";
}

std::string CompanyNameRule(const std::string& text) {
  return Trimmed(text).empty() ? kFieldBlank : "";
}

// The comparison is exact, case and outer blanks included. A null `other` skips it.
std::string ExportNameRule(const std::string& text, const std::string* other) {
  if (Trimmed(text).empty()) return kFieldBlank;
  if (other != nullptr && text == *other)
    return "The Socso and EIS export file names cannot be the same";
  return "";
}

std::string TaxNumberRule(const std::string& text, bool mayBeBlank) {
  if (Trimmed(text).empty()) return mayBeBlank ? "" : kFieldBlank;
  const std::string rest = Without(text, " -");
  // The size test guards rest[0] and demands a digit after the letter: "E 1234567-08" becomes
  // "E123456708" and passes, "E" alone does not.
  const bool valid = IsAllDigits(rest) ||
                     (rest.size() > 1 && IsAsciiLetter(rest[0]) && IsAllDigits(rest.substr(1)));
  return valid ? ""
               : "The first character must be a letter and the remainder digits or the field "
                 "contains all digits";
}

// `typed` serves the negative check alone. The rest looks at the whole group, so the hint can
// concern another line than the field just left.
std::string MonthRule(const std::string& typed, const std::array<std::string, 6>& group,
                      bool medical) {
  if (StrToIntSafe(typed) < 0) return kFieldNegative;
  std::array<int32_t, 6> m{};
  for (size_t i = 0; i < 6; ++i) m[i] = StrToIntSafe(group[i].empty() ? "0" : group[i]);
  const std::string kind = medical ? "medical" : "annual";
  const std::string title = medical ? "Medical" : "Annual";
  if (m[0] != 1)
    return "The \"From\" month for " + kind + " leave entitlement's month range 1 should be 1";
  for (int line = 0; line < 3; ++line)
    if (m[line * 2 + 1] < m[line * 2])
      return "The months for " + kind + " leave entitlement for month range " +
             std::to_string(line + 1) + " is not in ascending order";
  for (int line = 1; line < 3; ++line)
    if (m[line * 2] != m[line * 2 - 1] + 1)
      return title + " leave entitlement: The month for month range " + std::to_string(line + 1) +
             "'s \"From\" field is not higher than month range " + std::to_string(line) +
             "'s \"To\" field + 1";
  return "";
}

namespace {

// The first loop also compares a "From" with the "To" before it, so 20 after 23 is reported as out
// of sequence and 25 after 23 as a wrong "From".
std::string RangeMessage(const std::array<int32_t, 6>& m, const std::string& kind) {
  for (size_t i = 1; i < 6; ++i)
    if (m[i] < m[i - 1]) return "The " + kind + " leave entitlement months are not in sequence";
  if (m[2] != m[1] + 1 || m[4] != m[3] + 1)
    return "The \"From\" months for the second and third lines must be equal to the prior "
           "\"To\" months plus 1 for " +
           kind + " leave entitlement";
  return "";
}

}  // namespace

// Annual months are checked only once medical ones pass, so there is one message at a time and
// MedicalPassed tells which group it belongs to.
TLeaveRangeResult LeaveRangeCheck(const std::array<int32_t, 6>& medical,
                                  const std::array<int32_t, 6>& annual) {
  TLeaveRangeResult result;
  result.Message = RangeMessage(medical, "medical");
  result.MedicalPassed = result.Message.empty();
  if (result.MedicalPassed) result.Message = RangeMessage(annual, "annual");
  return result;
}

std::string ChildReliefStatement(const std::array<int32_t, 6>& multipliers, int32_t limit) {
  // Index i pairs each column with its multiplier, so this order must match
  // kChildMultiplierColumns.
  static constexpr std::array<const char*, 6> kEmployeeColumns = {
      "echildeqlt18",  "echildmt18study", "echildmt18dip",
      "echildmt18deg", "echilddis",       "echilddisdipdeg"};
  std::string count, amount;
  for (size_t i = 0; i < 6; ++i) {
    const std::string term =
        std::string(kEmployeeColumns[i]) + "*" + std::to_string(multipliers[i]);
    count += (i ? "+" : "") + term;
    amount += (i ? "+" : "") + term + "*" + std::to_string(limit);
  }
  return "update empdata set enumchild=" + count + ", enumchildamt=" + amount;
}

// `stored` is filled before any check, so a refused text comes back as typed.
std::string EpfRateRule(TEpfRate kind, const std::string& typed, std::string& stored) {
  stored = typed;
  if (Trimmed(typed).empty()) return kFieldBlank;
  const std::optional<double> value = ReadDecimal(Without(typed, "%"));
  if (!value) return "Field can only contain numbers, a dot and optionally, a percentage sign";
  if (*value < 0) return "Value cannot be negative";
  const bool percent = typed.back() == '%';
  switch (kind) {
    case TEpfRate::Employee:
    case TEpfRate::BonusWage:
      if (!percent) stored = typed + "%";
      break;
    case TEpfRate::WageCutOff:
      if (percent) return "Field cannot have a percentage sign at the end";
      break;
    case TEpfRate::EmployerMax: break;
  }
  return "";
}

void SavePreferences(tolvan::TTOLVANTable& prefer, bool childrenChanged) {
  prefer.FieldByName("needtoproc")->SetAsBoolean(true);
  std::vector<std::string> tables{"prefer"};
  if (childrenChanged) tables.push_back("empdata");
  PostInTransaction(prefer, tables, [&] {
    if (!childrenChanged) return;
    const int32_t limit = QueryInt(kSqlChildReliefLimit, "limitamt", "Default", "MyData");
    std::array<int32_t, 6> multipliers{};
    // Reads the multipliers from the row being saved, so employees are recalculated with the new
    // values.
    for (size_t i = 0; i < 6; ++i)
      multipliers[i] = prefer.FieldByName(kChildMultiplierColumns[i])->AsInteger();
    OpenWorkQuery(ChildReliefStatement(multipliers, limit), "MyData");
  });
}

}  // namespace lumen
