/*
 * Checks a claim before it is accepted: entitlement, amount limits, date, and the list of picture
 * files attached as its source. The checks that produce text return an empty string when all is
 * well and otherwise the message for the first rule broken. Limits and the claim period come from
 * the shared Globals(), while the lookups run their own short-lived queries on the default
 * session. The source list is one text with a path per line, split the same way for checking and
 * for adding.
 */
#include "hr/claimrules.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/leaveclaims.h"
#include "core/payrecord.h"
#include "engine/datasets/field.h"
#include "engine/datasets/tolvanparams.h"
#include "engine/sql/tolvanquery.h"
#include "hr/statements.h"

namespace lumen {

namespace {

std::string Money(tolvan::Currency value) { return value.ToFixed(2, '.', ','); }

bool IsPicturePath(const std::string& line) {
  // Four characters are needed for the substr below. The match is on the last four only, so .JPG
  // passes and .jpeg does not.
  if (line.size() < 4) return false;
  std::string extension = line.substr(line.size() - 4);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".jpg" || extension == ".png";
}

}  // namespace

int32_t CountRows(tolvan::TTOLVANQuery& query) {
  // Closing first makes Open run the query afresh; the cursor is walked to the end and the query
  // is left closed.
  query.Close();
  query.Open();
  int32_t rows = 0;
  for (; !query.Eof(); query.Next()) ++rows;
  query.Close();
  return rows;
}

bool ClaimEntitled(int32_t claimType, int32_t employee) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText(hrsql::kClaimEntitlement);
  query.ParamByName("nClmrecno")->SetAsInteger(claimType);
  query.ParamByName("nErecno")->SetAsInteger(employee);
  query.Open();
  // No row at all counts as not entitled.
  const bool allowed = !query.Eof() && query.FieldByName("allow")->AsBoolean();
  query.Close();
  return allowed;
}

std::string CheckClaimLimits(const TClaimLimits& limits, tolvan::Currency amount) {
  const int32_t perClaim = limits.maxima[0];
  if (perClaim != kNoClaimLimit && amount > tolvan::Currency(perClaim))
    return "The amount is more than the maximum allowed per claim (" +
           Money(tolvan::Currency(perClaim)) + ")";
  const char* periods[] = {"day", "week", "month", "year"};
  for (size_t i = 0; i < limits.claimed.size(); ++i) {
    // maxima[0] is the limit per claim, so each period's maximum sits one place after its claimed
    // total.
    const int32_t maximum = limits.maxima[i + 1];
    if (maximum == kNoClaimLimit) continue;
    const tolvan::Currency total = amount + limits.claimed[i];
    // Reaching the maximum exactly is allowed: with 70 claimed and a maximum of 100, an amount of
    // 30 passes and 31 is refused.
    if (total > tolvan::Currency(maximum))
      return std::string("This employee's claims, this inclusive, for the ") + periods[i] + " (" +
             Money(total) + ") is more than the maximum allowed per " + periods[i] + " (" +
             Money(tolvan::Currency(maximum)) + ")";
  }
  return {};
}

std::string CheckClaimLimits(int32_t claimRecord, int32_t claimType, int32_t employee,
                             TDateTime date, tolvan::Currency amount) {
  // The limits must be loaded first, because the check then reads them from Globals().
  LoadClaimLimits(claimRecord, claimType, employee, date);
  return CheckClaimLimits(Globals().gClaimLimits, amount);
}

namespace {

TNamedRow FindNamed(const char* sql, const char* param, const std::string& key,
                    const char* nameField) {
  tolvan::TTOLVANQuery query;
  query.SetSessionName("Default");
  query.SetDatabaseName("MyData");
  query.SetSQLText(sql);
  query.ParamByName(param)->SetAsString(key);
  query.Open();
  // Without a match the row goes back default-constructed; of several matches only the first is
  // read.
  TNamedRow row;
  if (!query.Eof()) {
    row.Record = query.FieldByName("record")->AsInteger();
    row.Name = query.FieldByName(nameField)->AsString();
  }
  query.Close();
  return row;
}

}  // namespace

TNamedRow ClaimTypeOfCode(const std::string& code) {
  return FindNamed(hrsql::kClaimTypeOfCode, "cCode", code, "name");
}

TNamedRow EmployeeOfNumber(const std::string& eno) {
  return FindNamed(hrsql::kEmployeeForLeave, "cEno", eno, "ename");
}

std::string ClaimDateCheck(TDateTime date) {
  const TGlobals& g = Globals();
  if (date >= g.gClaimPeriodFrom && date <= g.gClaimPeriodTo) return {};
  return "Date must be between " + ShortDateText(g.gClaimPeriodFrom) + " and " +
         ShortDateText(g.gClaimPeriodTo) + ", both inclusive";
}

std::vector<std::string> SourceLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a break runs to the end of the text. A closing break adds no empty line,
    // but a blank line between others is kept, and CheckSourceLines refuses it.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string CheckSourceLines(const std::string& text) {
  for (const std::string& line : SourceLines(text)) {
    if (!IsPicturePath(line)) return kSourceExtensionText;
    // With an error code passed, a path that cannot be examined gives the message below instead of
    // an exception.
    std::error_code error;
    if (!std::filesystem::is_regular_file(line, error)) return "File " + line + " does not exist";
  }
  return {};
}

std::string AddSourceLine(const std::string& text, const std::string& path) {
  // Paths are compared exactly, so one differing only in letter case is added as a new line.
  for (const std::string& line : SourceLines(text))
    if (line == path) return text;
  if (text.empty()) return path;
  // The break style follows the text: one CR LF anywhere selects CR LF. It is added only if the
  // text does not already end in LF.
  const std::string lineBreak = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  return text + (text.back() == '\n' ? "" : lineBreak) + path;
}

}  // namespace lumen
