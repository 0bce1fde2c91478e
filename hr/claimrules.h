// The rules every claim is held to: the employee's entitlement to the claim
// type (a clmtype2 row with allow ticked) and the employee's five limits for
// the type, per claim, day, week, month and year.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/datehelpers.h"
#include "core/globals.h"
#include "engine/base/currency.h"
#include "engine/datasets/tolvandatabase.h"
#include "engine/sql/tolvanquery.h"

namespace lumen {

// A query of the hr units: `sql` on `database`.
class THrQuery : public tolvan::TTOLVANQuery {
 public:
  THrQuery(const tolvan::TTOLVANDatabase& database, const char* sql) {
    SetSessionName(database.SessionName());
    SetDatabaseName(database.DatabaseName());
    SetSQLText(sql);
  }
};

// The rows `query` (its parameters set) finds; it is closed again.
int32_t CountRows(tolvan::TTOLVANQuery& query);

// A rule refused a write inside its transaction: the rule's message.
class EClaimRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A maximum of this value is no limit: it is not checked.
inline constexpr int32_t kNoClaimLimit = 999999;

inline constexpr const char* kNotEntitledText = "This employee is not entitled to this claim type";

// Whether `employee` may claim under `claimType`: a clmtype2 row for the
// pair whose allow is ticked (read on "MyData").
bool ClaimEntitled(int32_t claimType, int32_t employee);

// The message of the first limit that `amount` breaks, checked in the order
// claim, day, week, month, year with `limits.claimed` (what the employee
// already claimed) added; empty when the amount keeps to them all. Amounts
// are compared exactly, to the sen: a limit of 100 refuses 100.01. A
// maximum equal to it passes; a maximum of kNoClaimLimit is not checked.
std::string CheckClaimLimits(const TClaimLimits& limits, tolvan::Currency amount);

// The limits of the claim type for the employee and the amounts claimed
// around `date` (claim `claimRecord` left out, cancelled claims counted),
// loaded into gClaimLimits, then checked as above.
std::string CheckClaimLimits(int32_t claimRecord, int32_t claimType, int32_t employee,
                             TDateTime date, tolvan::Currency amount);

// A row found by its code or number: its record (0 when none) and name.
struct TNamedRow {
  int32_t Record = 0;
  std::string Name;
};

// The claim type coded `code` and the employee numbered `eno` (read on
// "MyData"); record 0 and no name when there is none.
TNamedRow ClaimTypeOfCode(const std::string& code);
TNamedRow EmployeeOfNumber(const std::string& eno);

// The message for a claim date outside the claims period of the
// preferences (gClaimPeriodFrom to gClaimPeriodTo, both inclusive); empty
// inside it.
std::string ClaimDateCheck(TDateTime date);

// Source documents: the full paths of picture files, one per line, kept
// as typed or chosen (Linux paths are case-sensitive). A line break may be
// "\n" or "\r\n"; a break at the end opens no further line.
inline constexpr const char* kSourceExtensionText = "File extension must either be JPG or PNG";

// The lines of a source-document text.
std::vector<std::string> SourceLines(const std::string& text);

// The message for the first line that is not a JPG or PNG picture (".jpg"
// or ".png" in any case; an empty line is not) or names no existing regular
// file ("File <line> does not exist"); empty when every line is valid, and
// for an empty text.
std::string CheckSourceLines(const std::string& text);

// `text` with `path` as a new last line, unless a whole line is `path`
// already (a path that only contains another line is still added).
std::string AddSourceLine(const std::string& text, const std::string& path);

}  // namespace lumen
