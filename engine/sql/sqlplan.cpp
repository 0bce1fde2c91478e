// The plan text of a statement: one line writer that wraps at 80 columns
// without breaking a quoted literal, section titles, and the header and
// footer of each executed query.
#include <cstdio>
#include <string>

#include "engine/base/engineerror.h"
#include "engine/base/errorcodes.h"
#include "engine/sql/dataquery.h"
#include "engine/sql/querystatement.h"
#include "engine/sql/sqlplanwrap.h"

namespace tolvan {

namespace {

// Rules are drawn at this length as well. At exactly 80 characters they stay whole, while a longer
// row of hyphens would be wrapped, since a hyphen is a place to break.
constexpr size_t PlanWidth = 80;

// The last place after which the line may break: after a blank, comma or
// hyphen outside quotes; npos when there is none.
size_t LastBreak(const std::string& line) {
  // Holds the index after the break character, so it equals line.size() when that character is the
  // last one.
  size_t at = std::string::npos;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Only the character that opened a quote closes it, so an apostrophe inside double quotes does
    // not count. A doubled quote closes and reopens at once, leaving no place to break between.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ' ' || c == ',' || c == '-') {
      at = i + 1;
    }
  }
  return at;
}

const char* SetOperationName(uint8_t operation) {
  switch (operation) {
    case soUnion: return "UNION";
    case soUnionAll: return "UNION ALL";
    case soIntersect: return "INTERSECT";
    case soIntersectAll: return "INTERSECT ALL";
    case soExcept: return "EXCEPT";
    case soExceptAll: return "EXCEPT ALL";
    default: return "";
  }
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there and be trimmed
// like blanks.
std::string TrimRight(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

}  // namespace

std::string WrapPlanText(const std::string& text, size_t width) {
  std::string out;
  std::string line;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      out += line;
      out += c;
      line.clear();
      continue;
    }
    line += c;
    // The split comes with the first character too many. For 50 a's, a blank and 40 b's, that is
    // the 81st: 51 characters go out and 30 b's are carried over.
    if (line.size() <= width) continue;
    const size_t at = LastBreak(line);
    // Without a break place the line just grows until one comes. A break place at the very end
    // leaves nothing to carry over, so the split waits for another character and text ending there
    // gets no empty last line.
    if (at == std::string::npos || at >= line.size()) continue;
    out += line.substr(0, at);
    out += "\r\n";
    line.erase(0, at);
  }
  return out + line;
}

std::string FormatPlanSeconds(double seconds) {
  // The shortest text with up to 15 significant digits.
  char buffer[64];
  // Each precision is read back and compared: 2.25 fails with one and two digits and stops at
  // three. If none matches, the text with 15 digits remains, so 0.1 + 0.2 shows as 0.3.
  for (int digits = 1; digits <= 15; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, seconds);
    double back = 0;
    if (std::sscanf(buffer, "%lf", &back) == 1 && back == seconds) break;
  }
  return buffer;
}

bool TDataQuery::PlanWanted() const { return Statement.PlanWanted; }

void TDataQuery::AddPlanLine(const std::string& text) {
  if (!PlanWanted()) return;
  // A wrapped text is still one entry, so positions in Plan do not depend on line lengths.
  Statement.Plan.push_back(WrapPlanText(text, PlanWidth));
}

void TDataQuery::AddPlanLine() {
  if (!PlanWanted()) return;
  Statement.Plan.emplace_back();
}

void TDataQuery::AddPlanTitle(const std::string& title) {
  AddPlanLine(title);
  AddPlanLine(std::string(title.size(), '-'));
  AddPlanLine();
}

void TDataQuery::WritePlanHeader() {
  if (!PlanWanted()) return;
  // A part of a set operation counts as not its own statement even when its role is qrStatement;
  // "Sub-query" is thus left for the other roles without a set operation.
  const bool own = QueryRole == qrStatement && SetOperation == soNone;
  const char rule = own ? '=' : '-';
  AddPlanLine(std::string(PlanWidth, rule));
  if (own)
    AddPlanLine("SQL statement (Executed with 4.26 Build 3)");
  else if (SetOperation != soNone)
    AddPlanLine(std::string(SetOperationName(SetOperation)) + " query");
  else
    AddPlanLine("Sub-query");
  AddPlanLine(std::string(PlanWidth, rule));
  AddPlanLine();
  AddPlanLine(TrimRight(StatementText));
  AddPlanLine();
}

void TDataQuery::WritePlanFooter() {
  if (!PlanWanted()) return;
  // Must stay the same condition as in WritePlanHeader, or a query would open with one kind of
  // rule and close with the other.
  if (QueryRole == qrStatement && SetOperation == soNone) {
    AddPlanLine(std::string(PlanWidth, '='));
    AddPlanLine(">>>>> " + std::to_string(RowsAffected) + " rows affected in " +
                FormatPlanSeconds(ExecutionTime) + " seconds");
    AddPlanLine(std::string(PlanWidth, '='));
  } else {
    AddPlanLine(std::string(PlanWidth, '-'));
    AddPlanLine();
  }
}

void TDataQuery::RaiseExecutionError(const std::string& message) const {
  TErrorContext context;
  context.Database = Statement.GetDisplayLocation();
  context.Message = message;
  RaiseError(TOLVAN_SQLEXEC, std::move(context));
}

}  // namespace tolvan
